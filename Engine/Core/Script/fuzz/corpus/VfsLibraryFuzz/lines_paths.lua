for l in vfs.open('/data/a.txt', 'rb'):lines() do end local f = vfs.open('/data/../..//x?offset=2&length=-1', '') return f, vfs.files(), tostring(vfs), f and f.read(io)

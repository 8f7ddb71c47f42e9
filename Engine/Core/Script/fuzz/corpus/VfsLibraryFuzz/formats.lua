local f = vfs.open('/data/empty.txt') return f:read(0), f:read(-1), f:read('*x'), f:read(true)

local f = vfs.open('/data/a.txt') return f:read(), f:read('*l', 0, 3, '*a'), f:seek('end', -2), f:seek('set', -5)

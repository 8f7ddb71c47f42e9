local f = vfs.open('/data/w.txt', 'w') f:write(1/3, 'x', 7) f:flush() f:close() f:close()

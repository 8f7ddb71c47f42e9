local t = {} for i = 1, 100 do t[i] = i * 2 end sendEvent(t[3])

inevents = { Hit = true }
function Hit() sendEvent('Scored') end

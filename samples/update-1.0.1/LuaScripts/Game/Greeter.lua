-- The content server's 1.0.1 set changes only this module: a first run
-- unpacks 1.0.0, hot-updates the "lua" bundle and runs this code.
local Greeter = {}

Greeter.Version = "1.0.1"

function Greeter.Greet(name)
  return "Hello again, " .. name .. "! This greeting arrived by hot update."
end

return Greeter

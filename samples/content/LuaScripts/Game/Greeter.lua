-- A second module, loaded through the bundle index by require("Game.Greeter").
local Greeter = {}

Greeter.Version = "1.0.0"

function Greeter.Greet(name)
  return "Hello, " .. name .. "!"
end

return Greeter

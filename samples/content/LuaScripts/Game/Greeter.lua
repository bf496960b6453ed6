-- A second module, loaded through the bundle index by require("Game.Greeter").
local Greeter = {}

function Greeter.Greet(name)
  return "Hello, " .. name .. "!"
end

return Greeter

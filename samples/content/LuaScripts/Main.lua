-- Entry chunk of the sample game. It pulls in a second module, leaves the
-- host's settings in the global table and defines the two frame hooks.
local Greeter = require("Game.Greeter")

config = { lua = { gc_time = 30 } }

greeting = Greeter.Greet("sample")
frames = 0
print("[lua] " .. greeting .. " (Game.Greeter " .. Greeter.Version .. ")")

function OnMonoUpdate()
  frames = frames + 1
  if frames % 60 == 0 then
    print("[lua] frame " .. frames)
  end
end

function OnMonoLateUpdate()
end

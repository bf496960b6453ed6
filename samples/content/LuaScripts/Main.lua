-- Entry chunk of the sample game. It pulls in two more modules, leaves the
-- host's settings in the global table and defines the two frame hooks; the
-- game itself walks its steps on the frame hook.
local Greeter = require("Game.Greeter")
local Sample = require("Game.Sample")

config = { lua = { gc_time = 30 } }

greeting = Greeter.Greet("sample")
frames = 0
print("[lua] " .. greeting .. " (Game.Greeter " .. Greeter.Version .. ")")
Sample.Start()

function OnMonoUpdate()
  frames = frames + 1
  Sample.Update()
  if frames % 60 == 0 then
    print("[lua] frame " .. frames)
  end
end

function OnMonoLateUpdate()
end

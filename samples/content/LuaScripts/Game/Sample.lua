-- The sample game's walk through the framework, one step after the other on
-- the frame hook: open the shop panel shipped as content, fill its list,
-- type a line, move the hero, keep the player's progress in the save file,
-- and pay coins for a rewarded ad. Each step says what it did.
local Sample = {}

local SHOP_PANEL = 1
local ITEMS = {"木剑", "皮甲", "回复药", "传送卷轴", "金钥匙"}
local STORY = "欢迎光临！看一段广告就送金币。"
local PROGRESS_KEY = "SampleProgress"

-- The player's progress, a record kept in the save file.
local Progress = {visits = 0, coins = 0}
function Progress:OnInstanceCreated()
  print("[lua] a new progress record")
end

local state, wait, panel, bridge, story, typed, hero, tries = "open", 0, nil, nil, nil, false, nil, 0

local function say(text)
  print("[lua] " .. text)
end

function Sample.Start()
  QelAD.Inst:LoadADPlayData()
  QelAD.Inst:AddADAgent(EnAdType.Unity, UnityADData("sample-ios", "sample-android", false, true))
  say("open the shop panel")
  QelUIManager.Inst:OpenUI(SHOP_PANEL, 1, {title = "商店", from = "Main"})
end

local steps = {}

function steps.open()
  panel = QelUIManager.Inst:GetPanel(SHOP_PANEL)
  if panel == nil then return end
  bridge = panel.gameObject:GetComponent(ComponentType.GameObjectLuaBridge)
  local title = bridge:GetComponentFromChildObj(ComponentType.Text, "title")
  say("panel open: " .. panel.gameObject.name .. ", title " .. title.text .. ", data from " .. panel:GetData().from)
  local list = bridge:GetComponentFromChildObj(ComponentType.DynamicScrollView, "list")
  list.OnFill = function(index, cell)
    local label = cell:GetComponentInChildren(ComponentType.Text)
    label.text = ITEMS[index + 1]
    say("list item " .. index .. ": " .. label.text)
  end
  list:InitData(#ITEMS)
  story = bridge:GetComponentFromChildObj(ComponentType.Text, "story")
  -- The typewriter shows the line one letter per frame.
  local line = story.sceneObject
  local typer = line:GetTypewriter() or line:AddTypewriter()
  typer:TypeText(STORY, function() typed = true end)
  return "typing"
end

function steps.typing()
  if not typed then return end
  say("typed: " .. story.text)
  hero = bridge:GetGameObjectFromChildObj("hero").transform
  return "moving"
end

function steps.moving()
  local at = hero.localPosition
  if at.x < 120 then
    hero.localPosition = Vec3(at.x + 20, at.y, at.z)
    return
  end
  say(string.format("moved the hero to (%d, %d)", math.floor(at.x), math.floor(at.y)))
  return "saving"
end

function steps.saving()
  local progress = UserDataBase.LoadOrCreateLocalData(Progress, PROGRESS_KEY)
  progress.visits = progress.visits + 1
  QelLocalSave.Save(PROGRESS_KEY, progress)
  local again = UserDataBase.LoadLocalData(Progress, PROGRESS_KEY)
  say("saved and reloaded the progress: visit " .. again.visits .. ", coins " .. again.coins)
  return "ad"
end

function steps.ad()
  tries = tries + 1
  say("ask for a rewarded ad")
  local buy = bridge:GetComponentFromChildObj(ComponentType.Button, "buy")
  buy:RemoveAllListeners()
  buy:AddListener(function()
    QelAD.Inst:ShowRewardedAd(function(rewarded)
      if rewarded then
        local today = QelAD.Inst.adPlayData
        today:OnADPlayEnd()
        QelAD.Inst:SaveAdPlayData()
        local progress = UserDataBase.LoadOrCreateLocalData(Progress, PROGRESS_KEY)
        progress.coins = progress.coins + 50
        QelLocalSave.Save(PROGRESS_KEY, progress)
        say("the ad ended with a reward: ads watched today " .. today:GetTodayPlayedAdCount() ..
            ", coins " .. progress.coins)
        state = "done"
      elseif tries < 3 then
        say("the ad ended without a reward; asking again soon")
        state, wait = "ad", 30
      else
        say("no rewarded ad today")
        state = "done"
      end
    end)
  end)
  buy:Press()
  return "waiting"
end

function steps.waiting() end
function steps.done() end

function Sample.Update()
  if wait > 0 then
    wait = wait - 1
    return
  end
  local ok, nextState = pcall(steps[state])
  if not ok then
    say("step " .. state .. " failed: " .. tostring(nextState))
    state = "done"
  elseif nextState then
    state, wait = nextState, 2
  end
end

return Sample

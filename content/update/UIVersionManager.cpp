#include "content/update/UIVersionManager.h"

#include <charconv>

#include "platform/engine/Engine.h"

namespace qel {

namespace {
constexpr int kScreenEvents[] = {EventID::Event_OnVersionState, EventID::Event_OnUpdateProgress,
                                 EventID::Event_OnUpdateEnd, EventID::Event_OnVersionMsgBox};

// Two decimals with "." whatever the locale.
std::string Fixed2(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}
}  // namespace

std::string UIVersionManager::FormatSizeText(std::int64_t t) {
  // A size below zero comes only from a bad version file: it shows as nothing.
  if (t < 0) t = 0;
  float size;
  const char* unit;
  if (t > 1048576) {
    size = static_cast<float>(t) / M;
    unit = "M";
  } else {
    size = static_cast<float>(t) / 1024.0f;
    unit = "K";
  }
  return "正在更新资源 (" + Fixed2(size) + unit + ")";
}

void UIVersionManager::SetActive(const engine::Ref<engine::SceneObject>& o, bool on) {
  if (o) o->SetActive(on);
}

void UIVersionManager::OnEnabled() {
  SetActive(bar, false);
  HideMsg();
  auto* bus = QelEventManager::Inst();
  auto cb = QelEventCallback::Bind(this, &UIVersionManager::OnEvent);
  for (int id : kScreenEvents) bus->RegisterEvent(id, cb);
}

void UIVersionManager::OnDisabled() {
  // The bus may already be gone when the whole engine shuts down.
  auto bus = QelEventManager::GetInstance();
  if (!bus) return;
  auto cb = QelEventCallback::Bind(this, &UIVersionManager::OnEvent);
  for (int id : kScreenEvents) bus->UnRegisterEvent(id, cb);
}

void UIVersionManager::OnStarted() {
  if (!confirmBtn) return;
  std::weak_ptr<engine::Object> weak = weak_from_this();
  confirmBtn->AddListener([this, weak] {
    auto self = weak.lock();
    if (!self || self->IsDestroyed()) return;
    HideMsg();
    if (btnCallback) {
      auto cb = btnCallback;  // the callback may replace itself through a new box
      cb();
    }
  });
}

void UIVersionManager::OnEvent(int eventID, const QelEventParamPtr& param) {
  switch (eventID) {
    case EventID::Event_OnVersionState: {
      auto* p = dynamic_cast<OnVersionStateParam*>(param.get());
      if (!p) return;
      SetActive(bar, false);
      if (mStateText) mStateText->SetText(p->state);
      break;
    }
    case EventID::Event_OnUpdateProgress: {
      auto* p = dynamic_cast<OnUpdateProgressParam*>(param.get());
      if (!p) return;
      SetActive(bar, true);
      if (mStateText) mStateText->SetText(FormatSizeText(p->totalUpdateSize));
      // Nothing left to download counts as a full bar, not 0/0.
      const std::int64_t now = p->nowUpdatedSize < 0 ? 0 : p->nowUpdatedSize;
      float fill = p->totalUpdateSize <= 0 ? 1.0f
                                           : static_cast<float>(now) / static_cast<float>(p->totalUpdateSize);
      if (progressImage) progressImage->SetFillAmount(fill);
      break;
    }
    case EventID::Event_OnUpdateEnd:
      engine::Engine::Instance().LoadScene("Starter");
      break;
    case EventID::Event_OnVersionMsgBox: {
      auto* p = dynamic_cast<OnVersionMsgBoxParam*>(param.get());
      if (!p) return;
      ShowMsg(p->msg, p->btnText, p->callback);
      break;
    }
    default:
      break;
  }
}

void UIVersionManager::ShowMsg(const std::string& msg, const std::string& text, std::function<void()> cb) {
  if (msgText) msgText->SetText(msg);
  if (btnText) btnText->SetText(text);
  btnCallback = std::move(cb);
  SetActive(messageBox, true);
}

void UIVersionManager::HideMsg() { SetActive(messageBox, false); }

engine::Ref<UIVersionManager> UIVersionManager::BuildScreen(const engine::Ref<engine::SceneObject>& parent) {
  using engine::SceneObject;
  auto& eng = engine::Engine::Instance();
  eng.BeginHookBatch();
  auto root = SceneObject::Create("UIVersionManager", parent);
  auto state = SceneObject::Create("StateText", root)->AddComponent<engine::Text>();
  auto barObj = SceneObject::Create("Bar", root);
  auto fill = SceneObject::Create("Fill", barObj)->AddComponent<engine::Image>();
  auto box = SceneObject::Create("MessageBox", root);
  auto msg = SceneObject::Create("MsgText", box)->AddComponent<engine::Text>();
  auto btnObj = SceneObject::Create("ConfirmBtn", box);
  auto btn = btnObj->AddComponent<engine::Button>();
  auto label = SceneObject::Create("BtnText", btnObj)->AddComponent<engine::Text>();
  auto screen = root->AddComponentWith<UIVersionManager>([&](UIVersionManager& s) {
    s.mStateText = state;
    s.progressImage = fill;
    s.bar = barObj;
    s.messageBox = box;
    s.msgText = msg;
    s.confirmBtn = btn;
    s.btnText = label;
  });
  eng.EndHookBatch();
  return screen;
}

}  // namespace qel

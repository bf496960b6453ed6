/*
 * Runs a panel's life between the manager's calls and its destruction. The first start and later
 * openings both go through OpenUI, which refreshes the static texts, sets the top inset, stores
 * the data and then calls the OnOpen hook. CloseSelf ends at the manager's CloseUI, directly or
 * after a fade.
 */
#include "ui/QelUIPanel.h"

#include <charconv>
#include <string>
#include <string_view>

#include "config/LanguageConfigTable.h"
#include "platform/engine/Log.h"
#include "platform/engine/Tween.h"
#include "ui/QelUIManager.h"

namespace qel {

namespace e = engine;

namespace {

constexpr std::string_view kStaticTextPrefix = "_ST";

std::string NameOf(const e::Component& c) {
  auto obj = c.GetSceneObject();
  return obj ? obj->GetName() : std::string();
}

// The language id in the last "_" piece of a static-text name, or false.
bool ParseLanguageId(std::string_view name, std::int32_t& id) {
  // "_ST_title_1203" gives the piece "1203" and the id 1203; "_ST12" gives "ST12", which is no
  // number and fails.
  const auto cut = name.rfind('_');
  const std::string_view piece = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (piece.empty()) return false;
  // The whole piece must be digits, with an optional minus: "12a" stops early and a value too
  // large for 32 bits sets ec, so both are refused.
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), id, 10);
  return ec == std::errc() && end == piece.data() + piece.size();
}

}  // namespace

void QelUIPanel::SetData(UIData newData) {
  e::Log::Info("==== 2 UIPanel " + NameOf(*this) + " SetData");
  data = std::move(newData);
}

void QelUIPanel::OnStarted() {
  OnStart();
  OpenUI(data);
}

void QelUIPanel::FillStaticTexts() {
  auto obj = GetSceneObject();
  if (!obj) return;
  for (const auto& text : obj->GetComponentsInChildren<e::Text>(true)) {
    auto textObj = text->GetSceneObject();
    if (!textObj) continue;
    const std::string& name = textObj->GetName();
    if (!name.starts_with(kStaticTextPrefix)) continue;
    std::int32_t id = 0;
    if (!ParseLanguageId(name, id)) {
      // Content error: the text keeps what the template gave it.
      e::Log::Warning("static text " + name + " does not end in a language id");
      continue;
    }
    // Assigning by address means a text found again on reopening replaces its entry instead of
    // adding a second one.
    staticTextDict[text.GetRaw()] = {text, id};
  }
  const auto table = LanguageConfigTable::Inst();
  for (auto& [key, entry] : staticTextDict) {
    (void)key;
    // A text destroyed since an earlier opening is skipped; an id the table lacks shows as empty
    // text.
    if (entry.first) entry.first->SetText(table->GetLan(entry.second).value_or(""));
  }
}

void QelUIPanel::OpenUI(UIData newData) {
  FillStaticTexts();
  e::Log::Info("==== 3 UIPanel " + NameOf(*this) + " OpenUI");
  // The inset is assigned, not subtracted, so repeated openings don't push the content further
  // down.
  if (contentRoot) contentRoot->SetOffsetMax({0.0f, -kTopInset});
  // Stored before OnOpen so the hook can read it; opening without data clears what SetData left.
  data = std::move(newData);
  OnOpen();
}

void QelUIPanel::CloseSelf() {
  if (!transGroup) {
    if (auto* manager = QelUIManager::Inst()) manager->CloseUI(e::RefOf(this));
    return;
  }
  e::Tween::FadeAlpha(transGroup, 0.0f, transDuration);
  StartRoutine(CloseAfterFade());
}

e::Routine QelUIPanel::CloseAfterFade() {
  // The routine belongs to this panel and ends with it, so a panel closed by
  // other means during the wait is not closed again.
  if (auto raycaster = GetComponent<e::GraphicRaycaster>()) raycaster->SetEnabled(false);
  co_await e::WaitSeconds{transDuration};
  if (auto* manager = QelUIManager::Inst()) manager->CloseUI(e::RefOf(this));
}

void QelUIPanel::EnableCanvas() {
  if (auto canvas = GetComponent<e::Canvas>()) canvas->SetEnabled(true);
}

void QelUIPanel::DisableCanvas() {
  if (auto canvas = GetComponent<e::Canvas>()) canvas->SetEnabled(false);
}

void QelUIPanel::OnDestroyed() {
  // The base goes first because it calls OnClose, which can still read the panel's data here.
  QelUIWidget::OnDestroyed();
  staticTextDict.clear();
  transGroup.Reset();
  contentRoot.Reset();
  data.reset();
}

}  // namespace qel

/*
 * OnFrame rebuilds the text from the sources, and OnGui copies it into the drawn label. OnStarted
 * sets the style and deactivates the object unless the configuration confirms a development
 * channel.
 */
#include "diagnostics/QelDebugger.h"

#include "config/AppConfig.h"
#include "platform/engine/Log.h"

namespace qel {

QelDebugger::QelDebugger() { sBuilder.reserve(1024); }

void QelDebugger::Debug(QelDebugDelegate func) { debuggerFuncList.push_back(std::move(func)); }

void QelDebugger::OnStarted() {
  guiStyle = QelGuiStyle{32, engine::Color{1, 0, 0, 1}};
  bool development = false;
  try {
    const AppConfig* config = AppConfig::Inst();
    development = config && config->IsDevelopmentChannel();
  } catch (...) {
    // A configuration that cannot be read is no development build either.
    engine::Log::CurrentException("QelDebugger");
  }
  if (!development)
    if (auto obj = GetSceneObject()) obj->SetActive(false);
}

void QelDebugger::OnFrame() {
  // Without this, each frame's lines would pile onto the last.
  sBuilder.clear();
  for (const auto& func : debuggerFuncList) {
    if (!func) continue;
    const std::optional<std::string> text = func();
    if (text && !text->empty()) {
      sBuilder += *text;
      sBuilder += '\n';
    }
  }
}

// A copy, so the label survives the next clear.
void QelDebugger::OnGui() { _drawnLabel = sBuilder; }

}  // namespace qel

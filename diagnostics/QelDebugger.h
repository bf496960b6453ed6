// The development overlay's text collector: once per frame it gathers the
// texts of every registered source, one line each, and hands the result to the
// GUI pass as a large red label. Outside the development channel the object
// switches itself off when it starts, though sources may still be registered.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/QelSingleton.h"
#include "platform/engine/Math.h"

namespace qel {

// One text source; an empty result or no result adds no line.
using QelDebugDelegate = std::function<std::optional<std::string>()>;

// What an immediate-mode text label needs to know of its look.
struct QelGuiStyle {
  int fontSize = 0;
  engine::Color normalTextColor;
};

class QelDebugger : public QelSingleton<QelDebugger> {
 public:
  QelDebugger();

  // Adds a source after the others; duplicates are kept, nothing is removed.
  void Debug(QelDebugDelegate func);

  // The text collected in the current frame.
  const std::string& Text() const { return sBuilder; }
  const std::optional<QelGuiStyle>& GuiStyle() const { return guiStyle; }
  // What the last GUI pass drew: the label text, or nothing when none ran.
  const std::optional<std::string>& DrawnLabel() const { return _drawnLabel; }
  std::size_t SourceCount() const { return debuggerFuncList.size(); }

 protected:
  void OnStarted() override;
  void OnFrame() override;
  void OnGui() override;

 private:
  std::vector<QelDebugDelegate> debuggerFuncList;
  std::optional<QelGuiStyle> guiStyle;
  std::string sBuilder;
  std::optional<std::string> _drawnLabel;
};

}  // namespace qel

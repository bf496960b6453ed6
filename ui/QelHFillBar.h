// A horizontal bar: the fill rectangle gets a whole-unit width proportional to
// a value, measured against the background rectangle's width. The value is not
// clamped, so a value above 1 overfills and a negative one gives a negative width.
#pragma once

#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"

namespace qel {

class QelHFillBar : public engine::Component {
 public:
  // Its width is the full-bar width.
  engine::Ref<engine::RectTransform> mBackground;
  // Its width is what the bar sets; its height is kept.
  engine::Ref<engine::RectTransform> mFill;

  // Fill width := trunc(trunc(background width) * fNormalValue), in float32;
  // a missing rectangle is logged and nothing changes.
  void SetValue(float fNormalValue);

 protected:
  void OnDestroyed() override;
};

}  // namespace qel

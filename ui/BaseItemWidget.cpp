/*
 * Stores the item's data, then runs the hook; destruction drops it.
 */
#include "ui/BaseItemWidget.h"

namespace qel {

void BaseItemWidget::SetData(UIData data) {
  baseData = data;
  OnSetData(baseData);
}

void BaseItemWidget::OnDestroyed() {
  QelUIWidget::OnDestroyed();
  baseData.reset();
}

}  // namespace qel

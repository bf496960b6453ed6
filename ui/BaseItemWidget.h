// A widget for one item of a list: the list hands it the item's data through
// SetData, which keeps the data and passes it to the OnSetData hook. Refreshing
// is left to derived widgets. Main thread only.
#pragma once

#include "ui/QelUIWidget.h"

namespace qel {

class BaseItemWidget : public QelUIWidget {
 public:
  void SetData(UIData data);
  virtual void RefreshUI() {}

 protected:
  virtual void OnSetData(const UIData& data) { (void)data; }
  void OnDestroyed() override;

 private:
  UIData baseData;
};

}  // namespace qel

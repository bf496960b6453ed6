#include "content/address/QelAssetUpdateUI.h"

#include <algorithm>
#include <cmath>

namespace qel {

void QelAssetUpdateUI::UpdateProgress(std::int64_t downloadedSize, std::int64_t needDownloadSize) {
  auto* image = mProgressImage.Get();
  if (!image) return;
  const float fill = static_cast<float>(downloadedSize) / static_cast<float>(needDownloadSize);
  // 0/0 gives NaN, which no clamp turns into a fill; nothing done is empty.
  image->SetFillAmount(std::isnan(fill) ? 0.0f : std::clamp(fill, 0.0f, 1.0f));
}

void QelAssetUpdateUI::OnUpdateComplete() {
  if (auto* image = mProgressImage.Get()) image->SetFillAmount(1.0f);
}

}  // namespace qel

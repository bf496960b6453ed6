// Feeds arbitrary text to the bundle index parser; every line must either
// become an entry or be rejected with a logged error, without a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/bundles/QelReleaseAssetBundleManager.h"
#include "platform/engine/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qel::engine::Log::SetConsoleOutput(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qel::QelReleaseAssetBundleManager::IndexTable index;
  qel::QelReleaseAssetBundleManager::ParseIndex(std::string_view(reinterpret_cast<const char*>(data), size), index);
  for (const auto& [path, bundle] : index)
    if (path.find(':') != std::string_view::npos || bundle.find(':') != std::string_view::npos ||
        path.find('\n') != std::string_view::npos || bundle.find('\n') != std::string_view::npos)
      __builtin_trap();  // an entry may never carry a separator
  return 0;
}

// Feeds arbitrary text to the version file reader: it must give a record, no
// record, or a JsonError (or FormatError), never a crash; and a record it gives
// must survive being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/update/QelVersionInfo.h"
#include "core/QelIntParse.h"
#include "platform/engine/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qel::engine::Log::SetConsoleOutput(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<qel::QelVersionInfo> info;
  try {
    info = qel::QelVersionInfo::FromJson(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qel::JsonError&) {
    return 0;
  } catch (const qel::FormatError&) {
    return 0;
  }
  if (!info) return 0;
  const std::string text = info->ToJson();
  const auto again = qel::QelVersionInfo::FromJson(text);
  if (!again || again->ToJson() != text) __builtin_trap();  // what was read must write back the same
  for (const auto& b : info->BundleList()) (void)b;
  try {
    (void)info->GetVersionDigitArray();
  } catch (const qel::FormatError&) {
  }
  return 0;
}

// Feeds arbitrary bytes to the save file's reader. The first byte picks how
// the rest is taken:
//   0: a plain (unencrypted) save document;
//   1: a sealed file, opened with the fuzzing password (decrypt, then JSON);
//   2: a plain document sealed here first, then opened: it must read exactly
//      as the same document does in mode 0.
// Every input gives a document or a SaveError, never a crash; a document read
// is written back out and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/engine/Log.h"
#include "platform/save/SaveCipher.h"
#include "platform/save/SaveFile.h"

namespace {

using qel::save::Json;
using qel::save::SaveEncryption;
using qel::save::SaveError;
using qel::save::SaveFile;
using qel::save::SaveSettings;

constexpr const char* kPassword = "fuzzpasswd";

SaveSettings Settings(SaveEncryption e) {
  SaveSettings s;
  s.encryption = e;
  s.password = kPassword;
  return s;
}

std::optional<Json> Read(std::span<const std::uint8_t> bytes, SaveEncryption e) {
  try {
    return SaveFile::DocumentFromBytes(bytes, Settings(e), "_data");
  } catch (const SaveError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qel::engine::Log::SetConsoleOutput(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  std::optional<Json> doc;
  switch (data[0] % 3) {
    case 0: doc = Read(rest, SaveEncryption::None); break;
    case 1: doc = Read(rest, SaveEncryption::Aes); break;
    case 2: {
      const std::string_view plain(reinterpret_cast<const char*>(rest.data()), rest.size());
      doc = Read(qel::save::SaveCipher::Seal(plain, kPassword), SaveEncryption::Aes);
      if (doc != Read(rest, SaveEncryption::None)) __builtin_trap();  // sealing changed what is read
      break;
    }
  }
  if (!doc) return 0;
  std::string text;
  try {
    text = SaveFile::FormatText(*doc);
  } catch (const SaveError&) {
    return 0;  // a text in it is not UTF-8: refused on writing, as a save would be
  }
  const auto again = Read(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                          SaveEncryption::None);
  if (!again || *again != *doc) __builtin_trap();  // the written form reads back the same document
  return 0;
}

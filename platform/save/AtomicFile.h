// Whole-file reads and crash-safe whole-file writes for the save-file facility.
// A write goes to "<path>.tmp", is flushed to the disk and renamed over the
// file in one step, so the file at `path` is always either the old or the new
// content, whole, even when the process dies or the write fails half-way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel::save {

// The bytes of the file, or nothing when there is no file at `path`. Any other
// failure (a folder at the path, no permission, an I/O error) throws SaveError.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path);

// Replaces the file at `path` with `bytes` (creating missing parent folders).
// On failure throws SaveError; the old file is then untouched and the
// temporary file is removed.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

// The steps of a write, for tests that make a write fail or stop the process
// at a chosen point.
enum class WriteStep {
  TempHalfWritten,  // half of the bytes are in the temporary file
  TempFlushed,      // the temporary file is complete and on the disk
  Renamed,          // the new file is in place
};
using WriteStepHook = std::function<void(WriteStep step, const std::string& path)>;
// Installs a hook run at every step of every write (empty: none). A hook that
// throws makes the write fail at that point.
void SetWriteStepHookForTest(WriteStepHook hook);

}  // namespace qel::save

// Whole-file reads and crash-safe whole-file writes for the save-file facility.
// A write goes to "<path>.tmp", is flushed to the disk and renamed over the
// file in one step, so the file at `path` is always either the old or the new
// content, whole, even when the process dies or the write fails half-way.
// Test hooks for the steps of a write live with the engine's atomic replace.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel::save {

// The bytes of the file, or nothing when there is no file at `path`. Any other
// failure (a folder at the path, no permission, an I/O error) throws SaveError.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path);

// Replaces the file at `path` with `bytes` (creating missing parent folders)
// through the engine's atomic replace, with the save file's own temporary
// name "<path>.tmp". On failure throws SaveError; the old file is then
// untouched and the temporary file is removed.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace qel::save

// The one way a file is replaced. New content goes to a temporary file beside
// the target, is flushed to the disk, and is renamed over the target in one
// step; the folder is then flushed so the rename survives a power cut. At any
// moment the target is the old content or the new one, whole, even when the
// process dies half-way. On failure the target is untouched, the temporary
// file is removed and the caller gets the reason.
//
// The temporary file is created fresh (exclusive create, no symlink
// followed): a leftover file or a planted symlink at its name is removed
// first, never written through.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qel::engine {

// The temporary name used when the caller does not choose one:
// "<target>.tmp~". "~" is in no bundle or content name, so the temporary file
// of one target is never another file of the set being written.
std::filesystem::path DefaultTempPathFor(const std::filesystem::path& target);

// Replaces `target` with `bytes`. False and the reason in `*error` (when
// given) on any failure, a missing folder included: callers that may create
// the folder do so first.
bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::string* error);
// The same with a temporary file name fixed by a stored format. `temp` must be
// in the target's folder (a rename does not cross file systems).
bool ReplaceFileAtomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                           std::string_view bytes, std::string* error);

// The streaming form of the same guarantee, for content that arrives in
// pieces. Nothing reaches the target before Commit succeeds; a writer dropped
// without Commit removes its temporary file.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;

  // Creates the temporary file (aborting any write still open on this writer).
  bool Open(const std::filesystem::path& target, std::string* error);
  bool Open(const std::filesystem::path& target, const std::filesystem::path& temp, std::string* error);
  // A failed write aborts the whole replacement.
  bool Write(const void* data, std::size_t size, std::string* error);
  // Flushes the temporary file, renames it over the target, flushes the
  // folder. After a failure the target is untouched and the temporary removed.
  bool Commit(std::string* error);
  // Removes the temporary file; the target is untouched.
  void Abort();

  bool IsOpen() const { return _fd >= 0; }
  const std::filesystem::path& TargetPath() const { return _target; }
  const std::filesystem::path& TempPath() const { return _temp; }

 private:
  bool Fail(const std::string& what, const std::filesystem::path& path, int err, std::string* error);

  int _fd = -1;
  bool _wroteAny = false;
  std::filesystem::path _target;
  std::filesystem::path _temp;
};

// The points of a replacement, for tests that make it fail or stop the process
// there.
enum class AtomicWriteStep {
  TempPartlyWritten,  // after the first write into the temporary file
  TempSynced,         // the temporary file is complete and on the disk
  Renamed,            // the new content is in place
};
// Run at every step of every replacement; returning false makes the step fail
// (as a failing disk would).
using AtomicWriteHook = std::function<bool(AtomicWriteStep step, const std::filesystem::path& target)>;
// Installs the hook (empty: none).
void SetAtomicWriteHookForTest(AtomicWriteHook hook);

}  // namespace qel::engine

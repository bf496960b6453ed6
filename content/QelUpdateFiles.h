// File operations of the update flow. Every whole-file write goes to a temporary
// name beside its target, is flushed to storage and renamed into place, so a
// reader or a restart after a crash finds the old or the new file whole.
// Failures are thrown; a test hook can end any write at any of its stages.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qel {

enum class WriteStage {
  Begin,        // nothing of this write is on disk yet
  TempWritten,  // the temporary file is complete and flushed, the target untouched
  Committed,    // the temporary file has replaced the target
};

struct WritePoint {
  std::string target;
  std::string temp;
  WriteStage stage;
};

class QelUpdateFiles {
 public:
  // The temporary name of a write: "~" never occurs in a bundle name, so it
  // can never be the name of a file that a version file lists.
  static std::string TempPathFor(const std::string& target) { return target + "~tmp"; }

  static bool FileExists(const std::string& path);
  static bool DirectoryExists(const std::string& path);
  // The whole file; std::filesystem::filesystem_error when it cannot be read.
  static std::string ReadAllBytes(const std::string& path);

  // Replaces `path` with `bytes` through the temporary name. The folder must exist.
  static void WriteAllBytes(const std::string& path, std::string_view bytes);
  // The same with the bytes of `source`.
  static void CopyFile(const std::string& source, const std::string& target);
  // Makes renames already done inside `dir` durable.
  static void SyncDirectory(const std::string& dir);

  // Creates `path` with any missing parent.
  static void CreateDirectories(const std::string& path);
  // Deletes `path` with everything inside; nothing when it is absent.
  static void DeleteDirectory(const std::string& path);

  // 32 lower-case hex digits of the MD5 of `bytes`.
  static std::string MD5OfBytes(std::string_view bytes);

  // Tests: called at each stage of each write; what it throws ends the write
  // there (already written stages stay on disk). Empty restores.
  using WriteHook = std::function<void(const WritePoint&)>;
  static void SetWriteHookForTest(WriteHook hook);
};

}  // namespace qel

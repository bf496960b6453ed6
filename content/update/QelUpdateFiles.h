// File operations of the update flow. Every file the flow replaces goes through
// the engine's one atomic replace (a temporary file beside the target, flushed
// to storage, renamed over it, the folder flushed), so a reader or a restart
// after a crash finds the old or the new file whole; bundle bodies are streamed
// into it as they arrive, never held whole in memory. Failures are thrown with
// the local cause and the path; a test hook can end any write at any of its
// stages.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/AtomicFile.h"
#include "platform/engine/Md5.h"

namespace qel {

enum class WriteStage {
  Begin,        // nothing of this write is on disk yet
  TempWritten,  // the temporary file holds every byte, the target untouched
  Committed,    // the temporary file has replaced the target
};

struct WritePoint {
  std::string target;
  std::string temp;
  WriteStage stage;
};

// A local write failure: what failed, the path and the system's reason.
class UpdateFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class QelUpdateFiles {
 public:
  // The temporary name of a write ("~" never occurs in a bundle name, so it can
  // never be the name of a file that a version file lists).
  static std::string TempPathFor(const std::string& target);
  // Whether a file name in the bundle root is one of the flow's temporary
  // files (this build's, or the "~tmp" ones of earlier builds).
  static bool IsTemporaryName(std::string_view fileName);

  static bool FileExists(const std::string& path);
  static bool DirectoryExists(const std::string& path);
  // The whole file; std::filesystem::filesystem_error when it cannot be read.
  static std::string ReadAllBytes(const std::string& path);

  // Replaces `path` with `bytes`. The folder must exist.
  static void WriteAllBytes(const std::string& path, std::string_view bytes);
  // The same with the bytes of `source`, read in pieces.
  static void CopyFile(const std::string& source, const std::string& target);

  // One replacement whose bytes arrive in pieces, with the MD5 of what was
  // written. Append may run on another thread than the rest (the HTTP
  // client's), so every call takes the writer's lock. Dropped without Commit,
  // the target is untouched and the temporary file removed.
  class StreamWriter {
   public:
    StreamWriter();
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;
    void Open(const std::string& target);
    // False and the reason (path and cause) in `error` when the piece cannot be written.
    bool Append(std::string_view bytes, std::string& error);
    // 32 lower-case hex digits of the bytes appended so far.
    std::string Md5();
    void Commit();
    void Abort();

   private:
    std::mutex _mutex;
    engine::AtomicFileWriter _file;
    engine::Md5Stream _digest;
    std::string _target;
  };

  // Removes the flow's temporary files left in `dir` by a killed run (nothing
  // else); returns the paths removed.
  static std::vector<std::string> RemoveLeftoverTemps(const std::string& dir);

  // Creates `path` with any missing parent.
  static void CreateDirectories(const std::string& path);
  // Deletes `path` with everything inside, also when it is a file or a link
  // (only the link); nothing when it is absent.
  static void DeleteDirectory(const std::string& path);

  // 32 lower-case hex digits of the MD5 of `bytes`.
  static std::string MD5OfBytes(std::string_view bytes);

  // Tests: called at each stage of each write; what it throws ends the write
  // there. Empty restores.
  using WriteHook = std::function<void(const WritePoint&)>;
  static void SetWriteHookForTest(WriteHook hook);
};

}  // namespace qel

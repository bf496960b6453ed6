// File operations of the update flow. Every file the flow replaces goes through
// the engine's one atomic replace (a temporary file beside the target, flushed
// to storage, renamed over it, the folder flushed), so a reader or a restart
// after a crash finds the old or the new file whole; bundle bodies are streamed
// into it as they arrive, never held whole in memory. A failure comes back as
// false (or nothing) with the local cause and the path in `why`; a test hook
// can end any write at any of its stages.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
  // The whole file, or nothing when it cannot be read.
  static std::optional<std::string> ReadAllBytes(const std::string& path, std::string& why);

  // Replaces `path` with `bytes`. The folder must exist.
  static bool WriteAllBytes(const std::string& path, std::string_view bytes, std::string& why);
  // The same with the bytes of `source`, read in pieces.
  static bool CopyFile(const std::string& source, const std::string& target, std::string& why);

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
    bool Open(const std::string& target, std::string& why);
    // False and the reason (path and cause) in `error` when the piece cannot be written.
    bool Append(std::string_view bytes, std::string& error);
    // 32 lower-case hex digits of the bytes appended so far. Throws when the
    // digest itself is unavailable (a fault of the crypto library, not of the file).
    std::string Md5();
    bool Commit(std::string& why);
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
  static bool CreateDirectories(const std::string& path, std::string& why);
  // Deletes `path` with everything inside, also when it is a file or a link
  // (only the link); nothing when it is absent.
  static bool DeleteDirectory(const std::string& path, std::string& why);

  // 32 lower-case hex digits of the MD5 of `bytes`.
  static std::string MD5OfBytes(std::string_view bytes);

  // Tests: called at each stage of each write; what it throws ends the write
  // there, as a failure with the exception's text. Empty restores.
  using WriteHook = std::function<void(const WritePoint&)>;
  static void SetWriteHookForTest(WriteHook hook);
};

}  // namespace qel

// Reading a file packaged inside the app the way a phone allows it: a fetch that
// is started now and completes in a later frame with a named outcome, giving the
// body as bytes and as text. Only files inside the packaged data folder are
// served; any other path is refused. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel::engine {

enum class FetchOutcome {
  Pending,     // not completed yet
  Success,     // the whole file was read
  NotFound,    // no file at the path
  ReadFailed,  // there is something at the path but it could not be read
  Refused,     // the path is not inside the packaged data folder
};

const char* FetchOutcomeName(FetchOutcome outcome);

class PackagedFileFetch {
 public:
  // Starts a fetch of `path`; it completes in the service phase of the next
  // frame at the earliest. An engine reset drops fetches that have not completed.
  static std::shared_ptr<PackagedFileFetch> Start(std::string path);

  const std::string& Path() const { return _path; }
  bool IsDone() const { return _outcome != FetchOutcome::Pending; }
  FetchOutcome Outcome() const { return _outcome; }
  bool IsSuccess() const { return _outcome == FetchOutcome::Success; }
  // The file's bytes once it succeeded (empty otherwise).
  const std::string& Bytes() const { return _bytes; }
  std::string Text() const { return _bytes; }

  // Tests: decides the outcome of fetches before the file is read; returning
  // nothing lets the fetch read the file as usual. Empty restores.
  using Interceptor = std::function<std::optional<FetchOutcome>(const std::string& path)>;
  static void SetInterceptorForTest(Interceptor interceptor);

  explicit PackagedFileFetch(std::string path) : _path(std::move(path)) {}

 private:
  void Complete();

  std::string _path;
  FetchOutcome _outcome = FetchOutcome::Pending;
  std::string _bytes;
};

}  // namespace qel::engine

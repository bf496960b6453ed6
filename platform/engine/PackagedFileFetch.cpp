/*
 * Completes a file fetch on the main thread after Start has queued it with the engine. Complete
 * checks the folder first, then asks the test interceptor, then reads the disk, and each exit sets
 * a final outcome.
 */
#include "platform/engine/PackagedFileFetch.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/engine/Device.h"
#include "platform/engine/Engine.h"

namespace qel::engine {

namespace fs = std::filesystem;

namespace {

PackagedFileFetch::Interceptor& TheInterceptor() {
  static PackagedFileFetch::Interceptor i;
  return i;
}

// Lexically inside the packaged folder: "..", "." and doubled separators are
// resolved before the comparison, so no spelling of a path escapes it.
bool InsidePackagedFolder(const std::string& path) {
  const std::string rootText = Device::PackagedDataPath();
  if (rootText.empty()) return false;
  const fs::path root = fs::path(rootText).lexically_normal();
  const fs::path p = fs::path(path).lexically_normal();
  if (!p.is_absolute() || !root.is_absolute()) return false;
  const fs::path rel = p.lexically_relative(root);
  // The folder itself gives "." and is refused.
  if (rel.empty() || rel == ".") return false;
  // With root /app/data, the path /app/data/../x becomes /app/x, whose relative form ../x is
  // refused, while /app/data/sub/f gives sub/f and passes.
  return *rel.begin() != "..";
}

}  // namespace

const char* FetchOutcomeName(FetchOutcome outcome) {
  switch (outcome) {
    case FetchOutcome::Pending: return "Pending";
    case FetchOutcome::Success: return "Success";
    case FetchOutcome::NotFound: return "NotFound";
    case FetchOutcome::ReadFailed: return "ReadFailed";
    case FetchOutcome::Refused: return "Refused";
  }
  return "Unknown";
}

void PackagedFileFetch::SetInterceptorForTest(Interceptor interceptor) { TheInterceptor() = std::move(interceptor); }

std::shared_ptr<PackagedFileFetch> PackagedFileFetch::Start(std::string path) {
  auto fetch = std::make_shared<PackagedFileFetch>(std::move(path));
  // The lambda shares ownership, so the fetch lives until it runs even if the caller drops its
  // pointer.
  Engine::Instance().PostToMainThread([fetch] { fetch->Complete(); });
  return fetch;
}

void PackagedFileFetch::Complete() {
  if (IsDone()) return;
  if (!InsidePackagedFolder(_path)) {
    _outcome = FetchOutcome::Refused;
    return;
  }
  if (auto& intercept = TheInterceptor()) {
    if (auto decided = intercept(_path)) {
      // Pending would leave IsDone false with no further call to Complete, so it is turned into a
      // failure.
      _outcome = *decided == FetchOutcome::Pending ? FetchOutcome::ReadFailed : *decided;
      return;
    }
  }
  std::error_code ec;
  const auto status = fs::status(_path, ec);
  if (!fs::exists(status)) {
    _outcome = FetchOutcome::NotFound;
    return;
  }
  if (!fs::is_regular_file(status)) {
    _outcome = FetchOutcome::ReadFailed;
    return;
  }
  std::string bytes;
  try {
    std::ifstream in(_path, std::ios::binary);
    // A read error surfaces as an exception from the stream buffer, not as a
    // stream state; left uncaught it would leave the fetch pending for ever.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The iterators bypass the stream's state, so a full read leaves it good. A failed open set
    // failbit in the constructor and is caught here, instead of passing as an empty file.
    if (!in.good() && !in.eof()) {
      _outcome = FetchOutcome::ReadFailed;
      return;
    }
  } catch (const std::exception&) {
    _outcome = FetchOutcome::ReadFailed;
    return;
  }
  // Filled only on success, so a failed read exposes no partial body.
  _bytes = std::move(bytes);
  _outcome = FetchOutcome::Success;
}

}  // namespace qel::engine

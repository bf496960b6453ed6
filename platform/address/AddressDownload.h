// Fetching the bundles a content key needs into the local bundle folder: a
// remote store (a folder, for tests and tools, or an HTTP base address) and the
// download operation that reports its done flag, completed fraction and failed
// status frame by frame. A bundle is written only after its name, size and MD5
// (when the catalog records one) are checked, to a temporary file that is
// flushed and renamed into place, so a failed download never leaves a partial
// bundle behind. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/address/AddressCatalog.h"

namespace qel::http {
class Request;
}

namespace qel::address {

// A catalog file name a download may write: letters, digits, ".", "_" or "-",
// not "." or "..", so it can neither leave the bundle folder nor alter a URL.
bool IsDownloadableFileName(std::string_view file);

// One bundle file on its way from a remote store.
class BundleFetch {
 public:
  virtual ~BundleFetch() = default;
  // Moves the transfer on; the download operation calls it once per frame.
  virtual void Pump() {}
  virtual bool IsDone() const = 0;
  virtual std::int64_t ReceivedBytes() const = 0;
  // Why the fetch failed, or empty (also while it runs).
  virtual std::string Error() const = 0;
  // The file's bytes once done without error.
  virtual std::string_view Bytes() const = 0;
};

// Where missing bundle files come from.
class RemoteBundleStore {
 public:
  virtual ~RemoteBundleStore() = default;
  // Starts fetching `bundle.file`. May throw for a request that cannot start.
  virtual std::unique_ptr<BundleFetch> Fetch(const CatalogBundle& bundle) = 0;
};

// Bundle files copied from "<folder>/<file>", `bytesPerFrame` at a time (all at
// once when 0 or less), so tests can watch a download part-way.
class FolderBundleStore final : public RemoteBundleStore {
 public:
  explicit FolderBundleStore(std::string folder, std::int64_t bytesPerFrame = 0)
      : _folder(std::move(folder)), _bytesPerFrame(bytesPerFrame) {}
  std::unique_ptr<BundleFetch> Fetch(const CatalogBundle& bundle) override;

 private:
  std::string _folder;
  std::int64_t _bytesPerFrame;
};

// Bundle files fetched with GET from "<baseUrl>/<file>" through the HTTP client.
class HttpBundleStore final : public RemoteBundleStore {
 public:
  explicit HttpBundleStore(std::string baseUrl);
  std::unique_ptr<BundleFetch> Fetch(const CatalogBundle& bundle) override;

 private:
  std::string _baseUrl;
};

enum class DownloadStatus { None, Succeeded, Failed };

namespace detail {
struct DownloadState;
}

// A download of a key's dependencies started by
// AddressFacility::DownloadDependenciesAsync. Copies share one download; it
// goes on when every copy is dropped and is never released by itself.
class DownloadOperation {
 public:
  DownloadOperation() = default;
  explicit DownloadOperation(std::shared_ptr<detail::DownloadState> s) : _s(std::move(s)) {}

  bool IsValid() const { return static_cast<bool>(_s); }
  bool IsDone() const;
  // 0 to 1: bytes fetched of the bytes the missing bundles cost; 1 once done.
  float PercentComplete() const;
  // None while running.
  DownloadStatus Status() const;
  // Why it failed, or empty.
  std::string Error() const;
  // Bytes the download had to fetch (the catalog sizes of the missing bundles).
  std::int64_t TotalBytes() const;

 private:
  std::shared_ptr<detail::DownloadState> _s;
};

namespace detail {

struct DownloadState {
  std::string key;
  std::string folder;  // the local bundle folder written to
  std::shared_ptr<RemoteBundleStore> remote;
  std::vector<CatalogBundle> bundles;  // missing when the download started
  std::size_t next = 0;
  std::unique_ptr<BundleFetch> current;
  std::int64_t totalBytes = 0;
  std::int64_t doneBytes = 0;
  bool done = false;
  bool failed = false;
  std::string error;

  // One frame of work; true while there is more to do.
  bool Step();
  void Fail(std::string why);
  void Finish();
};

}  // namespace detail

}  // namespace qel::address

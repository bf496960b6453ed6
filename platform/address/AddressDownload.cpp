/*
 * Downloads a list of catalog bundles into a local folder, one after another and a step at a time.
 * A store checks the file name and turns the bundle into a fetch; DownloadState::Step pumps that
 * fetch until it is done, compares the bytes with the catalog and writes the file.
 * DownloadOperation only reads the shared state, so asking it for progress moves nothing on. A
 * standard exception inside a step ends the download through Fail instead of reaching the caller.
 */
#include "platform/address/AddressDownload.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>

#include "platform/engine/Bundle.h"
#include "platform/engine/Log.h"
#include "platform/engine/Md5.h"
#include "platform/http/HttpClient.h"

namespace qel::address {

// The ranges are spelled out so the answer does not depend on the locale. Dots may stand anywhere,
// because without a slash only the whole names "." and ".." mean a folder: "a..b" passes, "a/b"
// does not.
bool IsDownloadableFileName(std::string_view file) {
  if (file.empty() || file == "." || file == "..") return false;
  return std::all_of(file.begin(), file.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

namespace {

class FolderFetch final : public BundleFetch {
 public:
  // Reads the whole file at once; bytesPerFrame only paces how much is reported as received. A
  // file that cannot be read leaves the fetch done from the start with its error set.
  FolderFetch(std::string path, std::int64_t bytesPerFrame) : _bytesPerFrame(bytesPerFrame) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      _error = "cannot read " + path;
      _done = true;
      return;
    }
    _bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      _error = "cannot read " + path;
      _done = true;
    }
  }
  void Pump() override {
    if (_done) return;
    const auto size = static_cast<std::int64_t>(_bytes.size());
    // A 10-byte file at 4 bytes per frame reports 4, 8, then 10 and is done on the third call. An
    // empty file is done on its first call.
    _received = _bytesPerFrame > 0 ? std::min(size, _received + _bytesPerFrame) : size;
    _done = _received >= size;
  }
  bool IsDone() const override { return _done; }
  std::int64_t ReceivedBytes() const override { return _received; }
  std::string Error() const override { return _error; }
  std::string_view Bytes() const override { return _bytes; }

 private:
  std::int64_t _bytesPerFrame;
  std::string _bytes;
  std::int64_t _received = 0;
  bool _done = false;
  std::string _error;
};

class HttpFetch final : public BundleFetch {
 public:
  explicit HttpFetch(const std::string& url) : _request(http::Request::Create(url, http::Method::Get)) {
    _request->SetDisableCache(true);
    _request->Send();
  }
  // The request is shared, so letting go of the pointer need not end it; a fetch dropped part-way
  // stops it here.
  ~HttpFetch() override {
    if (!_request->IsDone()) _request->Abort();
  }
  bool IsDone() const override { return _request->IsDone(); }
  std::int64_t ReceivedBytes() const override { return _request->DownloadedBytes(); }
  std::string Error() const override {
    // Must stay empty after success, since Step takes any text from a finished fetch as a failure.
    if (!_request->IsDone() || _request->IsSuccess()) return {};
    if (_request->HasResponse()) return "HTTP status " + std::to_string(_request->StatusCode());
    return std::string("request ended ") + http::RequestStateName(_request->State());
  }
  std::string_view Bytes() const override { return _request->Data(); }

 private:
  std::shared_ptr<http::Request> _request;
};

}  // namespace

std::unique_ptr<BundleFetch> FolderBundleStore::Fetch(const CatalogBundle& bundle) {
  if (!IsDownloadableFileName(bundle.file)) throw std::invalid_argument("not a plain bundle file name");
  return std::make_unique<FolderFetch>((std::filesystem::path(_folder) / bundle.file).string(), _bytesPerFrame);
}

// Drops every trailing slash because Fetch adds one itself: "base//" and "base" both give
// "base/file".
HttpBundleStore::HttpBundleStore(std::string baseUrl) : _baseUrl(std::move(baseUrl)) {
  while (!_baseUrl.empty() && _baseUrl.back() == '/') _baseUrl.pop_back();
}

std::unique_ptr<BundleFetch> HttpBundleStore::Fetch(const CatalogBundle& bundle) {
  if (!IsDownloadableFileName(bundle.file)) throw std::invalid_argument("not a plain bundle file name");
  return std::make_unique<HttpFetch>(_baseUrl + "/" + bundle.file);
}

bool DownloadOperation::IsDone() const { return _s && _s->done; }

// Finished bundles count in full, the running one by what it has received. With 400 bytes in
// total, a finished bundle of 100 and 50 received of the next, this gives 150 / 400 = 0.375. A
// failed download also reports 1, so only Status() tells the outcomes apart.
float DownloadOperation::PercentComplete() const {
  if (!_s) return 0.0f;
  if (_s->done || _s->totalBytes <= 0) return _s->done ? 1.0f : 0.0f;
  std::int64_t bytes = _s->doneBytes;
  if (_s->current && _s->next > 0) {
    // Step advances next as it starts a fetch, so the running bundle is at next - 1. The clamp
    // keeps a transfer longer than the catalog lists from counting towards other bundles.
    const std::int64_t size = _s->bundles[_s->next - 1].size;
    bytes += std::clamp<std::int64_t>(_s->current->ReceivedBytes(), 0, size);
  }
  return std::clamp(static_cast<float>(static_cast<double>(bytes) / static_cast<double>(_s->totalBytes)), 0.0f,
                    1.0f);
}

DownloadStatus DownloadOperation::Status() const {
  if (!IsDone()) return DownloadStatus::None;
  return _s->failed ? DownloadStatus::Failed : DownloadStatus::Succeeded;
}

std::string DownloadOperation::Error() const { return _s ? _s->error : std::string(); }

std::int64_t DownloadOperation::TotalBytes() const { return _s ? _s->totalBytes : 0; }

namespace detail {

void DownloadState::Fail(std::string why) {
  error = "download of \"" + key + "\": " + why;
  engine::Log::Error(error);
  failed = true;
  current.reset();
  done = true;
}

void DownloadState::Finish() {
  current.reset();
  done = true;
}

// Stores at most one bundle per call; the fetch of the next one starts in the next call. An empty
// list finishes successfully at once.
bool DownloadState::Step() {
  if (done) return false;
  try {
    if (!current) {
      if (next >= bundles.size()) {
        Finish();
        return false;
      }
      const CatalogBundle& bundle = bundles[next];
      if (!IsDownloadableFileName(bundle.file)) {
        Fail("bundle \"" + bundle.name + "\" has a file name a download may not write");
        return false;
      }
      current = remote->Fetch(bundle);
      ++next;
    }
    const CatalogBundle& bundle = bundles[next - 1];
    current->Pump();
    if (!current->IsDone()) return true;
    if (const std::string why = current->Error(); !why.empty()) {
      Fail("bundle \"" + bundle.name + "\": " + why);
      return false;
    }
    const std::string_view bytes = current->Bytes();
    // This check also covers bundles without a recorded MD5, which skip the next one.
    if (static_cast<std::int64_t>(bytes.size()) != bundle.size) {
      Fail("bundle \"" + bundle.name + "\": received " + std::to_string(bytes.size()) + " bytes, the catalog lists " +
           std::to_string(bundle.size));
      return false;
    }
    // A hash that yields no value becomes empty text, which cannot equal the recorded MD5 and so
    // counts as a mismatch.
    if (!bundle.md5.empty() && engine::Md5Hex(bytes).value_or("") != bundle.md5) {
      Fail("bundle \"" + bundle.name + "\": MD5 does not match the catalog");
      return false;
    }
    std::filesystem::create_directories(folder);
    engine::BundleWriter::WriteFileAtomically(
        (std::filesystem::path(folder) / bundle.file).string(),
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // The bytes viewed above belong to the fetch, so it may go only after the write. Adding the
    // size and dropping the fetch in one step keeps PercentComplete from counting the bundle
    // twice.
    doneBytes += bundle.size;
    current.reset();
    if (next >= bundles.size()) {
      Finish();
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    Fail(e.what());
    return false;
  }
}

}  // namespace detail

}  // namespace qel::address

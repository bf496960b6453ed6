// Shared pieces of the update-flow tests and benchmark: a loopback HTTPS content
// server laid out like the real one (counting requests, answers overridable per
// path), version-file texts built from bundle bytes, settings pointing at it, and
// a recorder of the flow's events as the screen would receive them.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/update/QelUpdateFiles.h"
#include "core/QelEventManager.h"
#include "core/QelJson.h"
#include "core/QelSettings.h"
#include "platform/http/HttpClient.h"
#include "support/LoopbackServer.h"

namespace qel::testing {

// Used both in the server's paths and in the settings given to the flow, so the two sides name the
// same game folder.
inline constexpr const char* kGame = "testgame";

// The name is used unchanged in three places: as the path below a local root, as the tail of the
// download URL and as "bundle_name" in the version file. It therefore has to keep its "Bundles/"
// prefix everywhere.
struct TestBundle {
  std::string name;  // "Bundles/<file>"
  std::string bytes;
};

// Deterministic bytes of one bundle.
inline std::string BundleBytes(const std::string& seed, std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 2166136261u;
  // Hashes the seed into the generator's start state, FNV-1a style, so the content depends on
  // nothing but the seed. An empty seed simply leaves the start constant in place.
  for (char c : seed) x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
  for (std::size_t i = 0; i < size; ++i) {
    // One xorshift step per byte, of which only the low eight bits are kept. The size does not
    // enter the sequence, so a shorter result is a prefix of a longer one made from the same seed.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x & 0xff);
  }
  return out;
}

// `count` bundles "Bundles/b<i>.ab" whose bytes depend on `tag`.
inline std::vector<TestBundle> MakeBundles(int count, const std::string& tag, std::size_t size = 512) {
  std::vector<TestBundle> v;
  for (int i = 1; i <= count; ++i) {
    const std::string name = "Bundles/b" + std::to_string(i) + ".ab";
    // Adding the index gives each bundle its own size: with the default 512, b1 has 513 bytes and
    // b2 has 514. Two sets made with different tags but the same size agree in names and sizes, so
    // only the MD5 tells their bundles apart.
    v.push_back({name, BundleBytes(tag + name, size + static_cast<std::size_t>(i))});
  }
  return v;
}

// MD5 and size are computed from the bundle's own bytes, so the text describes exactly these
// bytes. A test that wants a mismatch has to serve or write other bytes than the ones passed here.
inline std::string VersionJson(const std::string& version, const std::vector<TestBundle>& bundles,
                               const std::string& assetDate = "2024-01-01") {
  Json j = Json::object();
  j["version"] = version;
  j["asset_date"] = assetDate;
  // Set before the loop so that an empty set still carries "bundles" as an empty array instead of
  // lacking the key.
  j["bundles"] = Json::array();
  for (const auto& b : bundles)
    j["bundles"].push_back(
        {{"bundle_name", b.name}, {"md5", QelUpdateFiles::MD5OfBytes(b.bytes)}, {"size", b.bytes.size()}});
  return j.dump();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps line-feed bytes from being translated on Windows, which would change size
  // and MD5. Truncation drops the tail of a longer file that was there before.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::error_code ec;
  // A missing path or a directory gives nullopt, while an empty file gives an empty string, so
  // callers can tell the two apart. The error-code overload reports a failed check as "not a file"
  // instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Puts a whole set (bundles and version file) under `root`/Bundles.
inline void WriteSet(const std::filesystem::path& root, const std::string& version,
                     const std::vector<TestBundle>& bundles) {
  // The names already start with "Bundles/", so "Bundles/b1.ab" lands beside version.json in the
  // same folder.
  for (const auto& b : bundles) WriteFile(root / b.name, b.bytes);
  WriteFile(root / "Bundles/version.json", VersionJson(version, bundles));
}

class ContentServer {
 public:
  struct Answer {
    Answer() = default;
    Answer(int s, std::string b, std::string type = "application/octet-stream")
        : status(s), body(std::move(b)), contentType(std::move(type)) {}
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
    // When set, writes the response itself (paced or streamed bodies).
    std::function<void(httplib::Response&)> respond;
  };
  // Decides the answer of one request; nothing: the stored answer.
  using Override = std::function<std::optional<Answer>(const std::string& path, int nthRequest)>;

  ContentServer() : _server(true) {
    _server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Answer a;
      {
        // Held while the override runs, so an override must not call Put, SetOverride,
        // ClearOverrides or Count on this server: the mutex is not recursive and the request would
        // hang.
        std::lock_guard lock(_mutex);
        // Counted before an answer is chosen, so overridden and 404 requests count too, and the
        // first request reaches an override as number 1.
        const int nth = ++_counts[req.path];
        std::optional<Answer> over;
        if (auto it = _overrides.find(req.path); it != _overrides.end()) over = it->second(req.path, nth);
        if (over) {
          a = *over;
        } else if (auto it = _files.find(req.path); it != _files.end()) {
          a = it->second;
        } else {
          a.status = 404;
          a.body = "not found";
        }
      }
      res.status = a.status;
      // Runs after the lock is released, so a slowly paced body does not hold up other requests or
      // a test reading counts. A responder takes precedence over the body, and it may still change
      // the status set just above. An empty body sends the status alone.
      if (a.respond)
        a.respond(res);
      else if (!a.body.empty())
        res.set_content(a.body, a.contentType.c_str());
    });
    _server.Start();
  }

  // "https://127.0.0.1:<port>/content"
  std::string BaseUrl() const { return _server.BaseUrl() + "/content"; }
  const std::string& CaFile() const { return _server.CaFile(); }

  static std::string VersionPath(const std::string& platform = "Android") {
    return std::string("/content/") + kGame + "/" + platform + "/version.json";
  }
  static std::string BundlePath(const std::string& version, const std::string& name,
                                const std::string& platform = "Android") {
    // Unlike the version file, bundles sit below a version folder, for example
    // "/content/testgame/Android/1.2/Bundles/b1.ab".
    return std::string("/content/") + kGame + "/" + platform + "/" + version + "/" + name;
  }

  void Put(const std::string& path, Answer a) {
    std::lock_guard lock(_mutex);
    _files[path] = std::move(a);
  }
  // The remote set: its version file and every bundle under the version's folder.
  void Publish(const std::string& version, const std::vector<TestBundle>& bundles,
               const std::string& platform = "Android") {
    // Replaces the version file of the platform, while bundles published earlier under another
    // version stay available at their own paths.
    Put(VersionPath(platform), {200, VersionJson(version, bundles), "application/json"});
    for (const auto& b : bundles) Put(BundlePath(version, b.name, platform), {200, b.bytes});
  }
  // Replaces an earlier override of the same path but leaves its count alone: set after two
  // requests, it sees 3 as its first number. ClearOverrides keeps the counts as well.
  void SetOverride(const std::string& path, Override o) {
    std::lock_guard lock(_mutex);
    _overrides[path] = std::move(o);
  }
  void ClearOverrides() {
    std::lock_guard lock(_mutex);
    _overrides.clear();
  }
  int Count(const std::string& path) const {
    std::lock_guard lock(_mutex);
    auto it = _counts.find(path);
    return it == _counts.end() ? 0 : it->second;
  }
  int Total() const { return _server.RequestCount(); }

 private:
  LoopbackServer _server;
  mutable std::mutex _mutex;
  std::map<std::string, Answer> _files;
  std::map<std::string, Override> _overrides;
  std::map<std::string, int> _counts;
};

// Points the flow at `server` and trusts its certificate; `overrides` replace
// or add settings (the content downloads' limits, another certificate file).
inline void UseContentServer(const ContentServer& server, const std::map<std::string, std::string>& overrides = {}) {
  Json j = {{"REMOTE_URL", server.BaseUrl()},
            {"GAME_IDENTIFER", kGame},
            {"STORE_PAGE_URL", "https://store.example/app/testgame"},
            {"DEV_CUSTOM_KEY", "TestKey#0123abcd"},
            {"ANTI_ADDICTION_CLIENT_ID", "TestClient00000001"},
            {"SAVE_PASSWORD", "qeltestpwd"},
            {"STRING_CIPHER_KEY", "TestCipherKey#01"},
            {"STRING_CIPHER_IV", "TestCipherIv#012"},
            {"HTTP_CA_FILE", server.CaFile()}};
  // Applied after the defaults so that an entry with the same key wins.
  for (const auto& [key, value] : overrides) j[key] = value;
  QelSettings::LoadFromText(j.dump(), "update-test-settings");
  // Read back from the merged settings, not from the server, so that an overridden HTTP_CA_FILE
  // also reaches the HTTP client.
  http::Client::SetCaFile(j["HTTP_CA_FILE"].get<std::string>());
}

// What the update screen would be shown, recorded at each delivery.
class FlowRecorder {
 public:
  struct Box {
    std::string msg, btn;
    std::function<void()> callback;
  };
  struct Event {
    int id;
    std::string text;  // state text, box text, or "total/done"
  };

  // The token and the number 1 identify the registrations, and the destructor uses the same pair
  // to remove them. The handler captures this, which is why the recorder can't be copied and must
  // unregister before it goes away.
  FlowRecorder() : _token(std::make_shared<int>(0)) {
    auto* bus = QelEventManager::Inst();
    for (int id : {EventID::Event_OnVersionState, EventID::Event_OnUpdateProgress, EventID::Event_OnUpdateEnd,
                   EventID::Event_OnVersionMsgBox})
      bus->RegisterEvent(id, QelEventCallback::FromFunction(_token, 1, [this](int e, const QelEventParamPtr& p) {
                           On(e, p);
                         }));
  }

  ~FlowRecorder() {
    auto bus = QelEventManager::GetInstance();
    // The event manager may already be gone when the recorder is destroyed; then there is nothing
    // left to unregister from.
    if (!bus) return;
    auto cb = QelEventCallback::FromFunction(_token, 1, nullptr);
    for (int id : {EventID::Event_OnVersionState, EventID::Event_OnUpdateProgress, EventID::Event_OnUpdateEnd,
                   EventID::Event_OnVersionMsgBox})
      bus->UnRegisterEvent(id, cb);
  }
  FlowRecorder(const FlowRecorder&) = delete;
  FlowRecorder& operator=(const FlowRecorder&) = delete;

  // Holds the recorded deliveries of all four kinds in one sequence, for checks of their relative
  // order; the lists below hold the same deliveries split by kind.
  std::vector<Event> events;
  std::vector<std::string> states;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::vector<Box> boxes;
  int ends = 0;

  bool HasBox() const { return !boxes.empty(); }
  // Needs at least one box, as does Press; check HasBox first.
  const Box& LastBox() const { return boxes.back(); }
  // The player's press on the newest box (the screen hides the box first).
  void Press() {
    // Copied out because the callback may show another box, and growing the vector could destroy
    // the function while it runs.
    auto cb = boxes.back().callback;
    // Noted before the call, so a box shown by the callback itself counts as new: with one box
    // this stores 1, the callback adds a second, and NewBox sees 2 > 1.
    _pressed = boxes.size();
    if (cb) cb();
  }
  // A box shown after the last press.
  bool NewBox() const { return boxes.size() > _pressed; }

 private:
  void On(int id, const QelEventParamPtr& p) {
    switch (id) {
      case EventID::Event_OnVersionState:
        // A null parameter or one of another type fails the cast and is not recorded. The end
        // event below is counted whatever its parameter is.
        if (auto* s = dynamic_cast<OnVersionStateParam*>(p.get())) {
          states.push_back(s->state);
          events.push_back({id, s->state});
        }
        break;
      case EventID::Event_OnUpdateProgress:
        if (auto* s = dynamic_cast<OnUpdateProgressParam*>(p.get())) {
          progress.emplace_back(s->totalUpdateSize, s->nowUpdatedSize);
          events.push_back({id, std::to_string(s->totalUpdateSize) + "/" + std::to_string(s->nowUpdatedSize)});
        }
        break;
      case EventID::Event_OnUpdateEnd:
        ++ends;
        events.push_back({id, ""});
        break;
      case EventID::Event_OnVersionMsgBox:
        if (auto* s = dynamic_cast<OnVersionMsgBoxParam*>(p.get())) {
          boxes.push_back({s->msg, s->btnText, s->callback});
          events.push_back({id, s->msg});
        }
        break;
    }
  }
  std::shared_ptr<int> _token;
  std::size_t _pressed = 0;
};

}  // namespace qel::testing

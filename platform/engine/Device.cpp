/*
 * Keeps the engine's device settings and its key-value preferences as process-wide state, the two
 * guarded by separate mutexes. Preference calls, apart from Reload, go through one helper that
 * takes the preferences lock, loads prefs.json if needed and then runs the operation; a change
 * rewrites the whole file before the call returns. Finding that file takes the device lock as
 * well, so the order is preferences lock first, device lock second. Code that holds the device
 * lock must therefore not call into the preferences.
 */
#include "platform/engine/Device.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/engine/AtomicFile.h"
#include "platform/engine/JsonDepth.h"
#include "platform/engine/Log.h"

namespace fs = std::filesystem;

namespace qel::engine {

namespace {
struct DeviceState {
  std::mutex mutex;
  std::string persistent = "persistent";
  std::string packaged = "packaged";
  std::string data = "data";
  std::string resources = "resources";
  RuntimePlatform platform = RuntimePlatform::LinuxEditor;
  SystemLanguage language = SystemLanguage::ChineseSimplified;
  std::string deviceId = "headless-device-0000000001";
  NetworkReachability reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
  int targetFrameRate = -1;
  int sleepTimeout = -2;  // the system's own setting
  int screenW = 1080, screenH = 1920;
  std::vector<std::string> openedUrls;
};
// Built on the first call, which C++ makes thread-safe, so code running during static
// initialisation elsewhere finds it ready.
DeviceState& D() {
  static DeviceState s;
  return s;
}

struct DefaultFolders {
  std::string persistent = "persistent", packaged = "packaged", data = "data", resources = "resources";
};
// Has no mutex of its own: SetDefaultFolders writes it and ResetToDefaults reads it while holding
// D().mutex.
DefaultFolders& Defaults() {
  static DefaultFolders f;
  return f;
}

// values stays a JSON object whatever the file held, because the operations below look it up by
// key. loadedFrom is the path it was read for, which is how a changed persistent folder gets
// noticed.
struct PrefsState {
  std::mutex mutex;
  bool loaded = false;
  std::string loadedFrom;
  nlohmann::json values = nlohmann::json::object();
};
PrefsState& P() {
  static PrefsState s;
  return s;
}
}  // namespace

const char* RuntimePlatformName(RuntimePlatform p) {
  switch (p) {
    case RuntimePlatform::Android: return "Android";
    case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
    case RuntimePlatform::WindowsEditor: return "WindowsEditor";
    case RuntimePlatform::OSXEditor: return "OSXEditor";
    case RuntimePlatform::LinuxEditor: return "LinuxEditor";
    case RuntimePlatform::WindowsPlayer: return "WindowsPlayer";
    case RuntimePlatform::OSXPlayer: return "OSXPlayer";
    case RuntimePlatform::LinuxPlayer: return "LinuxPlayer";
    case RuntimePlatform::Other: return "Other";
  }
  // Reached only by a value outside the enumerators. Leaving out a default label lets compilers
  // warn when a new enumerator has no name here.
  return "Other";
}

// Defines a getter and setter pair over one DeviceState field. The getter returns a copy made
// under the lock, so the caller's value is unaffected by later sets. Each call locks on its own,
// so a get followed by a set is not one atomic step.
#define QEL_GETSET(Type, Name, field)              \
  Type Device::Name() {                            \
    std::lock_guard lock(D().mutex);               \
    return D().field;                              \
  }                                                \
  void Device::Set##Name(Type v) {                 \
    std::lock_guard lock(D().mutex);               \
    D().field = std::move(v);                      \
  }

QEL_GETSET(std::string, PersistentDataPath, persistent)
QEL_GETSET(std::string, PackagedDataPath, packaged)
QEL_GETSET(std::string, DataPath, data)
QEL_GETSET(std::string, ResourcesPath, resources)
QEL_GETSET(RuntimePlatform, Platform, platform)
QEL_GETSET(SystemLanguage, Language, language)
QEL_GETSET(std::string, DeviceUniqueIdentifier, deviceId)
QEL_GETSET(NetworkReachability, Reachability, reachability)
QEL_GETSET(int, TargetFrameRate, targetFrameRate)
QEL_GETSET(int, SleepTimeout, sleepTimeout)
#undef QEL_GETSET

bool Device::IsEditor() {
  // The default platform is LinuxEditor, so this is true until another platform is set.
  auto p = Platform();
  return p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::OSXEditor || p == RuntimePlatform::LinuxEditor;
}

int Device::ScreenWidth() {
  std::lock_guard lock(D().mutex);
  return D().screenW;
}
int Device::ScreenHeight() {
  std::lock_guard lock(D().mutex);
  return D().screenH;
}
void Device::SetScreenSize(int width, int height) {
  std::lock_guard lock(D().mutex);
  // A zero-sized screen would make every aspect computation divide by zero.
  D().screenW = width > 0 ? width : 1;
  D().screenH = height > 0 ? height : 1;
}

void Device::OpenURL(std::string_view url) {
  {
    // The lock ends with this block, before the log call, so logging code that queries Device
    // would not wait on a mutex this thread already holds.
    std::lock_guard lock(D().mutex);
    D().openedUrls.emplace_back(url);
  }
  Log::Info("OpenURL: " + std::string(url));
}

std::vector<std::string> Device::OpenedUrls() {
  std::lock_guard lock(D().mutex);
  return D().openedUrls;
}

std::optional<std::string> Device::LoadTextResource(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  // Compares whole path components, so "a/../b" is refused while a name such as "a..b" passes.
  for (const auto& part : fs::path(std::string(name)))
    if (part == "..") return std::nullopt;
  const fs::path base = ResourcesPath();
  // The first match wins: "intro" tries intro.txt, intro.json, intro.bytes and then plain intro,
  // so a full file name also works through the empty extension.
  for (const char* ext : {".txt", ".json", ".bytes", ""}) {
    fs::path p = base / (std::string(name) + ext);
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) {
      std::ifstream in(p, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      // An empty file gives an empty string, which callers can tell from the nullopt of a missing
      // resource.
      if (!in.bad()) return ss.str();
    }
  }
  return std::nullopt;
}

void Device::ResetToDefaults() {
  {
    std::lock_guard lock(D().mutex);
    auto& d = D();
    d.persistent = Defaults().persistent;
    d.packaged = Defaults().packaged;
    d.data = Defaults().data;
    d.resources = Defaults().resources;
    d.platform = RuntimePlatform::LinuxEditor;
    d.language = SystemLanguage::ChineseSimplified;
    d.deviceId = "headless-device-0000000001";
    d.reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    d.targetFrameRate = -1;
    d.sleepTimeout = -2;
    d.screenW = 1080;
    d.screenH = 1920;
    d.openedUrls.clear();
  }
  // Runs after the device lock is released. Preference calls hold their own lock while asking for
  // the persistent path, so nesting the locks the other way round here could deadlock.
  Prefs::Reload();
}

void Device::SetDefaultFolders(std::string persistent, std::string packaged, std::string data,
                               std::string resources) {
  std::lock_guard lock(D().mutex);
  // The folders in use do not change until the next ResetToDefaults copies these over.
  Defaults() = {std::move(persistent), std::move(packaged), std::move(data), std::move(resources)};
}

// ---- Prefs ----

namespace {
fs::path PrefsFile() { return fs::path(Device::PersistentDataPath()) / "prefs.json"; }

// Caller holds the prefs lock.
void EnsureLoaded(PrefsState& s) {
  const std::string file = PrefsFile().string();
  // Moving the persistent folder from "a" to "b" makes the paths differ, so the next access drops
  // a's values and reads b/prefs.json.
  if (s.loaded && s.loadedFrom == file) return;
  // Marked as loaded before reading, so a missing or damaged file is handled once and not again on
  // every access.
  s.loaded = true;
  s.loadedFrom = file;
  s.values = nlohmann::json::object();
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  std::ifstream in(file, std::ios::binary);
  try {
    auto j = nlohmann::json::parse(in);
    if (!JsonValueWithinDepth(j)) throw std::runtime_error("nested deeper than the JSON cap");
    if (j.is_object()) s.values = std::move(j);
  } catch (const std::exception& e) {
    // Keep the damaged file aside rather than overwrite it on the next write.
    Log::Error("Preferences file is damaged, starting empty: " + file + " (" + e.what() + ")");
    fs::rename(file, file + ".damaged", ec);
  }
}

void SaveLocked(PrefsState& s) {
  const fs::path file = PrefsFile();
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::string error;
  // A failed write is only logged. The new value stays in memory and goes out with the next
  // successful save.
  if (!ReplaceFileAtomically(file, s.values.dump(), &error)) Log::Error("Could not write preferences file: " + error);
}

// Runs f with the lock held and the values loaded for the current folder. The mutex is not
// recursive, so f must not call a Prefs method.
template <class F>
auto WithPrefs(F&& f) {
  auto& s = P();
  std::lock_guard lock(s.mutex);
  EnsureLoaded(s);
  return f(s);
}
}  // namespace

std::string Prefs::GetString(std::string_view key, std::string_view def) {
  return WithPrefs([&](PrefsState& s) {
    auto it = s.values.find(std::string(key));
    // A key stored with another type counts as absent: after SetInt("n", 3), GetString("n", "x")
    // returns "x".
    return (it != s.values.end() && it->is_string()) ? it->get<std::string>() : std::string(def);
  });
}
void Prefs::SetString(std::string_view key, std::string_view value) {
  WithPrefs([&](PrefsState& s) {
    s.values[std::string(key)] = std::string(value);
    SaveLocked(s);
    return 0;
  });
}
int Prefs::GetInt(std::string_view key, int def) {
  return WithPrefs([&](PrefsState& s) {
    auto it = s.values.find(std::string(key));
    return (it != s.values.end() && it->is_number_integer()) ? it->get<int>() : def;
  });
}
void Prefs::SetInt(std::string_view key, int value) {
  WithPrefs([&](PrefsState& s) {
    s.values[std::string(key)] = value;
    SaveLocked(s);
    return 0;
  });
}
float Prefs::GetFloat(std::string_view key, float def) {
  return WithPrefs([&](PrefsState& s) {
    auto it = s.values.find(std::string(key));
    // Integers are not converted, so a key written by SetInt gives the default here.
    return (it != s.values.end() && it->is_number_float()) ? it->get<float>() : def;
  });
}
void Prefs::SetFloat(std::string_view key, float value) {
  WithPrefs([&](PrefsState& s) {
    // Stored as a floating-point JSON number, so 2.0f is written as 2.0 and still passes the
    // is_number_float check after a reload.
    s.values[std::string(key)] = static_cast<double>(value);
    SaveLocked(s);
    return 0;
  });
}
bool Prefs::HasKey(std::string_view key) {
  return WithPrefs([&](PrefsState& s) { return s.values.contains(std::string(key)); });
}
void Prefs::DeleteKey(std::string_view key) {
  WithPrefs([&](PrefsState& s) {
    // Deleting a key that is not there leaves the file untouched.
    if (s.values.erase(std::string(key))) SaveLocked(s);
    return 0;
  });
}
void Prefs::DeleteAll() {
  WithPrefs([&](PrefsState& s) {
    s.values = nlohmann::json::object();
    SaveLocked(s);
    return 0;
  });
}
void Prefs::Save() {
  WithPrefs([&](PrefsState& s) {
    SaveLocked(s);
    return 0;
  });
}
void Prefs::Reload() {
  auto& s = P();
  std::lock_guard lock(s.mutex);
  // Only the flag is cleared; EnsureLoaded replaces the old values on the next access, using
  // whatever the persistent path is by then.
  s.loaded = false;
}

}  // namespace qel::engine

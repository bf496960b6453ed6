// Device and application queries of the headless engine, all settable so tests
// and the player can stand in for a phone: folders, platform, language, device
// id, reachability, frame rate, sleep time-out, screen, the URL opener, the
// built-in text resources and the player preferences.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::engine {

enum class RuntimePlatform {
  Android,
  IPhonePlayer,
  WindowsEditor,
  OSXEditor,
  LinuxEditor,
  WindowsPlayer,
  OSXPlayer,
  LinuxPlayer,
  Other,
};

enum class SystemLanguage {
  Chinese,
  ChineseSimplified,
  ChineseTraditional,
  English,
  Japanese,
  Korean,
  Unknown,
};

enum class NetworkReachability { NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2 };

const char* RuntimePlatformName(RuntimePlatform p);

class Device {
 public:
  // Sleep time-out value meaning "never dim the screen".
  static constexpr int NeverSleep = -1;

  // Writable folder that survives app updates (installed bundles, save file, logs).
  static std::string PersistentDataPath();
  static void SetPersistentDataPath(std::string path);
  // Read-only folder of files packaged inside the app.
  static std::string PackagedDataPath();
  static void SetPackagedDataPath(std::string path);
  // The app's own data folder (the editor project's data folder in development).
  static std::string DataPath();
  static void SetDataPath(std::string path);
  // Folder of built-in text resources shipped with the app.
  static std::string ResourcesPath();
  static void SetResourcesPath(std::string path);

  static RuntimePlatform Platform();
  static void SetPlatform(RuntimePlatform p);
  static bool IsEditor();

  static SystemLanguage Language();
  static void SetLanguage(SystemLanguage l);
  static std::string DeviceUniqueIdentifier();
  static void SetDeviceUniqueIdentifier(std::string id);
  static NetworkReachability Reachability();
  static void SetReachability(NetworkReachability r);

  static int TargetFrameRate();
  static void SetTargetFrameRate(int fps);
  static int SleepTimeout();
  static void SetSleepTimeout(int value);
  static int ScreenWidth();
  static int ScreenHeight();
  static void SetScreenSize(int width, int height);

  // Opens an address with the system's URL handler. Headless: records and logs
  // it; never starts a process.
  static void OpenURL(std::string_view url);
  static std::vector<std::string> OpenedUrls();

  // Text of the built-in resource `name` ("<ResourcesPath>/<name>.txt" or
  // "<name>.json"), or nothing when there is none. Names with path separators
  // or ".." are refused.
  static std::optional<std::string> LoadTextResource(std::string_view name);

  // Back to the defaults (used by tests and by the engine reset).
  static void ResetToDefaults();
  // The four folders ResetToDefaults puts back; tests point them at a
  // private temporary folder so an engine reset never writes elsewhere.
  static void SetDefaultFolders(std::string persistent, std::string packaged, std::string data,
                                std::string resources);
};

// Player preferences: small typed values under string keys, kept in
// "<PersistentDataPath>/prefs.json". Every write is saved at once (temporary
// file, then rename), so a crash never loses an earlier value.
class Prefs {
 public:
  static std::string GetString(std::string_view key, std::string_view defaultValue = {});
  static void SetString(std::string_view key, std::string_view value);
  static int GetInt(std::string_view key, int defaultValue = 0);
  static void SetInt(std::string_view key, int value);
  static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  static void SetFloat(std::string_view key, float value);
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  // Writes the values to the file now (every change is already written; this
  // is for callers that want the write at a moment of their choosing).
  static void Save();
  // Forgets the in-memory copy so the next access reads the file again.
  static void Reload();
};

}  // namespace qel::engine

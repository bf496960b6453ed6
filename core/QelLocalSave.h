// The player's local data: typed values under string keys in the encrypted
// save file "_data" of the persistent folder, plus raw whole-file I/O there.
// A load or save never fails towards its caller: failures are logged (key only,
// never a value or the password); a file that cannot be read is left untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "core/QelJson.h"
#include "platform/engine/Log.h"
#include "platform/save/SaveFile.h"

namespace qel {

namespace local_save_detail {
// "qel::ADPlayData" for the record type ADPlayData of namespace qel.
std::string FullTypeName(const std::type_info& type);
}  // namespace local_save_detail

}  // namespace qel

namespace qel::save {
// Records (types with a JsonMap) are stored as objects of their fields, in
// field order, tagged "<full type name>,qel".
template <qel::JsonRecord T>
struct SaveValue<T> {
  static std::string Tag() { return qel::local_save_detail::FullTypeName(typeid(T)) + ",qel"; }
  static Json ToJson(const T& v) { return qel::JsonToValue(v); }
  static T FromJson(const Json& j) { return qel::JsonFromValue<T>(j); }
};
}  // namespace qel::save

namespace qel {

class QelLocalSave {
 public:
  static constexpr const char* DATA_FILE = "_data";

  // The persistent data folder combined with DATA_FILE.
  static std::string PATH();
  // The facility settings of every keyed operation: AES with the configured
  // save password (read from the settings, so a missing setting is a failure
  // of the operation, logged like any other).
  static save::SaveSettings saveSettings();

  // The value under `key`, or nothing: for a missing key (logged as a warning
  // line) and for any failure (logged as an error).
  template <class T>
  static std::optional<T> Load(std::string_view key) {
    engine::Log::Info("LocalSave 加载数据: " + std::string(key) + ", Path: " + PATH());
    return Load<T>(key, PATH());
  }
  template <class T>
  static std::optional<T> Load(std::string_view key, const std::string& filePath) {
    try {
      auto value = save::SaveFile::TryLoad<T>(key, filePath, saveSettings());
      if (!value) engine::Log::Info("WARNING: QelLocalSave Key 不存在: " + std::string(key));
      return value;
    } catch (...) {
      LogCurrentFailure("QelLocalSave Load Exception: ");
      return std::nullopt;
    }
  }

  // Stores `value` under `key`, keeping the other keys. On failure (logged)
  // the file keeps its previous content.
  template <class T>
  static void Save(std::string_view key, const T& value) {
    Save(key, value, PATH());
  }
  template <class T>
  static void Save(std::string_view key, const T& value, const std::string& filePath) {
    engine::Log::Info("LocalSave 保存数据: " + std::string(key));
    try {
      save::SaveFile::Save<T>(key, value, filePath, saveSettings());
    } catch (...) {
      LogCurrentFailure("QelLocalSave Save Exception: ");
    }
  }
  // Text arguments are stored as text.
  static void Save(std::string_view key, const char* value) { Save<std::string>(key, std::string(value)); }
  static void Save(std::string_view key, const char* value, const std::string& filePath) {
    Save<std::string>(key, std::string(value), filePath);
  }

  // True when the save file exists and holds `key`. Throws when the file
  // cannot be read (save::SaveError, or SettingsError without a password).
  static bool HasKey(std::string_view key);
  // Removes `key`; every failure, a missing file or key included, is ignored
  // silently (and a file that cannot be read is left as it is).
  static void Remove(std::string_view key);
  // Deletes the save file; no file is not a failure, other failures throw.
  static void DeleteData();

  // The whole file "<persistent folder>/<fileName>", or nothing on any failure.
  static std::optional<std::vector<std::uint8_t>> LoadBytesFromPersistentPath(std::string_view fileName);
  // Replaces that file with `bytes` (crash-safely); failures throw.
  static void WriteBytesToPersistentPath(std::string_view fileName, const std::vector<std::uint8_t>& bytes);

 private:
  // Logs the exception in flight as an error: prefix, kind and message.
  static void LogCurrentFailure(const char* prefix);
};

// ---- user-data records ----

enum class EnUserDataResult { None = 0, OK = 1, NetworkError = 2, NoData = 3 };

// Base of records kept in the save file. A derived record lists its fields in
// a JsonMap to be stored; OnInstanceCreated runs on records made by
// CreateInstance (and so by LoadOrCreateLocalData).
class UserDataBase {
 public:
  virtual ~UserDataBase() = default;
  virtual void OnInstanceCreated() {}

  template <class T>
  static T CreateInstance() {
    static_assert(std::is_base_of_v<UserDataBase, T>);
    T data{};
    data.OnInstanceCreated();
    return data;
  }

  // The record stored under `dataKey`, or nothing (then logged).
  template <class T>
  static std::optional<T> LoadLocalData(std::string_view dataKey) {
    static_assert(std::is_base_of_v<UserDataBase, T>);
    auto data = QelLocalSave::Load<T>(dataKey);
    if (!data) engine::Log::Info("本地数据加载失败: " + std::string(dataKey));
    return data;
  }

  // The stored record, or a new one when nothing usable is stored. The new
  // record is not saved; the caller saves it when it wants to.
  template <class T>
  static T LoadOrCreateLocalData(std::string_view dataKey) {
    if (auto data = LoadLocalData<T>(dataKey)) return std::move(*data);
    return CreateInstance<T>();
  }
};

template <class T>
struct OptionUserData {
  static_assert(std::is_base_of_v<UserDataBase, T>);
  OptionUserData(EnUserDataResult result, std::optional<T> data) : result(result), data(std::move(data)) {}
  EnUserDataResult result;
  std::optional<T> data;
};

struct OptionUserNetData {
  OptionUserNetData(EnUserDataResult result, std::optional<std::string> jsonStr)
      : result(result), jsonData(std::move(jsonStr)) {}
  EnUserDataResult result;
  std::optional<std::string> jsonData;
};

}  // namespace qel

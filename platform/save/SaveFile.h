// The save-file facility: typed values under string keys in one JSON document,
// each stored as {"__type": tag, "value": value}, optionally AES-sealed with a
// password. Every change reads the whole file first and rewrites it crash-safely;
// a file that cannot be read is never replaced, so one bad read wipes no key.
// A record written by another build keeps the fields this build does not know.
// Documents are held to the JSON nesting cap: a deeper file is damaged, a
// deeper value is refused before anything is written.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/save/SaveError.h"

namespace qel::save {

using Json = nlohmann::ordered_json;

enum class SaveEncryption { None, Aes };

struct SaveSettings {
  SaveEncryption encryption = SaveEncryption::None;
  std::string password;  // used with Aes; a secret: never logged or stored

  // The facility's defaults: no encryption.
  static SaveSettings Defaults() { return {}; }
};

// How a value type is stored: its type tag and its JSON form. Specialise for
// further types; FromJson throws (any std::exception) on a value that does
// not fit. Record tags are "<type name>,<module name>"; a stored record tag
// matches a requested one when the type names agree, whatever the module and
// whether namespaces are joined by "::" or ".".
template <class T>
struct SaveValue;

template <>
struct SaveValue<std::string> {
  static std::string Tag() { return "string"; }
  static Json ToJson(const std::string& v) { return Json(v); }
  static std::string FromJson(const Json& j) { return j.get<std::string>(); }
};
template <>
struct SaveValue<bool> {
  static std::string Tag() { return "bool"; }
  static Json ToJson(bool v) { return Json(v); }
  static bool FromJson(const Json& j) { return j.get<bool>(); }
};
template <>
struct SaveValue<std::int32_t> {
  static std::string Tag() { return "int"; }
  static Json ToJson(std::int32_t v) { return Json(v); }
  static std::int32_t FromJson(const Json& j);
};
template <>
struct SaveValue<std::int64_t> {
  static std::string Tag() { return "long"; }
  static Json ToJson(std::int64_t v) { return Json(v); }
  static std::int64_t FromJson(const Json& j);
};
template <>
struct SaveValue<float> {
  static std::string Tag() { return "float"; }
  static Json ToJson(float v) { return Json(v); }
  static float FromJson(const Json& j);
};
template <>
struct SaveValue<double> {
  static std::string Tag() { return "double"; }
  static Json ToJson(double v) { return Json(v); }
  static double FromJson(const Json& j);
};

class SaveFile {
 public:
  // Stores `value` under `key`, replacing that key's earlier value and keeping
  // every other key; creates the file when there is none.
  template <class T>
  static void Save(std::string_view key, const T& value, const std::string& path, const SaveSettings& settings) {
    Json entry = Json::object();
    entry["__type"] = SaveValue<T>::Tag();
    entry["value"] = SaveValue<T>::ToJson(value);
    PutEntry(key, std::move(entry), path, settings);
  }

  // The value under `key`, or nothing when there is no file or no such key.
  template <class T>
  static std::optional<T> TryLoad(std::string_view key, const std::string& path, const SaveSettings& settings) {
    const std::string tag = SaveValue<T>::Tag();
    auto value = FindValue(key, tag, path, settings);
    if (!value) return std::nullopt;
    try {
      return SaveValue<T>::FromJson(*value);
    } catch (const SaveError&) {
      throw;
    } catch (const std::exception& e) {
      throw WrongType(key, tag, path, e.what());
    }
  }

  static bool KeyExists(std::string_view key, const std::string& path, const SaveSettings& settings);
  // Removes `key`, keeping every other key. Nothing happens (and nothing is
  // written) when there is no file or no such key.
  static void DeleteKey(std::string_view key, const std::string& path, const SaveSettings& settings);
  // Removes the file (and a backup of an interrupted write); no file is not a
  // failure.
  static void DeleteFile(const std::string& path);

  // The whole document, or nothing when there is no file.
  static std::optional<Json> ReadDocument(const std::string& path, const SaveSettings& settings);
  // The document held by a file's bytes; `path` only names the file in errors.
  // Throws SaveError (Damaged) for bytes that are not a save document.
  static Json DocumentFromBytes(std::span<const std::uint8_t> bytes, const SaveSettings& settings,
                                const std::string& path);
  // Replaces the file with `document` (a JSON object), crash-safely.
  static void WriteDocument(const std::string& path, const Json& document, const SaveSettings& settings);

  // The file's text form: pretty-printed with LF line breaks, one tab per
  // level and a blank on both sides of each colon. Throws SaveError when a
  // text in it is not UTF-8.
  static std::string FormatText(const Json& document);

 private:
  static void PutEntry(std::string_view key, Json entry, const std::string& path, const SaveSettings& settings);
  static void KeepUnknownMembers(const Json& stored, Json& entry);
  // Puts a backup left by an interrupted replace back when the file is
  // missing; true when it did.
  static bool RestoreBackup(const std::string& path);
  static std::optional<Json> FindValue(std::string_view key, const std::string& tag, const std::string& path,
                                       const SaveSettings& settings);
  static SaveError WrongType(std::string_view key, const std::string& tag, const std::string& path,
                             const std::string& why);
};

}  // namespace qel::save

// Static helpers for the framework and the Lua code: time stamps counted from
// the local epoch 1970-01-01 08:00:00, calendar values, JSON text, preference
// strings, platform tests, scene loading, directory copy, file MD5, a two-
// decimal cut, display length of text, and generic collection helpers.
// The server-time operations live in their own module.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/QelDateTime.h"
#include "core/QelJson.h"

namespace qel {

// A required object or element was absent.
class NullReferenceError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The source folder of DirectoryCopy is not there.
class DirectoryNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file could not be hashed; the message starts "GetMD5HashFromFile() fail,error:".
class FileHashError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class QelUtils {
 public:
  // Weekday names, Sunday first; shared and writable.
  static std::array<std::string, 7> DayOfWeek;

  // ---- Time stamps (local epoch 1970-01-01 08:00:00 of the device's clock) ----
  static DateTime LocalEpoch() { return DateTime(1970, 1, 1, 8, 0, 0); }
  static std::int64_t NowTimestamp() { return GetNowTimestamp(); }
  static std::int64_t GetNowTimestamp();
  static std::int64_t GetNowTimestamp13();
  // Whole seconds from the local epoch, cut toward zero.
  static std::int64_t DateTime2UnixTimestamp(const DateTime& time);
  // Throws std::out_of_range when the result would leave the calendar.
  static DateTime UnixTimestamp2DateTime(std::int64_t timestamp);

  // ---- Calendar ----
  // Days from the date of `dt` to today: positive for an earlier day.
  static std::int32_t DayDiffOfNow(const DateTime& dt);
  // Midnight of `from`'s date moved by `addDays` days.
  static DateTime GetFutureDate(const DateTime& from, std::int32_t addDays);
  // DayOfWeek[dayOfWeek]; throws std::out_of_range outside 0..6.
  static std::string GetDayOfWeek(std::int32_t dayOfWeek);
  static bool IsWeekend(const DateTime& dt);

  // ---- JSON ----
  // Compact JSON text of a mapped record (or of a Json value). Failures go to the caller.
  template <class T>
  static std::string ToJson(const T& obj) {
    return JsonToText(obj);
  }
  // The value read from `jsonStr`, or nothing (logged) when it cannot be read.
  template <class T>
  static std::optional<T> FromJson(std::string_view jsonStr) {
    try {
      return JsonFromText<T>(jsonStr);
    } catch (const std::exception&) {
      LogFromJsonFailure(jsonStr, JsonTypeName<T>());
      return std::nullopt;
    }
  }

  // ---- Preference strings ----
  static void SaveStrDataToLocal(std::string_view key, std::string_view data);
  // The stored string, or "" when none.
  static std::string LoadStrDataFromLocal(std::string_view key);

  // ---- Platform and scenes ----
  static bool IsChineseRegion();
  static bool IsiOS();
  static bool IsAndroid();
  static bool IsEditor();
  static bool IsRuntimeEditor() { return IsEditor(); }
  static void RequestRateApp() {}
  // Loads the scene in place of every loaded scene.
  static void LoadScene(std::string_view sceneName);

  // ---- Files ----
  // Copies the files of a folder (and, when asked, its subfolders) without
  // overwriting, skipping ".meta" and ".DS_Store"; a non-empty `newExt`
  // replaces each file's last extension. Throws DirectoryNotFoundError for a
  // missing source and std::filesystem::filesystem_error for anything else
  // (what was copied before stays).
  static void DirectoryCopy(const std::string& sourceDirName, const std::string& destDirName, bool copySubDirs,
                            const std::string& newExt);
  // 32 lower-case hex digits of the file's MD5, streamed; throws FileHashError.
  static std::string GetMD5HashFromFile(const std::string& fileName);

  // ---- Numbers and text ----
  // `value` cut toward zero to two decimals, in single precision. A value whose
  // hundredfold does not fit 32 bits (and NaN) is returned unchanged.
  static float Keep2Decimal(float value);
  // 2 per UTF-16 unit in U+4E00..U+9FBB, 1 per other unit; 0 for null or "".
  static std::int32_t GetContentLength(std::string_view targetStr);
  static std::int32_t GetContentLength(const char* targetStr) {
    return targetStr ? GetContentLength(std::string_view(targetStr)) : 0;
  }

  // ---- Collections ----
  template <class T>
  static std::vector<T> CloneArray(const std::vector<T>& raw) {
    return raw;
  }

  // Logs "e1, e2, ..., " (every element followed by ", ") at information level.
  template <class T>
  static void DebugList(const std::vector<T>& dataList) {
    std::string text;
    text.reserve(1024);
    for (std::size_t i = 0; i < dataList.size(); ++i) {
      text += ElementText(dataList[i]);
      text += ", ";
    }
    LogInfo(text);
  }

  template <class T>
  static bool IsArraySame(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if constexpr (IsNullable<T>)
        if (!a[i]) throw NullReferenceError("IsArraySame: null element");
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

  // Same set of keys; values are not compared.
  template <class Map>
  static bool IsDictSameKey(const Map& dict1, const Map& dict2) {
    if (dict1.size() != dict2.size()) return false;
    for (const auto& kv : dict1)
      if (dict2.find(kv.first) == dict2.end()) return false;
    for (const auto& kv : dict2)
      if (dict1.find(kv.first) == dict1.end()) return false;
    return true;
  }

  // In-place shuffle from the last index down to 0, one draw per element;
  // fewer than 3 elements (or none given) stay as they are.
  template <class T>
  static void ShuffleArray(std::span<T> dataArray) {
    if (dataArray.size() < 3) return;
    for (std::size_t i = dataArray.size(); i-- > 0;) {
      const std::size_t j = NextIndex(i + 1);
      using std::swap;
      swap(dataArray[i], dataArray[j]);
    }
  }
  template <class T>
  static void ShuffleArray(std::vector<T>& dataArray) {
    ShuffleArray(std::span<T>(dataArray));
  }
  template <class T>
  static void ShuffleArray(std::vector<T>* dataArray) {
    if (dataArray) ShuffleArray(*dataArray);
  }
  template <class T>
  static void ShuffleList(std::vector<T>& dataList) {
    ShuffleArray(std::span<T>(dataList));
  }
  template <class T>
  static void ShuffleList(std::vector<T>* dataList) {
    if (dataList) ShuffleList(*dataList);
  }

  // The shuffles draw from this instead of the shared generator while set
  // (tests); it gets the bound n and returns a value in [0, n). Empty restores.
  using RandomSource = std::function<std::size_t(std::size_t bound)>;
  static void SetRandomSourceForTest(RandomSource source);

 private:
  template <class T>
  static constexpr bool IsNullable = std::is_pointer_v<T> || requires(const T& t) {
    t.get();
    static_cast<bool>(t);
  };

  template <class T>
  static std::string ElementText(const T& e) {
    if constexpr (std::is_same_v<T, bool>) {
      return e ? "True" : "False";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view> && !std::is_pointer_v<T>) {
      return std::string(std::string_view(e));
    } else if constexpr (std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>) {
      if (!e) throw NullReferenceError("DebugList: null element");
      return std::string(e);
    } else if constexpr (IsNullable<T>) {
      if (!e) throw NullReferenceError("DebugList: null element");
      return ElementText(*e);
    } else {
      std::ostringstream os;
      os << e;
      return os.str();
    }
  }

  static std::size_t NextIndex(std::size_t bound);
  static void LogInfo(const std::string& text);
  static void LogFromJsonFailure(std::string_view text, const std::string& typeName);
};

}  // namespace qel

/*
 * Implements the helpers that need the clock, device, preferences, disk or random numbers. Time
 * stamps are tick differences from LocalEpoch(), so both conversion directions share one zero
 * point. A failed directory copy or hash reaches the caller as an exception, while unreadable JSON
 * is only logged here. The shuffle templates in the header draw their indices through NextIndex,
 * whose override and generator sit behind one mutex.
 */
#include "core/QelUtils.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

#include "platform/engine/Device.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Md5.h"
#include "platform/engine/Utf8.h"

namespace qel {

namespace fs = std::filesystem;
using engine::Device;
using engine::RuntimePlatform;

// Entries follow the numbering IsWeekend tests (0 and 6 are the weekend), so reordering them would
// give wrong names.
std::array<std::string, 7> QelUtils::DayOfWeek = {"日", "一", "二", "三", "四", "五", "六"};

// ---- Time stamps ----

std::int64_t QelUtils::GetNowTimestamp() { return DateTime2UnixTimestamp(DateTime::Now()); }

std::int64_t QelUtils::GetNowTimestamp13() {
  // Dividing the tick difference directly keeps the milliseconds that the seconds stamp drops.
  return (DateTime::Now().Ticks() - LocalEpoch().Ticks()) / DateTime::TicksPerMillisecond;
}

// 08:01:30 on the epoch day gives 90; half a second before the epoch gives 0, not -1.
std::int64_t QelUtils::DateTime2UnixTimestamp(const DateTime& time) {
  // Integer division cuts toward zero, as the stamps are defined.
  return (time.Ticks() - LocalEpoch().Ticks()) / DateTime::TicksPerSecond;
}

// Inverse of DateTime2UnixTimestamp for whole seconds: 90 gives 08:01:30 on the epoch day.
DateTime QelUtils::UnixTimestamp2DateTime(std::int64_t timestamp) { return LocalEpoch().AddSeconds(timestamp); }

// ---- Calendar ----

std::int32_t QelUtils::DayDiffOfNow(const DateTime& dt) {
  // Both sides are cut to midnight first, so 23:59 yesterday seen at 00:01 today counts as 1 day.
  return static_cast<std::int32_t>((DateTime::Now().Date().Ticks() - dt.Date().Ticks()) / DateTime::TicksPerDay);
}

DateTime QelUtils::GetFutureDate(const DateTime& from, std::int32_t addDays) { return from.Date().AddDays(addDays); }

std::string QelUtils::GetDayOfWeek(std::int32_t dayOfWeek) {
  // The sign is tested before the cast to size_t, which would turn -1 into a huge index.
  if (dayOfWeek < 0 || dayOfWeek >= static_cast<std::int32_t>(DayOfWeek.size()))
    throw std::out_of_range("GetDayOfWeek: index " + std::to_string(dayOfWeek) + " outside 0..6");
  return DayOfWeek[static_cast<std::size_t>(dayOfWeek)];
}

bool QelUtils::IsWeekend(const DateTime& dt) {
  const int d = dt.DayOfWeek();
  return d == 0 || d == 6;
}

void QelUtils::LogFromJsonFailure(std::string_view text, const std::string& typeName) {
  engine::Log::Error("Json 反序列化失败: " + std::string(text) + " Type: " + typeName);
}

void QelUtils::LogInfo(const std::string& text) { engine::Log::Info(text); }

// ---- Preference strings ----

void QelUtils::SaveStrDataToLocal(std::string_view key, std::string_view data) { engine::Prefs::SetString(key, data); }

// A key stored as "" and a missing key look the same to the caller.
std::string QelUtils::LoadStrDataFromLocal(std::string_view key) { return engine::Prefs::GetString(key, ""); }

// ---- Platform and scenes ----

bool QelUtils::IsChineseRegion() {
  const auto l = Device::Language();
  return l == engine::SystemLanguage::Chinese || l == engine::SystemLanguage::ChineseSimplified ||
         l == engine::SystemLanguage::ChineseTraditional;
}

bool QelUtils::IsiOS() { return Device::Platform() == RuntimePlatform::IPhonePlayer; }

bool QelUtils::IsAndroid() { return Device::Platform() == RuntimePlatform::Android; }

bool QelUtils::IsEditor() {
  const auto p = Device::Platform();
  return p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::OSXEditor;
}

void QelUtils::LoadScene(std::string_view sceneName) { engine::Engine::Instance().LoadScene(sceneName); }

// ---- Files ----

namespace {

// The part of a file name from its last "." on ("" when there is none), so
// ".DS_Store" is its own extension.
std::string_view LastExtension(std::string_view name) {
  // "a.tar.gz" gives ".gz". The result is a view into `name`, which must outlive it.
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

void CopyDirectory(const fs::path& source, const fs::path& dest, bool copySubDirs, const std::string& newExt) {
  // A path naming a plain file fails here too, before anything is created.
  if (!fs::is_directory(source))
    throw DirectoryNotFoundError("Source directory does not exist or could not be found: " + source.string());

  // Listed before the destination exists, so a destination inside the source
  // is not copied into itself.
  std::vector<fs::path> subDirs;
  for (const auto& entry : fs::directory_iterator(source))
    if (entry.is_directory()) subDirs.push_back(entry.path());

  // An existing destination is accepted, so files can be merged into it until a name collides.
  fs::create_directories(dest);

  for (const auto& entry : fs::directory_iterator(source)) {
    if (entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    const std::string_view ext = LastExtension(name);
    if (ext == ".meta" || ext == ".DS_Store") continue;
    std::string target = name;
    // With newExt ".txt", "a.lua" becomes "a.txt" and "README" becomes "README.txt"; newExt must
    // bring its own dot. "a.lua" and "a.json" in one folder would map to the same target, and the
    // second copy then throws.
    if (!newExt.empty()) target = name.substr(0, name.size() - ext.size()) + newExt;
    fs::copy_file(entry.path(), dest / target, fs::copy_options::none);
  }

  if (copySubDirs)
    for (const auto& sub : subDirs) CopyDirectory(sub, dest / sub.filename(), true, newExt);
}

[[noreturn]] void HashFail(const std::string& why) { throw FileHashError("GetMD5HashFromFile() fail,error:" + why); }

}  // namespace

void QelUtils::DirectoryCopy(const std::string& sourceDirName, const std::string& destDirName, bool copySubDirs,
                             const std::string& newExt) {
  CopyDirectory(fs::path(sourceDirName), fs::path(destDirName), copySubDirs, newExt);
}

std::string QelUtils::GetMD5HashFromFile(const std::string& fileName) {
  std::string why;
  auto hex = engine::Md5HexOfFile(fileName, why);
  // HashFail never returns, so the dereference below is reached only with a value.
  if (!hex) HashFail(why);
  return *hex;
}

// ---- Numbers and text ----

float QelUtils::Keep2Decimal(float value) {
  const float hundredfold = value * 100.0f;
  // Converting a float outside the int range is undefined; such values (and
  // NaN, for which both tests fail) are kept as they are.
  if (!(hundredfold >= -2147483648.0f && hundredfold < 2147483648.0f)) return value;
  // The cast drops the fraction: 3.149 gives 314 and then 3.14, and -3.149 gives -3.14.
  const std::int32_t cut = static_cast<std::int32_t>(hundredfold);
  return static_cast<float>(cut) / 100.0f;
}

// "中a" counts 2 + 1 = 3. Each pass advances by at least one byte, so malformed text still ends the
// loop.
std::int32_t QelUtils::GetContentLength(std::string_view s) {
  std::int64_t length = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const std::size_t n = engine::Utf8SequenceAt(s, i, cp);
    if (n == 0) {
      length += 1;  // a byte that starts no valid sequence counts as one replacement unit
      i += 1;
      continue;
    }
    if (cp >= 0x10000)
      length += 2;  // a surrogate pair: two units of 1
    else
      length += (cp >= 0x4E00 && cp <= 0x9FBB) ? 2 : 1;
    i += n;
  }
  // The 64-bit sum is capped so that the cast cannot overflow.
  return static_cast<std::int32_t>(std::min<std::int64_t>(length, INT32_MAX));
}

// ---- Shuffles ----

namespace {
std::mutex g_randomMutex;
QelUtils::RandomSource g_randomOverride;
}  // namespace

void QelUtils::SetRandomSourceForTest(RandomSource source) {
  std::lock_guard lock(g_randomMutex);
  g_randomOverride = std::move(source);
}

// `bound` must be at least 1, since bound - 1 would wrap at 0; ShuffleArray passes i + 1. The
// override runs with the mutex held, so it must not shuffle or set the source itself.
std::size_t QelUtils::NextIndex(std::size_t bound) {
  std::lock_guard lock(g_randomMutex);
  if (g_randomOverride) {
    const std::size_t j = g_randomOverride(bound);
    // Stops a bad override before its index reaches the swap in ShuffleArray.
    if (j >= bound) throw std::out_of_range("random source gave an index outside [0, bound)");
    return j;
  }
  // Seeded once, at the first draw made without an override; the distribution includes both ends,
  // hence bound - 1.
  static std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, bound - 1)(generator);
}

}  // namespace qel

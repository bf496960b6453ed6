// The version file "version.json": its two records, their JSON form and the
// version rules of the update flow. Reading checks every entry (see
// QelBundleName), so a record read from a text has a usable version text and
// only bundle names inside the bundle root; writing is compact with the keys
// in field order. Version parts that cannot be read are a FormatError.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QelIntParse.h"
#include "core/QelJson.h"

namespace qel {

class AppConfig;

// One bundle file of a set.
struct VersionBundleInfo {
  // "Bundles/" and the file's name, relative to the copy's data root.
  std::optional<std::string> bundle_name;
  // 32 lower-case hex digits, compared as exact text.
  std::optional<std::string> md5;
  // Bytes; used for download progress only.
  std::int64_t size = 0;
};

// One parsed version file.
class QelVersionInfo {
 public:
  std::optional<std::string> version;
  std::optional<std::string> asset_date;
  // Absent when the file has no list; walk BundleList() to treat that as empty.
  std::optional<std::vector<VersionBundleInfo>> bundles;

  // Major, minor, patch; pieces after the third are ignored. Throws FormatError.
  std::array<std::int32_t, 3> GetVersionDigitArray() const;
  // The first piece of `version`. Throws FormatError.
  std::int32_t GetMajorVersion() const;
  // The same as results, for versions read from outside: nothing, and the
  // FormatError's text in `why` when given.
  std::optional<std::array<std::int32_t, 3>> VersionDigitsIfReadable(std::string* why = nullptr) const;
  std::optional<std::int32_t> MajorVersionIfReadable(std::string* why = nullptr) const;
  // The entries of `remote` this record does not hold with the same MD5, in remote order.
  std::vector<VersionBundleInfo> GetUpdateBundleInfo(const QelVersionInfo& remote) const;
  const std::vector<VersionBundleInfo>& BundleList() const;

  // The record of a version-file text, or nothing for the JSON value null (or
  // an empty text). Throws JsonError for text that is not JSON, does not fit
  // the records, or holds a bad version text or bundle name.
  static std::optional<QelVersionInfo> FromJson(std::string_view text);
  // The same as a result: for a text that cannot be read, nothing and the
  // JsonError's text in `why` (left empty for a record, null or an empty text).
  static std::optional<QelVersionInfo> FromJson(std::string_view text, std::string& why);
  // Compact JSON, keys in field order, absent texts as null.
  std::string ToJson() const;
};

// The three version rules of the update flow.
class QelVersionRules {
 public:
  // Unpack rule: the installed set stays when its version is at least the
  // packaged one, comparing (major, minor, patch) in order. Throws FormatError.
  static bool KeepInstalledSet(const QelVersionInfo& installed, const QelVersionInfo& packaged);
  // Hot-update rule: any remote part above the local one, part by part; no
  // local record counts as 0.0.0. Throws FormatError.
  static bool IsRemoteNewer(const QelVersionInfo* local, const QelVersionInfo& remote);
  // The two as results: nothing, and the FormatError's text in `why` when given.
  static std::optional<bool> KeepInstalledSetIfReadable(const QelVersionInfo& installed,
                                                        const QelVersionInfo& packaged, std::string* why = nullptr);
  static std::optional<bool> IsRemoteNewerIfReadable(const QelVersionInfo* local, const QelVersionInfo& remote,
                                                     std::string* why = nullptr);
  // Full-update rule: the application's major version is below the remote one.
  static bool NeedsFullUpdate(std::int32_t appMajor, const QelVersionInfo& remote);
  static bool NeedsFullUpdate(const AppConfig& app, const QelVersionInfo& remote);
};

template <>
struct JsonMap<VersionBundleInfo> {
  static constexpr const char* Name = "VersionBundleInfo";
  static constexpr auto Fields = std::make_tuple(JsonKey("bundle_name", &VersionBundleInfo::bundle_name),
                                                 JsonKey("md5", &VersionBundleInfo::md5),
                                                 JsonKey("size", &VersionBundleInfo::size));
  static void Validate(const VersionBundleInfo& v);
};

template <>
struct JsonMap<QelVersionInfo> {
  static constexpr const char* Name = "QelVersionInfo";
  static constexpr auto Fields = std::make_tuple(JsonKey("version", &QelVersionInfo::version),
                                                 JsonKey("asset_date", &QelVersionInfo::asset_date),
                                                 JsonKey("bundles", &QelVersionInfo::bundles));
  static void Validate(const QelVersionInfo& v);
};

}  // namespace qel

// The one place that decides which bundle names and version texts from a
// version file are acceptable, and that turns them into local paths and
// content-server addresses. A bundle name is "Bundles/" and one file name of
// letters, digits, ".", "_" or "-" (not "." or "..", nor "version.json", the
// installed version file beside the bundles); a version text is digits
// and dots with at least one digit. Nothing built here can leave its folder.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qel {

// A bundle name or version text that failed the checks.
class BadBundleNameError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class QelBundleName {
 public:
  static constexpr std::string_view Folder = "Bundles/";

  static bool IsValidBundleName(std::string_view bundleName);
  static bool IsValidVersionText(std::string_view version);

  // "{root}/{bundleName}", or nothing for a bad name (the reason in `why`
  // when given). Names read from outside come through here.
  static std::optional<std::string> LocalPathIfValid(std::string_view root, std::string_view bundleName,
                                                     std::string* why = nullptr);
  // The same for a name already checked: a bad one is a caller's fault and
  // throws BadBundleNameError.
  static std::string LocalPath(std::string_view root, std::string_view bundleName);
  // "{baseUrl}/{gameId}/{platform}/version.json".
  static std::string RemoteVersionFileUrl(std::string_view baseUrl, std::string_view gameId,
                                          std::string_view platformWord);
  // "{baseUrl}/{gameId}/{platform}/{version}/{bundleName}", or nothing for a
  // bad version text or bundle name (the reason in `why` when given).
  static std::optional<std::string> RemoteBundleUrlIfValid(std::string_view baseUrl, std::string_view gameId,
                                                           std::string_view platformWord, std::string_view version,
                                                           std::string_view bundleName, std::string* why = nullptr);
  // The same for texts already checked; a bad one throws BadBundleNameError.
  static std::string RemoteBundleUrl(std::string_view baseUrl, std::string_view gameId, std::string_view platformWord,
                                     std::string_view version, std::string_view bundleName);
  // The same with the content-server base address and game identifier of the
  // settings (throws SettingsError when none are loaded).
  static std::string RemoteVersionFileUrl();
  static std::string RemoteBundleUrl(std::string_view version, std::string_view bundleName);
  static std::optional<std::string> RemoteBundleUrlIfValid(std::string_view version, std::string_view bundleName,
                                                           std::string* why = nullptr);

  // "iOS" on the iPhone player, "Android" everywhere else (the editor too).
  static std::string PlatformWord();
};

}  // namespace qel

#include "content/bundles/QelBundleName.h"

#include <utility>

#include "core/QelSettings.h"
#include "platform/engine/Device.h"

namespace qel {

namespace {
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }
}  // namespace

bool QelBundleName::IsValidBundleName(std::string_view bundleName) {
  if (bundleName.substr(0, Folder.size()) != Folder) return false;
  const std::string_view name = bundleName.substr(Folder.size());
  if (name.empty() || name == "." || name == "..") return false;
  // The installed version file lives in the same folder: a bundle of that
  // name would overwrite it with a bundle body.
  if (name == "version.json") return false;
  for (char c : name)
    if (!IsNameChar(c)) return false;
  return true;
}

bool QelBundleName::IsValidVersionText(std::string_view version) {
  bool digit = false;
  for (char c : version) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (c != '.')
      return false;
  }
  return digit;
}

std::optional<std::string> QelBundleName::LocalPathIfValid(std::string_view root, std::string_view bundleName,
                                                           std::string* why) {
  if (!IsValidBundleName(bundleName)) {
    if (why) *why = "not a bundle name: " + Quoted(bundleName);
    return std::nullopt;
  }
  std::string path(root);
  path += '/';
  path += bundleName;
  return path;
}

std::string QelBundleName::LocalPath(std::string_view root, std::string_view bundleName) {
  std::string why;
  auto path = LocalPathIfValid(root, bundleName, &why);
  if (!path) throw BadBundleNameError(why);
  return std::move(*path);
}

std::string QelBundleName::RemoteVersionFileUrl(std::string_view baseUrl, std::string_view gameId,
                                                std::string_view platformWord) {
  std::string url(baseUrl);
  url.append("/").append(gameId).append("/").append(platformWord).append("/version.json");
  return url;
}

std::optional<std::string> QelBundleName::RemoteBundleUrlIfValid(std::string_view baseUrl, std::string_view gameId,
                                                                 std::string_view platformWord,
                                                                 std::string_view version,
                                                                 std::string_view bundleName, std::string* why) {
  if (!IsValidVersionText(version)) {
    if (why) *why = "not a version text: " + Quoted(version);
    return std::nullopt;
  }
  if (!IsValidBundleName(bundleName)) {
    if (why) *why = "not a bundle name: " + Quoted(bundleName);
    return std::nullopt;
  }
  std::string url(baseUrl);
  url.append("/").append(gameId).append("/").append(platformWord).append("/").append(version).append("/").append(
      bundleName);
  return url;
}

std::string QelBundleName::RemoteBundleUrl(std::string_view baseUrl, std::string_view gameId,
                                           std::string_view platformWord, std::string_view version,
                                           std::string_view bundleName) {
  std::string why;
  auto url = RemoteBundleUrlIfValid(baseUrl, gameId, platformWord, version, bundleName, &why);
  if (!url) throw BadBundleNameError(why);
  return std::move(*url);
}

std::string QelBundleName::RemoteVersionFileUrl() {
  return RemoteVersionFileUrl(QelSettings::RemoteUrl(), QelSettings::GameIdentifier(), PlatformWord());
}

std::string QelBundleName::RemoteBundleUrl(std::string_view version, std::string_view bundleName) {
  return RemoteBundleUrl(QelSettings::RemoteUrl(), QelSettings::GameIdentifier(), PlatformWord(), version,
                         bundleName);
}

std::optional<std::string> QelBundleName::RemoteBundleUrlIfValid(std::string_view version, std::string_view bundleName,
                                                                 std::string* why) {
  return RemoteBundleUrlIfValid(QelSettings::RemoteUrl(), QelSettings::GameIdentifier(), PlatformWord(), version,
                                bundleName, why);
}

std::string QelBundleName::PlatformWord() {
  return engine::Device::Platform() == engine::RuntimePlatform::IPhonePlayer ? "iOS" : "Android";
}

}  // namespace qel

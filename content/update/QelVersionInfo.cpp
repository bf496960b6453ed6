#include "content/update/QelVersionInfo.h"

#include <map>

#include "config/AppConfig.h"
#include "content/bundles/QelBundleName.h"

namespace qel {

namespace {
std::string Quoted(const std::string& s) { return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace); }

std::vector<std::string_view> Pieces(const std::optional<std::string>& version) {
  if (!version) throw FormatError("the version is not set");
  return SplitAtDots(*version);
}
}  // namespace

void JsonMap<VersionBundleInfo>::Validate(const VersionBundleInfo& v) {
  if (!v.bundle_name) throw JsonError("bundle_name", "missing");
  if (!QelBundleName::IsValidBundleName(*v.bundle_name))
    throw JsonError("bundle_name", "not a bundle name: " + Quoted(*v.bundle_name));
}

void JsonMap<QelVersionInfo>::Validate(const QelVersionInfo& v) {
  if (!v.version) throw JsonError("version", "missing");
  if (!QelBundleName::IsValidVersionText(*v.version))
    throw JsonError("version", "not a version text: " + Quoted(*v.version));
}

std::array<std::int32_t, 3> QelVersionInfo::GetVersionDigitArray() const {
  const auto pieces = Pieces(version);
  if (pieces.size() < 3) throw FormatError("version \"" + *version + "\" has fewer than three parts");
  return {ParseInt32(pieces[0]), ParseInt32(pieces[1]), ParseInt32(pieces[2])};
}

std::int32_t QelVersionInfo::GetMajorVersion() const { return ParseInt32(Pieces(version)[0]); }

std::vector<VersionBundleInfo> QelVersionInfo::GetUpdateBundleInfo(const QelVersionInfo& remote) const {
  std::map<std::optional<std::string>, const std::optional<std::string>*> held;
  for (const auto& b : BundleList()) held.try_emplace(b.bundle_name, &b.md5);  // the first of a name counts
  std::vector<VersionBundleInfo> changed;
  for (const auto& b : remote.BundleList()) {
    const auto it = held.find(b.bundle_name);
    if (it == held.end() || *it->second != b.md5) changed.push_back(b);
  }
  return changed;
}

const std::vector<VersionBundleInfo>& QelVersionInfo::BundleList() const {
  static const std::vector<VersionBundleInfo> none;
  return bundles ? *bundles : none;
}

std::optional<QelVersionInfo> QelVersionInfo::FromJson(std::string_view text) {
  return JsonFromText<QelVersionInfo>(text);
}

std::string QelVersionInfo::ToJson() const { return JsonToText(*this); }

bool QelVersionRules::KeepInstalledSet(const QelVersionInfo& installed, const QelVersionInfo& packaged) {
  return installed.GetVersionDigitArray() >= packaged.GetVersionDigitArray();
}

bool QelVersionRules::IsRemoteNewer(const QelVersionInfo* local, const QelVersionInfo& remote) {
  const std::array<std::int32_t, 3> l = local ? local->GetVersionDigitArray() : std::array<std::int32_t, 3>{0, 0, 0};
  const auto r = remote.GetVersionDigitArray();
  return l[0] < r[0] || l[1] < r[1] || l[2] < r[2];
}

bool QelVersionRules::NeedsFullUpdate(std::int32_t appMajor, const QelVersionInfo& remote) {
  return appMajor < remote.GetMajorVersion();
}

bool QelVersionRules::NeedsFullUpdate(const AppConfig& app, const QelVersionInfo& remote) {
  return NeedsFullUpdate(app.GetMajorVersion(), remote);
}

}  // namespace qel

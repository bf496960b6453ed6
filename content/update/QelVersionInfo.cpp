/*
 * Checks version records, turns version texts into numbers, lists the bundles that differ and
 * decides the update rules. The IfReadable functions do the work and give nothing plus a reason;
 * their throwing twins call them and put the same reason into a FormatError. The rules compare
 * differently on purpose of their contracts: keeping the installed set goes by order, a hot update
 * part by part, a full update by the major number alone.
 */
#include "content/update/QelVersionInfo.h"

#include <map>

#include "config/AppConfig.h"
#include "content/bundles/QelBundleName.h"

namespace qel {

namespace {
// Bytes that are not valid UTF-8 are replaced, since dump would otherwise throw while the error
// text is being built.
std::string Quoted(const std::string& s) { return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace); }

// The words of the version parser's own FormatError.
std::string NotAnInt32(std::string_view piece) {
  return "not a 32-bit decimal integer: \"" + std::string(piece) + "\"";
}

// Returns nullopt itself, so functions with different optional types can all return it directly.
// `why` may be null.
std::nullopt_t Fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return std::nullopt;
}
}  // namespace

// The md5 and the size are not checked, so a record that was read may still lack its md5.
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

std::optional<std::array<std::int32_t, 3>> QelVersionInfo::VersionDigitsIfReadable(std::string* why) const {
  if (!version) return Fail(why, "the version is not set");
  const auto pieces = SplitAtDots(*version);
  if (pieces.size() < 3) return Fail(why, "version \"" + *version + "\" has fewer than three parts");
  std::array<std::int32_t, 3> digits{};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const auto n = TryParseInt32(pieces[i]);
    if (!n) return Fail(why, NotAnInt32(pieces[i]));
    digits[i] = *n;
  }
  return digits;
}

// Looks at the first piece only, so "3" gives 3 here although it is too short for
// VersionDigitsIfReadable.
std::optional<std::int32_t> QelVersionInfo::MajorVersionIfReadable(std::string* why) const {
  if (!version) return Fail(why, "the version is not set");
  const auto first = SplitAtDots(*version).front();
  const auto n = TryParseInt32(first);
  if (!n) return Fail(why, NotAnInt32(first));
  return n;
}

std::array<std::int32_t, 3> QelVersionInfo::GetVersionDigitArray() const {
  std::string why;
  const auto digits = VersionDigitsIfReadable(&why);
  if (!digits) throw FormatError(why);
  return *digits;
}

std::int32_t QelVersionInfo::GetMajorVersion() const {
  std::string why;
  const auto major = MajorVersionIfReadable(&why);
  if (!major) throw FormatError(why);
  return *major;
}

// With a=1, b=2 held and a=1, b=3, c=4 remote, the result is b and c. Bundles that only this
// record has are not reported. The map points into this record's own list, so it is good only
// within the call.
std::vector<VersionBundleInfo> QelVersionInfo::GetUpdateBundleInfo(const QelVersionInfo& remote) const {
  std::map<std::optional<std::string>, const std::optional<std::string>*> held;
  for (const auto& b : BundleList()) held.try_emplace(b.bundle_name, &b.md5);  // the first of a name counts
  std::vector<VersionBundleInfo> changed;
  for (const auto& b : remote.BundleList()) {
    const auto it = held.find(b.bundle_name);
    // Both sides are optionals: two absent MD5s count as equal, an absent and a present one as a
    // change.
    if (it == held.end() || *it->second != b.md5) changed.push_back(b);
  }
  return changed;
}

// The reference points into this record or to a shared empty list, so do not keep it beyond a
// change to `bundles`.
const std::vector<VersionBundleInfo>& QelVersionInfo::BundleList() const {
  static const std::vector<VersionBundleInfo> none;
  return bundles ? *bundles : none;
}

std::optional<QelVersionInfo> QelVersionInfo::FromJson(std::string_view text) {
  return JsonFromText<QelVersionInfo>(text);
}

std::optional<QelVersionInfo> QelVersionInfo::FromJson(std::string_view text, std::string& why) {
  // Cleared first because an empty `why` is how the caller tells a null or empty text from one
  // that could not be read.
  why.clear();
  // The JSON layer reports a text it cannot read by throwing; here that is
  // an outcome the caller handles.
  try {
    return JsonFromText<QelVersionInfo>(text);
  } catch (const JsonError& e) {
    why = e.what();
    return std::nullopt;
  }
}

std::string QelVersionInfo::ToJson() const { return JsonToText(*this); }

std::optional<bool> QelVersionRules::KeepInstalledSetIfReadable(const QelVersionInfo& installed,
                                                               const QelVersionInfo& packaged, std::string* why) {
  const auto i = installed.VersionDigitsIfReadable(why);
  if (!i) return std::nullopt;
  const auto p = packaged.VersionDigitsIfReadable(why);
  if (!p) return std::nullopt;
  // Arrays compare from the first part on: installed 1.2.0 against packaged 1.1.9 is decided by 2
  // over 1 and stays. Equal versions stay as well.
  return *i >= *p;
}

std::optional<bool> QelVersionRules::IsRemoteNewerIfReadable(const QelVersionInfo* local, const QelVersionInfo& remote,
                                                            std::string* why) {
  // Without a local record the zeros remain, so a remote 0.0.1 is newer and 0.0.0 is not.
  std::array<std::int32_t, 3> l{0, 0, 0};
  if (local) {
    const auto digits = local->VersionDigitsIfReadable(why);
    if (!digits) return std::nullopt;
    l = *digits;
  }
  const auto r = remote.VersionDigitsIfReadable(why);
  if (!r) return std::nullopt;
  // Each part stands alone, unlike the ordered comparison above: local 1.3.0 and remote 1.2.5 give
  // true because 0 is below 5.
  return l[0] < (*r)[0] || l[1] < (*r)[1] || l[2] < (*r)[2];
}

bool QelVersionRules::KeepInstalledSet(const QelVersionInfo& installed, const QelVersionInfo& packaged) {
  std::string why;
  const auto keep = KeepInstalledSetIfReadable(installed, packaged, &why);
  if (!keep) throw FormatError(why);
  return *keep;
}

bool QelVersionRules::IsRemoteNewer(const QelVersionInfo* local, const QelVersionInfo& remote) {
  std::string why;
  const auto newer = IsRemoteNewerIfReadable(local, remote, &why);
  if (!newer) throw FormatError(why);
  return *newer;
}

// Application major 1 with remote "2.0.0" needs the full update; major 2 does not. Throws
// FormatError when the first piece of the remote version cannot be read.
bool QelVersionRules::NeedsFullUpdate(std::int32_t appMajor, const QelVersionInfo& remote) {
  return appMajor < remote.GetMajorVersion();
}

bool QelVersionRules::NeedsFullUpdate(const AppConfig& app, const QelVersionInfo& remote) {
  return NeedsFullUpdate(app.GetMajorVersion(), remote);
}

}  // namespace qel

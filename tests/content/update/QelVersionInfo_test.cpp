/*
 * Pins down how a dotted version string becomes numbers, how two records are compared for
 * unpacking, hot update and full update, and how a record goes to JSON and back. Validation has
 * two stages: reading JSON limits a version to digits and dots, and numeric parsing later decides
 * whether its parts can be used, throwing FormatError if not. The last test ties the forms that
 * report a reason to the forms that throw, so values and messages must change together.
 */
#include "content/update/QelVersionInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "config/AppConfig.h"
#include "content/bundles/QelBundleName.h"

namespace qel {
namespace {

// Sets the version directly, past the checks FromJson makes, so a table can hold strings that a
// record read from JSON could not. A null pointer leaves the version unset.
QelVersionInfo V(const char* version) {
  QelVersionInfo v;
  if (version) v.version = version;
  return v;
}

using Digits = std::array<std::int32_t, 3>;

TEST(QelVersionInfo, DigitsAndMajorPart) {
  struct Case {
    const char* version;  // nullptr: unset
    std::optional<Digits> digits;
    std::optional<std::int32_t> major;
  };
  // GetVersionDigitArray needs three readable pieces, GetMajorVersion just the first. So
  // 1.2.2147483648, whose last piece is one above the int32 maximum, still has major 1. Spaces
  // around a piece and a sign are accepted, an empty piece is not.
  const Case cases[] = {
      {"1.2.0", Digits{1, 2, 0}, 1},
      {"1.2.0.7", Digits{1, 2, 0}, 1},
      {"10.0.0", Digits{10, 0, 0}, 10},
      {" 1 . 2 .3 ", Digits{1, 2, 3}, 1},
      {"+1.-2.3", Digits{1, -2, 3}, 1},
      {"0.0.0", Digits{0, 0, 0}, 0},
      {"1.2.0.x", Digits{1, 2, 0}, 1},  // pieces after the third are not read
      {"1.2", std::nullopt, 1},
      {"3", std::nullopt, 3},
      {"1..3", std::nullopt, 1},
      {"1.2.", std::nullopt, 1},
      {"1.2.2147483648", std::nullopt, 1},
      {"a.1.0", std::nullopt, std::nullopt},
      {".1.0", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const QelVersionInfo v = V(c.version);
    const char* shown = c.version ? c.version : "(unset)";
    if (c.digits)
      EXPECT_EQ(v.GetVersionDigitArray(), *c.digits) << shown;
    else
      EXPECT_THROW(v.GetVersionDigitArray(), FormatError) << shown;
    if (c.major)
      EXPECT_EQ(v.GetMajorVersion(), *c.major) << shown;
    else
      EXPECT_THROW(v.GetMajorVersion(), FormatError) << shown;
  }
}

TEST(QelVersionRules, UnpackKeepsAnInstalledSetThatIsNotOlder) {
  struct Case {
    const char* installed;
    const char* packaged;
    bool keep;
  };
  // The first differing part decides. For 1.2.0 against 1.1.5 the majors tie, 2 beats 1, and the
  // patch numbers 0 and 5 do not matter. Equal versions are kept, so an unchanged package does not
  // replace the installed set.
  const Case cases[] = {
      {"1.1.5", "1.1.5", true},
      {"1.2.0", "1.1.5", true},   // newer minor, lower patch: kept (a per-part test would wipe it)
      {"2.0.0", "1.0.1", true},   // newer major: kept
      {"1.1.6", "1.1.5", true},
      {"10.0.0", "9.9.9", true},  // numbers, not text
      {"1.1.5.9", "1.1.5", true},
      {"1.1.4", "1.1.5", false},
      {"1.0.9", "1.1.0", false},
      {"0.9.9", "1.0.0", false},
      {"9.9.9", "10.0.0", false},
      {"1.1.5", "1.1.5.1", true},  // fourth piece ignored
  };
  for (const auto& c : cases)
    EXPECT_EQ(QelVersionRules::KeepInstalledSet(V(c.installed), V(c.packaged)), c.keep)
        << c.installed << " vs packaged " << c.packaged;
  EXPECT_THROW(QelVersionRules::KeepInstalledSet(V("1.2"), V("1.1.5")), FormatError);
  EXPECT_THROW(QelVersionRules::KeepInstalledSet(V("1.2.0"), V("x")), FormatError);
}

TEST(QelVersionRules, HotUpdateComparesPartByPart) {
  struct Case {
    const char* local;  // nullptr: no installed record
    const char* remote;
    bool newer;
  };
  // True when at least one remote part is above the local part in the same place, whatever the
  // others say. Local 2.0.0 against remote 1.9.9 gives true because 9 is above 0, while 10.0.0
  // against 9.0.0 gives false. This is not the ordering KeepInstalledSet uses. A missing local
  // record compares like 0.0.0.
  const Case cases[] = {
      {"1.0.0", "1.0.0", false}, {"1.2.0", "1.1.6", true}, {"1.0.0", "1.0.1", true},
      {"1.0.5", "1.1.0", true},  {"1.9.9", "2.0.0", true}, {"2.0.0", "1.9.9", true},
      {"1.1.1", "1.1.0", false}, {"9.9.9", "10.0.0", true}, {"10.0.0", "9.0.0", false},
      {nullptr, "0.0.0", false}, {nullptr, "0.0.1", true}, {nullptr, "1.0.0", true},
  };
  for (const auto& c : cases) {
    const std::optional<QelVersionInfo> local = c.local ? std::optional(V(c.local)) : std::nullopt;
    EXPECT_EQ(QelVersionRules::IsRemoteNewer(local ? &*local : nullptr, V(c.remote)), c.newer)
        << (c.local ? c.local : "(none)") << " vs remote " << c.remote;
  }
  // The remote version is parsed even with no local record to compare it to.
  EXPECT_THROW(QelVersionRules::IsRemoteNewer(nullptr, V("1.0")), FormatError);
}

TEST(QelVersionRules, FullUpdateWhenTheRemoteMajorIsAboveTheApplications) {
  struct Case {
    const char* app;
    const char* remote;
    bool full;
  };
  // Just the major parts are compared, as numbers, so a single piece such as 10 or 1 is enough on
  // either side. An equal or lower remote major gives false.
  const Case cases[] = {
      {"1.4.2", "2.0.0", true}, {"1.4.2", "1.9.9", false}, {"1.4.2", "0.9.0", false},
      {"9.0.0", "10.0.0", true}, {"10", "9.9.9", false},   {"1.4.2", "1", false},
  };
  for (const auto& c : cases) {
    AppConfig app;
    app.SetVERSION(c.app);
    EXPECT_EQ(QelVersionRules::NeedsFullUpdate(app, V(c.remote)), c.full) << c.app << " vs remote " << c.remote;
  }
  AppConfig bad;
  bad.SetVERSION("v1.0.0");
  EXPECT_THROW(QelVersionRules::NeedsFullUpdate(bad, V("2.0.0")), FormatError);
  // The overload that takes the application's major part as a number still has to parse the remote
  // one.
  EXPECT_THROW(QelVersionRules::NeedsFullUpdate(1, V("x.0.0")), FormatError);
}

TEST(QelVersionInfo, WritesCompactInFieldOrder) {
  QelVersionInfo v = V("1.0.0");
  v.bundles = std::vector<VersionBundleInfo>{{"Bundles/a", "0123abcd", 12}, {"Bundles/b", std::nullopt, 0}};
  // The text is compared byte for byte: field order is fixed, there is no white space between
  // tokens, and unset fields are written as null and not left out.
  EXPECT_EQ(v.ToJson(),
            R"({"version":"1.0.0","asset_date":null,"bundles":[{"bundle_name":"Bundles/a","md5":"0123abcd","size":12},)"
            R"({"bundle_name":"Bundles/b","md5":null,"size":0}]})");
  v.asset_date = "2024-03-01";
  // An empty list and an unset one stay distinct in the output: [] here, null after the reset
  // below.
  v.bundles = std::vector<VersionBundleInfo>{};
  EXPECT_EQ(v.ToJson(), R"({"version":"1.0.0","asset_date":"2024-03-01","bundles":[]})");
  v.bundles.reset();
  EXPECT_EQ(v.ToJson(), R"({"version":"1.0.0","asset_date":"2024-03-01","bundles":null})");
  EXPECT_EQ(QelVersionInfo().ToJson(), R"({"version":null,"asset_date":null,"bundles":null})");
}

TEST(QelVersionInfo, ReadsAPackagedFileAndDropsWhatItDoesNotHold) {
  std::ifstream in(QEL_FIXTURES_DIR "/version.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto v = QelVersionInfo::FromJson(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->version, "1.2.0");
  EXPECT_EQ(v->asset_date, "2024-03-01 10:20:30");
  ASSERT_EQ(v->BundleList().size(), 3u);
  EXPECT_EQ(v->BundleList()[1].bundle_name, "Bundles/ui_main-1.bundle");
  EXPECT_EQ(v->BundleList()[2].bundle_name, "Bundles/lua.scripts");
  EXPECT_EQ(v->BundleList()[2].size, 4096);
  EXPECT_EQ(v->ToJson(),
            R"({"version":"1.2.0","asset_date":"2024-03-01 10:20:30","bundles":[)"
            R"({"bundle_name":"Bundles/index","md5":"0cc175b9c0f1b6a831c399e269772661","size":1},)"
            R"({"bundle_name":"Bundles/ui_main-1.bundle","md5":"900150983cd24fb0d6963f7d28e17f72","size":3},)"
            R"({"bundle_name":"Bundles/lua.scripts","md5":"d41d8cd98f00b204e9800998ecf8427e","size":4096}]})");
}

TEST(QelVersionInfo, MissingKeysAndNull) {
  EXPECT_FALSE(QelVersionInfo::FromJson("null"));
  EXPECT_FALSE(QelVersionInfo::FromJson(""));
  const auto v = QelVersionInfo::FromJson(R"({"version":"1.0.0","bundles":[{"bundle_name":"Bundles/a"}]})");
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->asset_date);
  EXPECT_FALSE(v->BundleList()[0].md5);
  EXPECT_EQ(v->BundleList()[0].size, 0);
  const auto noList = QelVersionInfo::FromJson(R"({"version":"1.0.0"})");
  ASSERT_TRUE(noList);
  EXPECT_FALSE(noList->bundles);
  // BundleList lets callers loop without testing for an unset list, while bundles itself still
  // shows that none was given.
  EXPECT_TRUE(noList->BundleList().empty());
  EXPECT_THROW(QelVersionInfo::FromJson("{\"version\":"), JsonSyntaxError);
  EXPECT_THROW(QelVersionInfo::FromJson(R"({"version":"1.0.0","bundles":[{"bundle_name":"Bundles/a","size":"1"}]})"),
               JsonError);
}

TEST(QelVersionInfo, EveryEntryIsCheckedWhenRead) {
  // The tested name goes into the second entry, after a valid one, so a check that stopped at the
  // first would let it through. The argument is raw JSON, quotes included, which lets null be
  // passed as well.
  auto withName = [](const std::string& nameJson) {
    return R"({"version":"1.0.0","bundles":[{"bundle_name":"Bundles/ok","md5":"x","size":1},{"bundle_name":)" +
           nameJson + R"(,"md5":"y","size":2}]})";
  };
  auto withVersion = [](const std::string& versionJson) {
    return R"({"version":)" + versionJson + R"(,"bundles":[{"bundle_name":"Bundles/ok","md5":"x","size":1}]})";
  };
  // These names fail for leaving the folder, adding a level, lacking the exact Bundles/ prefix, or
  // holding a character such as a space, backslash, zero or accented letter. Versions fail for
  // being absent or empty, for a character other than a digit or dot, and for being just one or
  // two dots.
  const std::string rejected[] = {
      withName(R"("Bundles/../_data")"), withName(R"("Bundles/a/b")"), withName(R"("/etc/x")"),
      withName(R"("Bundles/")"),         withName(R"("Bundles/.")"),   withName(R"("Bundles/..")"),
      withName(R"("bundles/a")"),        withName(R"("Bundles/a b")"), withName(R"("Bundles/a\\b")"),
      withName(R"("Bundles/a\u0000")"),  withName(R"("Bundles/é")"),   withName(R"("x")"),
      withName("null"),
      R"({"version":"1.0.0","bundles":[{"md5":"y","size":2}]})",
      R"({"version":"1.0.0","bundles":[null]})",
      withVersion(R"("1.0.0./../..")"), withVersion(R"("..")"), withVersion(R"(".")"), withVersion(R"("")"),
      withVersion(R"("1.0.0a")"),       withVersion(R"("1.0.0/x")"), withVersion(R"(" 1.0.0")"),
      withVersion("null"),
      R"({"bundles":[]})",
  };
  for (const auto& text : rejected) EXPECT_THROW(QelVersionInfo::FromJson(text), JsonError) << text;

  try {
    QelVersionInfo::FromJson(withName(R"("Bundles/../_data")"));
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), R"(bundles[1].bundle_name: not a bundle name: "Bundles/../_data")");
  }

  for (const char* name : {"Bundles/ui_main-1.0.bundle", "Bundles/index", "Bundles/.hidden", "Bundles/a..b"})
    EXPECT_TRUE(QelVersionInfo::FromJson(withName(std::string("\"") + name + "\""))) << name;
  // Digits and dots are enough to be read; whether the parts make a version is
  // the digit parsing's question.
  const auto odd = QelVersionInfo::FromJson(withVersion(R"("1..3")"));
  ASSERT_TRUE(odd);
  EXPECT_THROW(odd->GetVersionDigitArray(), FormatError);
}

TEST(QelVersionInfo, UpdateListKeepsRemoteOrderAndComparesMd5Exactly) {
  QelVersionInfo local = V("1.0.0");
  local.bundles = std::vector<VersionBundleInfo>{{"Bundles/same", "aa11", 1},
                                                 {"Bundles/changed", "bb22", 1},
                                                 {"Bundles/upper", "cc33", 1},
                                                 {"Bundles/twice", "dd44", 1},
                                                 {"Bundles/twice", "ee55", 1},
                                                 {"Bundles/gone", "ff66", 1}};
  QelVersionInfo remote = V("1.0.1");
  remote.bundles = std::vector<VersionBundleInfo>{{"Bundles/new", "0000", 5},     {"Bundles/upper", "CC33", 1},
                                                  {"Bundles/same", "aa11", 1},    {"Bundles/twice", "ee55", 1},
                                                  {"Bundles/changed", "bb23", 2}, {"Bundles/twice", "dd44", 1}};
  // Matching is by name, against the first local entry that has it. Bundles/twice=ee55 is listed
  // because that first entry has dd44, and the later Bundles/twice=dd44 is left out for the same
  // reason. CC33 against cc33 counts as a change, since case matters. Bundles/gone, known just
  // locally, is not reported.
  std::vector<std::string> names;
  for (const auto& b : local.GetUpdateBundleInfo(remote)) names.push_back(*b.bundle_name + "=" + *b.md5);
  // The first of two local entries with one name counts.
  EXPECT_EQ(names, (std::vector<std::string>{"Bundles/new=0000", "Bundles/upper=CC33", "Bundles/twice=ee55",
                                             "Bundles/changed=bb23"}));

  EXPECT_TRUE(QelVersionInfo().GetUpdateBundleInfo(QelVersionInfo()).empty());
  EXPECT_EQ(QelVersionInfo().GetUpdateBundleInfo(remote).size(), 6u);
  EXPECT_TRUE(local.GetUpdateBundleInfo(QelVersionInfo()).empty());
}


// The update flow logs the result forms' reasons in the lines the exceptions
// used to fill, so each must agree with its throwing twin: same value, or
// nothing and the exception's own text.
TEST(QelVersionInfo, ResultFormsSayWhatTheThrowingFormsSay) {
  // Returns the exception text, or an empty string when nothing is thrown, so one comparison can
  // cover both outcomes.
  auto thrown = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  };
  // The cast gives nullptr the type of the other elements; without it the list's type could not be
  // deduced.
  for (const char* version : {"1.2.0", "1.2.0.7", "1.2", "3", "1..3", "1.2.2147483648", "a.1.0", "", (const char*)nullptr}) {
    const QelVersionInfo v = V(version);
    const char* shown = version ? version : "(unset)";
    std::string why;
    const auto digits = v.VersionDigitsIfReadable(&why);
    if (digits)
      EXPECT_EQ(*digits, v.GetVersionDigitArray()) << shown;
    else
      EXPECT_EQ(why, thrown([&] { v.GetVersionDigitArray(); })) << shown;
    why.clear();
    const auto major = v.MajorVersionIfReadable(&why);
    if (major)
      EXPECT_EQ(*major, v.GetMajorVersion()) << shown;
    else
      EXPECT_EQ(why, thrown([&] { v.GetMajorVersion(); })) << shown;

    const QelVersionInfo other = V("1.1.5");
    why.clear();
    const auto keep = QelVersionRules::KeepInstalledSetIfReadable(v, other, &why);
    if (keep)
      EXPECT_EQ(*keep, QelVersionRules::KeepInstalledSet(v, other)) << shown;
    else
      EXPECT_EQ(why, thrown([&] { QelVersionRules::KeepInstalledSet(v, other); })) << shown;
    why.clear();
    // The roles swap here: v was the installed side above and is the remote side now, so an
    // unreadable version is tried in both places.
    const auto newer = QelVersionRules::IsRemoteNewerIfReadable(&other, v, &why);
    if (newer)
      EXPECT_EQ(*newer, QelVersionRules::IsRemoteNewer(&other, v)) << shown;
    else
      EXPECT_EQ(why, thrown([&] { QelVersionRules::IsRemoteNewer(&other, v); })) << shown;
  }

  for (const std::string text : {"", "null", R"({"version":"1.0.0"})", "{\"version\":", R"({"version":"1.0.0a"})",
                                 R"({"version":"1.0.0","bundles":[{"bundle_name":"Bundles/../x"}]})"}) {
    // Starts non-empty so that a successful read has to clear it: the text null throws nothing, so
    // the reason must end up empty.
    std::string why = "stale";
    const auto record = QelVersionInfo::FromJson(text, why);
    EXPECT_EQ(why, thrown([&] { QelVersionInfo::FromJson(text); })) << text;
    // An empty reason does not imply a record: empty text and null succeed without one, so
    // presence is compared as well.
    if (why.empty()) {
      EXPECT_EQ(record.has_value(), QelVersionInfo::FromJson(text).has_value()) << text;
    } else {
      EXPECT_FALSE(record) << text;
    }
  }
}

}  // namespace
}  // namespace qel

/*
 * Drives the version manager through its update flow against a local content server and checks
 * what a player and the disk would see. A test lays out packaged and installed bundle sets,
 * publishes a remote set or a prepared reply, starts the manager and pumps frames until the flow
 * ends or shows a box. It then compares boxes, state texts, progress pairs, log lines, request
 * counts and installed bytes, often presses the box button and pumps again. Files, server replies
 * and settings that a step depends on have to be in place before the start or the press that reads
 * them. The fixtures share one recorder and one server per case, and table tests begin a case from
 * empty folders unless they reuse a finished flow on purpose.
 */
#include "content/update/QelVersionManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>

#include "config/AppConfig.h"
#include "content/update/QelUpdateFiles.h"
#include "content/update/UpdateFlowTest.h"
#include "platform/engine/PackagedFileFetch.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;
using namespace qel::testing;
namespace fs = std::filesystem;

namespace {

using Mgr = QelVersionManager;

// The recorder is created after the flow environment is started and released before the base class
// tears it down, so it never outlives what it listens to. Derived fixtures extend SetUp by calling
// this one first and then changing the platform.
class VersionFlow : public UpdateFlowTest {
 protected:
  void SetUp() override {
    StartFlowTest(RuntimePlatform::LinuxPlayer);
    recorder = std::make_unique<FlowRecorder>();
  }
  void TearDown() override {
    recorder.reset();
    UpdateFlowTest::TearDown();
  }

  // A new case of a table: everything from the previous one is gone.
  void Fresh() {
    // TearDown and SetUp are virtual, so a table in a derived fixture gets that fixture's platform
    // and settings back as well. The three folders are deleted by hand because _dir stays in use
    // across the cycle. Anything a test puts elsewhere under _dir survives and has to be removed
    // by the test itself.
    TearDown();
    for (const char* d : {"persistent", "packaged", "resources"}) fs::remove_all(_dir.Path() / d);
    SetUp();
  }

  fs::path InstalledVersionFile() const { return Persistent() / "Bundles/version.json"; }
  std::optional<std::string> Installed(const std::string& name) const { return ReadFile(Persistent() / name); }

  void Start() { Mgr::Inst()->InitInstance(); }
  Mgr* M() { return Mgr::GetInstance().Get(); }
  // Until the flow ends (1006) or shows a box after the last press.
  bool RunToStop() {
    // The end count is cumulative while NewBox looks past boxes already answered, so the usual
    // pattern is run, check the box, press, run again. Without the press the condition waits for a
    // box that is not coming. The timeout is a limit for a stuck flow, not an expected duration,
    // which is why callers assert the result.
    return PumpUntil([this] { return recorder->ends > 0 || recorder->NewBox(); }, std::chrono::seconds(60));
  }
  void Press() { recorder->Press(); }

  // Position of the first log line containing `fragment` at or after `from`; -1 when none.
  int LogIndex(const std::string& fragment, int from = 0) {
    const auto msgs = Logs().Messages();
    // The search includes position `from` itself and a negative `from` starts at 0. Chained calls
    // therefore prove order only if the caller also checks that each earlier result was found,
    // because a -1 passed on silently searches the whole log.
    for (int i = std::max(from, 0); i < static_cast<int>(msgs.size()); ++i)
      if (msgs[i].find(fragment) != std::string::npos) return i;
    return -1;
  }
  // Compares the whole line, unlike LogIndex, which accepts a fragment. Use it where extra text
  // before or after the message should fail the test.
  bool Logged(const std::string& exact) {
    const auto msgs = Logs().Messages();
    return std::find(msgs.begin(), msgs.end(), exact) != msgs.end();
  }
  bool StatesContain(const std::string& s) const {
    return std::find(recorder->states.begin(), recorder->states.end(), s) != recorder->states.end();
  }
  // The version is part of the bundle's path, so requests for the same bundle name under another
  // version are not counted here.
  int Requests(const std::string& version, const std::string& name) {
    return server->Count(ContentServer::BundlePath(version, name));
  }

  std::unique_ptr<FlowRecorder> recorder;
};

// ---- Version step outcomes ----

TEST_F(VersionFlow, RemoteEqualToInstalledGoesStraightToTheCheck) {
  // Installed, packaged and remote sets are identical at 1.0.0, so neither the unpack nor the hot
  // update has work. The flow must still hash the local files before it ends.
  const auto set = MakeBundles(3, "v1");
  WriteSet(Packaged(), "1.0.0", set);
  WriteSet(Persistent(), "1.0.0", set);
  server->Publish("1.0.0", set);
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  EXPECT_FALSE(recorder->HasBox());

  // Each search starts at the previous hit, so the three lines have to appear in this order: the
  // version comparison, the note that there is nothing to update, then the check. The asserts
  // below reject a missing line, which would come back as -1.
  const int equal = LogIndex("远程版本号 1.0.0 <= 本地版本号 1.0.0，无需更新!");
  const int nothing =
      LogIndex("无需要更新，前置数据不足: remoteVersionInfo is Null: True, updateInfo is Null: True", equal);
  const int check = LogIndex("Action>>> 校对资源: Normal", nothing);
  ASSERT_GE(equal, 0);
  ASSERT_GT(nothing, equal);
  ASSERT_GT(check, nothing);
  EXPECT_GT(LogIndex("本地Bundle文件检完全正确", check), check);
  EXPECT_TRUE(Logged("包里Bundle版本 <= Persistent Bundle版本，无需解压~"));
  // The missing application configuration is logged as an error yet does not stop the flow, since
  // the end count above is already 1.
  EXPECT_TRUE(Logs().Contains(LogType::Error, "no application configuration"));
  EXPECT_EQ(server->Total(), 1);  // the version file only
  EXPECT_EQ(recorder->states.back(), "正在进入游戏");
}

TEST_F(VersionFlow, ThirdOfFiveFailsThenRetrySkipsTheWrittenOnes) {
  const auto oldSet = MakeBundles(5, "old");
  const auto newSet = MakeBundles(5, "new");
  WriteSet(Packaged(), "1.0.0", oldSet);
  WriteSet(Persistent(), "1.0.0", oldSet);
  const std::string oldVersionText = *ReadFile(InstalledVersionFile());
  server->Publish("1.0.1", newSet);
  // The override is asked with the number of the request, counted from 1. The first fetch of b3
  // gets a 500 and returning nullopt afterwards falls back to the published file, so the retry
  // succeeds without touching the server again.
  server->SetOverride(ContentServer::BundlePath("1.0.1", "Bundles/b3.ab"),
                      [](const std::string&, int nth) -> std::optional<ContentServer::Answer> {
                        if (nth == 1) return ContentServer::Answer{500, "boom"};
                        return std::nullopt;
                      });
  std::vector<std::string> writes;
  QelUpdateFiles::SetWriteHookForTest([&](const WritePoint& w) {
    // Only committed writes are recorded, so a write that begins and fails leaves no entry. The
    // list runs across both attempts, which the position check at the end relies on.
    if (w.stage == WriteStage::Committed) writes.push_back(fs::path(w.target).filename().string());
  });

  Start();
  ASSERT_TRUE(RunToStop());
  ASSERT_TRUE(recorder->HasBox());
  EXPECT_EQ(recorder->LastBox().msg, "资源下载失败，请检查网络连接！");
  EXPECT_EQ(recorder->LastBox().btn, "重试");
  EXPECT_TRUE(Logged("Bundles/b3.ab 下载出错: Finished, False"));
  // The folder is now mixed: b1 and b2 are new, b3 and b4 are still old. Keeping the old version
  // file is what lets a later comparison see 1.0.0 against 1.0.1 and go on with the update; a
  // version written early would claim a set that is not there.
  EXPECT_EQ(*ReadFile(InstalledVersionFile()), oldVersionText);
  EXPECT_EQ(Installed("Bundles/b1.ab"), newSet[0].bytes);
  EXPECT_EQ(Installed("Bundles/b2.ab"), newSet[1].bytes);
  EXPECT_EQ(Installed("Bundles/b3.ab"), oldSet[2].bytes);
  EXPECT_EQ(Installed("Bundles/b4.ab"), oldSet[3].bytes);
  // Bundles are fetched in list order and the step stops at the first failure, so b4 has not been
  // asked for at all.
  EXPECT_EQ(Requests("1.0.1", "Bundles/b4.ab"), 0);

  const std::int64_t total = [&] {
    std::int64_t t = 0;
    for (const auto& b : newSet) t += static_cast<std::int64_t>(b.bytes.size());
    return t;
  }();
  // The count before the press doubles as the index of the first progress entry sent after it.
  const std::size_t progressBefore = recorder->progress.size();
  Press();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  EXPECT_TRUE(Logged("!!!!!!!!!!! 本地已存在需要更新的 Bundles/b1.ab，跳过下载"));
  EXPECT_TRUE(Logged("!!!!!!!!!!! 本地已存在需要更新的 Bundles/b2.ab，跳过下载"));
  // The first progress the screen gets after the press already counts the two skipped bundles.
  ASSERT_GT(recorder->progress.size(), progressBefore);
  EXPECT_EQ(recorder->progress[progressBefore],
            std::make_pair(total, static_cast<std::int64_t>(newSet[0].bytes.size() + newSet[1].bytes.size())));
  EXPECT_EQ(recorder->progress.back(), std::make_pair(total, total));
  // b1 and b2 were fetched in the first attempt and skipped in the second, b3 was fetched twice
  // because its first reply was a 500, and b4 and b5 were reached only by the retry. That gives 1,
  // 1, 2, 1, 1.
  const int expected[] = {1, 1, 2, 1, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Requests("1.0.1", newSet[i].name), expected[i]) << newSet[i].name;
  // The version file is written once, after the fifth bundle.
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), "version.json");
  EXPECT_EQ(std::count(writes.begin(), writes.end(), "version.json"), 1);
  // Five bundle commits take positions 0 to 4, two from the first attempt and three from the
  // retry, so the version file sits at index 5. Together with the count of one this shows that the
  // failed attempt wrote no version file.
  EXPECT_EQ(std::find(writes.begin(), writes.end(), "version.json") - writes.begin(), 5);
  EXPECT_EQ(QelVersionInfo::FromJson(*ReadFile(InstalledVersionFile()))->version, "1.0.1");
  // "更新完成" and "正在进入游戏" are sent in one frame; the screen shows the last.
  EXPECT_EQ(recorder->states.back(), "正在进入游戏");
}

// The version number rises from 1.0.0 to 1.0.1 while the bytes stay the same, so the download list
// is empty and the progress starts at (0, 0). The version file must still be written, or the next
// start would find the same update again. The single request is the one for the version file.
TEST_F(VersionFlow, HotUpdateWithEveryFileAlreadyInPlaceStillCommitsTheVersionFile) {
  const auto set = MakeBundles(2, "same");
  WriteSet(Persistent(), "1.0.0", set);
  server->Publish("1.0.1", set);
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  ASSERT_FALSE(recorder->progress.empty());
  EXPECT_EQ(recorder->progress.front(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
  EXPECT_EQ(QelVersionInfo::FromJson(*ReadFile(InstalledVersionFile()))->version, "1.0.1");
  EXPECT_TRUE(Logged("写入远程 Version 文件"));
  EXPECT_EQ(server->Total(), 1);
}

TEST_F(VersionFlow, UnreadableInstalledVersionCountsAsNoRecord) {
  const auto set = MakeBundles(2, "x");
  WriteSet(Persistent(), "1.0.0", set);
  // The bundles on disk stay intact and only the version text becomes unreadable. Counted as 0.0.0
  // it is lower than the remote 0.0.1, so a hot update runs. Had the 1.2 been accepted, 0.0.1
  // would be lower and b1 would keep its old bytes.
  WriteFile(InstalledVersionFile(), VersionJson("1.2", set));  // two parts only
  const auto remote = MakeBundles(2, "y");
  server->Publish("0.0.1", remote);
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  EXPECT_TRUE(Logs().Contains(LogType::Error, "installed version unreadable, counted as 0.0.0"));
  EXPECT_TRUE(Logged("这次需要热更新"));
  EXPECT_EQ(Installed("Bundles/b1.ab"), remote[0].bytes);
}

// ---- Full update ----

class FullUpdate : public VersionFlow {
 protected:
  void SetUp() override {
    VersionFlow::SetUp();
    // The base SetUp starts the environment as LinuxPlayer, so the switch has to follow it.
    Device::SetPlatform(RuntimePlatform::IPhonePlayer);
    WriteFile(_dir.Path() / "resources/iOSAppConfig.json",
              R"({"ChannelName":"iOS","VERSION":"1.4.2","BundleName":"x"})");
    AppConfig::ResetForTest();
  }
  std::string VersionPath() { return ContentServer::VersionPath("iOS"); }
  // After the store page nothing of the flow runs any more.
  void ExpectStoreAndNothingAfter() {
    // Both counts are taken before the press, so an event or a request caused by the press itself
    // would also fail the comparison after the 120 frames. The press has to open the store page
    // exactly once, as the whole list of opened addresses is compared.
    const auto events = recorder->events.size();
    const int requests = server->Total();
    Press();
    EXPECT_EQ(Device::OpenedUrls(), std::vector<std::string>{"https://store.example/app/testgame"});
    Frames(120);
    EXPECT_EQ(recorder->events.size(), events);
    EXPECT_EQ(server->Total(), requests);
    EXPECT_EQ(recorder->ends, 0);
  }
};

TEST_F(FullUpdate, BoxBeforeStateTextThenStorePage) {
  const auto set = MakeBundles(2, "a");
  WriteSet(Persistent(), "1.0.0", set);
  server->Publish("2.0.0", MakeBundles(2, "b"), "iOS");
  Start();
  ASSERT_TRUE(RunToStop());
  ASSERT_GE(recorder->events.size(), 2u);
  const auto& last = recorder->events.back();
  // The size check above keeps the subtraction from wrapping. The order matters: the box comes
  // second to last and the state text last, and both have arrived by the time the pump stops at
  // the box.
  const auto& beforeLast = recorder->events[recorder->events.size() - 2];
  EXPECT_EQ(beforeLast.id, EventID::Event_OnVersionMsgBox);
  EXPECT_EQ(beforeLast.text, "新的大版本已更新，请下载最新安装包！");
  EXPECT_EQ(recorder->LastBox().btn, "确定");
  EXPECT_EQ(last.id, EventID::Event_OnVersionState);
  EXPECT_EQ(last.text, "新的大版本已更新，请下载最新安装包！");
  EXPECT_TRUE(Logged("发现强更版本，需要重新下包，进行大版本更新!"));
  ExpectStoreAndNothingAfter();
  EXPECT_EQ(Installed("Bundles/b1.ab"), set[0].bytes);  // the installed set is left alone
}

TEST_F(FullUpdate, DuringRepairAfterTheForcedFetchDeletedTheSet) {
  const auto set = MakeBundles(2, "a");
  WriteSet(Persistent(), "1.0.0", set);
  // Damaging the file after the set is written leaves version.json untouched. The versions still
  // match, so the version step finds nothing to update and only the hash check notices b2.
  WriteFile(Persistent() / "Bundles/b2.ab", "damaged");
  server->Publish("1.0.0", set, "iOS");
  // The first request gets the published 1.0.0, so the flow reaches the check and offers repair.
  // From the second request on the version is 2.0.0, so the forced fetch made by the repair runs
  // into a full update.
  server->SetOverride(VersionPath(), [&](const std::string&, int nth) -> std::optional<ContentServer::Answer> {
    if (nth == 1) return std::nullopt;
    return ContentServer::Answer{200, VersionJson("2.0.0", set), "application/json"};
  });
  Start();
  ASSERT_TRUE(RunToStop());
  ASSERT_EQ(recorder->LastBox().msg, "资源有错误，请修复客户端！");
  EXPECT_EQ(recorder->LastBox().btn, "修复");
  Press();
  ASSERT_TRUE(RunToStop());
  EXPECT_TRUE(Logged("Action>>> 强制获取远程版本文件: Fix"));
  EXPECT_EQ(recorder->LastBox().msg, "新的大版本已更新，请下载最新安装包！");
  EXPECT_EQ(recorder->events.back().text, "新的大版本已更新，请下载最新安装包！");
  // Repair deletes the bundle root before it knows what the server will answer. The folder exists
  // again but is empty, so no installed set is left to fall back on and the store page is the way
  // on.
  EXPECT_FALSE(fs::exists(InstalledVersionFile()));
  EXPECT_TRUE(fs::is_empty(Persistent() / "Bundles"));
  ExpectStoreAndNothingAfter();
}

// ---- Check and repair ----

TEST_F(VersionFlow, NoRecordAndRemoteZeroGoesThroughRepairToTheEnd) {
  // With no installed and no packaged set the local version is blank, and the remote 0.0.0 is not
  // above it, so no hot update starts. The check then fails for want of a record, and repair has
  // to bring in the set although no version is newer.
  const auto remote = MakeBundles(2, "r");
  server->Publish("0.0.0", remote);
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_TRUE(Logged("解压失败，StreamingAssets 中没有 Version 文件"));
  EXPECT_TRUE(Logged("远程版本号 0.0.0 <= 本地版本号 ，无需更新!"));
  EXPECT_TRUE(Logged("更新完Bundle后，发现文件不对"));
  ASSERT_TRUE(recorder->HasBox());
  EXPECT_EQ(recorder->LastBox().msg, "资源有错误，请修复客户端！");
  EXPECT_EQ(recorder->LastBox().btn, "修复");
  // Planted while the box waits, so its disappearance can only come from the repair. The remote
  // list does not name it, and overwriting the listed bundles alone would leave it behind.
  WriteFile(Persistent() / "Bundles/stray.ab", "left over");

  Press();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  EXPECT_TRUE(Logged("强制更新，有需要更新的Bundle"));
  EXPECT_FALSE(fs::exists(Persistent() / "Bundles/stray.ab"));  // the bundle root was deleted first
  for (const auto& b : remote) EXPECT_EQ(Installed(b.name), b.bytes);
  // The version file a download leaves is the parsed record written out again, so it is compared
  // with ToJson and not with the server's bytes. The unpack differs: there the packaged file
  // arrives unchanged.
  EXPECT_EQ(*ReadFile(InstalledVersionFile()), QelVersionInfo::FromJson(VersionJson("0.0.0", remote))->ToJson());
  EXPECT_EQ(M()->CurrentVersionInfo()->version, "0.0.0");
}

// The damage is done after the commit, so the downloaded body itself was correct and the fault
// shows up only when the files on disk are hashed. A check that fails after a repair offers the
// store page instead of a second repair, which would otherwise repeat without end.
TEST_F(VersionFlow, RepairedSetThatStillFailsLeadsToTheStorePage) {
  const auto remote = MakeBundles(2, "r");
  server->Publish("0.0.0", remote);
  Start();
  ASSERT_TRUE(RunToStop());
  ASSERT_EQ(recorder->LastBox().btn, "修复");
  // Storage that does not keep what was written: the check after the repair fails.
  QelUpdateFiles::SetWriteHookForTest([](const WritePoint& w) {
    if (w.stage == WriteStage::Committed && fs::path(w.target).filename() == "b1.ab") WriteFile(w.target, "rot");
  });
  Press();
  ASSERT_TRUE(RunToStop());
  EXPECT_TRUE(Logs().Contains(LogType::Error, "MD5 不匹配： Bundles/b1.ab, FileMD5: "));
  EXPECT_EQ(recorder->LastBox().msg, "客户端修复失败，请重新下载安装包！");
  EXPECT_EQ(recorder->LastBox().btn, "确定");
  Press();
  EXPECT_EQ(Device::OpenedUrls(), std::vector<std::string>{"https://store.example/app/testgame"});
  EXPECT_EQ(recorder->ends, 0);
}

// ---- Replies of the content server ----

TEST_F(VersionFlow, VersionFileRepliesThatFailShowTheRetryBox) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    const char* log;  // expected error line (fragment)
  };
  // The replies fail at different stages. The 404 and 500 fail on status, the 304 passes the
  // status rule but has nothing to read, and the rest arrive whole and are refused while being
  // turned into a version record. That includes valid JSON holding a two-part version or a bundle
  // name that climbs out of the folder. The player sees the same retry box for each of them, and
  // the log tells them apart.
  const Case cases[] = {
      {"304 is a success, but has no body", 304, "", "远程 Version 文件内容为空"},
      {"404", 404, "missing", "远程 Version 文件下载失败: Finished, 404"},
      {"500", 500, "oops", "远程 Version 文件下载失败: Finished, 500"},
      {"HTML page", 200, "<html><body>Login</body></html>", "远程 Version 文件反序列化失败: <html>"},
      {"JSON null", 200, "null", "远程 Version 文件反序列化失败: null"},
      {"two-part version", 200, R"({"version":"1.2","bundles":[]})", "远程 Version 文件反序列化失败: "},
      {"escaping bundle name", 200,
       R"({"version":"1.0.1","bundles":[{"bundle_name":"Bundles/../_data","md5":"x","size":1}]})",
       "远程 Version 文件反序列化失败: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    const auto set = MakeBundles(1, "ok");
    server->Put(ContentServer::VersionPath(), {c.status, c.body, "text/html"});
    Start();
    ASSERT_TRUE(RunToStop());
    ASSERT_TRUE(recorder->HasBox());
    EXPECT_EQ(recorder->LastBox().msg, "版本信息获取失败，请检查网络连接！");
    EXPECT_EQ(recorder->LastBox().btn, "重试");
    EXPECT_TRUE(Logs().Contains(LogType::Error, c.log)) << c.log;
    // A 304 must be reported as empty content and not as a failed download as well.
    if (c.status == 304) {
      EXPECT_FALSE(Logs().Contains("远程 Version 文件下载失败"));
    }
    EXPECT_FALSE(fs::exists(Persistent() / "_data"));
    // The retry runs the same step again.
    server->Publish("1.0.0", set);
    Press();
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(recorder->ends, 1);
    // One request for the reply that failed and one for the retry; the failed reply is not asked
    // for again before the press.
    EXPECT_EQ(server->Count(ContentServer::VersionPath()), 2);
  }
}

TEST_F(VersionFlow, NoResponseAtAllIsAFailureWithAnEmptyStatus) {
  // Replaces the settings loaded during SetUp, so the flow contacts a local port where no
  // connection is expected to succeed. The text repeats the other settings because it is loaded as
  // a document of its own.
  QelSettings::LoadFromText(
      R"({"REMOTE_URL":"https://127.0.0.1:1/content","GAME_IDENTIFER":"testgame",)"
      R"("STORE_PAGE_URL":"https://s.example/x",)"
      R"("DEV_CUSTOM_KEY":"TestKey#0123abcd","ANTI_ADDICTION_CLIENT_ID":"TestClient00000001",)"
      R"("SAVE_PASSWORD":"qeltestpwd","STRING_CIPHER_KEY":"TestCipherKey#01","STRING_CIPHER_IV":"TestCipherIv#012"})",
      "closed-port");
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->LastBox().msg, "版本信息获取失败，请检查网络连接！");
  const auto errors = Logs().Messages(LogType::Error);
  const auto line = std::find_if(errors.begin(), errors.end(),
                                 [](const std::string& m) { return m.rfind("远程 Version 文件下载失败: ", 0) == 0; });
  ASSERT_NE(line, errors.end());
  // With no reply there is no status to print, so the line stops right after the separator. A
  // reply with a bad status would instead read like "Finished, 404".
  EXPECT_EQ(line->substr(line->size() - 2), ", ");
  EXPECT_EQ(line->find("Finished"), std::string::npos);
}

TEST_F(VersionFlow, BundleRepliesThatAreNotTheListedFileAreNeverInstalled) {
  // A failed transfer is worth a retry; a whole body that is not the listed
  // file (a publishing fault) is not: its way out is repair.
  enum class Body { Right, Wrong, Half, CutShort };
  struct Case {
    const char* what;
    int status;
    Body body;
    const char* box;
    std::vector<const char*> logs;  // error lines, in this order
  };
  const char* retry = "资源下载失败，请检查网络连接！";
  const char* repair = "资源有错误，请修复客户端！";
  const Case cases[] = {
      {"404", 404, Body::Right, retry, {"Bundles/b2.ab 下载出错: Finished, False", "Status: HTTP 404"}},
      {"500", 500, Body::Right, retry, {"Bundles/b2.ab 下载出错: Finished, False", "Status: HTTP 500"}},
      {"cut short in transfer", 200, Body::CutShort, retry,
       {"Bundles/b2.ab 下载出错: Error, ", "Transport: transfer closed with"}},
      {"wrong body", 200, Body::Wrong, repair, {"MD5 不匹配： Bundles/b2.ab, FileMD5: "}},
      {"half of the file, announced so", 200, Body::Half, repair, {"MD5 不匹配： Bundles/b2.ab, FileMD5: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    const auto oldSet = MakeBundles(2, "old");
    const auto newSet = MakeBundles(2, "new");
    WriteSet(Persistent(), "1.0.0", oldSet);
    const std::string oldVersionText = *ReadFile(InstalledVersionFile());
    server->Publish("1.0.1", newSet);
    // The 404 and 500 cases carry the right bytes, so the status alone has to reject them.
    std::string body = c.body == Body::Wrong ? std::string("not the bundle") : newSet[1].bytes;
    // The body is shortened before it is handed to the server, so the announced length agrees with
    // what is sent. The transfer succeeds and only the hash can tell that half of the bundle is
    // missing.
    if (c.body == Body::Half) body.resize(body.size() / 2);
    ContentServer::Answer answer{c.status, body};
    if (c.body == Body::CutShort) {
      // Announces the whole file, sends a part, hangs up.
      answer.respond = [body](httplib::Response& res) {
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                   // The provider is called again after the first third has gone
                                   // out, and returning false ends the reply there. The client has
                                   // been promised the whole length, so this counts as a transport
                                   // failure and leads to a retry, unlike the half file.
                                   if (offset > 0) return false;
                                   return sink.write(body.data(), body.size() / 3);
                                 });
      };
    }
    server->Put(ContentServer::BundlePath("1.0.1", "Bundles/b2.ab"), answer);
    Start();
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(recorder->LastBox().msg, c.box);
    const auto errors = Logs().Messages(LogType::Error);
    // The position moves past each hit, so the fragments must occur in the listed order on
    // separate error lines; other errors may lie between them.
    std::size_t at = 0;
    for (const char* fragment : c.logs) {
      while (at < errors.size() && errors[at].find(fragment) == std::string::npos) ++at;
      EXPECT_LT(at, errors.size()) << "missing, in order: " << fragment;
      ++at;
    }
    // This compares pointers, not text. It works because the table rows hold the same `retry` and
    // `repair` variables; a row with its own string literal could skip these checks unnoticed.
    if (c.box == retry) {
      // The transport's own words follow the line of the flow, on a line of their own.
      const auto line = std::find(errors.begin(), errors.end(), std::string(c.logs[0]));
      // The first entry has to be the complete line here, while the second is a fragment of the
      // line directly after it.
      ASSERT_NE(line, errors.end()) << c.logs[0];
      ASSERT_NE(line + 1, errors.end());
      EXPECT_NE((line + 1)->find(c.logs[1]), std::string::npos) << *(line + 1);
    }
    // Whatever went wrong, the old bundle keeps its bytes, no temporary remains beside it and the
    // old version file still stands. A new body takes the bundle's place only once it is complete
    // and its hash matches.
    EXPECT_EQ(Installed("Bundles/b2.ab"), oldSet[1].bytes);
    EXPECT_FALSE(fs::exists(QelUpdateFiles::TempPathFor((Persistent() / "Bundles/b2.ab").string())));
    EXPECT_EQ(*ReadFile(InstalledVersionFile()), oldVersionText);
    EXPECT_FALSE(StatesContain("更新完成"));
    // Fixed on the server, the retry (or the repair) installs it.
    server->Put(ContentServer::BundlePath("1.0.1", "Bundles/b2.ab"), {200, newSet[1].bytes});
    Press();
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_EQ(Installed("Bundles/b2.ab"), newSet[1].bytes);
    if (c.box == repair) {
      EXPECT_TRUE(Logged("Action>>> 强制获取远程版本文件: Fix"));
    }
  }
}

// The server keeps sending the same wrong body. The hot update fetches it once and ends at the
// repair box; repair deletes the folder, fetches it once more and ends at the store page. That
// makes two requests, and b1 is missing afterwards because the old copy went with the folder.
TEST_F(VersionFlow, AWrongBodyAgainAfterRepairLeadsToTheStorePage) {
  const auto oldSet = MakeBundles(2, "old");
  const auto newSet = MakeBundles(2, "new");
  WriteSet(Persistent(), "1.0.0", oldSet);
  server->Publish("1.0.1", newSet);
  server->Put(ContentServer::BundlePath("1.0.1", "Bundles/b1.ab"), {200, "published wrong"});
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->LastBox().msg, "资源有错误，请修复客户端！");
  EXPECT_EQ(recorder->LastBox().btn, "修复");
  Press();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->LastBox().msg, "客户端修复失败，请重新下载安装包！");
  EXPECT_EQ(recorder->LastBox().btn, "确定");
  EXPECT_FALSE(fs::exists(Persistent() / "Bundles/b1.ab"));  // never installed
  Press();
  EXPECT_EQ(Device::OpenedUrls(), std::vector<std::string>{"https://store.example/app/testgame"});
  EXPECT_EQ(recorder->ends, 0);
  // Retries are never offered for it: one fetch per run of the bundle step.
  EXPECT_EQ(Requests("1.0.1", "Bundles/b1.ab"), 2);
}

TEST_F(VersionFlow, VersionFileFailuresLogTheTransportsOwnText) {
  // This certificate is given to the client as its only trusted authority, and the content server
  // was not signed by it, so the handshake has to fail.
  TestCertificate stranger;
  struct Case {
    const char* what;
    std::map<std::string, std::string> settings;
    std::function<void(httplib::Response&)> respond;  // nothing: the published file
    const char* line;    // the flow's line, byte for byte
    const char* detail;  // in the line right after it
  };
  // Two kinds of fault are mixed. Wrong certificate, body cap and refused connection come from
  // client settings while the server would deliver the published file; the truncated body and the
  // redirect come from the reply. The redirect points back to its own path, so the client gives up
  // at its redirect limit.
  const Case cases[] = {
      {"wrong certificate", {{"HTTP_CA_FILE", stranger.PemFile()}}, nullptr, "远程 Version 文件下载失败: Error, ",
       "certificate"},
      {"truncated body", {},
       [](httplib::Response& res) {
         // Announces 1000 bytes and sends the 11 of {"version": before it stops, so the client
         // must report a transfer that closed early rather than try to parse the fragment.
         res.set_content_provider(1000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
           if (offset > 0) return false;
           return sink.write("{\"version\":", 11);
         });
       },
       "远程 Version 文件下载失败: Error, ", "transfer closed with"},
      {"redirect loop", {},
       [](httplib::Response& res) { res.set_redirect(ContentServer::VersionPath()); },
       "远程 Version 文件下载失败: Error, ", "redirects"},
      {"body cap", {{"HTTP_MAX_BODY_BYTES", "64"}}, nullptr, "远程 Version 文件下载失败: Error, ",
       "BodyTooLarge: reply body is larger than 64 bytes"},
      {"refused connection", {{"REMOTE_URL", "https://127.0.0.1:1/content"}}, nullptr,
       "远程 Version 文件下载失败: Error, ", "connect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    server->Publish("1.0.0", MakeBundles(3, "v"));
    // Applied after Fresh, because the new SetUp would otherwise put the default settings back.
    UseContentServer(*server, c.settings);
    if (c.respond) {
      auto respond = c.respond;
      server->SetOverride(ContentServer::VersionPath(), [respond](const std::string&, int) {
        ContentServer::Answer a;
        a.respond = respond;
        return std::optional<ContentServer::Answer>(a);
      });
    }
    Start();
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(recorder->LastBox().msg, "版本信息获取失败，请检查网络连接！");
    const auto errors = Logs().Messages(LogType::Error);
    const auto line = std::find(errors.begin(), errors.end(), std::string(c.line));
    // The search wants the exact line, so the flow's own text must end at "Error, " with nothing
    // added. The transport's explanation has to be on the next error line.
    ASSERT_NE(line, errors.end()) << c.line;
    ASSERT_NE(line + 1, errors.end());
    EXPECT_NE((line + 1)->find(c.detail), std::string::npos) << *(line + 1);
  }
}

TEST_F(VersionFlow, DeclaredSizesBeyondTheRangeOnlyMisdrawTheBar) {
  const auto remote = MakeBundles(3, "big");
  Json j = Json::parse(VersionJson("1.0.1", remote));
  // Three sizes of 9223372036854775807 add up to far more than a 64-bit signed total can hold. The
  // test asks that the flow still ends and installs the right bytes, since sizes are for the
  // progress bar and hashes decide about the files.
  for (auto& b : j["bundles"]) b["size"] = std::numeric_limits<std::int64_t>::max();
  server->Publish("1.0.1", remote);
  // Publish has already stored a normal version file under this path, so the altered one has to be
  // put afterwards to replace it. The bundles themselves stay as published.
  server->Put(ContentServer::VersionPath(), {200, j.dump(), "application/json"});
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  for (const auto& b : remote) EXPECT_EQ(Installed(b.name), b.bytes);
}

TEST_F(VersionFlow, NegativeDeclaredSizesCountAsNothing) {
  const auto remote = MakeBundles(2, "neg");
  Json j = Json::parse(VersionJson("1.0.1", remote));
  j["bundles"][0]["size"] = -4905;
  server->Publish("1.0.1", remote);
  server->Put(ContentServer::VersionPath(), {200, j.dump(), "application/json"});
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  const std::int64_t second = static_cast<std::int64_t>(remote[1].bytes.size());
  ASSERT_FALSE(recorder->progress.empty());
  // The first bundle's -4905 adds nothing, so the total equals the second bundle's size from the
  // first entry to the last. Adding it as it stands would lower the total and could push the
  // finished amount below zero.
  EXPECT_EQ(recorder->progress.front(), std::make_pair(second, std::int64_t{0}));
  for (const auto& [total, done] : recorder->progress) {
    EXPECT_EQ(total, second);
    EXPECT_GE(done, 0);
  }
  EXPECT_EQ(recorder->progress.back(), std::make_pair(second, second));
}

TEST_F(VersionFlow, LeftoverTemporariesInTheBundleRootAreRemovedAtStart) {
  const auto set = MakeBundles(2, "v1");
  WriteSet(Packaged(), "1.0.0", set);
  WriteSet(Persistent(), "1.0.0", set);
  server->Publish("1.0.0", set);
  const fs::path root = Persistent() / "Bundles";
  // The rows draw the line for the cleanup: it works by name pattern, and only within the bundle
  // root. A bundle called tmp.ab does not fit the pattern, and files next to the folder are left
  // alone even if they look temporary.
  struct Case {
    fs::path path;
    bool removed;
  };
  const Case cases[] = {
      {QelUpdateFiles::TempPathFor((root / "b1.ab").string()), true},
      {QelUpdateFiles::TempPathFor((root / "version.json").string()), true},
      {root / "b2.ab~tmp", true},                 // an earlier build's name
      {root / "tmp.ab", false},                   // a bundle's name, not a temporary one
      {Persistent() / "_data.tmp~", false},       // the save file's: left to its loader
      {Persistent() / "_data.tmp.bak", false},
  };
  for (const auto& c : cases) WriteFile(c.path, "half written");
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
  EXPECT_EQ(Installed("Bundles/b1.ab"), set[0].bytes);
}

TEST_F(VersionFlow, TheCheckLogsTheFirstDifferenceInListOrder) {
  const auto set = MakeBundles(40, "chk", 64 * 1024);
  WriteSet(Packaged(), "1.0.0", set);
  WriteSet(Persistent(), "1.0.0", set);
  server->Publish("1.0.0", set);
  Start();
  ASSERT_TRUE(RunToStop());
  // A finished flow leaves the manager holding the 1.0.0 record, and the direct calls below
  // compare the disk with that record. This is why the loop does not use Fresh.
  ASSERT_EQ(recorder->ends, 1);
  struct Case {
    const char* what;
    std::vector<int> rotten;   // 0-based entries whose bytes change
    std::vector<int> missing;  // entries whose file is gone
    int logged;                // -1: the check passes
  };
  // The lowest index among changed and missing entries has to be the one reported. With 31, 7 and
  // 19 changed it is 7; with 25 changed and 12 missing it is 12, so a missing file has no special
  // rank.
  const Case cases[] = {
      {"all equal", {}, {}, -1},
      {"one near the end", {38}, {}, 38},
      {"several", {31, 7, 19}, {}, 7},
      {"a missing file before a changed one", {25}, {12}, 12},
      {"the first and the last", {0, 39}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Writes all 40 bundles back, which undoes the damage of the previous case.
    WriteSet(Persistent(), "1.0.0", set);
    for (int i : c.rotten) WriteFile(Persistent() / set[i].name, "rot");
    for (int i : c.missing) fs::remove(Persistent() / set[i].name);
    // Marks the end of the log so far. Comparing everything after it as a whole list proves that
    // one check logs exactly one line, however many bundles differ.
    const std::size_t before = Logs().Messages().size();
    const bool correct = M()->CheckBundleCorrect();
    const auto all = Logs().Messages();
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    if (c.logged < 0) {
      EXPECT_TRUE(correct);
      EXPECT_EQ(lines, std::vector<std::string>{"本地Bundle文件检完全正确"});
      // The passing case has to leave here, since its -1 is no valid index into the set.
      continue;
    }
    EXPECT_FALSE(correct);
    const bool gone = std::find(c.missing.begin(), c.missing.end(), c.logged) != c.missing.end();
    // A missing file is reported with an empty hash, which is how the log separates it from a
    // changed one.
    const std::string local = gone ? "" : QelUpdateFiles::MD5OfBytes("rot");
    EXPECT_EQ(lines, std::vector<std::string>{"MD5 不匹配： " + set[c.logged].name + ", FileMD5: " + local +
                                              ", bInfoMD5: " + QelUpdateFiles::MD5OfBytes(set[c.logged].bytes)});
  }
}

TEST_F(VersionFlow, NotModifiedCountsAsSuccessForABundle) {
  // A 304 passes the success rule; what it installs is its (empty) body, and
  // only where that is the listed file.
  struct Case {
    const char* what;
    std::string remoteBytes;
  };
  const Case cases[] = {{"empty bundle", ""}, {"bundle with content", BundleBytes("full", 700)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    // Something else is installed under the name, so a write that never
    // happened shows.
    WriteSet(Persistent(), "1.0.0", {{"Bundles/b.ab", "old bytes"}});
    const std::vector<TestBundle> remote = {{"Bundles/b.ab", c.remoteBytes}};
    server->Publish("1.0.1", remote);
    server->Put(ContentServer::BundlePath("1.0.1", "Bundles/b.ab"), {304, ""});
    Start();
    ASSERT_TRUE(RunToStop());
    // In both cases the 304 is not treated as a failed download. The difference comes afterwards:
    // the empty body matches the list for the empty bundle and is installed, while for the other
    // its hash differs, the old bytes stay and repair is offered.
    EXPECT_FALSE(Logs().Contains("Bundles/b.ab 下载出错"));
    EXPECT_EQ(server->Count(ContentServer::BundlePath("1.0.1", "Bundles/b.ab")), 1);
    if (c.remoteBytes.empty()) {
      EXPECT_EQ(recorder->ends, 1);
      EXPECT_TRUE(Logged("Bundles/b.ab 更新完成"));
      EXPECT_EQ(Installed("Bundles/b.ab"), "");
    } else {
      EXPECT_EQ(recorder->LastBox().msg, "资源有错误，请修复客户端！");
      EXPECT_TRUE(Logs().Contains(LogType::Error, "MD5 不匹配： Bundles/b.ab, FileMD5: d41d8cd98f00b204e9800998ecf8427e"));
      EXPECT_EQ(Installed("Bundles/b.ab"), "old bytes");
    }
  }
}

TEST_F(VersionFlow, BundleNamesOutsideTheRootNeverReachDiskOrNetwork) {
  // The same escaping name in the installed and in the packaged file: both are
  // refused as records, so nothing is copied or hashed outside the root.
  const std::string bad =
      R"({"version":"1.0.0","bundles":[{"bundle_name":"Bundles/../_data",)"
      R"("md5":"d41d8cd98f00b204e9800998ecf8427e","size":0}]})";
  WriteFile(InstalledVersionFile(), bad);
  WriteFile(Packaged() / "Bundles/version.json", bad);
  WriteFile(Packaged() / "_data", "packaged secret");
  // This is where the bad name would lead. If the unpack followed it, the packaged bytes would
  // replace this file, so its unchanged content is the proof further down.
  WriteFile(_dir.Path() / "persistent/_data", "save file");
  server->Put(ContentServer::VersionPath(),
              {200,
               R"({"version":"1.0.1","bundles":[{"bundle_name":"Bundles/../_data","md5":"x","size":1}]})",
               "application/json"});
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_TRUE(Logs().Contains(LogType::Error, "读取Version文件出错: "));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "Bundle拷贝出错! "));
  EXPECT_EQ(recorder->LastBox().msg, "版本信息获取失败，请检查网络连接！");
  EXPECT_EQ(ReadFile(Persistent() / "_data"), "save file");
  // The one request is for the version file. Its list holds the same kind of name and is refused
  // while being read, so no bundle request follows.
  EXPECT_EQ(server->Total(), 1);
  EXPECT_FALSE(Logs().Contains("拷贝Bundle， "));
}

TEST_F(VersionFlow, WriteFailuresEndInTheRetryBoxOnce) {
  // A full disk or a read-only folder at a bundle, or at the version file:
  // one box, nothing half-installed, and the log names the local cause and path.
  struct Case {
    const char* failing;
    std::errc cause;
    const char* logged;  // start of the error line
    const char* causeText;
  };
  const Case cases[] = {
      {"b1.ab", std::errc::no_space_on_device, "cannot install Bundles/b1.ab: ", "No space left on device"},
      {"b2.ab", std::errc::read_only_file_system, "cannot install Bundles/b2.ab: ", "Read-only file system"},
      {"version.json", std::errc::no_space_on_device, "cannot write the version file: ", "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    Fresh();
    const auto oldSet = MakeBundles(2, "old");
    const auto newSet = MakeBundles(2, "new");
    WriteSet(Persistent(), "1.0.0", oldSet);
    const std::string oldVersionText = *ReadFile(InstalledVersionFile());
    server->Publish("1.0.1", newSet);
    bool broken = true;
    const std::string failingPath = (Persistent() / "Bundles" / c.failing).string();
    // The hook throws before anything is written and only for this exact path, so the other files
    // are handled normally. It reads `broken` by reference, which lets the test cure the disk
    // later without installing another hook.
    QelUpdateFiles::SetWriteHookForTest([&](const WritePoint& w) {
      if (broken && w.stage == WriteStage::Begin && w.target == failingPath)
        throw fs::filesystem_error("write", w.target, std::make_error_code(c.cause));
    });
    Start();
    ASSERT_TRUE(RunToStop());
    // Runs on after the box has appeared, so a second box for the same failure would have time to
    // show up.
    Frames(30);
    ASSERT_EQ(recorder->boxes.size(), 1u);
    EXPECT_EQ(recorder->LastBox().msg, "资源下载失败，请检查网络连接！");
    EXPECT_EQ(recorder->LastBox().btn, "重试");
    const auto errors = Logs().Messages(LogType::Error);
    const auto line = std::find_if(errors.begin(), errors.end(),
                                   [&](const std::string& m) { return m.rfind(c.logged, 0) == 0; });
    ASSERT_NE(line, errors.end()) << c.logged;
    EXPECT_NE(line->find(failingPath), std::string::npos) << *line;
    EXPECT_NE(line->find(c.causeText), std::string::npos) << *line;
    EXPECT_FALSE(Logs().Contains("下载出错"));  // not blamed on the network
    EXPECT_EQ(*ReadFile(InstalledVersionFile()), oldVersionText);
    // In the version.json row both new bundles are already on disk at this point. The record in
    // memory must still say 1.0.0, because it may only advance once the version file has been
    // written.
    EXPECT_EQ(M()->CurrentVersionInfo()->version, "1.0.0");
    broken = false;
    Press();
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(recorder->ends, 1);
    for (const auto& b : newSet) EXPECT_EQ(Installed(b.name), b.bytes);
  }
}

TEST_F(VersionFlow, RepairClearsWhateverStandsInTheBundleFoldersPlace) {
  const fs::path elsewhere = _dir.Path() / "elsewhere";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a file", [](const fs::path& p) { WriteFile(p, "not a folder"); }},
      {"a link to a folder elsewhere",
       [&](const fs::path& p) {
         WriteFile(elsewhere / "keep.txt", "kept");
         fs::create_directory_symlink(elsewhere, p);
       }},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("/nonexistent/qel", p); }},
      {"a folder", [](const fs::path& p) { WriteFile(p / "stray.ab", "x"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    // This folder lies outside the three that Fresh deletes, so a leftover from the link case
    // would otherwise reach the later ones.
    fs::remove_all(elsewhere);
    fs::create_directories(Persistent());
    const fs::path root = Persistent() / "Bundles";
    c.make(root);
    auto* manager = Mgr::Inst();  // not started: only its folder operations run
    manager->TryDeleteBundleDir();
    // symlink_status looks at the entry itself. A plain exists follows links and would call the
    // dangling link absent although it still occupies the name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    manager->TryCreateBundleDir();
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(root)));
    EXPECT_TRUE(fs::is_empty(root));
    if (fs::exists(elsewhere)) {
      // Deleting the link must not delete through it: the folder it points to keeps its content.
      // Only the link case creates that folder, hence the condition.
      EXPECT_EQ(ReadFile(elsewhere / "keep.txt"), "kept");
    }
  }
}

TEST_F(VersionFlow, ContentRequestsEndOnATrickleNotOnASlowLink) {
  // Server-paced bodies: `pieces` of `pieceBytes`, `gapMillis` apart.
  struct Case {
    const char* what;
    bool versionFile;  // paced: the version file, else one bundle
    int pieces, pieceBytes, gapMillis;
    bool completes;
  };
  // The steady rows send 15 pieces of 2048 bytes, 30720 in all, with 14 pauses of 100 ms, so they
  // take about 1.4 s and stay far above 1024 bytes/s. The trickling rows manage 50 bytes every 200
  // ms, or 250 bytes/s, and would need about two minutes for their 30000 bytes. They have to be
  // ended by the two-second window.
  const Case cases[] = {
      // About 1.5 s at 20 KiB/s: well past the client's 0.6 s default below.
      {"slow steady version file", true, 15, 2048, 100, true},
      {"slow steady bundle", false, 15, 2048, 100, true},
      // 250 bytes/s, for minutes if let run.
      {"trickling bundle", false, 600, 50, 200, false},
      {"trickling version file", true, 600, 50, 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    // A two-second window: a loaded machine's scheduling stalls stay well inside it.
    UseContentServer(*server, {{"CONTENT_LOW_SPEED_BYTES", "1024"}, {"CONTENT_LOW_SPEED_SECONDS", "2"}});
    const std::vector<TestBundle> remote = {{"Bundles/slow.ab", BundleBytes("slow", 4096)}};
    server->Publish("1.0.1", remote);
    std::string bytes = c.versionFile ? VersionJson("1.0.1", remote) : remote[0].bytes;
    bytes.resize(static_cast<std::size_t>(c.pieces * c.pieceBytes), ' ');  // JSON allows trailing blanks
    if (!c.versionFile) {
      // The padded bytes are published again so that the listed hash and size match what the paced
      // reply sends. With the first list the slow bundle would arrive whole and then fail its
      // hash.
      std::vector<TestBundle> sized = {{"Bundles/slow.ab", bytes}};
      server->Publish("1.0.1", sized);
    }
    const int pieceBytes = c.pieceBytes, gap = c.gapMillis;
    ContentServer::Answer paced;
    paced.respond = [bytes, pieceBytes, gap](httplib::Response& res) {
      res.set_content_provider(bytes.size(), "application/octet-stream",
                               [bytes, pieceBytes, gap](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap));
                                 const size_t n = std::min<size_t>(pieceBytes, bytes.size() - offset);
                                 return sink.write(bytes.data() + offset, n);
                               });
    };
    // Comes after the publishing, which sets the normal reply for the same path.
    server->Put(c.versionFile ? ContentServer::VersionPath() : ContentServer::BundlePath("1.0.1", "Bundles/slow.ab"),
                paced);
    Start();
    // The steady rows last longer than these 0.6 s, so their success shows that content requests
    // are judged by their speed and not by this total time.
    http::Client::SetDefaultTimeout(0.6);  // the framework's own requests; not the content server's
    ASSERT_TRUE(RunToStop());
    if (c.completes) {
      EXPECT_EQ(recorder->ends, 1);
    } else {
      const std::string line = c.versionFile ? "远程 Version 文件下载失败: TimedOut, " : "Bundles/slow.ab 下载出错: TimedOut, ";
      EXPECT_EQ(recorder->LastBox().msg,
                c.versionFile ? "版本信息获取失败，请检查网络连接！" : "资源下载失败，请检查网络连接！");
      const auto errors = Logs().Messages(LogType::Error);
      const auto at = std::find(errors.begin(), errors.end(), line);
      ASSERT_NE(at, errors.end()) << line;
      ASSERT_NE(at + 1, errors.end());
      // The flow's line names just the kind of failure; the limits in force appear on the line
      // after it.
      EXPECT_NE((at + 1)->find("slower than 1024 bytes/s for 2 s"), std::string::npos) << *(at + 1);
      EXPECT_FALSE(fs::exists(Persistent() / "Bundles/slow.ab"));
    }
  }
}

TEST_F(VersionFlow, BundleBodiesStreamToDiskWithoutALengthUnderTheBodyCap) {
  // 6 MiB sent in chunks without Content-Length; the declared size
  // (deliberately wrong) only feeds the bar, the body cap still holds.
  const std::string big = BundleBytes("big", 6 * 1024 * 1024);
  struct Case {
    const char* cap;
    bool installs;
  };
  // The body has 6291456 bytes, between the two caps of 8388608 and 4194304. Without a
  // Content-Length the client cannot refuse it in advance, so the lower cap has to act while the
  // data is arriving.
  for (const Case c : {Case{"8388608", true}, Case{"4194304", false}}) {
    SCOPED_TRACE(c.cap);
    Fresh();
    Json j = Json::parse(VersionJson("1.0.1", {{"Bundles/big.ab", big}}));
    j["bundles"][0]["size"] = 905;
    server->Put(ContentServer::VersionPath(), {200, j.dump(), "application/json"});
    ContentServer::Answer chunked;
    chunked.respond = [big](httplib::Response& res) {
      // The position is kept by the provider itself and shared through the pointer, so copies of
      // the lambda continue at the same place. A new one is made for each request, so every reply
      // starts from the beginning.
      auto offset = std::make_shared<size_t>(0);
      res.set_chunked_content_provider("application/octet-stream", [big, offset](size_t, httplib::DataSink& sink) {
        if (*offset >= big.size()) {
          sink.done();
          return true;
        }
        const size_t n = std::min<size_t>(64 * 1024, big.size() - *offset);
        const bool ok = sink.write(big.data() + *offset, n);
        *offset += n;
        return ok;
      });
    };
    server->Put(ContentServer::BundlePath("1.0.1", "Bundles/big.ab"), chunked);
    UseContentServer(*server, {{"HTTP_MAX_BODY_BYTES", c.cap}});
    Start();
    ASSERT_TRUE(RunToStop());
    if (c.installs) {
      EXPECT_EQ(recorder->ends, 1);
      EXPECT_EQ(Installed("Bundles/big.ab"), big);
      // The bar ends at the declared 905 of 905 although more than six million bytes arrived, so
      // the finished amount follows the declared size.
      EXPECT_EQ(recorder->progress.back(), std::make_pair(std::int64_t{905}, std::int64_t{905}));
    } else {
      EXPECT_EQ(recorder->LastBox().msg, "资源下载失败，请检查网络连接！");
      EXPECT_TRUE(Logs().Contains(LogType::Error, "BodyTooLarge: reply body is larger than 4194304 bytes"));
      EXPECT_FALSE(fs::exists(Persistent() / "Bundles/big.ab"));
      // Part of the body may already be on disk when the cap is hit, so the temporary has to be
      // removed as well as the bundle kept away.
      EXPECT_FALSE(fs::exists(QelUpdateFiles::TempPathFor((Persistent() / "Bundles/big.ab").string())));
    }
  }
}

// ---- Unpack on every platform but Android ----

TEST_F(VersionFlow, UnpackDecisions) {
  struct Case {
    const char* what;
    const char* installedVersion;  // nullptr: no installed set; "": empty version file
    const char* packagedVersion;   // nullptr: nothing packaged
    bool unpacked;
    const char* log;
  };
  // Two rows with a packaged set still do not unpack: an equal version, and an installed version
  // that cannot be read. An empty installed file is different from an unreadable one, because it
  // counts as having nothing and does trigger the unpack.
  const Case cases[] = {
      {"nothing anywhere", nullptr, nullptr, false, "解压失败，StreamingAssets 中没有 Version 文件"},
      {"empty installed file", "", "1.1.5", true, "Version 文件内容为空"},
      {"same version", "1.1.5", "1.1.5", false, "包里Bundle版本 <= Persistent Bundle版本，无需解压~"},
      {"packaged newer", "1.1.4", "1.1.5", true, "包里的Bundle版本 > Persistent Bundle 版本，重新解压"},
      {"installed unreadable", "1.2", "1.1.5", false, "异常了: "},
      {"packaged file missing", "1.0.0", nullptr, false, "逻辑错误，从StreamingAssets 中加载VersionInfo文件失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    const auto installed = MakeBundles(2, "installed");
    const auto packaged = MakeBundles(3, "packaged");
    if (c.installedVersion) {
      WriteSet(Persistent(), "1.0.0", installed);
      // Replaces the valid file written just before. The first character decides: an empty string
      // in the table gives an empty file, any other text becomes the version of an otherwise
      // complete record.
      WriteFile(InstalledVersionFile(), *c.installedVersion ? VersionJson(c.installedVersion, installed) : "");
    }
    if (c.packagedVersion) WriteSet(Packaged(), c.packagedVersion, packaged);
    // The 404 stops the flow at the version step, so the disk and the current record are seen as
    // the unpack left them, before a hot update could change them.
    server->Put(ContentServer::VersionPath(), {404, "stop here"});
    Start();
    ASSERT_TRUE(RunToStop());
    EXPECT_TRUE(Logs().Contains(c.log)) << c.log;
    EXPECT_TRUE(Logged("Action>>> 获取远程版本文件: Normal"));
    // The unpack's state text is overwritten in the same frame.
    EXPECT_FALSE(StatesContain("正在解压资源"));
    if (c.unpacked) {
      for (const auto& b : packaged) EXPECT_EQ(Installed(b.name), b.bytes);
      EXPECT_EQ(ReadFile(InstalledVersionFile()), ReadFile(Packaged() / "Bundles/version.json"));
      ASSERT_TRUE(M()->CurrentVersionInfo());
      EXPECT_EQ(M()->CurrentVersionInfo()->version, c.packagedVersion);
    } else {
      // The packaged set has three bundles and the installed one two, so the third exists on disk
      // only if an unpack took place.
      EXPECT_FALSE(fs::exists(Persistent() / packaged[2].name));
    }
    if (!c.installedVersion) {
      EXPECT_TRUE(fs::is_directory(Persistent() / "Bundles"));
      EXPECT_TRUE(fs::is_empty(Persistent() / "Bundles"));
      EXPECT_FALSE(M()->CurrentVersionInfo());
    }
  }
}

TEST_F(VersionFlow, UnpackCopyFailureKeepsTheVersionFileUnwritten) {
  const auto packaged = MakeBundles(3, "p");
  WriteSet(Packaged(), "1.0.0", packaged);
  // The version file still lists this bundle. The copy gets the first one in place, fails at the
  // second and must not write the version file, which would vouch for an incomplete set.
  fs::remove(Packaged() / packaged[1].name);
  server->Put(ContentServer::VersionPath(), {404, "stop here"});
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_TRUE(Logs().Contains(LogType::Error, "Bundle拷贝出错! "));
  EXPECT_EQ(Installed(packaged[0].name), packaged[0].bytes);
  EXPECT_FALSE(fs::exists(InstalledVersionFile()));
  EXPECT_FALSE(M()->CurrentVersionInfo());
}

// ---- Unpack on Android ----

class AndroidFlow : public VersionFlow {
 protected:
  void SetUp() override {
    VersionFlow::SetUp();
    Device::SetPlatform(RuntimePlatform::Android);
  }
};

TEST_F(AndroidFlow, FirstRunUnpacksThreeBundlesOneFetchAtATime) {
  const auto set = MakeBundles(3, "pk");
  WriteSet(Packaged(), "1.0.0", set);
  server->Publish("1.0.0", set);
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  EXPECT_TRUE(Logged("开始Android流程"));
  EXPECT_TRUE(Logged("StreamingAssets Version 文件下载完成: Success"));
  EXPECT_FALSE(Logs().Contains("重新解压"));
  EXPECT_FALSE(StatesContain("正在解压资源"));
  ASSERT_GE(recorder->states.size(), 4u);
  // The text gives the total first and then the position, so (3/1) is the first of three. The
  // update check appears as the fourth state, after the last bundle.
  EXPECT_EQ(recorder->states[0], "正在解压资源 (3/1)");
  EXPECT_EQ(recorder->states[1], "正在解压资源 (3/2)");
  EXPECT_EQ(recorder->states[2], "正在解压资源 (3/3)");
  EXPECT_EQ(recorder->states[3], "正在检查更新");
  for (const auto& b : set) EXPECT_EQ(Installed(b.name), b.bytes);
  EXPECT_EQ(ReadFile(InstalledVersionFile()), ReadFile(Packaged() / "Bundles/version.json"));
  EXPECT_EQ(Logs().Count("拷贝Bundle， "), 3);
  EXPECT_LT(LogIndex("拷贝Bundle， "), LogIndex("Action>>> 获取远程版本文件: Normal"));
}

TEST_F(AndroidFlow, FailedSecondFetchStopsTheCopyWithoutAVersionFile) {
  struct Case {
    const char* what;
    bool unreadableFile;  // a real read error instead of a refused fetch
  };
  const Case cases[] = {{"fetch fails", false}, {"file cannot be read", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    const auto oldSet = MakeBundles(3, "old");
    const auto packaged = MakeBundles(3, "pk");
    WriteSet(Persistent(), "1.0.0", oldSet);
    WriteSet(Packaged(), "1.1.0", packaged);
    if (c.unreadableFile) {
      fs::remove(Packaged() / packaged[1].name);
      fs::create_symlink("/proc/self/mem", Packaged() / packaged[1].name);  // reading it fails with EIO
    } else {
      // Refuses the fetch by the end of its path and lets the other files, the packaged version
      // file among them, go the normal way.
      PackagedFileFetch::SetInterceptorForTest([&](const std::string& path) -> std::optional<FetchOutcome> {
        if (path.ends_with(packaged[1].name)) return FetchOutcome::ReadFailed;
        return std::nullopt;
      });
    }
    server->Put(ContentServer::VersionPath(), {404, "stop here"});
    Start();
    ASSERT_TRUE(RunToStop());
    EXPECT_TRUE(Logged("包里的Bundle版本 > Persistent Bundle 版本，重新解压"));
    EXPECT_TRUE(Logs().Contains(LogType::Error, "本地Bundle下载失败: ReadFailed, " + Packaged().string() + "/" +
                                                    packaged[1].name));
    EXPECT_EQ(Installed(packaged[0].name), packaged[0].bytes);
    // The installed 1.0.0 set did have this bundle, so its absence shows that the old set is
    // deleted before the copying starts. The missing version file below keeps the half-copied set
    // from passing as a complete one.
    EXPECT_FALSE(fs::exists(Persistent() / packaged[1].name));
    EXPECT_FALSE(fs::exists(Persistent() / packaged[2].name));
    EXPECT_FALSE(fs::exists(InstalledVersionFile()));
    ASSERT_TRUE(M()->CurrentVersionInfo());
    EXPECT_EQ(M()->CurrentVersionInfo()->version, "1.0.0");  // the record read before the deletion
    EXPECT_TRUE(Logged("Action>>> 获取远程版本文件: Normal"));
    EXPECT_EQ(recorder->LastBox().msg, "版本信息获取失败，请检查网络连接！");
    EXPECT_TRUE(StatesContain("正在解压资源 (3/2)"));
    // The text for a bundle is sent when its fetch begins, so the second appears even though it
    // fails, and a third would mean that the copying went on after the error.
    EXPECT_FALSE(StatesContain("正在解压资源 (3/3)"));
  }
}

TEST_F(AndroidFlow, MissingPackagedVersionFileGoesToTheVersionStepSilently) {
  server->Publish("1.0.0", MakeBundles(1, "r"));
  Start();
  ASSERT_TRUE(RunToStop());
  // A build without packaged bundles is a normal case here: the result is logged, no unpack starts
  // and the flow moves on to the remote version.
  EXPECT_TRUE(Logged("StreamingAssets Version 文件下载完成: NotFound"));
  EXPECT_TRUE(Logged("Action>>> 获取远程版本文件: Normal"));
  EXPECT_FALSE(Logs().Contains("开始解压Bundle"));
}

TEST_F(AndroidFlow, AFileInTheBundleFoldersPlaceLeadsToRepairNotARetryLoop) {
  // Nothing packaged, so no unpack clears the way: the hot update meets the file.
  const auto remote = MakeBundles(2, "r");
  server->Publish("1.0.1", remote);
  // A file holds the name that the bundles need as their folder, so a retry would meet the same
  // obstacle each time. The box therefore has to offer repair, which deletes whatever has that
  // name and creates the folder before it downloads.
  WriteFile(Persistent() / "Bundles", "left by someone");
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_TRUE(Logs().Contains(LogType::Error, "cannot install Bundles/b1.ab: "));
  EXPECT_TRUE(Logs().Contains(LogType::Error, (Persistent() / "Bundles").string() + "\" is not a folder"));
  ASSERT_EQ(recorder->LastBox().btn, "修复");
  Press();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  for (const auto& b : remote) EXPECT_EQ(Installed(b.name), b.bytes);
}

}  // namespace

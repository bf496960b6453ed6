#include "content/QelVersionManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>

#include "config/AppConfig.h"
#include "content/QelUpdateFiles.h"
#include "content/UpdateFlowTest.h"
#include "platform/engine/PackagedFileFetch.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;
using namespace qel::testing;
namespace fs = std::filesystem;

namespace {

using Mgr = QelVersionManager;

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
    return PumpUntil([this] { return recorder->ends > 0 || recorder->NewBox(); }, std::chrono::seconds(60));
  }
  void Press() { recorder->Press(); }

  // Position of the first log line containing `fragment` at or after `from`; -1 when none.
  int LogIndex(const std::string& fragment, int from = 0) {
    const auto msgs = Logs().Messages();
    for (int i = std::max(from, 0); i < static_cast<int>(msgs.size()); ++i)
      if (msgs[i].find(fragment) != std::string::npos) return i;
    return -1;
  }
  bool Logged(const std::string& exact) {
    const auto msgs = Logs().Messages();
    return std::find(msgs.begin(), msgs.end(), exact) != msgs.end();
  }
  bool StatesContain(const std::string& s) const {
    return std::find(recorder->states.begin(), recorder->states.end(), s) != recorder->states.end();
  }
  int Requests(const std::string& version, const std::string& name) {
    return server->Count(ContentServer::BundlePath(version, name));
  }

  std::unique_ptr<FlowRecorder> recorder;
};

// ---- Version step outcomes ----

TEST_F(VersionFlow, RemoteEqualToInstalledGoesStraightToTheCheck) {
  const auto set = MakeBundles(3, "v1");
  WriteSet(Packaged(), "1.0.0", set);
  WriteSet(Persistent(), "1.0.0", set);
  server->Publish("1.0.0", set);
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  EXPECT_FALSE(recorder->HasBox());

  const int equal = LogIndex("远程版本号 1.0.0 <= 本地版本号 1.0.0，无需更新!");
  const int nothing =
      LogIndex("无需要更新，前置数据不足: remoteVersionInfo is Null: True, updateInfo is Null: True", equal);
  const int check = LogIndex("Action>>> 校对资源: Normal", nothing);
  ASSERT_GE(equal, 0);
  ASSERT_GT(nothing, equal);
  ASSERT_GT(check, nothing);
  EXPECT_GT(LogIndex("本地Bundle文件检完全正确", check), check);
  EXPECT_TRUE(Logged("包里Bundle版本 <= Persistent Bundle版本，无需解压~"));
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
  server->SetOverride(ContentServer::BundlePath("1.0.1", "Bundles/b3.ab"),
                      [](const std::string&, int nth) -> std::optional<ContentServer::Answer> {
                        if (nth == 1) return ContentServer::Answer{500, "boom"};
                        return std::nullopt;
                      });
  std::vector<std::string> writes;
  QelUpdateFiles::SetWriteHookForTest([&](const WritePoint& w) {
    if (w.stage == WriteStage::Committed) writes.push_back(fs::path(w.target).filename().string());
  });

  Start();
  ASSERT_TRUE(RunToStop());
  ASSERT_TRUE(recorder->HasBox());
  EXPECT_EQ(recorder->LastBox().msg, "资源下载失败，请检查网络连接！");
  EXPECT_EQ(recorder->LastBox().btn, "重试");
  EXPECT_TRUE(Logged("Bundles/b3.ab 下载出错: Finished, False"));
  EXPECT_EQ(*ReadFile(InstalledVersionFile()), oldVersionText);
  EXPECT_EQ(Installed("Bundles/b1.ab"), newSet[0].bytes);
  EXPECT_EQ(Installed("Bundles/b2.ab"), newSet[1].bytes);
  EXPECT_EQ(Installed("Bundles/b3.ab"), oldSet[2].bytes);
  EXPECT_EQ(Installed("Bundles/b4.ab"), oldSet[3].bytes);
  EXPECT_EQ(Requests("1.0.1", "Bundles/b4.ab"), 0);

  const std::int64_t total = [&] {
    std::int64_t t = 0;
    for (const auto& b : newSet) t += static_cast<std::int64_t>(b.bytes.size());
    return t;
  }();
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
  const int expected[] = {1, 1, 2, 1, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Requests("1.0.1", newSet[i].name), expected[i]) << newSet[i].name;
  // The version file is written once, after the fifth bundle.
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), "version.json");
  EXPECT_EQ(std::count(writes.begin(), writes.end(), "version.json"), 1);
  EXPECT_EQ(std::find(writes.begin(), writes.end(), "version.json") - writes.begin(), 5);
  EXPECT_EQ(QelVersionInfo::FromJson(*ReadFile(InstalledVersionFile()))->version, "1.0.1");
  // "更新完成" and "正在进入游戏" are sent in one frame; the screen shows the last.
  EXPECT_EQ(recorder->states.back(), "正在进入游戏");
}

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
    Device::SetPlatform(RuntimePlatform::IPhonePlayer);
    WriteFile(_dir.Path() / "resources/iOSAppConfig.json",
              R"({"ChannelName":"iOS","VERSION":"1.4.2","BundleName":"x"})");
    AppConfig::ResetForTest();
  }
  std::string VersionPath() { return ContentServer::VersionPath("iOS"); }
  // After the store page nothing of the flow runs any more.
  void ExpectStoreAndNothingAfter() {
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
  WriteFile(Persistent() / "Bundles/b2.ab", "damaged");
  server->Publish("1.0.0", set, "iOS");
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
  EXPECT_FALSE(fs::exists(InstalledVersionFile()));
  EXPECT_TRUE(fs::is_empty(Persistent() / "Bundles"));
  ExpectStoreAndNothingAfter();
}

// ---- Check and repair ----

TEST_F(VersionFlow, NoRecordAndRemoteZeroGoesThroughRepairToTheEnd) {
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
  WriteFile(Persistent() / "Bundles/stray.ab", "left over");

  Press();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  EXPECT_TRUE(Logged("强制更新，有需要更新的Bundle"));
  EXPECT_FALSE(fs::exists(Persistent() / "Bundles/stray.ab"));  // the bundle root was deleted first
  for (const auto& b : remote) EXPECT_EQ(Installed(b.name), b.bytes);
  EXPECT_EQ(*ReadFile(InstalledVersionFile()), QelVersionInfo::FromJson(VersionJson("0.0.0", remote))->ToJson());
  EXPECT_EQ(M()->CurrentVersionInfo()->version, "0.0.0");
}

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
    if (c.status == 304) {
      EXPECT_FALSE(Logs().Contains("远程 Version 文件下载失败"));
    }
    EXPECT_FALSE(fs::exists(Persistent() / "_data"));
    // The retry runs the same step again.
    server->Publish("1.0.0", set);
    Press();
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_EQ(server->Count(ContentServer::VersionPath()), 2);
  }
}

TEST_F(VersionFlow, NoResponseAtAllIsAFailureWithAnEmptyStatus) {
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
  EXPECT_EQ(line->substr(line->size() - 2), ", ");
  EXPECT_EQ(line->find("Finished"), std::string::npos);
}

TEST_F(VersionFlow, BundleRepliesThatAreNotTheListedFileAreNeverInstalled) {
  struct Case {
    const char* what;
    int status;
    bool truncate;
    bool wrongBody;
    const char* log;
  };
  const Case cases[] = {
      {"404", 404, false, false, "Bundles/b2.ab 下载出错: Finished, False"},
      {"500", 500, false, false, "Bundles/b2.ab 下载出错: Finished, False"},
      {"wrong body", 200, false, true, "MD5 不匹配： Bundles/b2.ab, FileMD5: "},
      {"truncated body", 200, true, false, "MD5 不匹配： Bundles/b2.ab, FileMD5: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    const auto oldSet = MakeBundles(2, "old");
    const auto newSet = MakeBundles(2, "new");
    WriteSet(Persistent(), "1.0.0", oldSet);
    const std::string oldVersionText = *ReadFile(InstalledVersionFile());
    server->Publish("1.0.1", newSet);
    std::string body = c.wrongBody ? std::string("not the bundle") : newSet[1].bytes;
    if (c.truncate) body.resize(body.size() / 2);
    server->Put(ContentServer::BundlePath("1.0.1", "Bundles/b2.ab"), {c.status, body});
    Start();
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(recorder->LastBox().msg, "资源下载失败，请检查网络连接！");
    EXPECT_TRUE(Logs().Contains(LogType::Error, c.log)) << c.log;
    EXPECT_TRUE(Logs().Contains(LogType::Error, "Bundles/b2.ab 下载出错: Finished, False"));
    EXPECT_EQ(Installed("Bundles/b2.ab"), oldSet[1].bytes);
    EXPECT_FALSE(fs::exists(Persistent() / "Bundles/b2.ab~tmp"));
    EXPECT_EQ(*ReadFile(InstalledVersionFile()), oldVersionText);
    EXPECT_FALSE(StatesContain("更新完成"));
    // Fixed on the server, the retry installs it.
    server->Put(ContentServer::BundlePath("1.0.1", "Bundles/b2.ab"), {200, newSet[1].bytes});
    Press();
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_EQ(Installed("Bundles/b2.ab"), newSet[1].bytes);
  }
}

TEST_F(VersionFlow, DeclaredSizesBeyondTheRangeOnlyMisdrawTheBar) {
  const auto remote = MakeBundles(3, "big");
  Json j = Json::parse(VersionJson("1.0.1", remote));
  for (auto& b : j["bundles"]) b["size"] = std::numeric_limits<std::int64_t>::max();
  server->Publish("1.0.1", remote);
  server->Put(ContentServer::VersionPath(), {200, j.dump(), "application/json"});
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  for (const auto& b : remote) EXPECT_EQ(Installed(b.name), b.bytes);
}

TEST_F(VersionFlow, NotModifiedCountsAsSuccessForABundle) {
  // An empty bundle: a 304 without a body is exactly its content.
  const std::vector<TestBundle> remote = {{"Bundles/empty.ab", ""}};
  server->Publish("1.0.1", remote);
  server->Put(ContentServer::BundlePath("1.0.1", "Bundles/empty.ab"), {304, ""});
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_EQ(recorder->ends, 1);
  EXPECT_TRUE(Logged("Bundles/empty.ab 更新完成"));
  EXPECT_EQ(Installed("Bundles/empty.ab"), "");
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
  EXPECT_EQ(server->Total(), 1);
  EXPECT_FALSE(Logs().Contains("拷贝Bundle， "));
}

TEST_F(VersionFlow, WriteFailuresEndInTheRetryBoxOnce) {
  // A full disk at a bundle, or at the version file: one box, nothing half-installed.
  for (const char* failing : {"b1.ab", "version.json"}) {
    SCOPED_TRACE(failing);
    Fresh();
    const auto oldSet = MakeBundles(2, "old");
    const auto newSet = MakeBundles(2, "new");
    WriteSet(Persistent(), "1.0.0", oldSet);
    const std::string oldVersionText = *ReadFile(InstalledVersionFile());
    server->Publish("1.0.1", newSet);
    bool full = true;
    QelUpdateFiles::SetWriteHookForTest([&](const WritePoint& w) {
      if (full && w.stage == WriteStage::Begin && fs::path(w.target).filename() == failing)
        throw fs::filesystem_error("write", w.target, std::make_error_code(std::errc::no_space_on_device));
    });
    Start();
    ASSERT_TRUE(RunToStop());
    Frames(30);
    ASSERT_EQ(recorder->boxes.size(), 1u);
    EXPECT_EQ(recorder->LastBox().msg, "资源下载失败，请检查网络连接！");
    EXPECT_EQ(*ReadFile(InstalledVersionFile()), oldVersionText);
    EXPECT_EQ(M()->CurrentVersionInfo()->version, "1.0.0");
    full = false;
    Press();
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(recorder->ends, 1);
    for (const auto& b : newSet) EXPECT_EQ(Installed(b.name), b.bytes);
  }
}

TEST_F(VersionFlow, BundleTimeOutBoundsStallsNotSlowTransfers) {
  struct Case {
    const char* what;
    int chunks;        // 16 KiB pieces
    int pauseMillis;   // between pieces, on the server's side
    bool completes;
  };
  const Case cases[] = {
      {"slow but always moving", 10, 100, true},  // about 1 s in all, never 0.6 s without a byte
      {"stalled", 2, 1500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    const std::vector<TestBundle> remote = {{"Bundles/slow.ab", BundleBytes("slow", 16 * 1024 * c.chunks)}};
    server->Publish("1.0.1", remote);
    const std::string bytes = remote[0].bytes;
    ContentServer::Answer paced;
    paced.respond = [bytes, c](httplib::Response& res) {
      res.set_content_provider(bytes.size(), "application/octet-stream",
                               [bytes, c](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMillis));
                                 const size_t n = std::min<size_t>(16 * 1024, bytes.size() - offset);
                                 return sink.write(bytes.data() + offset, n);
                               });
    };
    server->Put(ContentServer::BundlePath("1.0.1", "Bundles/slow.ab"), paced);
    Start();
    http::Client::SetDefaultTimeout(0.6);  // in place of the manager's 5 s, so the cases stay short
    ASSERT_TRUE(RunToStop());
    if (c.completes) {
      EXPECT_EQ(recorder->ends, 1);
      EXPECT_EQ(Installed("Bundles/slow.ab"), bytes);
    } else {
      EXPECT_EQ(recorder->LastBox().msg, "资源下载失败，请检查网络连接！");
      EXPECT_TRUE(Logs().Contains(LogType::Error, "Bundles/slow.ab 下载出错: TimedOut, "));
      EXPECT_FALSE(fs::exists(Persistent() / "Bundles/slow.ab"));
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
      WriteFile(InstalledVersionFile(), *c.installedVersion ? VersionJson(c.installedVersion, installed) : "");
    }
    if (c.packagedVersion) WriteSet(Packaged(), c.packagedVersion, packaged);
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
    EXPECT_FALSE(fs::exists(Persistent() / packaged[1].name));
    EXPECT_FALSE(fs::exists(Persistent() / packaged[2].name));
    EXPECT_FALSE(fs::exists(InstalledVersionFile()));
    ASSERT_TRUE(M()->CurrentVersionInfo());
    EXPECT_EQ(M()->CurrentVersionInfo()->version, "1.0.0");  // the record read before the deletion
    EXPECT_TRUE(Logged("Action>>> 获取远程版本文件: Normal"));
    EXPECT_EQ(recorder->LastBox().msg, "版本信息获取失败，请检查网络连接！");
    EXPECT_TRUE(StatesContain("正在解压资源 (3/2)"));
    EXPECT_FALSE(StatesContain("正在解压资源 (3/3)"));
  }
}

TEST_F(AndroidFlow, MissingPackagedVersionFileGoesToTheVersionStepSilently) {
  server->Publish("1.0.0", MakeBundles(1, "r"));
  Start();
  ASSERT_TRUE(RunToStop());
  EXPECT_TRUE(Logged("StreamingAssets Version 文件下载完成: NotFound"));
  EXPECT_TRUE(Logged("Action>>> 获取远程版本文件: Normal"));
  EXPECT_FALSE(Logs().Contains("开始解压Bundle"));
}

}  // namespace

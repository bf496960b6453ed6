// The main job end to end: the player binary against its embedded content
// server, twice on one persistent folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/EngineFixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kPlayer = std::string(QEL_BINARY_DIR) + "/apps/qel-player";

struct PlayerRun {
  int code = -1;
  std::string out;  // standard output: the log
  std::string err;  // standard error
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// `env` goes before the command (for example "TMPDIR=/x").
PlayerRun Player(const std::string& args, const std::string& env = "") {
  qel::testing::TempDir errDir;
  const fs::path errFile = errDir.Path() / "stderr";
  const std::string cmd = env + " " + kPlayer + " " + args + " 2>" + errFile.string();
  PlayerRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadFile(errFile);
  return r;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The log files a run left under the data folder.
std::vector<fs::path> LogFiles(const fs::path& data) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(data / "Logs", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("log_", 0) == 0) files.push_back(it->path());
  return files;
}

// Each text appears, in this order.
void ExpectInOrder(const std::string& out, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const auto& t : texts) {
    auto pos = out.find(t, at);
    ASSERT_NE(pos, std::string::npos) << "missing (in order): " << t << "\n--- output ---\n" << out;
    at = pos + t.size();
  }
}

TEST(QelPlayer, FirstRunHotUpdatesSecondRunFindsNothing) {
  qel::testing::TempDir dir;
  const std::string args = "--frames 240 --data " + dir.Str();
  PlayerRun first = Player(args);
  EXPECT_EQ(first.code, 0) << first.out;
  // The screen gets its state text at the next delivery, which a fast reply
  // can overtake: only its place after the unpack is fixed.
  ExpectInOrder(first.out, {"开始解压Bundle", "[screen] 正在检查更新"});
  ExpectInOrder(first.out, {"初始化防沉迷", "初始化返回，Code: 500", "开始解压Bundle",
                            "这次需要热更新", "Bundles/lua 更新完成", "写入远程 Version 文件",
                            "本地Bundle文件检完全正确", "[player] scene Starter loaded",
                            "[lua] Hello again, sample! This greeting arrived by hot update.", "[lua] frame 60",
                            "[player] frames: 240"});
  // The first scene's log writer left the run's log under the data folder.
  const auto logs = LogFiles(dir.Path());
  ASSERT_EQ(logs.size(), 1u);
  ExpectInOrder(ReadFile(logs[0]), {"初始化防沉迷", "[player] scene Starter loaded", "[lua] frame 60"});

  PlayerRun second = Player(args);
  EXPECT_EQ(second.code, 0) << second.out;
  ExpectInOrder(second.out, {"无需解压", "远程版本号 1.0.1 <= 本地版本号 1.0.1，无需更新!", "本地Bundle文件检完全正确",
                             "[lua] Hello again", "[player] frames: 240"});
  EXPECT_EQ(second.out.find("开始更新Bundle"), std::string::npos);

  // The bundles are installed now: the bundle test scene acts from the player.
  PlayerRun bundles = Player("--scene AssetBundleTest --frames 5 --content /nonexistent --data " + dir.Str());
  EXPECT_EQ(bundles.code, 0) << bundles.out << bundles.err;
  ExpectInOrder(bundles.out, {"[player] test scene AssetBundleTest: ", "[scene] pressing Space",
                              "[scene] Space went down: UI/UIStartPanel copied into the scene as \"UIStartPanel\"",
                              "[player] frames: 5"});
}

TEST(QelPlayer, UnreachableServerEndsAtTheRetryBoxWithAnError) {
  qel::testing::TempDir dir;
  PlayerRun r = Player("--frames 600 --max-presses 1 --server https://127.0.0.1:1 --data " + dir.Str());
  EXPECT_EQ(r.code, 3) << r.out;
  ExpectInOrder(r.out, {"版本信息获取失败，请检查网络连接！", "[player] press 重试", "gave up after 1 presses"});
  EXPECT_TRUE(Has(r.err, "gave up after 1 presses at: 版本信息获取失败")) << r.err;
}

TEST(QelPlayer, ARunThatEndsBeforeTheGameSaysWhyOnStderr) {
  qel::testing::TempDir dir;
  PlayerRun r = Player("--frames 2 --data " + dir.Str());
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(Has(r.err, "the game scene was not reached after 2 frames")) << r.err;
  EXPECT_TRUE(Has(r.out, "the game scene was not reached")) << "logged as well";
}

// Every bad option, folder or file is refused before anything runs, with
// exit code 2 and the cause on stderr, blamed on what the command line said.
TEST(QelPlayer, BadArgumentsAreRefusedWithTheirCause) {
  qel::testing::TempDir dir;
  const fs::path aFile = dir.Path() / "plain.txt";
  std::ofstream(aFile) << "not a certificate";
  const fs::path badSettings = dir.Path() / "broken-settings.json";
  std::ofstream(badSettings) << "{ \"REMOTE_URL\": ";
  const std::string fresh = (dir.Path() / "fresh").string();
  struct Case {
    std::string args;
    std::vector<std::string> said;  // in the error
    std::string notSaid;
  };
  const std::vector<Case> cases = {
      {"--frames zero", {"--frames needs a positive number"}, ""},
      {"--platform windows", {"--platform must be android or ios"}, ""},
      {"--what", {"unknown argument: --what"}, ""},
      {"--server notaurl", {"--server notaurl: must be an https address"}, "REMOTE_URL"},
      {"--server https://127.0.0.1:1 --ca-file " + (dir.Path() / "missing.pem").string(),
       {"--ca-file ", "missing.pem: is not a file"}, ""},
      {"--server https://127.0.0.1:1 --ca-file " + aFile.string(), {"plain.txt: holds no PEM certificate"}, ""},
      {"--data " + aFile.string(), {"--data ", "plain.txt: is not a folder"}, ""},
      {"--data " + (aFile / "sub").string(), {"--data ", "is not a folder"}, ""},
      {"--settings " + badSettings.string() + " --data " + fresh, {"broken-settings.json", "not JSON"}, ""},
      {"--scene nope", {"no test scene \"nope\"", "DiagnosticsTest, TimestampTest, AssetBundleTest and NucleonTest"}, ""},
      {"--scene AssetBundleTest --data " + fresh, {"AssetBundleTest needs the bundles", fresh}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    PlayerRun r = Player(c.args);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    for (const auto& part : c.said) EXPECT_TRUE(Has(r.err, part)) << r.err;
    if (!c.notSaid.empty()) {
      EXPECT_FALSE(Has(r.err, c.notSaid)) << r.err;
    }
    EXPECT_FALSE(Has(r.out, "初始化防沉迷")) << "nothing ran";
  }
}

TEST(QelPlayer, HelpListsTheTestScenes) {
  PlayerRun r = Player("--help");
  EXPECT_EQ(r.code, 0);
  ExpectInOrder(r.out, {"--scene NAME", "test scenes", "DiagnosticsTest", "debugger", "TimestampTest", "time stamps",
                        "AssetBundleTest", "UI/UIStartPanel", "NucleonTest", "Proton"});
}

// A scene that needs no content runs without any (no content server, no
// installed bundles), says what it does and leaves its log file.
TEST(QelPlayer, TestScenesRunWithoutContentAndSayWhatTheyDo) {
  struct Case {
    const char* scene;
    std::vector<std::string> said;  // in this order
  };
  const Case cases[] = {
      {"DiagnosticsTest",
       {"[player] test scene DiagnosticsTest: ", "[scene] DesktopCamera switched itself off",
        "[scene] FPS is kept across scene loads", "[scene] debugger text: Frame: "}},
      {"TimestampTest", {"[player] test scene TimestampTest: ", "[player] frames: 70"}},
      {"NucleonTest",
       {"[player] test scene NucleonTest: ", "[scene] spawned ", " 5.00 from the origin, pulled back with "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    qel::testing::TempDir dir;
    PlayerRun r = Player(std::string("--scene ") + c.scene + " --frames 70 --content /nonexistent --data " + dir.Str());
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    ExpectInOrder(r.out, c.said);
    EXPECT_FALSE(Has(r.out, "content server")) << "no server for a test scene";
    EXPECT_EQ(LogFiles(dir.Path()).size(), 1u);
  }
  // The timestamp scene's own line, every frame.
  qel::testing::TempDir dir;
  PlayerRun r = Player("--scene TimestampTest --frames 3 --data " + dir.Str());
  std::smatch m;
  const std::regex line(R"((^|\n)(-?\d+) - (-?\d+)\n)");
  ASSERT_TRUE(std::regex_search(r.out, m, line)) << r.out;
  EXPECT_EQ(std::stoll(m[3]) / 1000, std::stoll(m[2]));
}

// The embedded server's certificate lives in a file without a name: a player
// killed in the middle of its run leaves no certificate file in the temp folder.
TEST(QelPlayer, AKilledPlayerLeavesNoCertificateFile) {
  qel::testing::TempDir tmp, data;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    setenv("TMPDIR", tmp.Str().c_str(), 1);
    execl(kPlayer.c_str(), kPlayer.c_str(), "--frames", "100000000", "--data", data.Str().c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // Read until the player reports its server running (the read ends early if the player does).
  std::string seen;
  char buf[4096];
  ssize_t n;
  while (!Has(seen, "[player] content server ") && (n = read(out[0], buf, sizeof buf)) > 0) seen.append(buf, n);
  ASSERT_TRUE(Has(seen, "[player] content server ")) << seen;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  EXPECT_TRUE(WIFSIGNALED(status));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp.Path())) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace

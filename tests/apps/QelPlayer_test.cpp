// The main job end to end: the player binary against its embedded content
// server, twice on one persistent folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/EngineFixture.h"

namespace {

struct PlayerRun {
  int code = -1;
  std::string out;
};

PlayerRun Player(const std::string& args) {
  const std::string cmd = std::string(QEL_BINARY_DIR) + "/apps/qel-player " + args + " 2>&1";
  PlayerRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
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
  PlayerRun second = Player(args);
  EXPECT_EQ(second.code, 0) << second.out;
  ExpectInOrder(second.out, {"无需解压", "远程版本号 1.0.1 <= 本地版本号 1.0.1，无需更新!", "本地Bundle文件检完全正确",
                             "[lua] Hello again", "[player] frames: 240"});
  EXPECT_EQ(second.out.find("开始更新Bundle"), std::string::npos);
}

TEST(QelPlayer, UnreachableServerEndsAtTheRetryBoxWithAnError) {
  qel::testing::TempDir dir;
  PlayerRun r = Player("--frames 600 --max-presses 1 --server https://127.0.0.1:1 --data " + dir.Str());
  EXPECT_EQ(r.code, 3) << r.out;
  ExpectInOrder(r.out, {"版本信息获取失败，请检查网络连接！", "[player] press 重试", "gave up after 1 presses"});
}

TEST(QelPlayer, BadArgumentsAreRefused) {
  EXPECT_EQ(Player("--frames zero").code, 2);
  EXPECT_EQ(Player("--platform windows").code, 2);
  EXPECT_EQ(Player("--what").code, 2);
}

}  // namespace

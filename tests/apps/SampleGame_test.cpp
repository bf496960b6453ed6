// The sample game as the main job runs it: its Lua code walks the boundary
// (a panel shipped as content, its list, a typed line, a moved object, a
// record in the save file, a rewarded ad that moves the day's counter) and
// says each step. Two runs on one persistent folder: the record and the
// counter carry over.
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
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

void ExpectInOrder(const std::string& out, const std::vector<std::string>& texts) {
  std::size_t at = 0;
  for (const auto& t : texts) {
    const auto pos = out.find(t, at);
    ASSERT_NE(pos, std::string::npos) << "missing (in order): " << t << "\n--- output ---\n" << out;
    at = pos + t.size();
  }
}

TEST(SampleGame, WalksItsStepsAndKeepsProgressAcrossRuns) {
  qel::testing::TempDir dir;
  const std::string args = "--frames 400 --data " + dir.Str();
  const PlayerRun first = Player(args);
  EXPECT_EQ(first.code, 0) << first.out;
  ExpectInOrder(first.out, {"[player] scene Starter loaded", "[lua] open the shop panel",
                            "[lua] panel open: ShopPanel, title 商店, data from Main", "[lua] list item 0: 木剑",
                            "[lua] list item 4: 金钥匙", "[lua] typed: 欢迎光临！看一段广告就送金币。",
                            "[lua] moved the hero to (120, -150)", "[lua] a new progress record",
                            "[lua] saved and reloaded the progress: visit 1, coins 0", "[lua] ask for a rewarded ad",
                            "[lua] the ad ended with a reward: ads watched today 1, coins 50", "[player] frames: 400"});
  EXPECT_EQ(first.out.find("failed:"), std::string::npos) << first.out;

  const PlayerRun second = Player(args);
  EXPECT_EQ(second.code, 0) << second.out;
  ExpectInOrder(second.out, {"[lua] panel open: ShopPanel", "[lua] saved and reloaded the progress: visit 2, coins 50",
                             "[lua] the ad ended with a reward: ads watched today 2, coins 100"});
  EXPECT_EQ(second.out.find("a new progress record"), std::string::npos) << "the record was kept";
}

}  // namespace

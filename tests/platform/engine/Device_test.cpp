#include "platform/engine/Device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/engine/AtomicFile.h"
#include "support/EngineFixture.h"

namespace qel::engine {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PrefsFileTest : public testing::EngineTest {
 protected:
  fs::path File() const { return fs::path(Device::PersistentDataPath()) / "prefs.json"; }
};

// The preferences file is replaced through the atomic replace: a symlink left
// at its temporary name is removed, not written through.
TEST_F(PrefsFileTest, WritesDoNotFollowASymlinkAtTheTemporaryName) {
  fs::create_directories(File().parent_path());
  const fs::path victim = _dir.Path() / "victim";
  std::ofstream(victim) << "precious";
  fs::create_symlink(victim, DefaultTempPathFor(File()));
  Prefs::SetString("k", "v");
  EXPECT_EQ(ReadText(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(File()));
  Prefs::Reload();
  EXPECT_EQ(Prefs::GetString("k"), "v");
  EXPECT_FALSE(fs::exists(fs::symlink_status(DefaultTempPathFor(File()))));
}

// A file nested past the JSON cap is damage like any unreadable file: set
// aside, and the preferences start empty, so the next write does not recurse
// through it.
TEST_F(PrefsFileTest, AFileNestedPastTheJsonCapIsSetAside) {
  fs::create_directories(File().parent_path());
  const std::string deep = R"({"a":1,"deep":)" + std::string(50000, '[') + std::string(50000, ']') + "}";
  std::ofstream(File(), std::ios::binary) << deep;
  EXPECT_EQ(Prefs::GetInt("a", -1), -1);
  EXPECT_TRUE(Logs().Contains(LogType::Error, "Preferences file is damaged, starting empty: "));
  Prefs::SetInt("b", 2);
  Prefs::Reload();
  EXPECT_EQ(Prefs::GetInt("b"), 2);
  EXPECT_EQ(ReadText(File().string() + ".damaged"), deep);
}

}  // namespace
}  // namespace qel::engine

/*
 * Checks that replacing a file on disk is all or nothing, both for the raw write function and for
 * whole saves built on it. A hook called at named steps of the write lets a test make a step fail
 * or end the process there. Each test then looks at the target path and at the ".tmp" name beside
 * it. The hook is shared state, so the fixture clears it after every test.
 */
#include "platform/save/AtomicFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/AtomicFile.h"
#include "platform/save/SaveError.h"
#include "platform/save/SaveFile.h"
#include "support/EngineFixture.h"

namespace qel::save {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads without going through the code under test. A file that cannot be opened gives empty bytes,
// not an error.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class AtomicFileTest : public ::testing::Test {
 protected:
  void TearDown() override { engine::SetAtomicWriteHookForTest({}); }
  // The fixture does not create "sub", so a first write has to make the folder itself.
  std::string Path() const { return (_dir.Path() / "sub" / "_data").string(); }
  static SaveSettings Aes() {
    SaveSettings s;
    s.encryption = SaveEncryption::Aes;
    s.password = "abcdefghij";
    return s;
  }
  testing::TempDir _dir;
};

TEST_F(AtomicFileTest, WritesCreateTheFolderAndReplaceTheWholeFile) {
  // A missing file gives an empty optional, while the empty file at the end of this test gives a
  // present but empty value.
  EXPECT_FALSE(ReadWholeFile(Path()));
  WriteFileAtomically(Path(), Text("a longer first content"));
  // Shorter than the first content on purpose: writing over the old bytes in place would leave
  // their tail behind.
  WriteFileAtomically(Path(), Text("short"));
  EXPECT_EQ(ReadWholeFile(Path()), Text("short"));
  EXPECT_FALSE(std::filesystem::exists(Path() + ".tmp"));
  WriteFileAtomically(Path(), {});
  EXPECT_EQ(ReadWholeFile(Path()), Bytes{});
}

TEST_F(AtomicFileTest, AFolderAtThePathIsAReadFailureNotAMissingFile) {
  std::filesystem::create_directories(Path());
  try {
    ReadWholeFile(Path());
    FAIL();
  } catch (const SaveError& e) {
    EXPECT_EQ(e.Kind(), SaveErrorKind::Io);
  }
}

// A leftover symlink at "_data.tmp" (pointing at a file, or nowhere) is
// removed, not written through: the save lands in "_data" as a plain file.
TEST_F(AtomicFileTest, ASymlinkAtTheTemporaryNameIsNotFollowed) {
  const std::string victim = (_dir.Path() / "victim").string();
  for (const bool victimExists : {true, false}) {
    SCOPED_TRACE(victimExists);
    std::filesystem::remove_all(_dir.Path() / "sub");
    std::filesystem::remove(victim);
    std::filesystem::create_directories(_dir.Path() / "sub");
    if (victimExists) WriteFileAtomically(victim, Text("precious"));
    // The target need not exist for the link to be made, which gives the dangling case in the
    // second round.
    std::filesystem::create_symlink(victim, Path() + ".tmp");
    SaveFile::Save<std::string>("a", "1", Path(), Aes());
    EXPECT_EQ(SaveFile::TryLoad<std::string>("a", Path(), Aes()), "1");
    EXPECT_FALSE(std::filesystem::is_symlink(Path()));
    // symlink_status looks at the link itself. Plain exists() follows it and would report false
    // for a dangling link that is still there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Path() + ".tmp")));
    if (victimExists) {
      EXPECT_EQ(ReadBytes(victim), Text("precious"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(victim));
    }
  }
}

// A write that fails part-way reports it and leaves the old file whole.
TEST_F(AtomicFileTest, AFailingWriteKeepsTheOldFileAndCleansUp) {
  WriteFileAtomically(Path(), Text("old content"));
  for (auto failAt : {engine::AtomicWriteStep::TempPartlyWritten, engine::AtomicWriteStep::TempSynced}) {
    // Returning false from the hook makes that step count as failed; the other steps go on.
    engine::SetAtomicWriteHookForTest(
        [failAt](engine::AtomicWriteStep step, const std::filesystem::path&) { return step != failAt; });
    EXPECT_THROW(WriteFileAtomically(Path(), Text("new content that never lands")), SaveError);
    EXPECT_EQ(ReadBytes(Path()), Text("old content"));
    EXPECT_FALSE(std::filesystem::exists(Path() + ".tmp"));
  }
}

// The process dies at each step of a save: afterwards the save file is the
// old or the new document, whole and readable, never a mix; a left-over
// temporary file does not disturb the next save.
TEST_F(AtomicFileTest, ACrashAtAnyStepLeavesAWholeSaveFile) {
  struct Case {
    engine::AtomicWriteStep crashAt;
    const char* expectedB;  // value of key "b" after the crash, or null for none
  };
  const Case cases[] = {
      {engine::AtomicWriteStep::TempPartlyWritten, nullptr},
      {engine::AtomicWriteStep::TempSynced, nullptr},
      {engine::AtomicWriteStep::Renamed, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.crashAt));
    // Each round must start without key "b", which the Renamed case leaves in the file.
    SaveFile::DeleteFile(Path());
    SaveFile::Save<std::string>("a", "1", Path(), Aes());
    const engine::AtomicWriteStep crashAt = c.crashAt;
    // The statement runs in a child process, so its hook does not reach this one. Exit code 3
    // proves that the chosen step was reached; a save that runs to its end exits with 0 and fails
    // the check.
    EXPECT_EXIT(
        {
          engine::SetAtomicWriteHookForTest([crashAt](engine::AtomicWriteStep step, const std::filesystem::path&) {
            // _Exit runs no destructors, so nothing tidies up the temporary file, as in a real
            // crash.
            if (step == crashAt) std::_Exit(3);
            return true;
          });
          SaveFile::Save<std::string>("b", "2", Path(), Aes());
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), "");

    EXPECT_EQ(SaveFile::TryLoad<std::string>("a", Path(), Aes()), "1");
    auto b = SaveFile::TryLoad<std::string>("b", Path(), Aes());
    if (c.expectedB)
      EXPECT_EQ(b, c.expectedB);
    else
      EXPECT_FALSE(b);

    // Saves over whatever the crash left, including a partly written temporary file.
    SaveFile::Save<std::string>("c", "3", Path(), Aes());
    EXPECT_EQ(SaveFile::TryLoad<std::string>("a", Path(), Aes()), "1");
    EXPECT_EQ(SaveFile::TryLoad<std::string>("c", Path(), Aes()), "3");
    EXPECT_FALSE(std::filesystem::exists(Path() + ".tmp"));
  }
}

}  // namespace
}  // namespace qel::save

/*
 * Drives the atomic file replace against a real folder: the one-call ReplaceFileAtomically and the
 * streaming AtomicFileWriter that is opened, written and then committed or aborted. New content
 * goes to a temporary name first and reaches the target only by the final rename, so a check
 * before that point has to find the old content. Failures and kills are forced through a hook that
 * is called at named steps of the write and stays set until it is replaced. Most tests end by
 * listing the target's folder, which shows whether a temporary file was left behind.
 */
#include "platform/engine/AtomicFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/EngineFixture.h"
#include "support/ProcessState.h"

namespace qel::engine {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  // A path that cannot be opened gives an empty string, the same result as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Files in the folder other than the given ones: no temporary is ever left.
std::vector<std::string> Leftovers(const fs::path& folder, std::initializer_list<std::string> expected) {
  // Directory order is unspecified, so callers compare the result with an empty list and never
  // depend on its order.
  std::vector<std::string> extra;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
  }
  return extra;
}

// The target sits one level down in "sub", so a listing of its folder shows only the target and
// temporaries, while helper files such as a link's victim live in the folder above.
class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Target().parent_path()); }
  void TearDown() override { testing::ResetProcessState<>(); }
  fs::path Target() const { return _dir.Path() / "sub" / "file.json"; }
  testing::TempDir _dir;
};

TEST_F(AtomicFileTest, ReplacesTheWholeFile) {
  std::string error;
  // The first content is longer on purpose. Writing "short" over it in place without truncating
  // would leave "shortger first content".
  ASSERT_TRUE(ReplaceFileAtomically(Target(), "a longer first content", &error)) << error;
  ASSERT_TRUE(ReplaceFileAtomically(Target(), "short", &error)) << error;
  EXPECT_EQ(ReadText(Target()), "short");
  ASSERT_TRUE(ReplaceFileAtomically(Target(), "", &error)) << error;
  EXPECT_EQ(ReadText(Target()), "");
  EXPECT_EQ(Leftovers(Target().parent_path(), {"file.json"}), std::vector<std::string>{});
}

TEST_F(AtomicFileTest, StreamingWriterCommitsOnlyWhenAsked) {
  ASSERT_TRUE(ReplaceFileAtomically(Target(), "old", nullptr));
  std::string error;
  {
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open(Target(), &error)) << error;
    EXPECT_EQ(w.TempPath(), DefaultTempPathFor(Target()));
    ASSERT_TRUE(w.Write("ne", 2, &error));
    ASSERT_TRUE(w.Write("w", 1, &error));
    // All of "new" has been handed to the writer by now, yet the target still reads "old", because
    // only Commit replaces it.
    EXPECT_EQ(ReadText(Target()), "old");
    // Dropped without a commit: nothing lands, nothing is left.
  }
  EXPECT_EQ(ReadText(Target()), "old");
  EXPECT_EQ(Leftovers(Target().parent_path(), {"file.json"}), std::vector<std::string>{});

  AtomicFileWriter w;
  ASSERT_TRUE(w.Open(Target(), &error));
  ASSERT_TRUE(w.Write("new", 3, &error));
  w.Abort();
  // After Abort the writer refuses both Write and Commit until it is opened again, which the next
  // block does with the same object.
  EXPECT_FALSE(w.Write("x", 1, &error));
  EXPECT_FALSE(w.Commit(&error));
  EXPECT_EQ(ReadText(Target()), "old");

  ASSERT_TRUE(w.Open(Target(), &error));
  ASSERT_TRUE(w.Write("new", 3, &error));
  // The pending write has to travel with the move: the commit goes through the new object, and the
  // temporary opened by the old one must become the target.
  AtomicFileWriter moved = std::move(w);
  ASSERT_TRUE(moved.Commit(&error)) << error;
  EXPECT_EQ(ReadText(Target()), "new");
  EXPECT_EQ(Leftovers(Target().parent_path(), {"file.json"}), std::vector<std::string>{});
}

// What sits at the temporary name before a write: a file left by a killed
// write, a symlink planted to redirect the write, a dangling symlink. None is
// written through; the target gets the new content and the other file keeps
// its own.
TEST_F(AtomicFileTest, WhateverSitsAtTheTemporaryNameIsRemovedNotFollowed) {
  enum class Stale { File, SymlinkToFile, DanglingSymlink };
  const struct {
    Stale stale;
    bool customTemp;
  } cases[] = {
      {Stale::File, false},          {Stale::SymlinkToFile, false}, {Stale::DanglingSymlink, false},
      {Stale::File, true},           {Stale::SymlinkToFile, true},  {Stale::DanglingSymlink, true},
  };
  for (const auto& c : cases) {
    // The trace number encodes both fields: stale times two, plus one for a custom name. A
    // dangling symlink with a custom name is 2 * 2 + 1 = 5.
    SCOPED_TRACE(static_cast<int>(c.stale) * 2 + c.customTemp);
    // Start from an empty folder each time. The dangling case needs the victim to be absent, and
    // the case before it has written one.
    fs::remove_all(_dir.Path());
    fs::create_directories(Target().parent_path());
    const fs::path temp = c.customTemp ? fs::path(Target().string() + ".tmp") : DefaultTempPathFor(Target());
    const fs::path victim = _dir.Path() / "victim";
    WriteText(Target(), "old");
    switch (c.stale) {
      case Stale::File: WriteText(temp, "half a write"); break;
      case Stale::SymlinkToFile:
        WriteText(victim, "precious");
        fs::create_symlink(victim, temp);
        break;
      // This is the same link as above, but no victim is written. Opening the temporary name
      // through it would create the victim, which the last check looks for.
      case Stale::DanglingSymlink: fs::create_symlink(victim, temp); break;
    }
    std::string error;
    const bool ok = c.customTemp ? ReplaceFileAtomically(Target(), temp, "new", &error)
                                 : ReplaceFileAtomically(Target(), "new", &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(ReadText(Target()), "new");
    // Renaming the planted link over the target would make the target itself a symlink, and
    // reading through it could still look right.
    EXPECT_FALSE(fs::is_symlink(Target()));
    // symlink_status looks at the link itself. A plain exists() follows it and would report a
    // dangling link as absent while it is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    if (c.stale == Stale::SymlinkToFile) {
      EXPECT_EQ(ReadText(victim), "precious");
    }
    if (c.stale == Stale::DanglingSymlink) {
      EXPECT_FALSE(fs::exists(victim));
    }
  }
}

// A write that fails at any step reports why, keeps the old file whole and
// leaves no temporary file.
TEST_F(AtomicFileTest, AFailedReplacementKeepsTheOldFileAndCleansUp) {
  for (auto failAt : {AtomicWriteStep::TempPartlyWritten, AtomicWriteStep::TempSynced}) {
    SCOPED_TRACE(static_cast<int>(failAt));
    ASSERT_TRUE(ReplaceFileAtomically(Target(), "old", nullptr));
    // Returning false from the hook makes the write fail at that step. Renamed is not in the list,
    // because by then the new content is already in place.
    SetAtomicWriteHookForTest([failAt](AtomicWriteStep step, const fs::path&) { return step != failAt; });
    std::string error;
    EXPECT_FALSE(ReplaceFileAtomically(Target(), "new content that never lands", &error));
    EXPECT_NE(error.find(Target().filename().string()), std::string::npos) << error;
    EXPECT_EQ(ReadText(Target()), "old");
    EXPECT_EQ(Leftovers(Target().parent_path(), {"file.json"}), std::vector<std::string>{});
    // Clear the hook before the next round, whose first write of "old" has to succeed.
    SetAtomicWriteHookForTest({});
  }
}

TEST_F(AtomicFileTest, UnwritablePlacesAreReportedNotThrown) {
  fs::create_directories(_dir.Path() / "folder-at-target");
  WriteText(_dir.Path() / "plain-file", "x");
  const struct {
    fs::path target;
  } cases[] = {
      {_dir.Path() / "folder-at-target"},         // a folder where the file should be
      {_dir.Path() / "plain-file" / "inside"},   // a file where a folder should be
      {_dir.Path() / "no-folder" / "file"},      // a missing folder (not created)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    std::string error;
    EXPECT_FALSE(ReplaceFileAtomically(c.target, "new", &error));
    EXPECT_FALSE(error.empty());
    AtomicFileWriter w;
    // Which of the three calls fails depends on the place, so only the chain as a whole must fail;
    // the && stops at the first false.
    EXPECT_FALSE(w.Open(c.target, &error) && w.Write("n", 1, &error) && w.Commit(&error));
  }
  EXPECT_TRUE(fs::is_directory(_dir.Path() / "folder-at-target"));
  EXPECT_EQ(ReadText(_dir.Path() / "plain-file"), "x");
  // "sub" comes from SetUp. A "no-folder" created by the failed write would show up here as an
  // extra name.
  EXPECT_EQ(Leftovers(_dir.Path(), {"folder-at-target", "plain-file", "sub"}), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(_dir.Path() / "folder-at-target"));
}

// The process dies at each step: the target is then the old or the new
// content, whole, and the next write goes through despite the leftover.
TEST_F(AtomicFileTest, AKillAtAnyStepLeavesAWholeFile) {
  // The rename is the switch point: a kill at either earlier step leaves "old", and a kill right
  // after it leaves the new content.
  const struct {
    AtomicWriteStep killAt;
    const char* expected;
  } cases[] = {
      {AtomicWriteStep::TempPartlyWritten, "old"},
      {AtomicWriteStep::TempSynced, "old"},
      {AtomicWriteStep::Renamed, "new-new-new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.killAt));
    ASSERT_TRUE(ReplaceFileAtomically(Target(), "old", nullptr));
    const AtomicWriteStep killAt = c.killAt;
    // The block runs in a child process, so the hook and the exit do not touch this one, but the
    // files it leaves are shared. Exit code 0 would mean the hook never saw the step, and the
    // expected code 3 rules that out.
    EXPECT_EXIT(
        {
          SetAtomicWriteHookForTest([killAt](AtomicWriteStep step, const fs::path&) {
            // _Exit skips destructors and exit handlers, so no cleanup code removes the temporary
            // file, just as in a real kill.
            if (step == killAt) std::_Exit(3);
            return true;
          });
          ReplaceFileAtomically(Target(), "new-new-new", nullptr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(ReadText(Target()), c.expected);
    ASSERT_TRUE(ReplaceFileAtomically(Target(), "after", nullptr));
    EXPECT_EQ(ReadText(Target()), "after");
    EXPECT_EQ(Leftovers(Target().parent_path(), {"file.json"}), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace qel::engine

/*
 * Starts fetches of files under a packaged folder, runs one frame and checks the outcome and the
 * bytes. A fetch is pending until a frame has passed, even when its path is refused, so callers
 * have to wait before they read the outcome. An interceptor can put an outcome in place of the
 * read.
 */
#include "platform/engine/PackagedFileFetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/EngineFixture.h"

using namespace qel::engine;
namespace fs = std::filesystem;

namespace {

class PackagedFetch : public qel::testing::EngineTest {
 protected:
  fs::path Packaged() const { return _dir.Path() / "packaged"; }
  void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
};

TEST_F(PackagedFetch, CompletesInALaterFrameAndStaysInsideItsFolder) {
  // The length is given because a plain literal would end at the zero byte. This write also
  // creates the Bundles folder, which the link made below needs.
  Write(Packaged() / "Bundles/a.ab", std::string("a\0b", 3));
  // This file exists, so the refusals below cannot be mistaken for a missing file.
  Write(_dir.Path() / "outside.txt", "no");
  // A regular file whose read fails (EIO at offset 0).
  fs::create_symlink("/proc/self/mem", Packaged() / "Bundles/unreadable.ab");
  struct Case {
    fs::path path;
    FetchOutcome outcome;
  };
  const Case cases[] = {
      {Packaged() / "Bundles/a.ab", FetchOutcome::Success},
      {Packaged() / "Bundles/none.ab", FetchOutcome::NotFound},
      {Packaged() / "Bundles", FetchOutcome::ReadFailed},
      {Packaged() / "Bundles/unreadable.ab", FetchOutcome::ReadFailed},
      {Packaged() / "Bundles/../../outside.txt", FetchOutcome::Refused},
      {_dir.Path() / "outside.txt", FetchOutcome::Refused},
      {Packaged(), FetchOutcome::Refused},
      {"Bundles/a.ab", FetchOutcome::Refused},  // relative: not resolved against anything
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto f = PackagedFileFetch::Start(c.path.string());
    EXPECT_FALSE(f->IsDone());
    EXPECT_EQ(f->Outcome(), FetchOutcome::Pending);
    Frames(1);
    EXPECT_EQ(f->Outcome(), c.outcome) << FetchOutcomeName(f->Outcome());
    if (c.outcome == FetchOutcome::Success) {
      EXPECT_EQ(f->Bytes(), std::string("a\0b", 3));
    } else {
      EXPECT_TRUE(f->Bytes().empty());
    }
  }
}

TEST_F(PackagedFetch, InterceptorDecidesBeforeTheFileIsRead) {
  Write(Packaged() / "Bundles/a.ab", "abc");
  // Returning an outcome replaces the read, and nullopt lets the fetch go its normal way. Without
  // the interceptor the existing file would be read.
  PackagedFileFetch::SetInterceptorForTest([](const std::string& path) -> std::optional<FetchOutcome> {
    if (path.ends_with("a.ab")) return FetchOutcome::ReadFailed;
    return std::nullopt;
  });
  // Both fetches start before the frame, so one frame must settle both.
  auto failed = PackagedFileFetch::Start((Packaged() / "Bundles/a.ab").string());
  auto refused = PackagedFileFetch::Start("/etc/passwd");  // the folder check comes first
  Frames(1);
  EXPECT_EQ(failed->Outcome(), FetchOutcome::ReadFailed);
  EXPECT_EQ(refused->Outcome(), FetchOutcome::Refused);
}

}  // namespace

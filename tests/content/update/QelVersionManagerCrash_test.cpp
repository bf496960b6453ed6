// Crash consistency of the update flow: a first run from a fresh folder
// (unpack of a five-bundle set, then a hot update of all five) is ended at
// every write in turn, at every stage of that write, as a crash would end it;
// then a fresh manager starts on the same folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "config/AppConfig.h"
#include "content/update/QelUpdateFiles.h"
#include "content/update/QelVersionManager.h"
#include "content/update/UpdateFlowTest.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;
using namespace qel::testing;
namespace fs = std::filesystem;

namespace {

struct SimulatedCrash : std::runtime_error {
  SimulatedCrash() : std::runtime_error("simulated crash") {}
};

enum class CrashAt { Begin, TornTemp, WholeTemp, Committed };

const char* Name(CrashAt c) {
  switch (c) {
    case CrashAt::Begin: return "before anything";
    case CrashAt::TornTemp: return "half the temporary file";
    case CrashAt::WholeTemp: return "temporary file complete";
    case CrashAt::Committed: return "after the rename";
  }
  return "?";
}

class UpdateCrash : public UpdateFlowTest, public ::testing::WithParamInterface<RuntimePlatform> {
 protected:
  void SetUp() override { StartFlowTest(GetParam()); }
  void TearDown() override {
    recorder.reset();
    UpdateFlowTest::TearDown();
  }

  // A new process on the same folders: nothing of the last one survives but the disk.
  void NewProcess() {
    recorder.reset();
    E().Reset();
    Device::SetPersistentDataPath(Persistent().string());
    Device::SetPackagedDataPath(Packaged().string());
    Device::SetPlatform(GetParam());
    AppConfig::ResetForTest();
    recorder = std::make_unique<FlowRecorder>();
    QelVersionManager::Inst()->InitInstance();
  }

  // The bytes a file may hold at any moment: absent, or one of the whole versions.
  void ExpectWholeFiles(const std::vector<TestBundle>& v1, const std::vector<TestBundle>& v2,
                        const std::string& packagedText, const std::string& remoteText) {
    for (std::size_t i = 0; i < v1.size(); ++i) {
      const auto bytes = ReadFile(Persistent() / v1[i].name);
      if (bytes) {
        EXPECT_TRUE(*bytes == v1[i].bytes || *bytes == v2[i].bytes) << v1[i].name << " is torn";
      }
    }
    const auto version = ReadFile(Persistent() / "Bundles/version.json");
    if (!version) return;
    ASSERT_TRUE(*version == packagedText || *version == remoteText) << "torn version file";
    if (*version == remoteText) {
      for (const auto& b : v2) EXPECT_EQ(ReadFile(Persistent() / b.name), b.bytes) << b.name;
    }
  }

  std::unique_ptr<FlowRecorder> recorder;
};

TEST_P(UpdateCrash, EveryRestartEndsWithAConsistentInstalledSet) {
  const auto v1 = MakeBundles(5, "v1", 4096);
  const auto v2 = MakeBundles(5, "v2", 4096);
  const std::string packagedText = VersionJson("1.0.0", v1);
  const std::string remoteJson = VersionJson("1.0.1", v2);
  const std::string remoteText = QelVersionInfo::FromJson(remoteJson)->ToJson();
  constexpr int kWrites = 12;  // unpack: 5 bundles + version file; update: 5 bundles + version file

  // A run without a crash shows the write points this test walks.
  {
    for (const auto& b : v1) WriteFile(Packaged() / b.name, b.bytes);
    WriteFile(Packaged() / "Bundles/version.json", packagedText);
    server->Publish("1.0.1", v2);
    int writes = 0;
    QelUpdateFiles::SetWriteHookForTest([&](const WritePoint& w) { writes += w.stage == WriteStage::Begin; });
    NewProcess();
    ASSERT_TRUE(PumpUntil([&] { return recorder->ends > 0 || recorder->HasBox(); }, std::chrono::seconds(60)));
    ASSERT_EQ(recorder->ends, 1);
    ASSERT_EQ(writes, kWrites);
  }

  for (int k = 1; k <= kWrites; ++k) {
    for (CrashAt at : {CrashAt::Begin, CrashAt::TornTemp, CrashAt::WholeTemp, CrashAt::Committed}) {
      SCOPED_TRACE("crash at write " + std::to_string(k) + ", " + Name(at));
      fs::remove_all(Persistent());

      // First process: dies at the chosen point; a dead process writes nothing more.
      int writes = 0;
      bool crashed = false;
      std::string leftTemp, leftBytes;
      QelUpdateFiles::SetWriteHookForTest([&](const WritePoint& w) {
        if (crashed) throw SimulatedCrash();
        if (w.stage == WriteStage::Begin) ++writes;
        if (writes != k) return;
        const bool inTemp = at == CrashAt::TornTemp || at == CrashAt::WholeTemp;
        const bool hit = (at == CrashAt::Begin && w.stage == WriteStage::Begin) ||
                         (inTemp && w.stage == WriteStage::TempWritten) ||
                         (at == CrashAt::Committed && w.stage == WriteStage::Committed);
        if (!hit) return;
        if (at == CrashAt::TornTemp) fs::resize_file(w.temp, fs::file_size(w.temp) / 2);
        // A killed process leaves its temporary file as it was; the unwinding
        // here would remove it, so it is kept aside and put back below.
        if (inTemp) {
          leftTemp = w.temp;
          leftBytes = ReadFile(w.temp).value_or("");
        }
        crashed = true;
        throw SimulatedCrash();
      });
      NewProcess();
      ASSERT_TRUE(PumpUntil([&] { return crashed || recorder->ends > 0; }, std::chrono::seconds(60)));
      ASSERT_TRUE(crashed);
      if (!leftTemp.empty()) WriteFile(leftTemp, leftBytes);
      ExpectWholeFiles(v1, v2, packagedText, remoteText);

      // What the restart must not fetch again: every bundle already in place.
      std::set<std::string> inPlace;
      for (const auto& b : v2)
        if (ReadFile(Persistent() / b.name) == b.bytes) inPlace.insert(b.name);
      std::vector<int> before;
      for (const auto& b : v2) before.push_back(server->Count(ContentServer::BundlePath("1.0.1", b.name)));

      // Second process on the same folders.
      QelUpdateFiles::SetWriteHookForTest({});
      NewProcess();
      ASSERT_TRUE(PumpUntil([&] { return recorder->ends > 0 || recorder->HasBox(); }, std::chrono::seconds(60)));
      ASSERT_EQ(recorder->ends, 1) << (recorder->HasBox() ? recorder->LastBox().msg : "");
      EXPECT_EQ(ReadFile(Persistent() / "Bundles/version.json"), remoteText);
      for (std::size_t i = 0; i < v2.size(); ++i) {
        EXPECT_EQ(ReadFile(Persistent() / v2[i].name), v2[i].bytes) << v2[i].name;
        const int fetched = server->Count(ContentServer::BundlePath("1.0.1", v2[i].name)) - before[i];
        EXPECT_EQ(fetched, inPlace.count(v2[i].name) ? 0 : 1) << v2[i].name;
      }
      // What the killed run left half-written is gone, not installed.
      for (const auto& entry : fs::directory_iterator(Persistent() / "Bundles"))
        EXPECT_FALSE(QelUpdateFiles::IsTemporaryName(entry.path().filename().string())) << entry.path();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Platforms, UpdateCrash,
                         ::testing::Values(RuntimePlatform::LinuxPlayer, RuntimePlatform::Android),
                         [](const auto& info) { return std::string(RuntimePlatformName(info.param)); });

}  // namespace

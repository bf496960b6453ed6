/*
 * Gives each test its own folders and a reset engine. SetUp points the device at the temporary
 * folder before resetting, because the reset goes back to the folders last set, and starts the log
 * capture after it.
 */
#include "support/EngineFixture.h"

#include "support/ProcessState.h"

#include <atomic>
#include <random>
#include <unistd.h>

namespace qel::testing {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // The process id separates programs running at once, and the counter separates folders within
  // one program.
  _path = std::filesystem::temp_directory_path() /
          ("qel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(_path);
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(_path, ec);
}

void EngineTest::SetUp() {
  engine::Log::SetConsoleOutput(std::getenv("QEL_TEST_LOG") != nullptr);
  // An engine reset inside a test puts these folders back, never the working directory's.
  engine::Device::SetDefaultFolders((_dir.Path() / "persistent").string(), (_dir.Path() / "packaged").string(),
                                    (_dir.Path() / "data").string(), (_dir.Path() / "resources").string());
  ResetProcessState<>();
  engine::Prefs::Reload();
  _log = std::make_unique<engine::LogCapture>();
}

void EngineTest::TearDown() {
  ResetProcessState<>();
  engine::Device::SetDefaultFolders("persistent", "packaged", "data", "resources");
  engine::Device::ResetToDefaults();
  _log.reset();
}

}  // namespace qel::testing

// Test fixture: a fresh engine per test, a private persistent folder, the log
// captured and the console quiet.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/engine/Device.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace qel::testing {

// A temporary folder removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return _path; }
  std::string Str() const { return _path.string(); }

 private:
  std::filesystem::path _path;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  engine::Engine& E() { return engine::Engine::Instance(); }
  void Frames(int n, double dt = 1.0 / 60) { E().StepFrames(n, dt); }

  TempDir _dir;
  std::unique_ptr<engine::LogCapture> _log;
  engine::LogCapture& Logs() { return *_log; }
};

}  // namespace qel::testing

// Ad tests' fixture: a fresh engine with test settings, an Android device and
// the two scripted ad services installed (both answer on worker threads).
#pragma once

#include <memory>
#include <thread>

#include "core/QelSettings.h"
#include "platform/engine/Device.h"
#include "platform/sdk/AdSdks.h"
#include "support/EngineFixture.h"
#include "support/ProcessState.h"

namespace qel::testing {

class AdTest : public EngineTest {
 protected:
  std::shared_ptr<sdk::ScriptedVideoAdService> video = std::make_shared<sdk::ScriptedVideoAdService>();
  std::shared_ptr<sdk::ScriptedMediationAdSdk> mediation = std::make_shared<sdk::ScriptedMediationAdSdk>();
  const std::thread::id mainThread = std::this_thread::get_id();

  void SetUp() override {
    EngineTest::SetUp();
    QelSettings::Load(QEL_FIXTURES_DIR "/settings.json");
    engine::Device::SetPlatform(engine::RuntimePlatform::Android);
    sdk::VideoAdService::Install(video);
    sdk::MediationAdSdk::Install(mediation);
  }
  void TearDown() override {
    ResetProcessState<Part::Sdk, Part::Core, Part::Config, Part::Content, Part::Host>();
    EngineTest::TearDown();
  }

  // True when every answer of both services came from a thread other than this one.
  bool AnswersCameFromWorkers() const {
    for (auto id : video->AnswerThreads())
      if (id == mainThread) return false;
    for (auto id : mediation->AnswerThreads())
      if (id == mainThread) return false;
    return true;
  }
};

}  // namespace qel::testing

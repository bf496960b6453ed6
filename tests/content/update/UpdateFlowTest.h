// The fixture of the update-flow tests: a fresh engine and a loopback content
// server the flow trusts, with every seam of the flow put back afterwards.
#pragma once

#include <filesystem>
#include <memory>

#include "config/AppConfig.h"
#include "content/update/QelUpdateFiles.h"
#include "core/QelSettings.h"
#include "platform/engine/PackagedFileFetch.h"
#include "platform/http/HttpClient.h"
#include "support/EngineFixture.h"
#include "support/UpdateTestSupport.h"
#include "support/ProcessState.h"

namespace qel::testing {

// A fresh engine with a loopback content server the flow trusts, on the
// platform given; every seam of the flow is put back afterwards.
class UpdateFlowTest : public EngineTest {
 protected:
  void StartFlowTest(engine::RuntimePlatform platform) {
    EngineTest::SetUp();
    engine::Device::SetPlatform(platform);
    AppConfig::ResetForTest();
    server = std::make_unique<ContentServer>();
    UseContentServer(*server);
  }
  void TearDown() override {
    ResetProcessState<Part::Core, Part::Config, Part::Content>();
    EngineTest::TearDown();
  }
  std::filesystem::path Persistent() const { return _dir.Path() / "persistent"; }
  std::filesystem::path Packaged() const { return _dir.Path() / "packaged"; }

  std::unique_ptr<ContentServer> server;
};

}  // namespace qel::testing

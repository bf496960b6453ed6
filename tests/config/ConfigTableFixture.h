// Shared by the table tests: a fresh engine and content facility per test,
// both system tables forgotten, and helpers that serve table files at their
// addresses and run a table task to its end on the frame loop.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/GameConfigTable.h"
#include "config/LanguageConfigTable.h"
#include "platform/address/AddressFacility.h"
#include "platform/address/MemoryContent.h"
#include "platform/engine/Task.h"
#include "support/EngineFixture.h"

namespace qel::testing {

class ConfigTableTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    address::AddressFacility::Instance().Reset();
    GameConfigTable::ResetForTest();
    LanguageConfigTable::ResetForTest();
  }
  void TearDown() override {
    address::AddressFacility::Instance().Reset();
    EngineTest::TearDown();
  }

  // Opens a content set holding each file at "ConfigBytes/<name>".
  static void Serve(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& tables) {
    address::MemoryContent content;
    for (const auto& [name, bytes] : tables) content.AddText("ConfigBytes/" + name, bytes, "config");
    content.Open();
  }

  // Steps frames until the task is done (a generous bound, never wall time).
  template <class T>
  void Finish(const engine::Task<T>& task) {
    ASSERT_TRUE(E().StepUntil([&] { return task.IsDone(); }, 1.0 / 60, 1000)) << "task never completed";
  }
  // The failure's message, or "" for success.
  template <class T>
  static std::string ErrorText(const engine::Task<T>& task) {
    const auto e = task.Error();
    if (!e) return "";
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      return ex.what();
    } catch (...) {
      return "?";
    }
  }
};

}  // namespace qel::testing

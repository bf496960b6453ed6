// The starters. QelLuaGameStarter, in the scene "VersionUpdate", sets the frame
// rate, sleep and HTTP defaults, reads the application configuration, silences
// the log outside the development channel and creates the version manager.
// QelGameStarter is the base of a table-driven flow: tables, then three module
// steps and StartGame, each awaited in turn.
#pragma once

#include "platform/engine/SceneObject.h"
#include "platform/engine/Task.h"

namespace qel {

class QelLuaGameStarter : public engine::Component {
 public:
  // The frame-rate display; hidden outside the development channel.
  engine::Ref<engine::SceneObject> fps;
  void InitGame();

 protected:
  void OnCreated() override;
  void OnStarted() override { InitGame(); }
};

class QelGameStarter : public engine::Component {
 public:
  engine::Routine DelayInit();
  // Fire and forget: a failure ends the sequence and is logged as uncaught.
  void InitGame();

 protected:
  void OnCreated() override;
  virtual engine::Task<void> OnInitEngineModule() { return engine::Task<void>::Completed(); }
  virtual engine::Task<void> OnInitLogicModule() { return engine::Task<void>::Completed(); }
  virtual engine::Task<void> OnStartGameLogic() { return engine::Task<void>::Completed(); }
  virtual void StartGame() {}

 private:
  engine::Task<void> RunInitGame();
};

class QelModuleData {
 public:
  QelModuleData() = default;
};

}  // namespace qel

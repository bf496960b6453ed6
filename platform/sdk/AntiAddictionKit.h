// The anti-addiction kit as the gate sees it: initialise, start up with a user
// identifier, report entering the game; answers come back as result codes and
// exception texts on the main thread. Two kits: a scriptable one for tests and
// the player's built-in one, which lets the player in (code 500) after start-up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::sdk {

struct AntiAddictionResult {
  int code = 0;
};

struct AntiAddictionConfig {
  std::string clientId;
  bool useTimeLimit = true;
  bool usePaymentLimit = true;
  bool showSwitchAccount = false;
};

class AntiAddictionKit {
 public:
  using MessageHandler = std::function<void(const AntiAddictionResult&)>;
  using ExceptionHandler = std::function<void(const std::string&)>;
  virtual ~AntiAddictionKit() = default;

  virtual void Init(const AntiAddictionConfig& config, MessageHandler onMessage, ExceptionHandler onException) = 0;
  virtual void Startup(bool useOwnLogin, const std::string& userId) = 0;
  virtual void EnterGame() = 0;

  // The kit the gate uses; the built-in kit unless another was installed.
  static std::shared_ptr<AntiAddictionKit> Current();
  static void Install(std::shared_ptr<AntiAddictionKit> kit);
};

// Lets the player in: each start-up answers 500 on the main thread in the next frame.
class BuiltInAntiAddictionKit : public AntiAddictionKit {
 public:
  void Init(const AntiAddictionConfig& config, MessageHandler onMessage, ExceptionHandler onException) override;
  void Startup(bool useOwnLogin, const std::string& userId) override;
  void EnterGame() override;

 private:
  MessageHandler _onMessage;
  ExceptionHandler _onException;
};

// Records every call; tests answer with Reply/Fail whenever they choose.
class ScriptedAntiAddictionKit : public AntiAddictionKit {
 public:
  void Init(const AntiAddictionConfig& config, MessageHandler onMessage, ExceptionHandler onException) override;
  void Startup(bool useOwnLogin, const std::string& userId) override;
  void EnterGame() override { ++enterGameCalls; }

  void Reply(int code) const;
  void Fail(const std::string& text) const;

  AntiAddictionConfig config;
  int initCalls = 0;
  int enterGameCalls = 0;
  std::vector<std::string> startupUserIds;
  std::vector<double> startupTimes;  // engine time of each start-up
  std::vector<bool> startupOwnLogin;
  // When set, each start-up answers with the next code at once.
  std::vector<int> autoReplies;

 private:
  MessageHandler _onMessage;
  ExceptionHandler _onException;
};

}  // namespace qel::sdk

// The Lua binding tests' fixture: a fresh environment on a fresh engine per
// test, and the small classes several of the binding's modules are tried on
// (a bank account with overloads and statics, a point value, an engine
// component to hit).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"
#include "platform/lua/LuaEnv.h"
#include "support/EngineFixture.h"

namespace qel::lua {

using engine::Ref;
using engine::SceneObject;

inline std::vector<std::uint8_t> Bytes(std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

class LuaBindingTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    _env = std::make_unique<LuaEnv>();
  }
  void TearDown() override {
    _env.reset();
    EngineTest::TearDown();
  }
  LuaEnv& Env() { return *_env; }
  void Run(std::string_view code) { Env().RunChunk(code, "test"); }
  template <class T>
  T Eval(std::string_view expression) {
    Run("__result = " + std::string(expression));
    return Env().GetGlobal<T>("__result");
  }
  // The message of the LuaError `code` raises, or "" when it runs.
  std::string ErrorOf(std::string_view code) {
    try {
      Run(code);
    } catch (const LuaError& e) {
      return e.Message();
    }
    return "";
  }

  std::unique_ptr<LuaEnv> _env;
};

struct Point {
  Point() = default;
  Point(double px, double py) : x(px), y(py) {}
  double x = 0, y = 0;
  double Length2() const { return x * x + y * y; }
};

enum class Kind { None = 0, First = 1, Second = 2 };

class Account {
 public:
  Account() = default;
  explicit Account(std::string owner) : _owner(std::move(owner)) {}
  Account(std::string owner, int balance) : _owner(std::move(owner)), _balance(balance) {}
  virtual ~Account() = default;

  const std::string& Owner() const { return _owner; }
  void SetOwner(std::string o) { _owner = std::move(o); }
  int Balance() const { return _balance; }
  int Deposit(int amount) { return _balance += amount; }
  std::string Describe(int) const { return "int"; }
  std::string Describe(const std::string&) const { return "string"; }
  std::string Describe(int, int) const { return "int,int"; }
  std::string Describe(double) const { return "double"; }
  std::string Describe(const Point&) const { return "Point"; }
  std::string Describe(const Account&) const { return "Account"; }

  static inline int created = 0;
  static const char* Bank() { return "QB"; }

  Point home;
  std::vector<int> history;

 private:
  std::string _owner;
  int _balance = 0;
};

class Savings : public Account {
 public:
  using Account::Account;
  double Rate() const { return 0.5; }
};

inline void RegisterAccount(LuaEnv& env) {
  env.Class<Point>("Point").Constructor<>().Constructor<double, double>().Field("x", &Point::x).Field(
      "y", &Point::y);
  env.Class<Account>("bank.Account")
      .Constructor<>()
      .Constructor<std::string>()
      .Constructor<std::string, int>()
      .Property("owner", &Account::Owner, &Account::SetOwner)
      .Property("balance", &Account::Balance)
      .Method<&Account::Deposit>("Deposit")
      .Method("Describe", static_cast<std::string (Account::*)(int) const>(&Account::Describe))
      .Method("Describe", static_cast<std::string (Account::*)(const std::string&) const>(&Account::Describe))
      .Method("Describe", static_cast<std::string (Account::*)(int, int) const>(&Account::Describe))
      .Method("Describe", static_cast<std::string (Account::*)(double) const>(&Account::Describe))
      .Method("Describe", static_cast<std::string (Account::*)(const Point&) const>(&Account::Describe))
      .Method("Describe", static_cast<std::string (Account::*)(const Account&) const>(&Account::Describe))
      .Method("Twice", [](Account& a, int n) { return a.Deposit(n) + a.Deposit(n) - a.Balance(); })
      .Field("home", &Account::home)
      .Field("history", &Account::history)
      .StaticMethod("Bank", &Account::Bank)
      .StaticField("created", &Account::created)
      .StaticProperty("doubled", [] { return Account::created * 2; })
      .Constant("LIMIT", 1000)
      .Constant("CURRENCY", "QEL")
      .Enum<Kind>("Kind", {{"First", Kind::First}});
  env.Class<Savings>("bank.Savings").Base<Account>().Constructor<std::string, int>().Method("Rate", &Savings::Rate);
}

class Probe : public engine::Component {
 public:
  int hits = 0;
  int Hit(int n) { return hits += n; }
};

inline void RegisterEngineClasses(LuaEnv& env) {
  env.Class<engine::Object>("Object")
      .Method("IsNull", [](const Ref<engine::Object>& self) { return !self; })
      .Property("name", [](engine::Object& o) { return o.GetName(); });
  env.Class<SceneObject>("SceneObject")
      .Base<engine::Object>()
      .Factory([](std::string name) { return SceneObject::Create(std::move(name)); })
      .Method("AddProbe", [](SceneObject& o) { return o.AddComponent<Probe>(); })
      .Property("active", &SceneObject::ActiveSelf, &SceneObject::SetActive);
  env.Class<engine::Component>("Component").Base<engine::Object>().Property("sceneObject",
                                                                            &engine::Component::GetSceneObject);
  env.Class<Probe>("Probe").Base<engine::Component>().Method("Hit", &Probe::Hit).Field("hits", &Probe::hits);
  env.Function("destroy", [](const Ref<engine::Object>& o) { engine::Engine::Instance().DestroyImmediate(o); });
}

}  // namespace qel::lua

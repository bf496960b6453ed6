/*
 * Checks how registered C++ classes behave in Lua: access to their members, ownership of their
 * objects and the choice between overloads. RegisterAccount sets up the bank classes, scripts use
 * them and store results in globals, and the C++ side compares those with its own objects.
 * Account::created is static and outlives a single Lua state, so the test that changes it must
 * also put it back.
 */
#include "platform/lua/LuaBindingFixture.h"

namespace qel::lua {
namespace {

// ---------------------------------------------------------------------------
// Classes

TEST_F(LuaBindingTest, ClassesHaveMethodsPropertiesFieldsAndStatics) {
  RegisterAccount(Env());
  // Results go into globals because locals end with the chunk and GetGlobal could not read them.
  // Clearing a before the collection leaves h as the script's only route to the account, so the
  // later read of h.x depends on h keeping its owner alive.
  Run(R"(
    local a = bank.Account('ann', 10)
    a:Deposit(5)
    a.owner = 'bob'
    owner, balance = a.owner, a.balance
    twice = a:Twice(2)
    a.home.x = 3           -- a field of a registered class is the object's own
    home_x = a.home.x
    local h = a.home
    a = nil
    collectgarbage()
    still = h.x            -- and keeps its owner alive
    bank.Account.created = 7
    created, doubled, limit, kind = bank.Account.created, bank.Account.doubled, bank.Account.LIMIT, bank.Account.Kind.First
    currency = bank.Account.CURRENCY
    banked = bank.Account.Bank()
    local s = bank.Savings('sue', 1)
    inherited = s:Deposit(2) + s:Rate()
    empty_owner = bank.Account().owner
    bank.Account.Extra = function() return 'extended' end
    extended = bank.Account.Extra()
  )");
  EXPECT_EQ(Env().GetGlobal<std::string>("owner"), "bob");
  EXPECT_EQ(Env().GetGlobal<int>("balance"), 15);
  EXPECT_EQ(Env().GetGlobal<int>("twice"), 17);
  EXPECT_EQ(Env().GetGlobal<double>("home_x"), 3.0);
  EXPECT_EQ(Env().GetGlobal<double>("still"), 3.0);
  // Read straight from the C++ static, which shows that the assignment in Lua reached the variable
  // itself; doubled then follows as 2 * 7 = 14.
  EXPECT_EQ(Account::created, 7);
  EXPECT_EQ(Env().GetGlobal<int>("doubled"), 14);
  EXPECT_EQ(Env().GetGlobal<int>("limit"), 1000);
  EXPECT_EQ(Env().GetGlobal<std::string>("currency"), "QEL");
  EXPECT_EQ(Env().GetGlobal<int>("kind"), 1);
  EXPECT_EQ(Env().GetGlobal<std::string>("banked"), "QB");
  EXPECT_DOUBLE_EQ(Env().GetGlobal<double>("inherited"), 3.5);
  EXPECT_EQ(Env().GetGlobal<std::string>("empty_owner"), "");
  EXPECT_EQ(Env().GetGlobal<std::string>("extended"), "extended");
  Account::created = 0;

  struct Bad {
    const char* code;
    const char* message;
  };
  // In the last case the dot call passes 5 where the object belongs, so the error names argument
  // #1 and not the amount.
  const Bad bad[] = {
      {"bank.Account().balance = 1", "property 'balance' of bank.Account is read-only"},
      {"bank.Account().nope = 1", "bank.Account has no property 'nope' to set"},
      {"bank.Account().owner = {}", "property 'owner': string expected, got table"},
      {"bank.Account.doubled = 1", "static property 'doubled' is read-only"},
      {"bank.Account(1, 2, 3)", "no overload of 'bank.Account' takes (number, number, number)"},
      {"bank.Account().Deposit(5)", "bad argument #1 to 'Deposit' (bank.Account expected, got number)"},
  };
  for (const Bad& b : bad) {
    std::string message = ErrorOf(b.code);
    EXPECT_NE(message.find(b.message), std::string::npos) << b.code << " -> " << message;
  }
}

TEST_F(LuaBindingTest, RegisteredClassesTravelByValueSharedOrByReference) {
  RegisterAccount(Env());
  static Account registry("registry", 1);
  auto shared = std::make_shared<Account>("shared", 2);
  Env().Function("copyOf", [](const Account& a) { return a; });
  Env().Function("shared", [shared]() { return shared; });
  // The explicit return type matters: without it the lambda would return a copy, and deposits made
  // from Lua would miss registry.
  Env().Function("registry", []() -> Account& { return registry; });
  // The -1 keeps a null pointer apart from an account with a balance of 0.
  Env().Function("take", [](std::shared_ptr<Account> a) { return a ? a->Balance() : -1; });
  Run(R"(
    local s = shared()
    sameShared = rawequal(s, shared())
    s:Deposit(10)
    local c = copyOf(s)
    c:Deposit(100)                       -- a copy is Lua's own
    copyBalance = c.balance
    registry():Deposit(5)                -- a reference reaches the C++ object
    sameRef = rawequal(registry(), registry())
    made = bank.Account('lua', 7)        -- made in Lua, shared with C++
    taken = take(made)
    refused = pcall(take, registry())    -- a plain reference cannot become shared
  )");
  EXPECT_TRUE(Env().GetGlobal<bool>("sameShared"));
  // The account starts at 2 and gets 10. The copy is taken at 12 and grows to 112 on its own, so
  // this one stays at 12.
  EXPECT_EQ(shared->Balance(), 12);
  EXPECT_EQ(Env().GetGlobal<int>("copyBalance"), 112);
  EXPECT_EQ(registry.Balance(), 6);
  EXPECT_TRUE(Env().GetGlobal<bool>("sameRef"));
  EXPECT_EQ(Env().GetGlobal<int>("taken"), 7);
  EXPECT_FALSE(Env().GetGlobal<bool>("refused"));
  // Lua keeps what it shares alive after C++ lets go.
  auto made = Env().GetGlobal<std::shared_ptr<Account>>("made");
  // A weak pointer watches the account without owning it. After made.reset() Lua's reference is
  // what keeps it alive.
  std::weak_ptr<Account> watch = made;
  made.reset();
  EXPECT_FALSE(watch.expired());
  Run("made = nil");
  // Clearing the global only makes the object unreachable; the collection is what releases Lua's
  // share.
  Env().FullGc();
  EXPECT_TRUE(watch.expired());
}

TEST_F(LuaBindingTest, OverloadsResolveByCountAndType) {
  RegisterAccount(Env());
  Run("acct = bank.Account('x')");
  struct Case {
    const char* args;
    const char* picked;
  };
  // 2.0 is a float in Lua but has an exact integer value, so the int overload takes it; 2.5 has
  // none and goes to double. A Savings object is accepted where its base Account is expected.
  const Case cases[] = {
      {"1", "int"},
      {"2.0", "int"},
      {"2.5", "double"},
      {"'s'", "string"},
      {"1, 2", "int,int"},
      {"Point(1, 2)", "Point"},
      {"bank.Account()", "Account"},
      {"bank.Savings('s', 1)", "Account"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Eval<std::string>(std::string("acct:Describe(") + c.args + ")"), c.picked) << c.args;
  // The colon call passes acct as the first argument, so the reported types start with
  // bank.Account.
  std::string message = ErrorOf("acct:Describe(true)");
  EXPECT_NE(message.find("no overload of 'Describe' takes (bank.Account, boolean)"), std::string::npos) << message;
}

}  // namespace
}  // namespace qel::lua

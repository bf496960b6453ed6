#include <gtest/gtest.h>

#include "core/QelSingleton.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;

namespace {

struct Counted : QelSingleton<Counted> {
  static inline int inits = 0;
  int myInits = 0;
  Counted* seenInside = nullptr;
  void InitOnCreate() override {
    ++inits;
    ++myInits;
    seenInside = Inst();  // Inst() inside InitOnCreate returns the instance being set up
  }
};

struct Failing : QelSingleton<Failing> {
  static inline int tries = 0;
  void InitOnCreate() override {
    ++tries;
    throw std::runtime_error("init failed");
  }
};

class Singletons : public qel::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Counted::inits = 0;
    Failing::tries = 0;
  }
};

TEST_F(Singletons, InstCreatesOneNamedPersistentObjectInitialisedOnce) {
  EXPECT_FALSE(Counted::GetInstance());
  EXPECT_TRUE(E().RootObjects().empty());  // GetInstance created nothing
  Counted* a = Counted::Inst();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Counted::Inst(), a);
  EXPECT_EQ(Counted::inits, 1);
  EXPECT_EQ(a->seenInside, a);
  auto roots = E().RootObjects();
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0]->GetName(), "Counted");
  EXPECT_TRUE(roots[0]->KeepAcrossScenes());
  a->InitInstance();
  EXPECT_EQ(Counted::inits, 1);
}

TEST_F(Singletons, SceneCopyIsAdoptedAndALaterCopyIsNot) {
  Ref<Counted> first, second;
  E().RegisterScene("A", [&] { first = SceneObject::Create("placed")->AddComponent<Counted>(); });
  E().RegisterScene("B", [&] { second = SceneObject::Create("placed-again")->AddComponent<Counted>(); });
  E().LoadSceneNow("A");
  EXPECT_EQ(Counted::Inst(), first.Get());
  EXPECT_EQ(first->GetSceneObject()->GetName(), "Counted");
  E().LoadSceneNow("B");
  EXPECT_TRUE(first);  // survived the load
  EXPECT_TRUE(second);
  EXPECT_EQ(Counted::Inst(), first.Get());
  EXPECT_EQ(second->myInits, 0);
  EXPECT_EQ(second->GetSceneObject()->GetName(), "placed-again");
  EXPECT_FALSE(second->GetSceneObject()->KeepAcrossScenes());
  EXPECT_EQ(Counted::inits, 1);
}

TEST_F(Singletons, DestroyedInstanceIsReplacedOnNextInst) {
  Counted* a = Counted::Inst();
  auto obj = a->GetSceneObject();
  E().DestroyImmediate(obj);
  auto stale = Counted::GetInstance();
  EXPECT_EQ(stale.GetRaw(), a);  // the destroyed object, as stored
  EXPECT_FALSE(stale);
  Counted* b = Counted::Inst();
  EXPECT_NE(b, a);
  EXPECT_EQ(Counted::inits, 2);
}

TEST_F(Singletons, FailingInitIsLoggedOnceAndInstanceKept) {
  Failing* f = Failing::Inst();
  EXPECT_EQ(Failing::Inst(), f);
  EXPECT_EQ(Failing::tries, 1);
  EXPECT_TRUE(Logs().Contains(LogType::Exception, "init failed"));
}

}  // namespace

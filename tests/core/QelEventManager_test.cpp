#include <gtest/gtest.h>

#include "core/QelEventManager.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;

namespace {

struct Listener : Component {
  std::vector<std::string>* out = nullptr;
  std::string tag;
  std::function<void(int, const QelEventParamPtr&)> extra;
  void On(int id, const QelEventParamPtr& p) {
    std::string v;
    if (auto* s = dynamic_cast<OnVersionStateParam*>(p.get())) v = "=" + s->state;
    if (!p) v = "=null";
    out->push_back(tag + ":" + std::to_string(id) + v);
    if (extra) extra(id, p);
  }
  QelEventCallback Cb() { return QelEventCallback::Bind(this, &Listener::On); }
};

// A target that is not an engine object.
struct PlainListener {
  std::vector<std::string>* out = nullptr;
  std::string tag = "plain";
  void On(int id, const QelEventParamPtr&) { out->push_back(tag + ":" + std::to_string(id)); }
};

// A raw pointer to such a target would leave nothing to keep it alive.
template <class T>
concept BindsByRawPointer = requires(T* t) { QelEventCallback::Bind(t, &T::On); };
static_assert(!BindsByRawPointer<PlainListener>);
static_assert(BindsByRawPointer<Listener>);

class Events : public qel::testing::EngineTest {
 protected:
  std::vector<std::string> got;
  Ref<Listener> Make(const std::string& tag) {
    auto l = SceneObject::Create(tag)->AddComponent<Listener>();
    l->out = &got;
    l->tag = tag;
    return l;
  }
  QelEventManager* Bus() { return QelEventManager::Inst(); }
};

TEST_F(Events, RegistrationIsByTargetAndMethod) {
  auto a = Make("A"), b = Make("B");
  Bus()->RegisterEvent(1, a->Cb());
  Bus()->RegisterEvent(1, b->Cb());
  Bus()->RegisterEvent(1, a->Cb());  // moves A to the end, no double call
  Bus()->SendEvent(1);
  Frames(1);
  EXPECT_EQ(got, (std::vector<std::string>{"B:1=null", "A:1=null"}));
  Bus()->UnRegisterEvent(1, b->Cb());
  Bus()->UnRegisterEvent(1, a->Cb());
  EXPECT_FALSE(Bus()->HasRegistrations(1));
  got.clear();
  Bus()->SendEvent(1);
  Frames(2);
  EXPECT_TRUE(got.empty());
}

TEST_F(Events, PassDeliversEventsSentDuringItAfterEarlierOnes) {
  auto a = Make("A");
  a->extra = [this](int id, const QelEventParamPtr&) {
    if (id == 1) Bus()->SendEvent(3);
  };
  for (int id : {1, 2, 3}) Bus()->RegisterEvent(id, a->Cb());
  Bus()->SendEvent(1);
  Bus()->SendEvent(2);
  Frames(1);
  EXPECT_EQ(got, (std::vector<std::string>{"A:1=null", "A:2=null", "A:3=null"}));
  EXPECT_EQ(Bus()->QueuedCount(), 0u);
}

TEST_F(Events, ThrowingHandlerIsLoggedAndPassGoesOnWithoutRedelivery) {
  auto bad = Make("X"), good = Make("G");
  bad->extra = [](int, const QelEventParamPtr&) { throw std::runtime_error("handler broke"); };
  Bus()->RegisterEvent(1, bad->Cb());
  Bus()->RegisterEvent(1, good->Cb());  // behind the failing one: misses event 1
  Bus()->RegisterEvent(2, good->Cb());
  Bus()->SendEvent(1);
  Bus()->SendEvent(2);
  Frames(1);
  EXPECT_EQ(got, (std::vector<std::string>{"X:1=null", "G:2=null"}));
  EXPECT_TRUE(Logs().Contains(LogType::Error, "handler broke"));
  got.clear();
  Frames(1);
  EXPECT_TRUE(got.empty());
}

TEST_F(Events, ReusedParameterShowsItsValueAtDelivery) {
  auto a = Make("A");
  Bus()->RegisterEvent(EventID::Event_OnVersionState, a->Cb());
  auto p = std::make_shared<OnVersionStateParam>();
  p->state = "first";
  Bus()->SendEvent(EventID::Event_OnVersionState, p);
  p->state = "second";
  Bus()->SendEvent(EventID::Event_OnVersionState, p);
  Frames(1);
  EXPECT_EQ(got, (std::vector<std::string>{"A:1004=second", "A:1004=second"}));
}

TEST_F(Events, SendEventNowDeliversAtOnceAndLeavesQueue) {
  auto a = Make("A");
  Bus()->RegisterEvent(1, a->Cb());
  Bus()->RegisterEvent(2, a->Cb());
  Bus()->SendEvent(1);
  Bus()->SendEventNow(2);
  EXPECT_EQ(got, (std::vector<std::string>{"A:2=null"}));
  Frames(1);
  EXPECT_EQ(got.back(), "A:1=null");
}

TEST_F(Events, ChangesDuringDeliveryApplyFromNextEvent) {
  auto a = Make("A"), b = Make("B");
  a->extra = [&](int, const QelEventParamPtr&) {
    Bus()->UnRegisterEvent(1, b->Cb());
    Bus()->RegisterEvent(1, Make("C")->Cb());
  };
  Bus()->RegisterEvent(1, a->Cb());
  Bus()->RegisterEvent(1, b->Cb());
  Bus()->SendEvent(1);
  Bus()->SendEvent(1);
  Frames(1);
  EXPECT_EQ(got, (std::vector<std::string>{"A:1=null", "B:1=null", "A:1=null", "C:1=null"}));
}

TEST_F(Events, ResetDuringPassEndsIt) {
  auto a = Make("A");
  a->extra = [this](int id, const QelEventParamPtr&) {
    if (id == 1) Bus()->Reset();
  };
  Bus()->RegisterEvent(1, a->Cb());
  Bus()->RegisterEvent(2, a->Cb());
  Bus()->SendEvent(1);
  Bus()->SendEvent(2);
  Frames(1);
  EXPECT_EQ(got, (std::vector<std::string>{"A:1=null"}));
  EXPECT_FALSE(Bus()->HasRegistrations(2));
}

TEST_F(Events, HandlerOfDestroyedTargetIsSkipped) {
  auto a = Make("A");
  Bus()->RegisterEvent(1, a->Cb());
  E().DestroyImmediate(a->GetSceneObject());
  Bus()->SendEvent(1);
  Frames(1);
  EXPECT_TRUE(got.empty());
}

// The bus holds a shared_ptr target while it is registered: the sender's
// copy may go first (under ASan a raw pointer here was a use after free).
TEST_F(Events, ASharedTargetStaysAliveWhileRegistered) {
  std::weak_ptr<PlainListener> watch;
  {
    auto plain = std::make_shared<PlainListener>();
    plain->out = &got;
    watch = plain;
    Bus()->RegisterEvent(1, QelEventCallback::Bind(plain, &PlainListener::On));
    Bus()->RegisterEvent(1, QelEventCallback::Bind(plain, &PlainListener::On));  // the same handler
  }
  Bus()->SendEvent(1);
  Frames(1);
  Bus()->SendEventNow(1);
  EXPECT_EQ(got, (std::vector<std::string>{"plain:1", "plain:1"}));
  ASSERT_FALSE(watch.expired());
  Bus()->UnRegisterEvent(1, QelEventCallback::Bind(watch.lock(), &PlainListener::On));
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(QelEventCallback::Bind(std::shared_ptr<PlainListener>(), &PlainListener::On));
}

}  // namespace

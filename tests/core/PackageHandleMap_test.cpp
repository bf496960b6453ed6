#include "core/PackageHandleMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/EngineFixture.h"

namespace qel {
namespace {

class GameHandlers : public PackageHandleMap {
 public:
  int created = 0;
  int lastId = -1;
  const std::vector<std::uint8_t>* lastData = nullptr;

 protected:
  void OnCreateInstance() override { ++created; }
  void OnHandlePackage(int protoId, const std::vector<std::uint8_t>& packageData) override {
    lastId = protoId;
    lastData = &packageData;
  }
};

class PackageHandleMapTest : public testing::EngineTest {
 protected:
  int ObjectsNamedMap() {
    int n = 0;
    for (const auto& o : E().RootObjects())
      if (o && o->GetName() == "PackageHandleMap") ++n;
    return n;
  }
};

constexpr const char* kNotImplemented = "未具体实现PackageHandleMap!";

TEST_F(PackageHandleMapTest, WithoutASubclassTheBareBaseIsMadeOnceWithAnError) {
  PackageHandleMap* first = PackageHandleMap::Inst();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PackageHandleMap::Inst(), first);
  EXPECT_EQ(Logs().Count(kNotImplemented), 1);
  EXPECT_TRUE(Logs().Contains(engine::LogType::Error, kNotImplemented));
  EXPECT_EQ(ObjectsNamedMap(), 1);
  EXPECT_TRUE(first->GetSceneObject()->KeepAcrossScenes());
  first->HandlePackage(1, {1, 2, 3});  // ignored

  // Once its object is gone, the next use complains again and makes a new one.
  E().DestroyImmediate(first->GetSceneObject());
  PackageHandleMap* second = PackageHandleMap::Inst();
  EXPECT_NE(second, first);
  EXPECT_EQ(Logs().Count(kNotImplemented), 2);
}

TEST_F(PackageHandleMapTest, AnInstalledSubclassReceivesTheMessages) {
  GameHandlers* game = PackageHandleMap::CreateInstance<GameHandlers>();
  EXPECT_EQ(PackageHandleMap::Inst(), game);
  EXPECT_EQ(game->created, 1);
  const std::vector<std::uint8_t> bytes{9, 8, 7};
  PackageHandleMap::Inst()->HandlePackage(7, bytes);
  EXPECT_EQ(game->lastId, 7);
  EXPECT_EQ(game->lastData, &bytes);
  EXPECT_FALSE(Logs().Contains(kNotImplemented));
}

TEST_F(PackageHandleMapTest, ASecondInstallReplacesTheFirstWithoutDestroyingIt) {
  GameHandlers* a = PackageHandleMap::CreateInstance<GameHandlers>();
  GameHandlers* b = PackageHandleMap::CreateInstance<GameHandlers>();
  EXPECT_EQ(PackageHandleMap::Inst(), b);
  EXPECT_EQ(a->created, 1);
  EXPECT_EQ(b->created, 1);
  EXPECT_EQ(ObjectsNamedMap(), 2);
  EXPECT_FALSE(a->IsDestroyed());
}

}  // namespace
}  // namespace qel

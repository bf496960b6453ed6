/*
 * Checks how a controller turns the screen's pixel size into an orthographic camera size and
 * publishes the result in static fields. The tests set the screen size first and then build a
 * scene object, because adding the controller does the sizing. They compare the camera's own
 * values with the shared height and width. Since the shared fields are static, the fixture clears
 * them around each test. Later tests cover rotation, several controllers, a missing or late
 * camera, and a destroyed one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/QelCameraController.h"
#include "platform/engine/Camera.h"
#include "support/EngineFixture.h"

using namespace qel;
using namespace qel::engine;

namespace {

class CameraSizing : public qel::testing::EngineTest {
 protected:
  // Clearing comes after the base set-up, so a test starts with no camera and both sizes at 0
  // whatever ran before it in the process.
  void SetUp() override {
    EngineTest::SetUp();
    ForgetShared();
  }
  // The shared camera reference is dropped before the base class takes the engine down, so it does
  // not outlast the engine that owns the camera.
  void TearDown() override {
    ForgetShared();
    EngineTest::TearDown();
  }
  static void ForgetShared() {
    QelCameraController::gameCamera = {};
    QelCameraController::cameraHeightSize = 0;
    QelCameraController::cameraWidthSize = 0;
  }
  // A camera object with the controller added after its camera.
  static Ref<Camera> MakeCameraObject(const char* name = "Main Camera") {
    auto o = SceneObject::Create(name);
    auto cam = o->AddComponent<Camera>();
    // The sizes are in place as soon as this call returns, since the tests read them without
    // running a frame. Callers must therefore set the screen size beforehand.
    o->AddComponent<QelCameraController>();
    return cam;
  }
};

// Expected sizes follow from 100 pixels per unit: the height is pixels / 100, the orthographic
// size is half of that, and the width is pixels / 100. For 1080x1920 that gives 19.2, 9.6 and
// 10.8. A side below 1 counts as 1 pixel, so -5 gives a width of 0.01.
struct SizeCase {
  int width, height;
  float heightSize, orthoSize, widthSize;
};

TEST_F(CameraSizing, HundredPixelsMakeOneUnitOnEveryScreenShape) {
  const SizeCase cases[] = {
      {1080, 1920, 19.2f, 9.6f, 10.8f},    // portrait phone
      {1920, 1080, 10.8f, 5.4f, 19.2f},    // landscape
      {1125, 2436, 24.36f, 12.18f, 11.25f},
      {2048, 2048, 20.48f, 10.24f, 20.48f},
      {1, 1, 0.01f, 0.005f, 0.01f},
      {1, 100000, 1000.0f, 500.0f, 0.01f},  // a sliver standing up
      {100000, 1, 0.01f, 0.005f, 1000.0f},  // and lying down
      {0, 0, 0.01f, 0.005f, 0.01f},         // a zero screen counts as one pixel a side
      {-5, 1920, 19.2f, 9.6f, 0.01f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    Device::SetScreenSize(c.width, c.height);
    auto cam = MakeCameraObject();
    // Cameras from earlier rows are still in the scene, so this also shows that a new controller
    // replaces the shared reference.
    EXPECT_TRUE(QelCameraController::gameCamera == cam);
    EXPECT_FLOAT_EQ(QelCameraController::cameraHeightSize, c.heightSize);
    EXPECT_FLOAT_EQ(cam->orthographicSize, c.orthoSize);
    EXPECT_FLOAT_EQ(QelCameraController::cameraWidthSize, c.widthSize);
    EXPECT_TRUE(std::isfinite(QelCameraController::cameraWidthSize));
    // What the camera itself sees agrees with the published sizes.
    EXPECT_NEAR(cam->ViewHeight(), QelCameraController::cameraHeightSize, 1e-5f * c.heightSize);
    // The tolerance scales with the expected size because the rows span 0.01 to 1000 units: it is
    // 0.01 at 1000 but only 1e-7 at 0.01.
    EXPECT_NEAR(cam->ViewWidth(), QelCameraController::cameraWidthSize, 1e-5f * c.widthSize);
  }
}

TEST_F(CameraSizing, WidthIsScreenWidthOverHundredUpToFloatPrecision) {
  const int widths[] = {720, 750, 1080, 1242, 1440, 2388, 2732};
  const int heights[] = {1280, 1334, 1920, 2208, 2560, 1668, 2048};
  // The lists are crossed, giving 49 shapes, so the height must not leak into the width by more
  // than rounding.
  for (int w : widths)
    for (int h : heights) {
      Device::SetScreenSize(w, h);
      MakeCameraObject();
      const float expected = static_cast<float>(w) / 100.0f;
      // A relative error of 4e-7 is a few units in the last place of a float, so the width may
      // carry rounding from intermediate steps but no real error.
      EXPECT_NEAR(QelCameraController::cameraWidthSize, expected, expected * 4e-7f) << w << "x" << h;
    }
}

TEST_F(CameraSizing, SizesStayUntilSetCameraSizeRunsAgain) {
  Device::SetScreenSize(1080, 1920);
  auto o = SceneObject::Create("cam");
  auto cam = o->AddComponent<Camera>();
  auto ctl = o->AddComponent<QelCameraController>();
  Device::SetScreenSize(1920, 1080);  // the player turns the phone
  // Running frames gives a per-frame resize the chance to show itself; the old portrait values
  // must survive until the explicit call below.
  Frames(3);
  EXPECT_FLOAT_EQ(cam->orthographicSize, 9.6f);
  EXPECT_FLOAT_EQ(QelCameraController::cameraWidthSize, 10.8f);
  ctl->SetCameraSize();
  EXPECT_FLOAT_EQ(cam->orthographicSize, 5.4f);
  EXPECT_FLOAT_EQ(QelCameraController::cameraHeightSize, 10.8f);
  EXPECT_FLOAT_EQ(QelCameraController::cameraWidthSize, 19.2f);
}

TEST_F(CameraSizing, LastControllerCreatedOwnsTheSharedValues) {
  Device::SetScreenSize(1080, 1920);
  auto first = MakeCameraObject("first");
  Device::SetScreenSize(1920, 1080);
  auto second = MakeCameraObject("second");
  EXPECT_TRUE(QelCameraController::gameCamera == second);
  EXPECT_FLOAT_EQ(QelCameraController::cameraHeightSize, 10.8f);
  EXPECT_FLOAT_EQ(first->orthographicSize, 9.6f);  // the earlier camera keeps what it got
  EXPECT_FLOAT_EQ(second->orthographicSize, 5.4f);
}

TEST_F(CameraSizing, WithoutACameraOnlyTheSizesAreSet) {
  Device::SetScreenSize(1080, 1920);
  // The unrelated camera exists before the controller looks for one, so a search of the whole
  // scene would find it and change its size from 5.0.
  auto elsewhere = SceneObject::Create("other")->AddComponent<Camera>();
  SceneObject::Create("bare")->AddComponent<QelCameraController>();
  EXPECT_TRUE(QelCameraController::gameCamera == nullptr);
  EXPECT_FLOAT_EQ(QelCameraController::cameraHeightSize, 19.2f);
  EXPECT_FLOAT_EQ(QelCameraController::cameraWidthSize, 10.8f);
  EXPECT_FLOAT_EQ(elsewhere->orthographicSize, 5.0f);  // another object's camera is not taken
  EXPECT_TRUE(Logs().Contains(LogType::Error, "no camera"));
  QelCameraController::DisableCamera();  // no camera: nothing happens
  QelCameraController::EnableCamera();
  EXPECT_TRUE(elsewhere->Enabled());
}

TEST_F(CameraSizing, SceneBuiltInOneBatchFindsACameraAddedAfterTheController) {
  E().RegisterScene("Starter", [] {
    auto o = SceneObject::Create("Main Camera");
    // The controller comes first here, unlike in MakeCameraObject. The lookup still succeeds
    // because it happens after the whole scene has been built, not while this component is being
    // added.
    o->AddComponent<QelCameraController>();
    o->AddComponent<Camera>();
  });
  ASSERT_TRUE(E().LoadSceneNow("Starter"));
  // Asserted rather than expected, since the next line dereferences the reference.
  ASSERT_TRUE(QelCameraController::gameCamera);
  EXPECT_FLOAT_EQ(QelCameraController::gameCamera->orthographicSize, 9.6f);  // default 1080x1920
}

TEST_F(CameraSizing, DisableStopsRenderingAndKeepsTheObject) {
  auto cam = MakeCameraObject();
  auto obj = cam->GetSceneObject();
  QelCameraController::DisableCamera();
  EXPECT_FALSE(cam->Enabled());
  EXPECT_FALSE(cam->IsRendering());
  EXPECT_TRUE(obj->ActiveSelf());
  Frames(1);
  QelCameraController::EnableCamera();
  EXPECT_TRUE(cam->IsRendering());
}

TEST_F(CameraSizing, ValuesOutliveTheControllerAndADestroyedCameraIsLeftAlone) {
  Device::SetScreenSize(1080, 1920);
  auto cam = MakeCameraObject();
  E().Destroy(cam->GetSceneObject());
  Frames(1);
  EXPECT_FLOAT_EQ(QelCameraController::cameraHeightSize, 19.2f);
  EXPECT_FLOAT_EQ(QelCameraController::cameraWidthSize, 10.8f);
  EXPECT_TRUE(QelCameraController::gameCamera == nullptr);
  QelCameraController::EnableCamera();  // must not touch the dead camera
  QelCameraController::DisableCamera();
  // The reference compares equal to null by now, so the raw pointer is used to look at the dead
  // camera. Disabling was called last on purpose: had it reached this camera, the flag would be
  // false.
  EXPECT_TRUE(cam.GetRaw()->Enabled());
}

}  // namespace

/*
 * Checks vector, quaternion, colour and scalar functions against values worked out by hand. Angles
 * are in degrees. A positive quarter turn takes +y to +z about x, +z to +x about y and +x to +y
 * about z, and the later quaternion expectations rest on that. Rotations are judged by where they
 * send a vector, by their angles, or by a comparison that ignores the quaternion's sign.
 */
#include <gtest/gtest.h>

#include "platform/engine/Math.h"

using namespace qel::engine;

namespace {

void ExpectNear(const Vec3& a, const Vec3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The same rotation whatever the sign of the quaternion.
void ExpectSameRotation(const Quat& a, const Quat& b) {
  // The dot product of two unit quaternions is the cosine of half the angle between them, up to
  // sign. A tolerance of 1e-4 therefore admits a difference of about 1.6 degrees.
  EXPECT_NEAR(std::fabs(Quat::Dot(a, b)), 1.0f, 1e-4f);
}

TEST(Quaternion, QuarterTurnsAboutEachAxisFollowTheLeftHandRule) {
  struct Case {
    Vec3 axis, in, out;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
      {{0, 3, 0}, {0, 0, 1}, {1, 0, 0}},  // the axis need not be of unit length
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.axis.x << "," << c.axis.y << "," << c.axis.z);
    ExpectNear(Quat::AngleAxis(90, c.axis) * c.in, c.out);
    // Euler takes degrees per axis, so the axis is brought to unit length first; {0, 3, 0} would
    // otherwise ask for 270 degrees.
    ExpectNear(Quat::Euler(c.axis.Normalized() * 90.0f) * c.in, c.out);
  }
  // Zero axis: no turn at all rather than NaN.
  ExpectNear(Quat::AngleAxis(90, {0, 0, 0}) * Vec3{1, 2, 3}, {1, 2, 3});
}

TEST(Quaternion, EulerAnglesTurnZThenXThenY) {
  // x 90 then y 90 takes +x to -z (the other order would give +y).
  ExpectNear(Quat::Euler(90, 90, 0) * Vec3{1, 0, 0}, {0, 0, -1});
  // z 90 then y 90 takes +x to +y (the other order would give -z).
  ExpectNear(Quat::Euler(0, 90, 90) * Vec3{1, 0, 0}, {0, 1, 0});
  ExpectNear(Quat::Euler(30, 45, 60).EulerAngles(), {30, 45, 60}, 1e-3f);
  // A negative angle reads back as its positive equivalent: -10 + 360 = 350.
  ExpectNear(Quat::Euler(-10, 0, 0).EulerAngles(), {350, 0, 0}, 1e-3f);
  ExpectNear(Quat::Identity().EulerAngles(), {0, 0, 0});
  // Straight down: the turn about z folds into y.
  const Quat down = Quat::Euler(90, 30, 0);
  // With x at 90 the turns about y and z share an axis, so the three angles are not unique. What
  // the rebuilt rotation does is compared, not the numbers.
  ExpectNear(Quat::Euler(down.EulerAngles()) * Vec3{1, 0, 0}, down * Vec3{1, 0, 0});
}

TEST(Quaternion, LookRotationSlerpAndAngle) {
  // A quarter turn about y has y = sin 45 and w = cos 45, both 0.7071.
  ExpectSameRotation(Quat::LookRotation({1, 0, 0}), Quat{0, 0.70710678f, 0, 0.70710678f});
  // The direction need not be of unit length. Straight back is a half turn, with y = 1 and w = 0.
  ExpectSameRotation(Quat::LookRotation({0, 0, -5}), Quat{0, 1, 0, 0});
  // Looking down with +z as up is a quarter turn about x.
  const Quat down = Quat::LookRotation({0, -1, 0}, {0, 0, 1});
  ExpectNear(down * Vec3{0, 0, 1}, {0, -1, 0});
  ExpectNear(down * Vec3{0, 1, 0}, {0, 0, 1});
  ExpectNear(down.EulerAngles(), {90, 0, 0}, 1e-3f);
  // Up parallel to forward still gives a rotation onto forward.
  ExpectNear(Quat::LookRotation({0, 1, 0}) * Vec3{0, 0, 1}, {0, 1, 0});
  // With no direction to look in, the result is no turn.
  ExpectSameRotation(Quat::LookRotation({0, 0, 0}), Quat::Identity());

  // Half of 90 degrees is 45, and a quaternion holds half of that again: sin 22.5 = 0.3827 and cos
  // 22.5 = 0.9239.
  ExpectSameRotation(Quat::Slerp(Quat::Identity(), Quat::AngleAxis(90, {0, 1, 0}), 0.5f),
                     Quat{0, 0.38268343f, 0, 0.92387953f});
  // A factor beyond 1 is clamped, so 7 ends at the target instead of turning past it.
  ExpectSameRotation(Quat::Slerp(Quat::Identity(), Quat::AngleAxis(90, {0, 1, 0}), 7.0f),
                     Quat::AngleAxis(90, {0, 1, 0}));
  EXPECT_NEAR(Quat::Angle(Quat::Identity(), Quat::AngleAxis(90, {0, 1, 0})), 90.0f, 1e-3f);
  // The right-hand factor acts first: the turn about x takes +y to +z, then the turn about y takes
  // +z to +x.
  ExpectNear((Quat::AngleAxis(90, {0, 1, 0}) * Quat::AngleAxis(90, {1, 0, 0})) * Vec3{0, 1, 0}, {1, 0, 0});
}

TEST(Vectors, ProductsLengthsAndInterpolation) {
  EXPECT_EQ(Vec3::Cross({1, 0, 0}, {0, 1, 0}), (Vec3{0, 0, 1}));
  EXPECT_FLOAT_EQ(Vec3::Dot({1, 2, 3}, {4, -5, 6}), 12.0f);
  EXPECT_FLOAT_EQ((Vec3{3, 4, 0}).Length(), 5.0f);
  // A zero vector stays zero rather than being divided by its own length.
  EXPECT_EQ((Vec3{0, 0, 0}).Normalized(), (Vec3{0, 0, 0}));
  EXPECT_EQ((Vec2{3, 4}).Normalized(), (Vec2{0.6f, 0.8f}));
  EXPECT_FLOAT_EQ(Vec2::Distance({0, 0}, {3, 4}), 5.0f);
  EXPECT_EQ(Vec3::Lerp({0, 0, 0}, {10, 20, 30}, 0.5f), (Vec3{5, 10, 15}));
  EXPECT_EQ(Vec3::Lerp({0, 0, 0}, {10, 20, 30}, 2.0f), (Vec3{10, 20, 30}));
  EXPECT_EQ(Vec3::LerpUnclamped({0, 0, 0}, {1, 1, 1}, 2.0f), (Vec3{2, 2, 2}));
  EXPECT_FLOAT_EQ(Vec4::Dot({1, 1, 1, 1}, {1, 2, 3, 4}), 10.0f);
  EXPECT_EQ(Vec4::Lerp({0, 0, 0, 0}, {4, 4, 4, 4}, 0.25f), (Vec4{1, 1, 1, 1}));
}

TEST(Colours, InterpolateAndConvertBothWays) {
  EXPECT_EQ(Color::Lerp({0, 0, 0, 0}, {1, 1, 1, 1}, 0.5f), (Color{0.5f, 0.5f, 0.5f, 0.5f}));
  // Channels are clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5, stored as 128, and 2
  // gives 255.
  EXPECT_EQ(Color8::FromColor({1, 0.5f, 0, 2}), (Color8{255, 128, 0, 255}));
  EXPECT_EQ(Color8::FromColor({-1, 0, 0, 1}).r, 0);
  EXPECT_EQ((Color8{255, 0, 51, 255}).ToColor(), (Color{1, 0, 0.2f, 1}));
  EXPECT_EQ(Color8::Lerp({0, 0, 0, 0}, {255, 255, 255, 255}, 0.5f), (Color8{128, 128, 128, 128}));
}

TEST(MathFunctions, ScalarHelpers) {
  using M = MathFunctions;
  struct Case {
    const char* what;
    float got, want;
  };
  // Repeat stays between 0 and the length even for negatives: -1 over 3 gives 2. PingPong has a
  // period of twice the length, so 7 over 3 leaves 1, on the way up again. DeltaAngle goes the
  // shorter way round: 350 to 10 is 20, and 0 to 540 is a half turn, given as 180 and not -180.
  // InverseLerp with equal ends gives 0 where the plain formula would divide by zero.
  const Case cases[] = {
      {"clamp low", M::Clamp(-2, 0, 5), 0},         {"clamp high", M::Clamp(9, 0, 5), 5},
      {"clamp01", M::Clamp01(1.5f), 1},             {"lerp", M::Lerp(10, 20, 0.25f), 12.5f},
      {"lerp clamps", M::Lerp(10, 20, 3), 20},      {"inverse lerp", M::InverseLerp(10, 20, 15), 0.5f},
      {"inverse lerp equal ends", M::InverseLerp(3, 3, 7), 0},
      {"move towards", M::MoveTowards(0, 10, 3), 3}, {"move towards reaches", M::MoveTowards(9, 10, 3), 10},
      {"move towards down", M::MoveTowards(10, 0, 4), 6},
      {"repeat", M::Repeat(7.5f, 3), 1.5f},          {"repeat negative", M::Repeat(-1, 3), 2},
      {"ping pong up", M::PingPong(2, 3), 2},         {"ping pong back", M::PingPong(4, 3), 2},
      {"ping pong again", M::PingPong(7, 3), 1},      {"delta angle", M::DeltaAngle(350, 10), 20},
      {"delta angle back", M::DeltaAngle(10, 350), -20}, {"delta angle wide", M::DeltaAngle(0, 540), 180},
      {"sign zero", M::Sign(0), 1},                   {"sign negative", M::Sign(-3), -1},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.got, c.want, 1e-5f) << c.what;
  // The nearest float above 1 is about 1.2e-7 away, so these two differ by one step and an exact
  // comparison would call them unequal.
  EXPECT_TRUE(M::Approximately(1.0f, 1.0f + 1e-7f));
  EXPECT_TRUE(M::Approximately(1000.0f, 1000.0001f));
  EXPECT_FALSE(M::Approximately(1.0f, 1.001f));
  EXPECT_TRUE(std::isinf(M::Infinity));
  EXPECT_GT(M::Epsilon, 0.0f);
  EXPECT_NEAR(M::PI, 3.14159265f, 1e-7f);
}

}  // namespace

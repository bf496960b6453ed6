/*
 * Holds the parts of the vector, quaternion and colour types that need more than a one-line
 * formula. Degenerate input is given a defined result: too short a vector normalises to zero, and
 * the rotation builders test for that zero and fall back to the identity or to another axis.
 * Rotations pass between three forms here, quaternion, matrix entries and Euler angles, under the
 * conventions in the header. Arguments of asin and acos are limited first, since rounding can push
 * them just past 1 and give NaN.
 */
#include "platform/engine/Math.h"

#include <algorithm>

namespace qel::engine {

namespace {
// The length at or below which a vector counts as having no direction; dividing by it would mostly
// magnify rounding error.
constexpr float kTiny = 1e-5f;
using M = MathFunctions;

// An angle in degrees wrapped into 0..360, with rounding dust just under 360
// read as 0 so a zero turn comes back as 0.
float Wrap360(float deg) {
  // Repeat also brings negative angles into range, so -90 becomes 270, while 359.9995 is within
  // the tolerance and becomes 0.
  float w = M::Repeat(deg, 360.0f);
  return w > 360.0f - 1e-3f ? 0.0f : w;
}

// The rotation whose matrix has columns `ax`, `ay`, `az` (orthonormal).
Quat FromBasis(const Vec3& ax, const Vec3& ay, const Vec3& az) {
  // Named row first, then column, so each axis fills one column.
  const float m00 = ax.x, m10 = ax.y, m20 = ax.z;
  const float m01 = ay.x, m11 = ay.y, m21 = ay.z;
  const float m02 = az.x, m12 = az.y, m22 = az.z;
  const float trace = m00 + m11 + m22;
  Quat q;
  // Each branch takes the root for one component and divides by four times that component.
  // Choosing by the trace and the largest diagonal entry keeps the divisor well away from zero. A
  // half turn about y has diagonal (-1, 1, -1): the trace is -1, the m11 branch gets s = 4, and y
  // comes out as 1.
  if (trace > 0) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.Normalized();
}
}  // namespace

Vec2 Vec2::Normalized() const {
  const float n = Length();
  return n > kTiny ? *this / n : Vec2{};
}
Vec2 Vec2::Lerp(const Vec2& a, const Vec2& b, float t) { return LerpUnclamped(a, b, M::Clamp01(t)); }

Vec3 Vec3::Normalized() const {
  const float n = Length();
  return n > kTiny ? *this / n : Vec3{};
}
Vec3 Vec3::Lerp(const Vec3& a, const Vec3& b, float t) { return LerpUnclamped(a, b, M::Clamp01(t)); }

Vec4 Vec4::Normalized() const {
  const float n = Length();
  return n > kTiny ? *this / n : Vec4{};
}
Vec4 Vec4::Lerp(const Vec4& a, const Vec4& b, float t) { return a + (b - a) * M::Clamp01(t); }

Vec3 Quat::operator*(const Vec3& v) const {
  const Vec3 u{x, y, z};
  // Gives the same result as q * v * inverse(q) with less work, but only for a unit quaternion.
  // For 90 degrees about y and v = (0, 0, 1), t is (1.414, 0, 0), t * w adds (1, 0, 0) and the
  // last cross product adds (0, 0, -1), leaving (1, 0, 0).
  const Vec3 t = Vec3::Cross(u, v) * 2.0f;
  return v + t * w + Vec3::Cross(u, t);
}

Quat Quat::Normalized() const {
  const float n = std::sqrt(Dot(*this, *this));
  if (n < kTiny) return Identity();
  return {x / n, y / n, z / n, w / n};
}

Quat Quat::AngleAxis(float deg, const Vec3& axis) {
  const Vec3 a = axis.Normalized();
  // Normalized returns exact zero for an axis that is too short, so the exact comparison is
  // enough.
  if (a == Vec3{}) return Identity();
  const float half = deg * M::Deg2Rad * 0.5f;
  const float s = std::sin(half);
  return {a.x * s, a.y * s, a.z * s, std::cos(half)};
}

Quat Quat::Euler(float xDeg, float yDeg, float zDeg) {
  return AngleAxis(yDeg, {0, 1, 0}) * AngleAxis(xDeg, {1, 0, 0}) * AngleAxis(zDeg, {0, 0, 1});
}

Vec3 Quat::EulerAngles() const {
  const Quat q = Normalized();
  // Only the matrix entries the angles are read from are computed.
  const float m00 = 1 - 2 * (q.y * q.y + q.z * q.z);
  const float m02 = 2 * (q.x * q.z + q.w * q.y);
  const float m10 = 2 * (q.x * q.y + q.w * q.z);
  const float m11 = 1 - 2 * (q.x * q.x + q.z * q.z);
  const float m12 = 2 * (q.y * q.z - q.w * q.x);
  const float m20 = 2 * (q.x * q.z - q.w * q.y);
  const float m22 = 1 - 2 * (q.x * q.x + q.y * q.y);
  // For the order Ry * Rx * Rz, m12 is minus the sine of x. Since asin gives -90 to 90, the angles
  // may differ from those put in while meaning the same rotation: (100, 0, 0) reads back as (80,
  // 180, 180).
  const float sx = std::clamp(-m12, -1.0f, 1.0f);
  float ex, ey, ez;
  if (std::fabs(sx) > 0.99999f) {
    // Looking straight up or down: z and y turn about the same axis; put it all in y.
    ex = std::asin(sx);
    ey = std::atan2(-m20, m00);
    ez = 0;
  } else {
    ex = std::asin(sx);
    ey = std::atan2(m02, m22);
    ez = std::atan2(m10, m11);
  }
  return {Wrap360(ex * M::Rad2Deg), Wrap360(ey * M::Rad2Deg), Wrap360(ez * M::Rad2Deg)};
}

float Quat::Angle(const Quat& a, const Quat& b) {
  // q and -q are the same rotation, so the sign of the dot product is dropped.
  const float d = std::fmin(std::fabs(Dot(a.Normalized(), b.Normalized())), 1.0f);
  // acos is imprecise near 1, so rotations less than about 0.16 degrees apart count as equal.
  return d > 1.0f - 1e-6f ? 0.0f : 2.0f * std::acos(d) * M::Rad2Deg;
}

Quat Quat::Slerp(const Quat& from, const Quat& to, float t) {
  t = M::Clamp01(t);
  const Quat a = from.Normalized();
  Quat b = to.Normalized();
  float d = Dot(a, b);
  // Negating one end keeps its rotation but puts it on the nearer side, which makes the path the
  // shorter arc.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // For nearly equal rotations sin(theta) approaches zero and the division below loses its
  // precision; a straight blend, normalised, is practically the same there.
  if (d > 0.9995f) {
    return Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
        .Normalized();
  }
  const float theta = std::acos(d);
  const float s = std::sin(theta);
  const float wa = std::sin((1 - t) * theta) / s;
  const float wb = std::sin(t * theta) / s;
  return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}.Normalized();
}

Quat Quat::LookRotation(const Vec3& forward, const Vec3& up) {
  const Vec3 az = forward.Normalized();
  if (az == Vec3{}) return Identity();
  Vec3 ax = Vec3::Cross(up, az).Normalized();
  // The substitute is +y unless forward is itself close to vertical, then -z. For forward (0, 1,
  // 0) that gives x = (1, 0, 0), so right stays right.
  if (ax == Vec3{}) {
    // Up is parallel to forward: any up at right angles will do.
    ax = Vec3::Cross(std::fabs(az.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{0, 0, -1}, az).Normalized();
  }
  // Already of unit length, because az and ax are unit vectors at right angles.
  const Vec3 ay = Vec3::Cross(az, ax);
  return FromBasis(ax, ay, az);
}

Color Color::Lerp(const Color& a, const Color& b, float t) { return a + (b - a) * M::Clamp01(t); }

Color8 Color8::FromColor(const Color& c) {
  // Clamping first keeps the cast within 0..255; 0.5 becomes 127.5 and rounds up to 128.
  auto ch = [](float v) { return static_cast<std::uint8_t>(std::lround(M::Clamp01(v) * 255.0f)); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

Color8 Color8::Lerp(const Color8& a, const Color8& b, float t) {
  t = M::Clamp01(t);
  auto ch = [t](std::uint8_t x, std::uint8_t y) {
    // Worked in float so a falling channel can have a negative difference: from 20 to 10 at 0.25
    // gives 17.5, stored as 18.
    return static_cast<std::uint8_t>(std::lround(static_cast<float>(x) + (static_cast<float>(y) - x) * t));
  };
  return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

}  // namespace qel::engine

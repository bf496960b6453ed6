// Value kinds the engine stand-in, the UI kinds and game scripts share:
// vectors of 2, 3 and 4 floats, a rotation quaternion, float and 8-bit colours,
// and the scalar helpers games expect beyond the C library. All are plain
// values. Conventions, once for all of them:
// - angles are in degrees wherever a name does not say radians;
// - space is left-handed, x right, y up, z forward; a positive angle turns by
//   the left-hand rule, so 90 degrees about y takes +z to +x, about x takes +y
//   to +z, about z takes +x to +y;
// - Euler angles (x, y, z) turn about z first, then x, then y (each about the
//   fixed parent axes), i.e. rotation = Ry * Rx * Rz.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace qel::engine {

struct Vec2 {
  float x = 0, y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
  Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
  Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
  Vec2 operator-() const { return {-x, -y}; }
  Vec2 operator*(float k) const { return {x * k, y * k}; }
  Vec2 operator/(float k) const { return {x / k, y / k}; }
  Vec2 Scaled(const Vec2& k) const { return {x * k.x, y * k.y}; }
  float Length() const { return std::sqrt(x * x + y * y); }
  float SqrLength() const { return x * x + y * y; }
  // A zero (or tiny) vector normalises to zero rather than to NaN.
  Vec2 Normalized() const;
  static float Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
  static float Distance(const Vec2& a, const Vec2& b) { return (a - b).Length(); }
  // t is clamped to 0..1; LerpUnclamped is not.
  static Vec2 Lerp(const Vec2& a, const Vec2& b, float t);
  static Vec2 LerpUnclamped(const Vec2& a, const Vec2& b, float t) { return a + (b - a) * t; }
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  Vec3 operator*(float k) const { return {x * k, y * k, z * k}; }
  Vec3 operator/(float k) const { return {x / k, y / k, z / k}; }
  Vec3 Scaled(const Vec3& k) const { return {x * k.x, y * k.y, z * k.z}; }
  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  float SqrLength() const { return x * x + y * y + z * z; }
  Vec3 Normalized() const;
  static float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static float Distance(const Vec3& a, const Vec3& b) { return (a - b).Length(); }
  static Vec3 Lerp(const Vec3& a, const Vec3& b, float t);
  static Vec3 LerpUnclamped(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }
};

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(const Vec4&, const Vec4&) = default;
  Vec4 operator+(const Vec4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  Vec4 operator-(const Vec4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  Vec4 operator-() const { return {-x, -y, -z, -w}; }
  Vec4 operator*(float k) const { return {x * k, y * k, z * k, w * k}; }
  Vec4 operator/(float k) const { return {x / k, y / k, z / k, w / k}; }
  float Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }
  Vec4 Normalized() const;
  static float Dot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  static float Distance(const Vec4& a, const Vec4& b) { return (a - b).Length(); }
  static Vec4 Lerp(const Vec4& a, const Vec4& b, float t);
};

// A unit quaternion (x, y, z vector part, w scalar part) standing for a rotation.
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  friend bool operator==(const Quat&, const Quat&) = default;

  static Quat Identity() { return {}; }
  // Composition: (a * b) turns by b first, then by a.
  Quat operator*(const Quat& o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
  }
  // The vector turned by this rotation.
  Vec3 operator*(const Vec3& v) const;
  Quat Inverse() const { return {-x, -y, -z, w}; }
  Quat Normalized() const;

  static Quat Euler(float xDeg, float yDeg, float zDeg);
  static Quat Euler(const Vec3& deg) { return Euler(deg.x, deg.y, deg.z); }
  static Quat AngleAxis(float deg, const Vec3& axis);
  // Each angle in 0..360.
  Vec3 EulerAngles() const;
  static float Dot(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // Angle in degrees between two rotations.
  static float Angle(const Quat& a, const Quat& b);
  // Spherical interpolation along the shorter arc; t clamped to 0..1.
  static Quat Slerp(const Quat& a, const Quat& b, float t);
  // The rotation that turns +z to `forward` and +y as near to `up` as it can
  // be; a zero forward gives the identity.
  static Quat LookRotation(const Vec3& forward, const Vec3& up = {0, 1, 0});
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
  Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
  Color operator-(const Color& o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
  Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  Color operator*(float k) const { return {r * k, g * k, b * k, a * k}; }
  Color operator/(float k) const { return {r / k, g / k, b / k, a / k}; }
  static Color Lerp(const Color& a, const Color& b, float t);
};

// A colour of 8-bit channels (0..255). Converting from a float colour clamps
// each channel to 0..1 and rounds to the nearest step.
struct Color8 {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
  friend bool operator==(const Color8&, const Color8&) = default;
  static Color8 FromColor(const Color& c);
  Color ToColor() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
  static Color8 Lerp(const Color8& a, const Color8& b, float t);
};

// An axis-aligned rectangle: x, y its lower-left corner.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
  float XMax() const { return x + width; }
  float YMax() const { return y + height; }
  Vec2 Center() const { return {x + width / 2, y + height / 2}; }
  bool Contains(const Vec2& p) const { return p.x >= x && p.x < XMax() && p.y >= y && p.y < YMax(); }
};

// Scalar helpers. Angles in degrees.
struct MathFunctions {
  static constexpr float PI = 3.14159265358979323846f;
  static constexpr float Deg2Rad = PI / 180.0f;
  static constexpr float Rad2Deg = 180.0f / PI;
  static constexpr float Infinity = std::numeric_limits<float>::infinity();
  static constexpr float NegativeInfinity = -std::numeric_limits<float>::infinity();
  // The smallest positive float (denormal included).
  static constexpr float Epsilon = std::numeric_limits<float>::denorm_min();

  static float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
  static float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
  static float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
  static float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
  // Where v lies between a and b, 0..1; 0 when a == b.
  static float InverseLerp(float a, float b, float v) { return a == b ? 0.0f : Clamp01((v - a) / (b - a)); }
  // current moved toward target by at most maxDelta (a negative maxDelta moves away).
  static float MoveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
  }
  // v wrapped into 0..length (length > 0).
  static float Repeat(float v, float length) { return Clamp(v - std::floor(v / length) * length, 0.0f, length); }
  // v bounced back and forth between 0 and length.
  static float PingPong(float v, float length) {
    v = Repeat(v, length * 2.0f);
    return length - std::fabs(v - length);
  }
  // Shortest signed difference from `current` to `target`, -180..180.
  static float DeltaAngle(float current, float target) {
    float d = Repeat(target - current, 360.0f);
    return d > 180.0f ? d - 360.0f : d;
  }
  // Equal within a tolerance scaled to the operands' size.
  static bool Approximately(float a, float b) {
    const float scale = std::fmax(std::fabs(a), std::fabs(b));
    return std::fabs(b - a) < std::fmax(1e-6f * scale, std::numeric_limits<float>::epsilon() * 8.0f);
  }
  // 1 for zero and positive numbers, -1 for negative ones.
  static float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }
};

}  // namespace qel::engine

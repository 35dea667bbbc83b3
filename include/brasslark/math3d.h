/// \file
/// Vector and matrix arithmetic for game code: operators on v3f and v2f, a
/// 4x4 matrix composed in the order the 3D canvas places objects, π and the
/// angle helpers cameras need. Angles are in degrees, as everywhere in the
/// 3D scene.
///
/// v2f, v3f and v4f are the engine's one family of vectors: 3D positions,
/// directions and rotations are v3f, texture coordinates and the 2D layer's
/// newer calls take v2f, and the 2D layer's Transform holds v3f too.
/// canvas2d.h converts v2f to and from SFML's vectors.
#pragma once

/// π in double precision, the value the engine computes every angle with.
constexpr double kPi = 3.141592653589793;

/// `degrees` in radians, computed as degrees × π / 180 in double precision.
constexpr double radians(double degrees) { return degrees * kPi / 180.0; }
/// `degrees` in radians, computed in double precision and rounded to float once.
constexpr float radians(float degrees) { return static_cast<float>(radians(static_cast<double>(degrees))); }
/// `degrees` in radians (a whole number of degrees gives a double).
constexpr double radians(int degrees) { return radians(static_cast<double>(degrees)); }
/// `radians` in degrees, computed as radians × 180 / π in double precision.
constexpr double degrees(double radians) { return radians * 180.0 / kPi; }
/// `radians` in degrees, computed in double precision and rounded to float once.
constexpr float degrees(float radians) { return static_cast<float>(degrees(static_cast<double>(radians))); }
/// `radians` in degrees (a whole number gives a double).
constexpr double degrees(int radians) { return degrees(static_cast<double>(radians)); }

/// A plain float 3-vector: a position, direction, scale or rotation (degrees).
struct v3f {
    /// Components, all 0 by default.
    ///@{
    float x = 0, y = 0, z = 0;
    ///@}
};

/// A plain float 2-vector: a texture coordinate, or a position or size on
/// the 2D layer.
struct v2f {
    /// Components, all 0 by default.
    ///@{
    float x = 0, y = 0;
    ///@}
};

/// A plain float 4-vector.
struct v4f {
    /// Components, all 0 by default.
    ///@{
    float x = 0, y = 0, z = 0, w = 0;
    ///@}
};

/// Component-wise sum.
inline v3f operator+(v3f a, v3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
/// Component-wise difference.
inline v3f operator-(v3f a, v3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
/// The opposite vector.
inline v3f operator-(v3f a) { return {-a.x, -a.y, -a.z}; }
/// Scaled by `s`.
inline v3f operator*(v3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
/// Scaled by `s`.
inline v3f operator*(float s, v3f a) { return a * s; }
/// Divided by `s`.
inline v3f operator/(v3f a, float s) { return {a.x / s, a.y / s, a.z / s}; }
/// Adds `b`.
inline v3f& operator+=(v3f& a, v3f b) { return a = a + b; }
/// Subtracts `b`.
inline v3f& operator-=(v3f& a, v3f b) { return a = a - b; }
/// Scales by `s`.
inline v3f& operator*=(v3f& a, float s) { return a = a * s; }

/// Dot product.
inline float dot(v3f a, v3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
/// Cross product (right-handed: cross({1,0,0}, {0,1,0}) is {0,0,1}).
inline v3f cross(v3f a, v3f b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
/// Component-wise product.
inline v3f scale(v3f a, v3f b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
/// Squared length.
inline float lengthSquared(v3f a) { return dot(a, a); }
/// Length.
float length(v3f a);
/// Distance between two points.
inline float distance(v3f a, v3f b) { return length(a - b); }
/// The vector scaled to length 1; the zero vector (and one that is not
/// finite) stays as it is.
v3f normalize(v3f a);
/// Whether every component is a finite number (not NaN, not infinite).
bool isFinite(v3f a);
/// a (1 - t) + b t: exactly a at t = 0 and exactly b at t = 1.
inline v3f lerp(v3f a, v3f b, float t) { return a * (1 - t) + b * t; }

// The 2-vector has its operators only: dot(), length() and the like for it
// would make calls such as length({}) ambiguous between the two sizes.

/// Component-wise sum.
inline v2f operator+(v2f a, v2f b) { return {a.x + b.x, a.y + b.y}; }
/// Component-wise difference.
inline v2f operator-(v2f a, v2f b) { return {a.x - b.x, a.y - b.y}; }
/// The opposite vector.
inline v2f operator-(v2f a) { return {-a.x, -a.y}; }
/// Scaled by `s`.
inline v2f operator*(v2f a, float s) { return {a.x * s, a.y * s}; }
/// Scaled by `s`.
inline v2f operator*(float s, v2f a) { return a * s; }
/// Divided by `s`.
inline v2f operator/(v2f a, float s) { return {a.x / s, a.y / s}; }
/// Adds `b`.
inline v2f& operator+=(v2f& a, v2f b) { return a = a + b; }
/// Subtracts `b`.
inline v2f& operator-=(v2f& a, v2f b) { return a = a - b; }
/// Scales by `s`.
inline v2f& operator*=(v2f& a, float s) { return a = a * s; }
/// Both components equal.
inline bool operator==(v2f a, v2f b) { return a.x == b.x && a.y == b.y; }
/// Some component differs.
inline bool operator!=(v2f a, v2f b) { return !(a == b); }

/// A 4x4 matrix of floats stored column by column, as OpenGL stores its own
/// (m[column * 4 + row]), so `m` can go to glMultMatrixf as it is. It acts
/// on column vectors: (A * B) applied to p is A applied to (B applied to p).
struct Mat4 {
    /// The entries, column-major; the identity by default.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    /// Entry at `row`, `column` (0..3).
    float at(int row, int column) const { return m[column * 4 + row]; }
    /// Writable entry at `row`, `column` (0..3).
    float& at(int row, int column) { return m[column * 4 + row]; }

    /// The identity.
    static Mat4 identity() { return {}; }
    /// Moves by `offset`.
    static Mat4 translation(v3f offset);
    /// Scales by `factors` along x, y, z.
    static Mat4 scaling(v3f factors);
    /// Turns by `degrees` about the x axis (counter-clockwise seen from +x).
    static Mat4 rotationX(float degrees);
    /// Turns by `degrees` about the y axis.
    static Mat4 rotationY(float degrees);
    /// Turns by `degrees` about the z axis.
    static Mat4 rotationZ(float degrees);
    /// An object's placement in the order the 3D canvas composes it:
    /// translate, scale, then rotate about x, y and z; a point p lands at
    /// position + scale * (Rx * Ry * Rz * p).
    static Mat4 placement(v3f position, v3f scale, v3f rotationDegrees);

    /// This matrix times `other`: the product applies `other` first.
    Mat4 operator*(const Mat4& other) const;
    /// A point moved by the whole matrix (w = 1, divided by the resulting w
    /// when that is not 1).
    v3f transformPoint(v3f p) const;
    /// A direction turned and scaled by the matrix, without its translation.
    v3f transformDirection(v3f d) const;
    /// Where the matrix takes the origin.
    v3f translationPart() const { return {m[12], m[13], m[14]}; }
    /// The inverse; all zeros when the matrix has none (a zero scale).
    Mat4 inverse() const;
    /// Rows and columns swapped.
    Mat4 transposed() const;
};

/// The unit direction a camera with these angles looks along, in world
/// space. At yaw 0, pitch 0 and roll 0 it is (0, 0, -1); yaw 90 gives
/// (1, 0, 0); pitch 90 gives (0, -1, 0). Matches how the 3D canvas turns
/// the view: pitch about x, yaw about y, roll about z.
v3f cameraForward(float yaw, float pitch, float roll = 0);
/// The unit direction to the right of the view ((1, 0, 0) at all angles 0).
v3f cameraRight(float yaw, float pitch, float roll = 0);
/// The unit direction up the view ((0, 1, 0) at all angles 0).
v3f cameraUp(float yaw, float pitch, float roll = 0);
/// The yaw and pitch (degrees) that make cameraForward(yaw, pitch, roll)
/// point along `direction`, for the given roll. False, leaving both as they
/// are, for a zero or non-finite direction. Pitch comes out in -90..90,
/// yaw in -180..180.
bool anglesTowards(v3f direction, float roll, float& yaw, float& pitch);

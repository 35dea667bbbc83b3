// The vector and matrix arithmetic games use: operators, lengths, the 4x4
// matrix that places objects the way the 3D canvas does, and the camera's
// axes. No window and no GL: the expectations are written here
// independently (rotations from their formulas, in double); the check that
// the camera's axes match the canvas's own view is in test_canvas3d_state.cpp.
#include <brasslark/math3d.h>
#include <brasslark/scene3d.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>

namespace c3 = Collections3d;

namespace {

// Radians in a degree, kept apart from the engine's kPi and radians() so that the expectations do
// not lean on the code they check.
constexpr double kDegree = 3.141592653589793 / 180;
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::string text(v3f v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// Checks each component by itself against an absolute tolerance. A tolerance of 0 asks for equal
// values, but still takes -0 for 0, which sameBits does not.
void expectNear(v3f actual, v3f expected, double tolerance, const std::string& what = "")
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what << ": " << text(actual) << " vs " << text(expected);
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what << ": " << text(actual) << " vs " << text(expected);
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what << ": " << text(actual) << " vs " << text(expected);
}

// Compares the stored bytes, because == cannot do what the tests need: it calls -0 and 0 equal and
// a NaN unequal to itself.
bool sameBits(v3f a, v3f b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---------------------------------------------------------------------------
// Vectors

TEST(Vectors, OperatorsActComponentWise)
{
    // Small whole numbers, whose sums, products and halves are exact in float; that is why the
    // results can be compared bit for bit.
    const v3f a{1, -2, 3}, b{4, 5, -6};
    struct Case {
        const char* what;
        v3f actual, expected;
    };
    // The compound operators change their left side, so each gets its own copy of `a`.
    v3f sum = a, difference = a, scaled = a;
    sum += b;
    difference -= b;
    scaled *= -2;
    const Case cases[] = {
        {"a + b", a + b, {5, 3, -3}},
        {"a - b", a - b, {-3, -7, 9}},
        {"-a", -a, {-1, 2, -3}},
        {"a * 2", a * 2.f, {2, -4, 6}},
        {"2 * a", 2.f * a, {2, -4, 6}},
        {"a / 2", a / 2.f, {0.5f, -1, 1.5f}},
        {"a += b", sum, {5, 3, -3}},
        {"a -= b", difference, {-3, -7, 9}},
        {"a *= -2", scaled, {-2, 4, -6}},
        {"scale(a, b)", scale(a, b), {4, -10, -18}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sameBits(c.actual, c.expected)) << c.what << " gave " << text(c.actual);
    EXPECT_EQ(dot(a, b), 4.f - 10.f - 18.f);
}

TEST(Vectors, CrossIsRightHandedAndPerpendicular)
{
    const v3f x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    expectNear(cross(x, y), z, 0);
    expectNear(cross(y, z), x, 0);
    expectNear(cross(z, x), y, 0);
    expectNear(cross(y, x), -z, 0);
    const v3f a{1.5f, -2, 0.25f}, b{-3, 0.5f, 4};
    // By hand this is (-8.125, -6.75, -5.25); its dot product with `a` is -12.1875 + 13.5 - 1.3125
    // = 0.
    const v3f c = cross(a, b);
    EXPECT_NEAR(dot(c, a), 0, 1e-5);
    EXPECT_NEAR(dot(c, b), 0, 1e-5);
    expectNear(cross(b, a), -c, 0);
    expectNear(cross(a, a), {}, 0);
}

TEST(Vectors, LengthsAndDistances)
{
    EXPECT_EQ(length({3, 4, 12}), 13.f);
    EXPECT_EQ(lengthSquared({3, 4, 12}), 169.f);
    EXPECT_EQ(length({}), 0.f);
    EXPECT_EQ(distance({1, 1, 1}, {4, 5, 13}), 13.f);
    EXPECT_EQ(length({-3, -4, 0}), 5.f);
    // Far beyond the square root of the largest float, and far below that
    // of the smallest: the length is still the plain length.
    EXPECT_FLOAT_EQ(length({3e30f, 4e30f, 0}), 5e30f);
    // Squared in float, 3e-30 gives 0 and 3e30 gives infinity, so a square root of the summed
    // float squares would return 0 here and infinity above.
    EXPECT_FLOAT_EQ(length({3e-30f, 4e-30f, 0}), 5e-30f);
}

TEST(Vectors, NormalizeGivesUnitLengthAndLeavesZeroAndNonFiniteAlone)
{
    expectNear(normalize({3, 4, 0}), {0.6f, 0.8f, 0}, 1e-7);
    expectNear(normalize({0, 0, -7}), {0, 0, -1}, 0);
    struct Case {
        const char* what;
        v3f v;
    };
    const Case units[] = {
        {"ordinary", {1.5f, -2, 0.25f}},
        {"huge", {1e30f, -2e30f, 3e30f}},
        {"tiny", {1e-30f, 2e-30f, -3e-30f}},
        {"one huge component", {3e38f, 1, 0}},
    };
    for (const Case& c : units) {
        const v3f n = normalize(c.v);
        // The length is worked out in double from the components, so that a fault in the engine's
        // length() cannot hide one in normalize(). Squares of unit-sized values cannot overflow
        // here.
        EXPECT_NEAR(std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z), 1, 1e-6) << c.what;
        // With `n` of unit length this quotient is the cosine of the angle between the result and
        // the input; a flipped vector would give -1 and still pass the length check.
        EXPECT_GT(dot(n, c.v) / length(c.v), 0.999f) << c.what << ": the direction is kept";
    }
    // None of these has a usable direction. The comparison is by bits so that the sign of a
    // negative zero and the NaN itself must come back unchanged.
    const Case unchanged[] = {
        {"zero", {0, 0, 0}},
        {"negative zero", {-0.f, 0, -0.f}},
        {"infinite", {kInf, 1, 0}},
        {"not a number", {kNaN, 1, 2}},
    };
    for (const Case& c : unchanged)
        EXPECT_TRUE(sameBits(normalize(c.v), c.v)) << c.what << " became " << text(normalize(c.v));
}

TEST(Vectors, LerpIsExactAtBothEnds)
{
    // The x values catch the short form a + (b - a) * t: in float 1 - 1e8 rounds to -1e8, so at t
    // = 1 it would give 0 instead of 1.
    const v3f a{1e8f, 0.1f, -3}, b{1, 0.7f, 2};
    EXPECT_TRUE(sameBits(lerp(a, b, 0), a)) << text(lerp(a, b, 0));
    EXPECT_TRUE(sameBits(lerp(a, b, 1), b)) << text(lerp(a, b, 1));
    // A quarter of the way: 0 + 2.5, 2 + 0.5 and -4 + 2.
    expectNear(lerp({0, 2, -4}, {10, 4, 4}, 0.25f), {2.5f, 2.5f, -2}, 1e-6);
    // Beyond the ends it goes on along the line.
    expectNear(lerp({0, 0, 0}, {1, 2, 3}, 2), {2, 4, 6}, 1e-6);
    expectNear(lerp({0, 0, 0}, {1, 2, 3}, -1), {-1, -2, -3}, 1e-6);
}

// ---------------------------------------------------------------------------
// Matrices

// The placement written out from its description: position + scale *
// (Rx * Ry * Rz * p), each turn counter-clockwise seen from its axis's
// positive end, in double.
v3f placedByHand(v3f position, v3f s, v3f degrees, v3f p)
{
    double x = p.x, y = p.y, z = p.z;
    // Turns the pair (u, v) in its plane, from u towards v for a positive angle. Both new values
    // need the old u and v, so they are worked out before either is stored.
    auto turn = [](double& u, double& v, double deg) {
        const double c = std::cos(deg * kDegree), sn = std::sin(deg * kDegree);
        const double nu = c * u - sn * v, nv = sn * u + c * v;
        u = nu;
        v = nv;
    };
    turn(x, y, degrees.z);  // z first: it is innermost
    // The pair is (z, x) and not (x, z): a positive turn about y takes z towards x, and swapping
    // the two would turn the other way.
    turn(z, x, degrees.y);
    turn(y, z, degrees.x);
    // The scale comes after the turns, along the world's axes, so uneven scales stretch the
    // already turned point.
    return {static_cast<float>(position.x + s.x * x), static_cast<float>(position.y + s.y * y),
        static_cast<float>(position.z + s.z * z)};
}

TEST(Vectors, TwoVectorsActComponentWise)
{
    const v2f a{1, -2}, b{0.5f, 4};
    // The extra parentheses keep the commas inside v2f{...} from being read as separators between
    // the macro's arguments.
    EXPECT_TRUE((a + b == v2f{1.5f, 2}));
    EXPECT_TRUE((a - b == v2f{0.5f, -6}));
    EXPECT_TRUE((-a == v2f{-1, 2}));
    EXPECT_TRUE((a * 2 == v2f{2, -4}));
    EXPECT_TRUE((2 * a == a * 2));
    EXPECT_TRUE((b / 2 == v2f{0.25f, 2}));
    EXPECT_TRUE(a != b);
    // Adding b and taking a away again leaves b, and three times {0.5, 4} is {1.5, 12}.
    v2f c = a;
    c += b;
    c -= a;
    c *= 3;
    EXPECT_TRUE((c == v2f{1.5f, 12}));
}

// ---------------------------------------------------------------------------
// Angles

TEST(Angles, PiAndConversionsAreTheEnginesOwnArithmetic)
{
    EXPECT_EQ(kPi, 3.141592653589793);
    EXPECT_EQ(kPi, std::acos(-1.0));
    EXPECT_DOUBLE_EQ(radians(180.0), kPi);
    EXPECT_DOUBLE_EQ(radians(90), kPi / 2) << "a whole number of degrees gives a double";
    EXPECT_DOUBLE_EQ(degrees(kPi), 180.0);
    EXPECT_EQ(degrees(0), 0.0);
    // Checked by the compiler: a float argument must give a float, so that game code in float does
    // not slip into double unnoticed.
    static_assert(std::is_same_v<decltype(radians(1.f)), float>);
    static_assert(std::is_same_v<decltype(radians(1.0)), double>);
    static_assert(std::is_same_v<decltype(degrees(1.f)), float>);
    static_assert(radians(0.0) == 0.0, "usable in constant expressions");

    std::mt19937 random(5);
    // Two whole turns either way, so angles outside one turn are converted as they are and not
    // wrapped first.
    std::uniform_real_distribution<float> angle(-720, 720);
    for (int i = 0; i < 1000; ++i) {
        const float d = angle(random);
        // In float, rounded once from GL's double: what the canvas turns by.
        EXPECT_EQ(radians(d), static_cast<float>(static_cast<double>(d) * kPi / 180.0)) << d;
        EXPECT_NEAR(degrees(radians(static_cast<double>(d))), d, 1e-9) << d;
        EXPECT_NEAR(std::sin(radians(static_cast<double>(d))), std::sin(d * kDegree), 1e-12) << d;
    }
}

TEST(Matrices, StoredColumnByColumnLikeGL)
{
    const Mat4 t = Mat4::translation({7, 8, 9});
    // An element sits at column * 4 + row, so the translation, in column 3, fills indices 12 to
    // 14.
    EXPECT_EQ(t.m[12], 7);
    EXPECT_EQ(t.m[13], 8);
    EXPECT_EQ(t.m[14], 9);
    EXPECT_EQ(t.at(0, 3), 7);
    EXPECT_EQ(t.at(2, 3), 9);
    Mat4 m;
    m.at(1, 2) = 5;
    EXPECT_EQ(m.m[2 * 4 + 1], 5);
    EXPECT_EQ(m.transposed().at(2, 1), 5);
    const Mat4 identity = Mat4::identity();
    // The diagonal elements are at indices 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(identity.m[i], i % 5 == 0 ? 1 : 0) << i;
}

TEST(Matrices, EachTurnGoesCounterClockwiseSeenFromItsAxis)
{
    struct Case {
        const char* what;
        Mat4 turn;
        v3f from, to;
    };
    // 450 degrees is 360 + 90, so it must land where the plain quarter turn does.
    const Case cases[] = {
        {"x: y to z", Mat4::rotationX(90), {0, 1, 0}, {0, 0, 1}},
        {"y: z to x", Mat4::rotationY(90), {0, 0, 1}, {1, 0, 0}},
        {"z: x to y", Mat4::rotationZ(90), {1, 0, 0}, {0, 1, 0}},
        {"x backwards: y to -z", Mat4::rotationX(-90), {0, 1, 0}, {0, 0, -1}},
        {"a whole turn and a quarter", Mat4::rotationZ(450), {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases)
        expectNear(c.turn.transformDirection(c.from), c.to, 1e-6, c.what);
    expectNear(Mat4::scaling({2, -3, 0.5f}).transformPoint({1, 1, 1}), {2, -3, 0.5f}, 0);
}

TEST(Matrices, PlacementIsTranslateScaleThenTurnsAboutXYZ)
{
    // The fixed seed repeats the same draws from run to run, so the index in a failure message
    // leads back to its case.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-10, 10);
    std::uniform_real_distribution<float> angle(-400, 400);
    for (int i = 0; i < 200; ++i) {
        const v3f position{spread(random), spread(random), spread(random)};
        // Scales run from -3 to 3, so mirrored objects are covered as well.
        v3f s{spread(random) * 0.3f, spread(random) * 0.3f, spread(random) * 0.3f};
        // Every seventh case is flattened along y: placing must work even where the matrix has no
        // inverse.
        if (i % 7 == 0)
            s.y = 0;
        const v3f degrees{angle(random), angle(random), angle(random)};
        const v3f p{spread(random), spread(random), spread(random)};
        c3::Transform t;
        t.position = position;
        t.scale = s;
        t.rotation = degrees;
        const Mat4 placement = Mat4::placement(position, s, degrees);
        expectNear(placement.transformPoint(p), placedByHand(position, s, degrees, p), 1e-4, "point " + std::to_string(i));
        // A direction takes the turns and the scale but not the position, hence the zero position.
        // It is not brought to unit length.
        expectNear(placement.transformDirection(p), placedByHand({}, s, degrees, p), 1e-4, "direction " + std::to_string(i));
        // Transform must give the very same bits as Mat4::placement, not merely close ones; two
        // separate computations could drift apart in the last digits.
        EXPECT_EQ(std::memcmp(t.matrix().m, placement.m, sizeof placement.m), 0) << "Transform::matrix()";
        expectNear(placement.translationPart(), position, 0);
    }
}

TEST(Matrices, ProductAppliesTheRightFactorFirst)
{
    const Mat4 move = Mat4::translation({10, 0, 0});
    const Mat4 turn = Mat4::rotationZ(90);
    // Turned, then moved: (1, 0, 0) -> (0, 1, 0) -> (10, 1, 0).
    expectNear((move * turn).transformPoint({1, 0, 0}), {10, 1, 0}, 1e-6);
    // Moved, then turned: (1, 0, 0) -> (11, 0, 0) -> (0, 11, 0).
    expectNear((turn * move).transformPoint({1, 0, 0}), {0, 11, 0}, 1e-5);

    const Mat4 a = Mat4::placement({1, 2, 3}, {2, -1, 0.5f}, {30, -45, 60});
    const Mat4 b = Mat4::placement({-4, 0.5f, 2}, {0.3f, 3, -2}, {-120, 10, 200});
    const v3f p{0.7f, -1.3f, 2.1f};
    // One product applied once must do the work of both placements, the right one first. Scales
    // differ per axis and some are negative, so a product in the wrong order would show.
    expectNear((a * b).transformPoint(p), a.transformPoint(b.transformPoint(p)), 1e-5);
}

TEST(Matrices, InverseUndoesThePlacement)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(-5, 5);
    std::uniform_real_distribution<float> angle(-180, 180);
    for (int i = 0; i < 100; ++i) {
        v3f s{spread(random), spread(random), spread(random)};
        // Values between -0.2 and 0.2 become +0.2, while larger ones keep their sign. A scale near
        // 0 would put huge numbers such as 1 / s into the inverse, and their rounding would exceed
        // the tolerances below.
        for (float* f : {&s.x, &s.y, &s.z})
            if (std::fabs(*f) < 0.2f)
                *f = 0.2f;  // invertible, with any signs
        const Mat4 m = Mat4::placement({spread(random), spread(random), spread(random)}, s,
            {angle(random), angle(random), angle(random)});
        const Mat4 product = m * m.inverse();
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                EXPECT_NEAR(product.at(row, column), row == column ? 1 : 0, 1e-4) << i << ": " << row << ", " << column;
        const v3f p{spread(random), spread(random), spread(random)};
        expectNear(m.inverse().transformPoint(m.transformPoint(p)), p, 1e-3);
    }
    // A flattened placement has no inverse.
    const Mat4 none = Mat4::placement({1, 2, 3}, {1, 0, 1}, {10, 20, 30}).inverse();
    // The y scale of 0 makes the determinant 0; inverse() answers with all zeros instead of
    // infinities or NaN.
    for (float v : none.m)
        EXPECT_EQ(v, 0);
}

TEST(Matrices, TransformPointDividesByTheResultingW)
{
    // A perspective that makes w the negated depth.
    Mat4 perspective;
    // With the bottom row (0, 0, -1, 0), w is -z. For (2, 4, -2) w is 2, which gives (1, 2, -1).
    // The expected x and y rely on a default Mat4 being the identity.
    perspective.at(3, 2) = -1;
    perspective.at(3, 3) = 0;
    expectNear(perspective.transformPoint({2, 4, -2}), {1, 2, -1}, 0);
    // Directions ignore both the translation and w.
    Mat4 moved = Mat4::translation({5, 6, 7});
    // Makes w depend on x: for a point with x = 1 it would be 3 * 1 + 1 = 4. A direction must come
    // out undivided.
    moved.at(3, 0) = 3;
    expectNear(moved.transformDirection({1, 2, 3}), {1, 2, 3}, 0);
}

// ---------------------------------------------------------------------------
// Camera axes

struct AxesCase {
    const char* what;
    // In degrees. A positive yaw turns right and a positive pitch looks down, as the rows of the
    // table below show.
    float yaw, pitch, roll;
    v3f forward, right, up;
};

TEST(CameraAxes, AtKnownAngles)
{
    // In "rolled, turned right" yaw first makes forward (1, 0, 0) and right (0, 0, 1). The roll
    // about z then takes forward to (0, -1, 0), while right lies on the z axis and stays.
    const AxesCase cases[] = {
        {"straight ahead", 0, 0, 0, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
        {"turned right", 90, 0, 0, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {"turned left", -90, 0, 0, {-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {"turned round", 180, 0, 0, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {"looking down", 0, 90, 0, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {"looking up", 0, -90, 0, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {"looking down, turned right", 90, 90, 0, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"rolled a quarter", 0, 0, 90, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},
        // Roll turns about the world's z axis after yaw and pitch, as the view does.
        {"rolled, turned right", 90, 0, 90, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"half down, turned right", 90, 45, 0, {0.70710678f, -0.70710678f, 0}, {0, 0, 1}, {0.70710678f, 0.70710678f, 0}},
    };
    for (const AxesCase& c : cases) {
        expectNear(cameraForward(c.yaw, c.pitch, c.roll), c.forward, 1e-6, std::string(c.what) + " forward");
        expectNear(cameraRight(c.yaw, c.pitch, c.roll), c.right, 1e-6, std::string(c.what) + " right");
        expectNear(cameraUp(c.yaw, c.pitch, c.roll), c.up, 1e-6, std::string(c.what) + " up");
    }
    // Roll is optional and 0 by default.
    expectNear(cameraForward(30, 20), cameraForward(30, 20, 0), 0);
    // The camera's methods must agree with the free functions. Its roll is not set here, so the
    // expected axes also need it to start at 0.
    c3::Camera camera;
    camera.yaw = 90;
    camera.pitch = 0;
    expectNear(camera.forward(), {1, 0, 0}, 1e-6);
    expectNear(camera.right(), {0, 0, 1}, 1e-6);
    expectNear(camera.up(), {0, 1, 0}, 1e-6);
}

TEST(CameraAxes, AreARightHandedUnitFrameAtAnyAngles)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> angle(-720, 720);
    for (int i = 0; i < 300; ++i) {
        const float yaw = angle(random), pitch = angle(random), roll = angle(random);
        // The three axes come from separate functions, so the checks below tie them together: unit
        // lengths, right angles, then the handedness.
        const v3f f = cameraForward(yaw, pitch, roll), r = cameraRight(yaw, pitch, roll), u = cameraUp(yaw, pitch, roll);
        EXPECT_NEAR(length(f), 1, 1e-5);
        EXPECT_NEAR(length(r), 1, 1e-5);
        EXPECT_NEAR(length(u), 1, 1e-5);
        EXPECT_NEAR(dot(f, r), 0, 1e-5);
        EXPECT_NEAR(dot(f, u), 0, 1e-5);
        EXPECT_NEAR(dot(r, u), 0, 1e-5);
        // The view looks down its own -z: right x up is backwards.
        expectNear(cross(r, u), -f, 1e-5, "right x up");
    }
}

TEST(CameraAxes, AnglesTowardsRoundTrips)
{
    std::mt19937 random(3);
    // The ranges stop short of the places where different angles mean the same view: yaw -180 and
    // 180 coincide, and at pitch 90 or -90 yaw no longer moves the forward axis. Comparing angles
    // there would fail for right answers.
    std::uniform_real_distribution<float> yawAngle(-179.5f, 179.5f);
    std::uniform_real_distribution<float> pitchAngle(-89.5f, 89.5f);
    std::uniform_real_distribution<float> rollAngle(-360, 360);
    for (int i = 0; i < 300; ++i) {
        const float yaw = yawAngle(random), pitch = pitchAngle(random), roll = i % 3 == 0 ? 0 : rollAngle(random);
        // A value outside the possible results, so an angle that is not written shows up in the
        // comparison.
        float foundYaw = 1234, foundPitch = 1234;
        // The factor shows that the direction need not have unit length. The roll is handed in
        // because the same direction needs other angles under another roll.
        ASSERT_TRUE(anglesTowards(cameraForward(yaw, pitch, roll) * 3.5f, roll, foundYaw, foundPitch));
        EXPECT_NEAR(foundYaw, yaw, 0.02) << "pitch " << pitch << " roll " << roll;
        EXPECT_NEAR(foundPitch, pitch, 0.02) << "yaw " << yaw << " roll " << roll;
    }
    // Any direction, then the forward of the angles found points along it.
    std::uniform_real_distribution<float> spread(-10, 10);
    for (int i = 0; i < 300; ++i) {
        const v3f direction{spread(random), spread(random), spread(random)};
        const float roll = i % 2 ? rollAngle(random) : 0;
        float yaw = 0, pitch = 0;
        ASSERT_TRUE(anglesTowards(direction, roll, yaw, pitch));
        // The answer is held to one turn of yaw and to a pitch between straight up and straight
        // down, whatever the direction.
        EXPECT_LE(std::fabs(pitch), 90.f);
        EXPECT_LE(std::fabs(yaw), 180.f);
        expectNear(cameraForward(yaw, pitch, roll), normalize(direction), 1e-4, "direction " + text(direction));
    }
    // Straight down and straight up: any yaw, the pitch says it all.
    for (const v3f vertical : {v3f{0, -2, 0}, v3f{0, 5, 0}}) {
        float yaw = 0, pitch = 0;
        ASSERT_TRUE(anglesTowards(vertical, 0, yaw, pitch));
        expectNear(cameraForward(yaw, pitch), normalize(vertical), 1e-5);
    }
}

TEST(CameraAxes, AnglesTowardsRefusesDirectionsWithoutOne)
{
    const v3f cases[] = {{0, 0, 0}, {kNaN, 0, 1}, {kInf, 0, 0}, {0, -kInf, 1}};
    for (const v3f& direction : cases) {
        // Start values that no answer here would produce: a refusal must leave both angles as the
        // caller had them.
        float yaw = 12, pitch = 34;
        EXPECT_FALSE(anglesTowards(direction, 0, yaw, pitch)) << text(direction);
        EXPECT_EQ(yaw, 12);
        EXPECT_EQ(pitch, 34);
    }
    // A tiny or a huge direction is still a direction.
    float yaw = 0, pitch = 0;
    EXPECT_TRUE(anglesTowards({1e-30f, 0, 0}, 0, yaw, pitch));
    EXPECT_NEAR(yaw, 90, 1e-4);
    EXPECT_TRUE(anglesTowards({0, -3e38f, 3e38f}, 0, yaw, pitch));
    // +z lies behind a camera at yaw 0, so the yaw is 180; as much down as back makes the pitch
    // 45. The length, about 4.2e38, is above the largest float, so it cannot be taken in float
    // without scaling first.
    EXPECT_NEAR(yaw, 180, 1e-4);
    EXPECT_NEAR(pitch, 45, 1e-4);
}

TEST(CameraAxes, LookAtTurnsTowardsTheTargetAndKeepsTheRoll)
{
    c3::Camera camera;
    camera.position = {1, 2, 3};
    // Since roll turns the view after yaw and pitch, aiming with yaw and pitch alone as if it were
    // 0 would miss the target.
    camera.roll = 25;
    const v3f target{-4, 0.5f, 9};
    ASSERT_TRUE(camera.lookAt(target));
    expectNear(camera.forward(), normalize(target - camera.position), 1e-5);
    EXPECT_EQ(camera.roll, 25);

    const float yaw = camera.yaw, pitch = camera.pitch;
    // Looking at its own position leaves a zero direction, which is refused, and the view stays
    // where it was.
    EXPECT_FALSE(camera.lookAt(camera.position));
    EXPECT_EQ(camera.yaw, yaw);
    EXPECT_EQ(camera.pitch, pitch);
}

} // namespace

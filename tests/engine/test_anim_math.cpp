// The arithmetic of animation without GL or files: key tracks sampled at a
// time, node and joint matrices, skinning and morph targets against values
// worked out here with plain matrices, and the culling bounds of animated
// poses against poses sampled densely.
#include "anim/bounds.h"
#include "anim/sampling.h"
#include "anim/skinning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace c3 = Collections3d;

namespace {

// Builds a track without checking it. Values must hold one group per key, as wide as the quantity:
// 1 for a number, 3 for a vector, 4 for a rotation. A cubic track needs three such groups per key:
// in-tangent, value, out-tangent.
c3::KeyTrack track(c3::Interpolation mode, std::vector<float> times, std::vector<float> values)
{
    c3::KeyTrack t;
    t.interpolation = mode;
    t.times = std::move(times);
    t.values = std::move(values);
    return t;
}

// The tolerance applies to each component by itself, not to the distance between the points.
void expectNear(v3f a, v3f b, float tolerance, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

void expectSameMatrix(const Mat4& a, const Mat4& b, const std::string& what)
{
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(a.m[k], b.m[k], 1e-5f) << what << ", entry " << k;
}

// The glTF cubic spline between two keys, written out from its definition.
float hermite(float p0, float m0, float p1, float m1, float span, float t)
{
    // t runs from 0 to 1 across the span, and the tangents are per unit of time, hence the factor
    // span. For p0 = 1, m0 = 4, p1 = 3, m1 = -2, span = 2 and t = 0.5 the terms are 0.5 + 1 + 1.5
    // + 0.5 = 3.5.
    return (2 * t * t * t - 3 * t * t + 1) * p0 + (t * t * t - 2 * t * t + t) * span * m0 + (-2 * t * t * t + 3 * t * t) * p1
        + (t * t * t - t * t) * span * m1;
}

// ---------------------------------------------------------------------------
// Key tracks

struct SampleCase {
    const char* what;
    c3::KeyTrack keys;
    float time;
    float expected;
};

TEST(KeyTracks, SampledBetweenBeforeAndAfterTheirKeys)
{
    using c3::Interpolation;
    // Keys start at time 1, not 0, so a sampler that forgets to subtract the first key's time
    // fails. At time 1.5 a quarter of the span has passed: 10 + 0.25 * 10 = 12.5.
    const c3::KeyTrack linear = track(Interpolation::Linear, {1, 3}, {10, 20});
    const c3::KeyTrack step = track(Interpolation::Step, {0, 1, 2}, {5, 7, 9});
    // The two keys at time 1 make a jump from 10 to 20. The span between them has length zero, so
    // a sampler that divided by it would not get a usable fraction.
    const c3::KeyTrack repeated = track(Interpolation::Linear, {0, 1, 1, 2}, {0, 10, 20, 30});
    // In-tangent, value, out-tangent per key.
    const c3::KeyTrack cubic = track(Interpolation::CubicSpline, {0, 2}, {0, 1, 4, -2, 3, 0});
    // In the cubic cases the curve leaves the value 1 with tangent 4 and arrives at 3 with tangent
    // -2. Time 0.5 in a span of 2 is t = 0.25. The first in-tangent and the last out-tangent have
    // no span to act on.
    const SampleCase cases[] = {
        {"linear, before the first key", linear, 0, 10},
        {"linear, at the first key", linear, 1, 10},
        {"linear, halfway", linear, 2, 15},
        {"linear, a quarter", linear, 1.5f, 12.5f},
        {"linear, at the last key", linear, 3, 20},
        {"linear, long after", linear, 90, 20},
        {"step, just before a key", step, 0.99f, 5},
        {"step, at a key", step, 1, 7},
        {"step, between keys", step, 1.5f, 7},
        {"step, after the last", step, 2.5f, 9},
        {"two keys at one time: before it", repeated, 0.5f, 5},
        {"two keys at one time: at it, the later", repeated, 1, 20},
        {"two keys at one time: after it", repeated, 1.5f, 25},
        {"cubic, halfway", cubic, 1, hermite(1, 4, 3, -2, 2, 0.5f)},
        {"cubic, a quarter", cubic, 0.5f, hermite(1, 4, 3, -2, 2, 0.25f)},
        {"cubic, at the last key", cubic, 2, 3},
        {"one key, any time", track(Interpolation::Linear, {4}, {42}), -3, 42},
    };
    for (const SampleCase& c : cases) {
        // No case expects -1, so a sampler that left the output alone would fail each of them.
        float out = -1;
        anim::sampleValues(c.keys, 1, c.time, &out);
        EXPECT_NEAR(out, c.expected, 1e-5f) << c.what;
    }
    // Sampling a track without keys must write nothing. morphWeights below depends on this kind of
    // sampling over values: it fills in the default weights first and samples on top of them.
    float untouched = 7;
    anim::sampleValues(c3::KeyTrack(), 1, 1, &untouched);
    EXPECT_EQ(untouched, 7) << "an empty track leaves the value";
}

TEST(KeyTracks, RotationsTurnAlongTheShorterArcAtAnEvenRate)
{
    using c3::Interpolation;
    // A quaternion in x, y, z, w order for a turn about a unit axis. It holds the sine and cosine
    // of half the angle, hence the division by 360: 90 degrees about z gives (0, 0, 0.7071,
    // 0.7071).
    auto about = [](float degrees, float x, float y, float z) {
        const float h = degrees * 3.14159265f / 360.f, s = std::sin(h);
        return std::vector<float>{x * s, y * s, z * s, std::cos(h)};
    };
    auto keys = [](std::vector<float> a, const std::vector<float>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Translation and scale stay at their defaults, so the result is a pure rotation. Comparing
    // matrices instead of quaternions also accepts either sign, as q and -q are the same turn.
    auto rotationAt = [](const c3::KeyTrack& t, float time) {
        anim::LocalPlacement local;
        anim::sampleRotation(t, time, local.rotation);
        return anim::compose(local);
    };
    const c3::KeyTrack quarter = track(Interpolation::Linear, {0, 1}, keys(about(0, 0, 0, 1), about(90, 0, 0, 1)));
    // Tells an even turn from plain blending: mixing the two quaternions linearly and normalizing
    // would give about 21.6 degrees here instead of 22.5.
    expectSameMatrix(rotationAt(quarter, 0.25f), Mat4::rotationZ(22.5f), "a quarter of the way through 90 degrees");
    expectSameMatrix(rotationAt(quarter, 0.5f), Mat4::rotationZ(45), "halfway");
    // 170 and -170 degrees about y are 20 degrees apart through 180.
    const c3::KeyTrack across = track(Interpolation::Linear, {0, 2}, keys(about(170, 0, 1, 0), about(-170, 0, 1, 0)));
    // The two keys have a negative dot product, cos 170 degrees, so one has to be negated to take
    // the short way. Halfway along those 20 degrees is 180, and a quarter of the way, at time 0.5
    // of 2, is 175.
    expectSameMatrix(rotationAt(across, 1), Mat4::rotationY(180), "the shorter arc");
    expectSameMatrix(rotationAt(across, 0.5f), Mat4::rotationY(175), "evenly along it");
    const c3::KeyTrack held = track(Interpolation::Step, {0, 1}, keys(about(30, 1, 0, 0), about(60, 1, 0, 0)));
    expectSameMatrix(rotationAt(held, 0.9f), Mat4::rotationX(30), "a step holds");
    // A cubic curve through unit keys leaves the unit sphere between them.
    std::vector<float> cubicKeys = {0, 0, 0, 0};
    for (float v : about(0, 0, 0, 1))
        cubicKeys.push_back(v);
    // The first key's out-tangent, 3 along z, followed by the second key's in-tangent of zero.
    // Together with the pushes around it this gives 24 floats: two keys of three groups of four.
    cubicKeys.insert(cubicKeys.end(), {0, 0, 3, 0, 0, 0, 0, 0});
    for (float v : about(90, 0, 0, 1))
        cubicKeys.push_back(v);
    cubicKeys.insert(cubicKeys.end(), {0, 0, 0, 0});
    anim::Quat q;
    anim::sampleRotation(track(Interpolation::CubicSpline, {0, 1}, cubicKeys), 0.5f, q);
    // Before normalizing, the curve at 0.5 has z = 0.354 + 0.375 = 0.729 and w = 0.5 + 0.354 =
    // 0.854, a squared length of about 1.26. The check therefore fails if the sampler leaves the
    // length as it comes.
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.f, 1e-5f) << "made unit length again";
}

TEST(KeyTracks, TimePlacedInAnAnimation)
{
    // Looping wraps into the range from 0 up to but not including the duration: with a duration of
    // 2, -0.5 becomes 1.5 and 4 becomes 0. Playing once clamps, so 2.5 becomes 2 and -1 becomes 0.
    // A zero duration, NaN and infinity all give 0, while a huge but finite time still clamps to
    // the end.
    const struct {
        double time;
        float duration;
        bool loop;
        double expected;
    } cases[] = {
        {0.5, 2, true, 0.5}, {2.5, 2, true, 0.5}, {-0.5, 2, true, 1.5}, {4, 2, true, 0}, {2.5, 2, false, 2},
        {-1, 2, false, 0}, {1, 0, true, 0}, {std::nan(""), 2, true, 0}, {1e301, 2, false, 2}, {HUGE_VAL, 2, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(anim::placeTime(c.time, c.duration, c.loop), c.expected, 1e-12)
            << c.time << " in " << c.duration << (c.loop ? " looping" : " once");
}

// ---------------------------------------------------------------------------
// Skinning

// Two nodes: "upper" at the origin and "lower" one unit along x below it.
// Joint 0 follows upper, joint 1 lower (bound where lower stands at rest).
c3::ModelRig armRig()
{
    c3::ModelRig rig;
    c3::ModelNode upper;
    upper.name = "upper";
    upper.animated = true;
    c3::ModelNode lower;
    lower.name = "lower";
    lower.parent = 0;
    lower.translation = {1, 0, 0};
    // Repeats the translation above as a matrix. The two have to agree: an animated node is placed
    // from its translation, rotation and scale, and an unmoved one from rest.
    lower.rest = Mat4::translation({1, 0, 0});
    lower.animated = true;
    rig.nodes = {upper, lower};
    // Each joint names its node and the matrix from model space into that node's space at rest.
    // For lower that is a shift by -1, which cancels its offset of 1, so at rest neither joint
    // moves a vertex.
    rig.joints = {{0, Mat4()}, {1, Mat4::translation({-1, 0, 0})}};
    return rig;
}

struct Skinned {
    std::vector<anim::JointMatrix> joints;
};

// The order is fixed: local placements give node matrices, and those give joint matrices. locals
// needs one entry per node, in the rig's order.
Skinned poseArm(const c3::ModelRig& rig, const std::vector<anim::LocalPlacement>& locals)
{
    std::vector<Mat4> globals(rig.nodes.size());
    anim::nodeMatrices(rig, locals.data(), globals.data());
    Skinned out;
    out.joints.resize(rig.joints.size());
    anim::jointMatrices(rig, globals.data(), out.joints.data());
    return out;
}

// Skinning reads six floats per vertex, position then normal, so the two vectors are packed that
// way here.
c3::ModelVertex skin(const Skinned& pose, c3::VertexInfluence influence, v3f p, v3f n)
{
    const float source[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
    c3::ModelVertex out{};
    anim::skinVertex(influence, source, pose.joints.data(), out);
    return out;
}

TEST(Skinning, VerticesFollowTheBlendOfTheirJoints)
{
    const c3::ModelRig rig = armRig();
    std::vector<anim::LocalPlacement> locals(2);
    // With no animation given, each node gets its placement at rest, so lower keeps its offset of
    // 1 along x when its rotation is replaced below.
    anim::animationLocals(rig, nullptr, 0, locals.data());
    // The elbow bent a quarter turn about z.
    locals[1].rotation = {0, 0, std::sin(3.14159265f / 4), std::cos(3.14159265f / 4)};
    const Skinned pose = poseArm(rig, locals);
    const Mat4 upper;
    // A quarter turn about the elbow at x = 1: shift the elbow to the origin, turn, shift back.
    // The forearm point (2, 0, 0) goes to (1, 0, 0), then (0, 1, 0), and ends at (1, 1, 0).
    const Mat4 lower = Mat4::translation({1, 0, 0}) * Mat4::rotationZ(90) * Mat4::translation({-1, 0, 0});

    const struct {
        const char* what;
        c3::VertexInfluence influence;
        v3f position;
        v3f normal;
    } cases[] = {
        {"on the forearm", {{1, 0, 0, 0}, {1, 0, 0, 0}}, {2, 0, 0}, {0, 1, 0}},
        {"at the elbow, shared", {{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}, {1, 0.1f, 0}, {1, 0, 0}},
        {"near it, mostly forearm", {{1, 0, 0, 0}, {0.7f, 0.3f, 0, 0}}, {1.5f, 0.2f, 0.3f}, {0, 0.6f, 0.8f}},
        {"on the upper arm", {{0, 0, 0, 0}, {1, 0, 0, 0}}, {0.4f, -0.1f, 0}, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        const c3::ModelVertex v = skin(pose, c.influence, c.position, c.normal);
        v3f expected, normal;
        for (int i = 0; i < 4; ++i) {
            const float w = c.influence.weights[i];
            // Unused slots carry weight 0 and name joint 0, so skipping them leaves the sums as
            // they are.
            if (w == 0)
                continue;
            const Mat4& m = c.influence.joints[i] == 0 ? upper : lower;
            expected += m.transformPoint(c.position) * w;
            normal += m.transformDirection(c.normal) * w;  // rotations: their own inverse transpose
        }
        expectNear({v.x, v.y, v.z}, expected, 1e-5f, c.what);
        // The expected normal is normalized because a blend of two directions gets shorter: at the
        // elbow, half of (1, 0, 0) plus half of (0, 1, 0) has length 0.707.
        expectNear({v.nx, v.ny, v.nz}, normalize(normal), 1e-5f, c.what);
    }
}

TEST(Skinning, NormalsOfStretchedAndMirroredJointsStayPerpendicularAndOutward)
{
    const c3::ModelRig rig = armRig();
    std::vector<anim::LocalPlacement> locals(2);
    anim::animationLocals(rig, nullptr, 0, locals.data());
    // The whole weight lies on joint 0, whose bind matrix is the identity, so the scales set below
    // act on the vertex directly.
    const c3::VertexInfluence upper{{0, 0, 0, 0}, {1, 0, 0, 0}};

    locals[0].scale = {2, 1, 1};
    // The face x + y = 1 becomes x / 2 + y = 1, whose normal is (1, 2, 0).
    c3::ModelVertex v = skin(poseArm(rig, locals), upper, {0.5f, 0.5f, 0}, normalize({1, 1, 0}));
    // Normals need the inverse transpose: dividing x by 2 turns (1, 1, 0) into (0.5, 1, 0), the
    // direction (1, 2, 0). The position is multiplied instead, from 0.5 to 1.
    expectNear({v.nx, v.ny, v.nz}, normalize({1, 2, 0}), 1e-5f, "stretched along x");
    expectNear({v.x, v.y, v.z}, {1, 0.5f, 0}, 1e-6f, "stretched along x");

    // The determinant is negative here. Cofactors used without its sign would give (1, 0, 0),
    // pointing into the mirrored shape.
    locals[0].scale = {-1, 1, 1};
    v = skin(poseArm(rig, locals), upper, {1, 0, 0}, {1, 0, 0});
    expectNear({v.nx, v.ny, v.nz}, {-1, 0, 0}, 1e-6f, "mirrored: the normal follows the face outward");

    // A scale of 0 leaves the matrix without an inverse. The check asks for unit length alone, not
    // for a particular direction.
    locals[0].scale = {0, 1, 1};
    v = skin(poseArm(rig, locals), upper, {1, 0, 0}, {0, 1, 0});
    EXPECT_NEAR(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz, 1.f, 1e-5f) << "flattened: still a unit normal";
    // With two axes gone, every cofactor of the matrix is zero and no direction can be derived
    // from them. The result must then be exactly (0, 1, 0).
    locals[0].scale = {0, 0, 1};
    v = skin(poseArm(rig, locals), upper, {1, 0, 0}, {1, 0, 0});
    EXPECT_TRUE(v.nx == 0 && v.ny == 1 && v.nz == 0) << "flattened to a line: the stand-in normal";
}

TEST(Skinning, MorphTargetsAddTheirOffsetsTimesTheirWeights)
{
    c3::MorphSet set;
    set.part = 0;
    // The set covers the vertices from index 1 on, two of them. Vertex 0, filled with nines below,
    // lies outside it and must come through unchanged.
    set.first = 1;
    set.count = 2;
    set.defaultWeights = {0, 0};
    // Target 0 moves both vertices up; target 1 moves the second along x and turns its normal.
    set.deltas = {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    std::vector<float> source = {9, 9, 9, 9, 9, 9, /**/ 1, 0, 0, 0, 1, 0, /**/ 0, 0, 1, 0, 1, 0};
    const float weights[2] = {0.5f, -1};
    anim::addMorph(set, weights, source.data());
    // Vertex 1 rises by 0.5 * 1. Vertex 2 rises as much, moves by -1 * 2 along x, and its normal
    // gains -1 * 1 in z. That normal is left at (0, 1, -1), as adding the morph does not
    // normalize.
    const std::vector<float> expected = {9, 9, 9, 9, 9, 9, /**/ 1, 0.5f, 0, 0, 1, 0, /**/ -2, 0.5f, 1, 0, 1, -1};
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_FLOAT_EQ(source[k], expected[k]) << "float " << k;
}

TEST(Skinning, NodesPlacedThroughTheirParentsAndUnmovedNodesKeepTheirExactRest)
{
    c3::ModelRig rig;
    c3::ModelNode root;
    root.rest = Mat4::rotationY(30);
    c3::ModelNode child;
    child.parent = 0;
    // A shear no translation, rotation and scale can hold: kept as it is.
    child.rest.at(0, 1) = 0.5f;
    child.rest.at(2, 3) = 2;
    c3::ModelNode moved;
    moved.parent = 1;
    moved.animated = true;
    rig.nodes = {root, child, moved};
    // The entries for root and child keep their default placement. nodeMatrices must ignore them
    // and use the rest matrices, or the turn and the shear would be missing below.
    std::vector<anim::LocalPlacement> locals(3);
    locals[2].translation = {0, 1, 0};
    locals[2].scale = {2, 2, 2};
    std::vector<Mat4> globals(3);
    anim::nodeMatrices(rig, locals.data(), globals.data());
    expectSameMatrix(globals[1], root.rest * child.rest, "a child after its parent");
    expectSameMatrix(globals[2], root.rest * child.rest * Mat4::translation({0, 1, 0}) * Mat4::scaling({2, 2, 2}),
        "a moved node from its taken-apart placement");
}

// ---------------------------------------------------------------------------
// Bounds: no pose of an animation, nor any blend of two, reaches farther
// than the radius culling uses.

struct RandomRig {
    c3::ModelRig rig;
    // What anim::sourceReach returned for the rig. The bounds and blend radii in the rig were
    // computed from it, so a change to joints, vertices or morphs afterwards would make them
    // stale.
    std::vector<float> reach;
};

// Two to five keys, the first at time 0 and each next one 0.2 to 1.2 later. Rotation values are
// not of unit length, so the sampler has to normalize what it gets.
c3::KeyTrack randomTrack(std::mt19937& random, int width, bool rotation)
{
    std::uniform_real_distribution<float> unit(-1, 1);
    const c3::Interpolation modes[3] = {c3::Interpolation::Step, c3::Interpolation::Linear, c3::Interpolation::CubicSpline};
    c3::KeyTrack t;
    t.interpolation = modes[random() % 3];
    const int keys = 2 + static_cast<int>(random() % 4);
    float time = 0;
    for (int k = 0; k < keys; ++k) {
        t.times.push_back(time);
        time += 0.2f + 0.5f * (unit(random) + 1);
        // A cubic key holds in-tangent, value and out-tangent, so slot 1 is the value. Tangents
        // range to 4 either way and values to 1.5.
        const int slots = t.interpolation == c3::Interpolation::CubicSpline ? 3 : 1;
        for (int s = 0; s < slots; ++s)
            for (int i = 0; i < width; ++i)
                // Tangents large enough for the curve to overshoot its keys.
                t.values.push_back(rotation ? unit(random) : (slots == 3 && s != 1 ? 4.f : 1.5f) * unit(random));
    }
    return t;
}

RandomRig randomRig(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(-1, 1);
    RandomRig r;
    c3::ModelRig& rig = r.rig;
    for (int n = 0; n < 5; ++n) {
        c3::ModelNode node;
        // A parent is drawn from the nodes already made, so parents come before their children and
        // no cycle can arise. Node 4, for example, may hang under any of nodes 0 to 3.
        node.parent = n == 0 ? -1 : static_cast<int>(random() % static_cast<unsigned>(n));
        node.translation = {unit(random), unit(random), unit(random)};
        node.scale = {1 + 0.3f * unit(random), 1, 1 + 0.3f * unit(random)};
        // Node 3 stays unmoved, so the bounds also meet a node placed by its rest matrix, possibly
        // between animated ones. The animations below give it no channel.
        node.animated = n != 3;
        node.rest = Mat4::translation(node.translation) * Mat4::rotationZ(40 * unit(random)) * Mat4::scaling(node.scale);
        rig.nodes.push_back(node);
        rig.joints.push_back({n, Mat4::translation({unit(random), unit(random), unit(random)}) * Mat4::rotationX(90 * unit(random))});
    }
    c3::RiggedPart part;
    for (int v = 0; v < 40; ++v) {
        for (int k = 0; k < 3; ++k)
            part.source.push_back(2 * unit(random));
        part.source.insert(part.source.end(), {0, 1, 0});
        c3::VertexInfluence influence;
        // The two weights add up to 1, so a vertex lies between the places its two joints would
        // carry it to and no farther out than the farther one.
        const float a = (unit(random) + 1) / 2;
        influence.joints[0] = static_cast<std::uint16_t>(random() % 5);
        influence.joints[1] = static_cast<std::uint16_t>(random() % 5);
        influence.weights[0] = a;
        influence.weights[1] = 1 - a;
        part.influences.push_back(influence);
    }
    rig.parts.push_back(part);
    c3::MorphSet set;
    // The morph covers vertices 10 to 29 of the 40. Its deltas are two targets of 20 vertices with
    // six floats each, 240 in all.
    set.first = 10;
    set.count = 20;
    set.defaultWeights = {0.3f, -0.5f};
    for (int k = 0; k < 2 * 20 * 6; ++k)
        set.deltas.push_back(unit(random));
    rig.morphs.push_back(set);
    for (int a = 0; a < 2; ++a) {
        c3::ModelAnimation animation;
        for (int n = 0; n < 5; ++n) {
            if (n == 3)
                continue;
            c3::NodeChannel channel;
            channel.node = n;
            channel.translation = randomTrack(random, 3, false);
            channel.rotation = randomTrack(random, 4, true);
            if (random() % 2)
                channel.scale = randomTrack(random, 3, false);
            // The last translation key sets the length. Rotation and scale tracks have times of
            // their own, so they may be cut off by the end or hold their last key before it.
            animation.duration = std::max(animation.duration, channel.translation.times.back());
            animation.channels.push_back(channel);
        }
        // The second animation leaves the morph to its default weights, so blending the two also
        // blends driven weights with default ones.
        if (a == 0) {
            c3::MorphChannel morph;
            morph.weights = randomTrack(random, 2, false);
            animation.morphChannels.push_back(morph);
        }
        rig.animations.push_back(animation);
    }
    // The reach comes first because computeBounds takes it as input. Each animation gets its
    // bounds, and so does the rest pose, which blends can start from.
    r.reach = anim::sourceReach(rig);
    for (c3::ModelAnimation& animation : rig.animations)
        anim::computeBounds(rig, r.reach, animation);
    anim::computeBounds(rig, r.reach, rig.rest);
    return r;
}

// A morph set's weights in animation `a` (-1: none) at `t`.
std::vector<float> morphWeights(const c3::ModelRig& rig, std::size_t set, int a, float t)
{
    // Starts from the default weights, so an animation without a channel for this set, or no
    // animation at all, yields those.
    std::vector<float> w = rig.morphs[set].defaultWeights;
    if (a >= 0)
        for (const c3::MorphChannel& channel : rig.animations[static_cast<std::size_t>(a)].morphChannels)
            if (channel.morph == static_cast<int>(set))
                anim::sampleValues(channel.weights, static_cast<int>(w.size()), t, w.data());
    return w;
}

// The farthest vertex of the pose of animation `a` at `ta` blended towards
// `b` at `tb` by `weight` (-1: the rest pose), posed the way the renderer poses it.
float farthest(const c3::ModelRig& rig, int a, float ta, int b, float tb, float weight)
{
    const std::size_t n = rig.nodes.size();
    std::vector<anim::LocalPlacement> la(n), lb(n);
    anim::animationLocals(rig, a >= 0 ? &rig.animations[static_cast<std::size_t>(a)] : nullptr, ta, la.data());
    anim::animationLocals(rig, b >= 0 ? &rig.animations[static_cast<std::size_t>(b)] : nullptr, tb, lb.data());
    // The blend is written into la. At weight 0 it remains the pose of a, which is how callers ask
    // for one animation alone.
    anim::blendLocals(la.data(), lb.data(), n, weight);
    std::vector<Mat4> globals(n);
    anim::nodeMatrices(rig, la.data(), globals.data());
    std::vector<anim::JointMatrix> joints(rig.joints.size());
    anim::jointMatrices(rig, globals.data(), joints.data());
    // A copy, because addMorph adds its offsets in place and the next pose has to start from the
    // unmorphed vertices.
    std::vector<float> source = rig.parts[0].source;
    for (std::size_t s = 0; s < rig.morphs.size(); ++s) {
        const std::vector<float> wa = morphWeights(rig, s, a, ta), wb = morphWeights(rig, s, b, tb);
        std::vector<float> blended(wa.size());
        // Morph weights are blended as plain numbers before being applied once. With a at 0.2, b
        // at 0.6 and a weight of 0.5 the target counts 0.4.
        for (std::size_t k = 0; k < wa.size(); ++k)
            blended[k] = wa[k] + (wb[k] - wa[k]) * weight;
        anim::addMorph(rig.morphs[s], blended.data(), source.data());
    }
    std::vector<c3::ModelVertex> out(rig.parts[0].influences.size());
    anim::skinVertices(rig.parts[0], source.data(), joints.data(), 0, out.size(), out.data());
    float most = 0;
    for (const c3::ModelVertex& v : out)
        most = std::max(most, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    return most;
}

// A rig of `nodes` nodes in a chain, a joint on each, one vertex at the
// origin of each joint's space, one animation to fill in.
c3::ModelRig chain(int nodes)
{
    c3::ModelRig rig;
    c3::RiggedPart part;
    for (int n = 0; n < nodes; ++n) {
        c3::ModelNode node;
        // Node 0 gets the parent -1, which marks a root, and every later node hangs under the one
        // before it.
        node.parent = n - 1;
        node.animated = true;
        rig.nodes.push_back(node);
        rig.joints.push_back({n, Mat4()});
        part.source.insert(part.source.end(), {0, 0, 0, 0, 1, 0});
        c3::VertexInfluence influence;
        influence.joints[0] = static_cast<std::uint16_t>(n);
        part.influences.push_back(influence);
    }
    rig.parts.push_back(part);
    rig.animations.emplace_back();
    return rig;
}

TEST(AnimationBounds, TightCasesCoverTheirFarthestPose)
{
    using c3::Interpolation;
    // What each case is, its rig, and how much of its radius the farthest
    // pose must reach (the curve's bound is the loosest: its tangents'
    // terms cancel in part).
    struct Case {
        const char* what;
        c3::ModelRig rig;
        float tightness;
    };
    std::vector<Case> cases;
    {
        // Keys at the origin, tangents that swing the curve out between them.
        c3::ModelRig rig = chain(1);
        c3::NodeChannel channel;
        // With zero values and tangents of 10 at both ends of the span, x follows 10 * (2t^3 -
        // 3t^2 + t). That swings to about 0.96 either way, near t = 0.21 and 0.79, so a radius
        // taken from the keys alone would be zero.
        channel.translation = track(Interpolation::CubicSpline, {0, 1}, {0, 0, 0, 0, 0, 0, 10, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0});
        rig.animations[0].channels.push_back(channel);
        rig.animations[0].duration = 1;
        cases.push_back({"a cubic curve overshooting its keys", rig, 0.3f});
    }
    {
        // The parent grows threefold; the child stands one unit out at rest.
        c3::ModelRig rig = chain(2);
        rig.nodes[1].translation = {1, 0, 0};
        rig.nodes[1].animated = false;
        rig.nodes[1].rest = Mat4::translation({1, 0, 0});
        c3::NodeChannel channel;
        // At time 1 the parent's x scale of 3 carries the child's offset of 1 out to 3. The child
        // itself has no channel, so its bound has to grow through its parent.
        channel.scale = track(Interpolation::Linear, {0, 1}, {1, 1, 1, 3, 1, 1});
        rig.animations[0].channels.push_back(channel);
        rig.animations[0].duration = 1;
        cases.push_back({"a parent's scale stretching its child's offset", rig, 0.8f});
    }
    {
        c3::ModelRig rig = chain(1);
        c3::MorphSet set;
        set.count = 1;
        set.defaultWeights = {0.5f};  // the rest pose's
        // One target that moves the vertex by 2 along y. At weight -1.5 it lands at y = -3, three
        // units out, against 1 at rest, so the bound has to go by the size of a weight and not its
        // sign.
        set.deltas = {0, 2, 0, 0, 0, 0};
        rig.morphs.push_back(set);
        c3::MorphChannel channel;
        channel.weights = track(Interpolation::Linear, {0, 1}, {0, -1.5f});
        rig.animations[0].morphChannels.push_back(channel);
        rig.animations[0].duration = 1;
        cases.push_back({"a morph target at a negative weight", rig, 0.8f});
    }
    {
        // A far vertex swung round by a rotation of the root.
        c3::ModelRig rig = chain(2);
        rig.nodes[1].translation = {0, 0, 2};
        c3::NodeChannel turn;
        // Half a turn about y while the child steps from 2 to 4 units out at time 0.5. Turning
        // keeps the distance, so the farthest pose is 4 away.
        turn.rotation = track(Interpolation::Linear, {0, 1}, {0, 0, 0, 1, 0, 1, 0, 0});
        c3::NodeChannel reach;
        reach.node = 1;
        reach.translation = track(Interpolation::Step, {0, 0.5f}, {0, 0, 2, 0, 0, 4});
        rig.animations[0].channels = {turn, reach};
        rig.animations[0].duration = 1;
        cases.push_back({"a step taking a child farther while its parent turns", rig, 0.8f});
    }
    for (Case& c : cases) {
        c3::ModelRig& rig = c.rig;
        const char* what = c.what;
        // Reach, then the bounds of the animation and the rest pose, in the order randomRig uses.
        // The radii compared below are filled in by these calls.
        const std::vector<float> reach = anim::sourceReach(rig);
        anim::computeBounds(rig, reach, rig.animations[0]);
        anim::computeBounds(rig, reach, rig.rest);
        float most = 0;
        // Each case lasts 1, so the 401 samples run from the first moment to the last, both ends
        // included.
        for (int s = 0; s <= 400; ++s)
            most = std::max(most, farthest(rig, 0, static_cast<float>(s) / 400, -1, 0, 0));
        // Compared without any tolerance: a radius that rounding made a little too small would let
        // culling drop a visible model.
        EXPECT_LE(most, rig.animations[0].radius) << what;
        EXPECT_GT(most, c.tightness * rig.animations[0].radius) << what << ": the bound is far looser than it needs to be";
        EXPECT_LE(farthest(rig, -1, 0, -1, 0, 0), rig.rest.radius) << what;
    }
}

TEST(AnimationBounds, NoSampledPoseReachesPastTheRadius)
{
    // A fixed seed makes the generator give the same sequence on each run, so a failing round
    // number can be reproduced.
    std::mt19937 random(20240611);
    for (int round = 0; round < 40; ++round) {
        const RandomRig r = randomRig(random);
        const c3::ModelRig& rig = r.rig;
        std::vector<double> scratch;
        // blendRadius must cover every mixture of its two poses at any pair of times, not just
        // their key poses. The same scratch storage serves both calls.
        const float blend = anim::blendRadius(rig, rig.animations[0], rig.animations[1], scratch);
        const float fromRest = anim::blendRadius(rig, rig.rest, rig.animations[0], scratch);
        for (int s = 0; s <= 200; ++s) {
            const float t0 = rig.animations[0].duration * static_cast<float>(s) / 200;
            // 7 and 201 share no factor, so t1 visits each of the 201 steps once but in another
            // order than t0. At s = 30 the second animation is at step 210 % 201 = 9, which pairs
            // early poses with late ones.
            const float t1 = rig.animations[1].duration * static_cast<float>((s * 7) % 201) / 200;
            const float alone = farthest(rig, 0, t0, -1, 0, 0);
            ASSERT_LE(alone, rig.animations[0].radius) << "round " << round << ", time " << t0;
            ASSERT_LE(farthest(rig, 1, t1, -1, 0, 0), rig.animations[1].radius) << "round " << round;
            // The weight cycles through 0, 0.1 and so on to 1, so pure poses of both animations
            // are tried as well as mixtures. Blends from rest below go in sixths.
            ASSERT_LE(farthest(rig, 0, t0, 1, t1, static_cast<float>(s % 11) / 10), blend) << "round " << round;
            ASSERT_LE(farthest(rig, -1, 0, 0, t0, static_cast<float>(s % 7) / 6), fromRest) << "round " << round;
        }
        ASSERT_LE(farthest(rig, -1, 0, -1, 0, 0), rig.rest.radius);
        // Weights 0 and 1 are the animations by themselves, so the blend's radius must not be
        // smaller than either of theirs. The factor 0.999 leaves room for rounding.
        EXPECT_GE(blend, std::max(rig.animations[0].radius, rig.animations[1].radius) * 0.999f);
    }
}

} // namespace

// Animated models read from glTF and played: the committed figure and
// beacon posed at known times against positions worked out here with plain
// matrices, the player's time, fades and names, joints followed through the
// scene, and broken or hostile files that keep their model still with one
// message. No GL: poses are made as the draw list makes them.
#include <brasslark/canvas3d.h>
#include <brasslark/model.h>
#include <brasslark/scene3d.h>
#include "anim/pose.h"
#include "tools/gltf_builder.h"
#include "tools/model_shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/canvas_pixels.h"
#include "tests/support/gl_window.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_folder.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace c3 = Collections3d;

namespace {

// The paths are relative, so the tests have to run from the folder that holds assets; the console
// messages expected further down repeat them letter for letter.
const std::string kWalker = "assets/models/walker.gltf";
const std::string kBeacon = "assets/models/beacon.glb";

// Compares axis by axis, so the tolerance bounds each coordinate and not the distance. The checks
// are EXPECTs: one bad vertex doesn't stop the loop that called this.
void expectNear(v3f a, v3f b, float tolerance, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

v3f position(const c3::ModelVertex& v) { return {v.x, v.y, v.z}; }

// The posed vertices of part `part` for a player's state.
const std::vector<c3::ModelVertex>& posed(const c3::AnimationPlayer& player, const c3::ModelData& model, std::size_t part)
{
    // Order matters: placeNodes works out where the nodes stand for the player's present state,
    // and poseVertices then fills in one part from that pose. The vector returned belongs to the
    // pose and not to the caller, so a test that wants to keep a result takes a copy.
    c3::AnimationPose& pose = anim::placeNodes(player, model);
    anim::poseVertices(pose, part);
    return pose.parts[part].vertices;
}

// ASSERT can't be used in a function that returns a value, so a failed read is only recorded here
// and comes back as a null pointer; callers assert on the result before they use it.
std::shared_ptr<const c3::ModelData> committed(const std::string& path)
{
    const c3::ModelResult result = c3::readModelFile(path);
    EXPECT_TRUE(result.model) << result.error;
    EXPECT_EQ(result.animationError, "");
    return result.model;
}

// A joint's rest position in the figure, as a translation to undo.
Mat4 unbind(const shapes::Figure& figure, const char* joint)
{
    // Moving back by the rest position is enough to reach the joint's own space because the
    // expected matrices treat the joints as unturned at rest. It goes rightmost in a product,
    // where it is applied to the vertex first.
    float x, y, z;
    figure.restPosition(figure.joint(joint), x, y, z);
    return Mat4::translation({-x, -y, -z});
}

// The joint's offset from its parent, so that multiplying these from the hips outwards walks down
// the skeleton. The index is used as it comes: the name has to be a joint of the figure.
Mat4 at(const shapes::Figure& figure, const char* joint)
{
    const shapes::Joint& j = figure.joints[static_cast<std::size_t>(figure.joint(joint))];
    return Mat4::translation({j.x, j.y, j.z});
}

// ---------------------------------------------------------------------------
// The committed models

TEST(AnimatedModels, TheFigureReadsWithItsJointsClipsAndRestPose)
{
    const auto model = committed(kWalker);
    ASSERT_TRUE(model && model->rig);
    const shapes::Figure figure = shapes::walker();
    const c3::ModelRig& rig = *model->rig;
    // The order counts as well as the names: the player's tests start the walk by the number 0 and
    // expect its name to be resolved to that index.
    ASSERT_EQ(rig.animations.size(), 2u);
    EXPECT_EQ(rig.animations[0].name, "walk");
    EXPECT_FLOAT_EQ(rig.animations[0].duration, 1.f);
    EXPECT_EQ(rig.animations[1].name, "wave");
    EXPECT_FLOAT_EQ(rig.animations[1].duration, 1.2f);
    EXPECT_EQ(rig.joints.size(), figure.joints.size());
    for (const shapes::Joint& joint : figure.joints)
        EXPECT_GE(rig.findNode(joint.name), 0) << joint.name;
    // A figure of a few thousand triangles, in its two materials.
    EXPECT_EQ(model->triangleCount(), figure.triangles());
    // The count above compares the file with the shapes it is checked against; this floor also
    // fails if both shrink together.
    EXPECT_GT(model->triangleCount(), 3000u);
    ASSERT_EQ(model->parts.size(), figure.groups.size());
    // At rest the skin puts every vertex where the file has it.
    for (std::size_t p = 0; p < model->parts.size(); ++p) {
        const shapes::SkinnedGroup& group = figure.groups[p];
        const c3::ModelPart& part = model->parts[p];
        // Has to be an ASSERT, since the loop below indexes both lists with the same number. The
        // pose tests also pair vertices by index, so they lean on the file keeping the order of
        // the shapes.
        ASSERT_EQ(part.vertices.size(), group.vertices.size());
        EXPECT_EQ(part.indices, std::vector<std::uint32_t>(group.indices.begin(), group.indices.end()));
        for (std::size_t v = 0; v < part.vertices.size(); ++v) {
            const shapes::Corner& c = group.vertices[v].c;
            // ASSERT here stops at the first vertex that is off, instead of printing a message for
            // thousands of them.
            ASSERT_NEAR(part.vertices[v].x, c.x, 1e-5f) << "part " << p << " vertex " << v;
            ASSERT_NEAR(part.vertices[v].y, c.y, 1e-5f) << "part " << p << " vertex " << v;
            ASSERT_NEAR(part.vertices[v].nx, c.nx, 1e-5f) << "part " << p << " vertex " << v;
        }
        EXPECT_FLOAT_EQ(part.diffuse.b, group.material.b);
    }
}

TEST(AnimatedModels, KnownJointTurnsAtKnownTimesGiveKnownVertices)
{
    const auto model = committed(kWalker);
    ASSERT_TRUE(model && model->rig);
    const shapes::Figure f = shapes::walker();
    // One pose to check: a clip, a time, and the single matrix that every vertex bound wholly to
    // the joint must have gone through.
    struct Case {
        const char* what;
        const char* clip;
        double time;
        const char* joint;   // the vertices that follow it alone
        Mat4 expected;       // where it takes them from their rest places
    };
    // Read each product from right to left: unbind takes a rest vertex into the joint's space,
    // then each joint's turn and offset carry it up to the hips. In the walk the animated
    // translation stands in place of the hips' own offset; it isn't added to it. At 0.15 s the
    // forearm's angle is (-30 + 20) / 2 = -5 degrees.
    const Case cases[] = {
        // Wave at a key: the upper arm up at -150 degrees, the forearm at 20.
        {"wave, right hand at a key", "wave", 0.3, "hand.R",
            at(f, "hips") * at(f, "chest") * at(f, "arm.R") * Mat4::rotationZ(-150) * at(f, "forearm.R") * Mat4::rotationZ(20)
                * at(f, "hand.R") * unbind(f, "hand.R")},
        // Halfway between keys the forearm is halfway between -30 and 20.
        {"wave, right hand between keys", "wave", 0.15, "hand.R",
            at(f, "hips") * at(f, "chest") * at(f, "arm.R") * Mat4::rotationZ(-150) * at(f, "forearm.R") * Mat4::rotationZ(-5)
                * at(f, "hand.R") * unbind(f, "hand.R")},
        // The head turns in steps: 20 degrees from 0.3 s until 0.6 s.
        {"wave, the head held by a step", "wave", 0.45, "head",
            at(f, "hips") * at(f, "chest") * at(f, "head") * Mat4::rotationY(20) * unbind(f, "head")},
        // Walk at an eighth: thigh halfway from -25 to 0, shin from 0 to 10, hips halfway up.
        {"walk, left shin between keys", "walk", 0.125, "shin.L",
            Mat4::translation({0, 0.02f, 0}) * at(f, "leg.L") * Mat4::rotationX(-12.5f) * at(f, "shin.L") * Mat4::rotationX(5)
                * unbind(f, "shin.L")},
        // Looped round: 2.75 s is 0.75 s in.
        {"walk, right thigh a lap later", "walk", 2.75, "leg.R", Mat4::translation({0, 0.04f, 0}) * at(f, "leg.R") * unbind(f, "leg.R")},
    };
    for (const Case& c : cases) {
        // A new player for each case, so that no time or pose is carried over from the one before.
        c3::AnimationPlayer player;
        player.play(c.clip);
        // seek is given no model and so can't know the duration: 2.75 s is brought back to 0.75 s
        // only when the pose is made.
        player.seek(c.time);
        const int joint = f.joint(c.joint);
        int checked = 0;
        for (std::size_t p = 0; p < f.groups.size(); ++p) {
            const std::vector<c3::ModelVertex>& out = posed(player, *model, p);
            for (std::size_t v = 0; v < out.size(); ++v) {
                const shapes::SkinnedCorner& corner = f.groups[p].vertices[v];
                // A vertex shared between joints is a blend of several matrices, which the one
                // expected matrix can't describe. Only those with their full weight in the first
                // slot are compared.
                if (corner.joints[0] != joint || corner.weights[0] != 1)
                    continue;
                expectNear(position(out[v]), c.expected.transformPoint({corner.c.x, corner.c.y, corner.c.z}), 2e-5f,
                    std::string(c.what) + ", vertex " + std::to_string(v));
                ++checked;
            }
        }
        // Without this the test would pass if the filter above let nothing through.
        EXPECT_GT(checked, 20) << c.what;
    }
}

TEST(AnimatedModels, TheBeaconsPartsTurnInStepsAndItsBallMorphs)
{
    const auto model = committed(kBeacon);
    ASSERT_TRUE(model && model->rig);
    const shapes::Beacon b = shapes::beacon();
    ASSERT_EQ(model->parts.size(), 2u);
    const std::vector<shapes::Face>& base = b.base;
    c3::AnimationPlayer player;
    // One player is kept for all the times, so a pose that wasn't made afresh after a seek would
    // show up as a mismatch.
    player.play("pulse");
    for (double time : {0.1, 0.5, 0.75, 1.2, 1.99}) {
        player.seek(time);
        // A quarter turn about y every half second, held in between.
        const float quarters = static_cast<float>(std::floor(time / 0.5));
        const Mat4 baseAt = Mat4::translation({0, -0.45f, 0}) * Mat4::rotationY(90 * quarters);
        const std::vector<c3::ModelVertex>& stone = posed(player, *model, 0);
        // The base is stored corner by corner, face after face, with nothing shared, so a running
        // index pairs the two lists.
        std::size_t v = 0;
        for (const shapes::Face& face : base)
            for (const shapes::Corner& c : face.corners)
                expectNear(position(stone[v++]), baseAt.transformPoint({c.x, c.y, c.z}), 1e-5f, "base at " + std::to_string(time));
        // The ball swells flat by weights 0, 1, 0 at 0, 1, 2 s; its node's
        // cubic spline plays as a line through its keys' values (Assimp 5.2
        // gives no tangents): 0.2, 0.35, 0.2.
        const float w = static_cast<float>(time <= 1 ? time : 2 - time);
        const float y = 0.2f + 0.15f * w;
        const std::vector<c3::ModelVertex>& ball = posed(player, *model, 1);
        ASSERT_EQ(ball.size(), b.bulb.vertices.size());
        for (std::size_t i = 0; i < ball.size(); ++i) {
            const shapes::Corner& c = b.bulb.vertices[i].c;
            // squash holds offsets, three floats to a vertex. They are scaled and added to the
            // rest position first, and the node's height comes on top. At 0.5 s the weight is 0.5
            // and the node stands at 0.275.
            const v3f expected{c.x + w * b.squash[3 * i], y + c.y + w * b.squash[3 * i + 1], c.z + w * b.squash[3 * i + 2]};
            expectNear(position(ball[i]), expected, 1e-5f, "ball at " + std::to_string(time));
        }
    }
}

// ---------------------------------------------------------------------------
// The player

c3::Object figureObject(const std::string& name)
{
    // Only the path is set here, and no animation is started, so the object stands at rest until a
    // test plays one.
    auto model = std::make_shared<c3::Model>();
    model->path = kWalker;
    c3::Object object;
    object.name = name;
    object.mesh = model;
    return object;
}

// A fixed step of 16 ms keeps runs repeatable: the same count adds up the same floats in the same
// order, which the byte comparisons of poses depend on.
void steps(c3::Scene& scene, int count)
{
    for (int i = 0; i < count; ++i)
        scene.advanceAnimations(0.016f);
}

TEST(AnimationPlayer, TimeLoopsStopsPausesAndRunsAtItsSpeed)
{
    const auto model = c3::loadModel(kWalker);
    ASSERT_TRUE(model);
    c3::AnimationPlayer player;
    player.play("walk");
    // advance needs the model because the duration and the names are found there. 80 steps of
    // 0.016 make 1.28 s, a lap of one second and 0.28 more.
    for (int i = 0; i < 80; ++i)
        player.advance(0.016f, *model);
    EXPECT_NEAR(player.time(), 1.28 - 1, 1e-5) << "a loop starts over";
    EXPECT_EQ(player.current.index, 0);
    EXPECT_TRUE(player.current.name.empty()) << "the name was looked up";

    // Speed 2, not looped. Thirty steps reach 30 * 0.016 * 2 = 0.96 s, short of the end at 1.2;
    // thirty more would reach 1.92 and are held at the end.
    player.play("wave", 2, false);
    for (int i = 0; i < 30; ++i)
        player.advance(0.016f, *model);
    EXPECT_NEAR(player.time(), 0.96, 1e-5) << "twice as fast";
    EXPECT_FALSE(player.finished(*model));
    for (int i = 0; i < 30; ++i)
        player.advance(0.016f, *model);
    // The expected value is the float 1.2f because the duration is a float. The double 1.2 differs
    // from it by some 5e-8, far more than this check allows.
    EXPECT_DOUBLE_EQ(player.time(), 1.2f) << "a once-only animation stops at its end";
    EXPECT_TRUE(player.finished(*model));

    // Starts again from 0 at speed -1, so a quarter second leads to -0.25, which wraps to 0.75.
    player.play(0, -1);
    player.advance(0.25f, *model);
    EXPECT_NEAR(player.time(), 0.75, 1e-6) << "backwards, wrapping round to the end";

    player.pause();
    player.advance(0.5f, *model);
    EXPECT_NEAR(player.time(), 0.75, 1e-6) << "paused";
    player.resume();
    player.seek(0.5);
    player.advance(0.1f, *model);
    // Pausing, resuming and seeking leave the speed alone: it still runs backwards, from 0.5 to
    // 0.4.
    EXPECT_NEAR(player.time(), 0.4, 1e-6);
}

TEST(AnimationPlayer, ACrossFadeBlendsBothAndEndsOnTheNewOne)
{
    const auto model = c3::loadModel(kWalker);
    ASSERT_TRUE(model);
    c3::AnimationPlayer fading;
    fading.play("walk");
    fading.advance(0.2f, *model);
    // The new animation starts from 0 while the old one goes on from 0.2. After two steps of 0.1
    // they stand at 0.2 and 0.4, and 0.2 of the fade's 0.4 seconds have gone, which is the half
    // used below.
    fading.crossFade("wave", 0.4f);
    fading.advance(0.1f, *model);
    fading.advance(0.1f, *model);
    EXPECT_FLOAT_EQ(fading.fadeElapsed, 0.2f);
    EXPECT_NEAR(fading.previous.time, 0.4, 1e-6) << "the old animation goes on while it fades";
    EXPECT_NEAR(fading.time(), 0.2, 1e-6);

    // Halfway through the fade the hips stand halfway between the two
    // animations' heights and the right upper arm turns halfway from the
    // walk's 12 degrees about x to the wave's -150 about z, along the
    // rotation between them (Rodrigues' formula, no quaternions).
    const shapes::Figure f = shapes::walker();
    const Mat4 from = Mat4::rotationX(12), to = Mat4::rotationZ(-150);
    // The transpose of a rotation is its inverse, so from * between == to. The turn is thus
    // measured in the space that `from` leads to, and the half turn has to be multiplied on the
    // right of `from`.
    const Mat4 between = from.transposed() * to;
    // A rotation's trace is 1 + 2 cos(angle). Rounding can push the cosine slightly past 1 or -1,
    // where acos gives NaN, hence the clamp. For these two turns the angle comes to about 150.2
    // degrees.
    const double angle = std::acos(std::max(-1.0, std::min(1.0, (double(between.at(0, 0)) + between.at(1, 1) + between.at(2, 2) - 1) / 2)));
    // The differences across the diagonal are the axis times 2 sin(angle). That vanishes at 0 and
    // 180 degrees, so this way of finding the axis only suits end rotations such as these, clear
    // of both.
    v3f axis = normalize({between.at(2, 1) - between.at(1, 2), between.at(0, 2) - between.at(2, 0), between.at(1, 0) - between.at(0, 1)});
    const float half = static_cast<float>(angle / 2);
    Mat4 turn;
    // The cross product with the axis, written as a matrix; k2 below is one entry of its square.
    const float k[3][3] = {{0, -axis.z, axis.y}, {axis.z, 0, -axis.x}, {-axis.y, axis.x, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            float k2 = 0;
            for (int m = 0; m < 3; ++m)
                k2 += k[r][m] * k[m][c];
            // Identity plus sin times K plus (1 - cos) times K squared. Only the upper 3x3 is
            // written, so the last row and column have to be an identity's from the start.
            turn.at(r, c) = (r == c ? 1.f : 0.f) + std::sin(half) * k[r][c] + (1 - std::cos(half)) * k2;
        }
    const Mat4 expected = Mat4::translation({0, 0.008f, 0}) * at(f, "chest") * at(f, "arm.R") * from * turn * unbind(f, "arm.R");
    const int arm = f.joint("arm.R");
    const std::vector<c3::ModelVertex>& blend = posed(fading, *model, 0);
    int checked = 0;
    for (std::size_t v = 0; v < blend.size(); ++v) {
        const shapes::SkinnedCorner& corner = f.groups[0].vertices[v];
        // The same filter as for the single clips: a vertex shared with another joint would not
        // follow the arm's matrix alone.
        if (corner.joints[0] != arm || corner.weights[0] != 1)
            continue;
        expectNear(position(blend[v]), expected.transformPoint({corner.c.x, corner.c.y, corner.c.z}), 2e-5f, "vertex " + std::to_string(v));
        ++checked;
    }
    EXPECT_GT(checked, 20);

    // Brings the fade to 0.45 s, past its length of 0.4. The length must then be exactly 0 and the
    // old animation gone, so that nothing of the walk is mixed in any more.
    fading.advance(0.25f, *model);
    EXPECT_EQ(fading.fadeSeconds, 0.f) << "the fade is over";
    EXPECT_FALSE(fading.previous.named());
    const std::vector<c3::ModelVertex> after = posed(fading, *model, 0);
    c3::AnimationPlayer waving;
    waving.play("wave");
    waving.seek(fading.time());
    const std::vector<c3::ModelVertex>& alone = posed(waving, *model, 0);
    // Byte for byte, not nearly: after a fade the pose must be the very one that a player with no
    // fade behind it makes at the same time.
    EXPECT_EQ(std::memcmp(after.data(), alone.data(), after.size() * sizeof(c3::ModelVertex)), 0);
}

TEST(AnimationPlayer, ReplayedStepsGiveTheSamePosesAndCopiesPlayOnTheirOwn)
{
    c3::Scene first, second;
    for (c3::Scene* scene : {&first, &second}) {
        scene->add(figureObject("a"));
        scene->add(figureObject("b"));
        scene->objects[0].animation.play("walk");
        // Half speed for the second object, so that the two figures in a scene stand at different
        // times.
        scene->objects[1].animation.play("wave", 0.5f);
    }
    for (c3::Scene* scene : {&first, &second}) {
        // The walk gets to 37 * 0.016 = 0.592 s before the fade starts. Eleven more steps are
        // 0.176 s of a fade of 0.3, so the first object is compared in the middle of its fade.
        steps(*scene, 37);
        scene->objects[0].animation.crossFade("wave", 0.3f);
        steps(*scene, 11);
    }
    const auto model = c3::loadModel(kWalker);
    for (std::size_t o = 0; o < 2; ++o) {
        // A copy of one result and a reference to the other: the two players belong to different
        // scenes, and so do their poses.
        const std::vector<c3::ModelVertex> one = posed(first.objects[o].animation, *model, 0);
        const std::vector<c3::ModelVertex>& two = posed(second.objects[o].animation, *model, 0);
        EXPECT_EQ(std::memcmp(one.data(), two.data(), one.size() * sizeof(c3::ModelVertex)), 0) << "object " << o;
    }

    // A copy takes the state, not the cache, and goes on by itself.
    c3::Object copy = first.objects[0];
    // The pose is left behind on copying, since two players sharing one would overwrite each
    // other's vertices. The original has its pose from the comparison above.
    EXPECT_FALSE(copy.animation.pose);
    EXPECT_TRUE(first.objects[0].animation.pose);
    EXPECT_EQ(copy.animation.time(), first.objects[0].animation.time());
    first.add(copy);
    first.objects[2].name = "c";
    // The copy starts the walk from 0 and reaches 0.08 s in five steps, while the original goes on
    // in its wave, so equal times would mean a shared state.
    first.objects[2].animation.play("walk");
    steps(first, 5);
    EXPECT_NE(first.objects[2].animation.time(), first.objects[0].animation.time());
}

TEST(AnimationPlayer, NamesTheModelLacksAreReportedOnceAndDropped)
{
    // Both models are read before the console is captured for the comparison, so that whatever
    // loading prints can't get into the expected text.
    c3::loadModel(kWalker);
    auto table = std::make_shared<c3::Model>();
    table->path = "assets/models/table.gltf";
    consoleOf([&] { table->data(); });
    c3::Scene scene;
    scene.add(figureObject("named"));
    scene.add(figureObject("numbered"));
    c3::Object still;
    still.name = "table";
    still.mesh = table;
    scene.add(still);
    scene.objects[0].animation.play("run");
    // The figure has two animations, 0 and 1, so 7 is past the end.
    scene.objects[1].animation.crossFade(7, 0.5f);
    scene.objects[2].animation.play("walk");
    // Three steps but one line for each object, in the order of the scene: a request that can't be
    // met is dropped at the first step and finds nothing to report at the next.
    const std::string said = consoleOf([&] { steps(scene, 3); });
    EXPECT_EQ(said, "Animation run not found in model assets/models/walker.gltf; ignored\n"
                    "Animation 7 does not exist in model assets/models/walker.gltf; ignored\n"
                    "Model assets/models/table.gltf has no animations; shown still\n");
    for (const c3::Object& object : scene.objects)
        EXPECT_FALSE(object.animation.posed()) << object.name;
}

// ---------------------------------------------------------------------------
// Joints in the scene

TEST(AnimationJoints, AJointsPlacementGoesThroughTheObjectAndItsParents)
{
    c3::Scene scene;
    c3::Object carrier;
    carrier.name = "carrier";
    carrier.transform.position = {5, 0, 0};
    carrier.transform.rotation = {0, 90, 0};
    scene.add(carrier);
    c3::Object figure = figureObject("figure");
    figure.parent = "carrier";
    figure.transform.position = {0, 1, 0};
    figure.transform.scale = {2, 2, 2};
    // The animation is set before the object is added, and the scene is not advanced at all: the
    // joint's placement has to follow from the player's time alone.
    figure.animation.play("wave");
    figure.animation.seek(0.3);
    scene.add(figure);

    const shapes::Figure f = shapes::walker();
    // No unbind at the end, unlike the vertex checks: the joint's own frame is wanted here, not
    // the way its vertices are moved.
    const Mat4 hand = at(f, "hips") * at(f, "chest") * at(f, "arm.R") * Mat4::rotationZ(-150) * at(f, "forearm.R")
        * Mat4::rotationZ(20) * at(f, "hand.R");
    Mat4 placement;
    ASSERT_TRUE(scene.jointMatrix("figure", "hand.R", placement));
    // Parent first, then the object, then the joint, so the figure's scale of 2 is part of the
    // joint's placement too.
    const Mat4 expected = scene.objects[0].transform.matrix() * scene.objects[1].transform.matrix() * hand;
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(placement.m[k], expected.m[k], 1e-4f) << k;

    // An object put there each step carries whatever rides on it to the hand.
    c3::Object pivot;
    pivot.name = "pivot";
    // placement is already in world space, so the pivot gets no parent; with one, the parent's
    // transform would be applied a second time.
    pivot.transform = c3::Transform::fromMatrix(placement);
    scene.add(pivot);
    c3::Object sword;
    sword.name = "sword";
    sword.parent = "pivot";
    sword.transform.position = {0, -0.5f, 0};
    scene.add(sword);
    // The sword's offset is measured in the hand's scaled frame: 0.5 down becomes one whole unit
    // in the world.
    expectNear(scene.worldPosition("sword"), expected.transformPoint({0, -0.5f, 0}), 1e-4f, "the sword's tip");

    // Three ways to fail: a figure without that joint, an object without a model, and no object of
    // that name. In each the output matrix must stay as it was; entry 12 is its x translation.
    Mat4 untouched = Mat4::translation({9, 9, 9});
    EXPECT_FALSE(scene.jointMatrix("figure", "tail", untouched));
    EXPECT_FALSE(scene.jointMatrix("carrier", "hand.R", untouched));
    EXPECT_FALSE(scene.jointMatrix("nobody", "hand.R", untouched));
    EXPECT_EQ(untouched.m[12], 9);
}

TEST(AnimationJoints, TransformsComeBackFromTheirMatrices)
{
    // Position, scale, then rotation in degrees. The last three are the hard ones, where the
    // angles or signs can't be read back from the matrix in just one way.
    const c3::Transform cases[] = {
        {{1, 2, 3}, {1, 1, 1}, {10, 20, 30}, {}},
        {{-4, 0, 0.5f}, {2, 2, 2}, {-170, 45, 100}, {}},
        {{0, 0, 0}, {1, 3, 0.5f}, {0, 0, 0}, {}},
        {{0, 1, 0}, {1, 1, 1}, {30, 90, 0}, {}},   // gimbal lock: x and z share an axis
        {{0, 0, 0}, {-1, 1, 1}, {0, 30, 0}, {}},   // mirrored
        {{0, 0, 0}, {0, 1, 1}, {0, 0, 25}, {}},    // flattened along x
    };
    for (const c3::Transform& t : cases) {
        const Mat4 m = t.matrix();
        // Matrices are compared and not the transforms: at gimbal lock, or with a mirrored or zero
        // scale, different angles and signs describe the same placement, and fromMatrix may pick
        // any of them.
        const Mat4 back = c3::Transform::fromMatrix(m).matrix();
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(back.m[k], m.m[k], 1e-5f) << "rotation " << t.rotation.x << ", " << t.rotation.y << ", " << t.rotation.z
                                                  << "; entry " << k;
    }
}

// ---------------------------------------------------------------------------
// On screen, in both renderers

class AnimatedOnScreen : public testing::TestWithParam<bool> {
protected:
    static constexpr int kWidth = 320, kHeight = 240;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so nothing is drawn without a
        // window.
        ASSERT_TRUE(gl_window::open(window, kWidth, kHeight, "animation"));
        canvas.immediateMode = GetParam();
        canvas.world.camera.position = {0, 0, 4};
        canvas.world.camera.pitch = 0;
        canvas.world.camera.yaw = 0;
        // drawnPixels takes any pixel that isn't black for the figure, so the background must be
        // pure black; the ambient light below keeps sides turned from the lamp from going black
        // with it.
        canvas.world.clearColor = {0, 0, 0};
        c3::Light light;
        light.position = {0, 1, 10};
        light.ambient = {0.4f, 0.4f, 0.4f, 1};
        canvas.world.scene.lights.push_back(light);
    }

    // Non-black pixels of the second frame, in the rows above `bottom` (from the top).
    int drawnPixels(int bottom = kHeight)
    {
        canvas.apply(window, kWidth, kHeight, false);
        canvas.apply(window, kWidth, kHeight, false);
        const std::vector<std::uint8_t> rgba = canvas_pixels::read(kWidth, kHeight);
        int n = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            // The rows come from the bottom up, as OpenGL reads them: i = 0 lies in the lowest
            // row, 239 from the top. Alpha is left out of the test below, since the background may
            // have some.
            const int fromTop = kHeight - 1 - static_cast<int>(i / 4 / kWidth);
            n += fromTop < bottom && (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0 ? 1 : 0;
        }
        return n;
    }

    // Members are destroyed in reverse order, so the canvas goes first, while the window and its
    // GL context still exist. Keep the window declared before it.
    sf::RenderWindow window;
    Canvas3D canvas;
};

TEST_P(AnimatedOnScreen, TheRaisedArmShowsAndTheStillFigureDoesNotRaiseIt)
{
    // From 3 units away the head's top (y = 0.96) is 65 rows down from the top.
    canvas.world.camera.position = {0, 0, 3};
    // Five rows short of the head's top, so that a pixel of rounding at its edge doesn't count as
    // a hand.
    const int aboveTheHead = 60;
    c3::Object figure = figureObject("figure");
    canvas.world.scene.add(figure);
    // Shows that the figure is in view at all; otherwise the zero on the next line would prove
    // nothing.
    EXPECT_GT(drawnPixels(), 1000);
    EXPECT_EQ(drawnPixels(aboveTheHead), 0);
    canvas.world.scene.objects[0].animation.play("wave");
    canvas.world.scene.objects[0].animation.seek(0.3);
    const int hand = drawnPixels(aboveTheHead);
    EXPECT_GT(hand, 30) << "the raised hand shows above the head";
    // Time moves on only when the scene advances.
    EXPECT_EQ(drawnPixels(aboveTheHead), hand);
    canvas.world.scene.advanceAnimations(0.3f);
    EXPECT_NE(drawnPixels(aboveTheHead), hand) << "the forearm waves";
    canvas.world.scene.objects[0].animation.stop();
    EXPECT_EQ(drawnPixels(aboveTheHead), 0) << "back at rest";
}

TEST_P(AnimatedOnScreen, CullingCoversTheAnimatedPoseNotJustTheRestPose)
{
    // The camera turned right by half its width, so the left edge of the
    // view is the plane x = 0; a figure just left of it, turned so that its
    // raised right arm (up and out at 120 degrees in its x-y plane) points
    // along +x: the still figure lies wholly outside, the waving one's hand
    // reaches in.
    const double halfWidth = std::atan(std::tan(35 * 3.141592653589793 / 180) * kWidth / kHeight);
    canvas.world.camera.yaw = static_cast<float>(halfWidth * 180 / 3.141592653589793);
    c3::Object figure = figureObject("figure");
    figure.transform.position = {-1.2f, 0, 1};
    figure.transform.rotation = {0, 0, -120};
    canvas.world.scene.add(figure);
    // No pixel may show at rest. If the still figure already reached into the view, the hand below
    // would say nothing about culling.
    EXPECT_EQ(drawnPixels(), 0);
    if (!GetParam()) {
        EXPECT_EQ(canvas.stats.culled, 1) << "the still figure is skipped";
    }
    canvas.world.scene.objects[0].animation.play("wave");
    canvas.world.scene.objects[0].animation.seek(0.3);
    // Bounds taken from the rest pose would still lie outside the view, and the object would be
    // skipped with its hand in sight.
    EXPECT_GT(drawnPixels(), 40) << "the hand shows";
    EXPECT_EQ(canvas.stats.drawn, 1);
}

INSTANTIATE_TEST_SUITE_P(Renderers, AnimatedOnScreen, testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Immediate" : "Retained"); });

// ---------------------------------------------------------------------------
// Broken and hostile files

// An arm of two joints: six vertices up a strip from y = 0 to 2, the middle
// row shared half and half, the top row on the upper joint; one animation
// "bend" turning the upper joint a quarter about z in a second.
struct Arm {
    std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0, 1, 2, 0};
    // Four joint indices to a vertex, matched one to one by the weights below; slots with weight 0
    // are padding. Vertex v starts at 4 * v, so entry 16 is the first joint of vertex 4.
    std::vector<std::uint8_t> joints = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<float> weights = {1, 0, 0, 0, 1, 0, 0, 0, .5f, .5f, 0, 0, .5f, .5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<float> times = {0, 1};
    // Four floats to a key, so entries 4 to 7 are the second key's quaternion.
    std::vector<float> rotations = shapes::turns({0, 90}, 0, 0, 1);
    // Column by column, as glTF stores them: the root's identity, then the
    // upper joint's move down by 1.
    std::vector<float> bindMatrices = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
    std::string interpolation = "LINEAR";
    // Off, the file keeps its mesh, skin and nodes and loses only the animation, which gives the
    // still model that the others are compared with.
    bool animated = true;
    bool lonelySkin = false;
    int morphTargets = 0;
    int extraNodes = 0;   // more nodes showing the mesh, each its own joint

    // Writes the arm as glTF from the fields as they stand, so a test changes a field first and
    // calls this afterwards.
    std::string json() const
    {
        gltf::Builder doc;
        // The order of these calls fixes the accessor numbers: positions 0, indices 1, joints 2,
        // weights 3, bind matrices 4. A test below looks for that 4 in the text, so a new accessor
        // belongs after them.
        const int p = doc.floats(positions, "VEC3", true);
        const int i = doc.indices({0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5});
        const int j = doc.joints(joints);
        const int w = doc.floats(weights, "VEC4");
        const int ibm = doc.floats(bindMatrices, "MAT4");
        std::string targets;
        // 18 floats are three for each of the six vertices; a target of another length wouldn't
        // match the mesh.
        for (int t = 0; t < morphTargets; ++t)
            targets += std::string(t ? ", " : "") + "{\"POSITION\": " + std::to_string(doc.floats(std::vector<float>(18, 0.1f), "VEC3", true)) + "}";
        doc.meshes.push_back("{\"primitives\": [{\"attributes\": {\"POSITION\": " + std::to_string(p) + ", \"JOINTS_0\": " + std::to_string(j)
            + ", \"WEIGHTS_0\": " + std::to_string(w) + "}, \"indices\": " + std::to_string(i)
            + (targets.empty() ? "" : ", \"targets\": [" + targets + "]") + "}]}");
        doc.nodes = {"{\"name\": \"root\", \"children\": [1]}", "{\"name\": \"upper\", \"translation\": [0, 1, 0]}",
            "{\"name\": \"arm\", \"mesh\": 0, \"skin\": 0}"};
        doc.roots = {0, 2};
        for (int n = 0; n < extraNodes; ++n) {
            doc.nodes.push_back("{\"mesh\": 0, \"translation\": [" + std::to_string(n) + ", 0, 0]}");
            doc.roots.push_back(static_cast<int>(doc.nodes.size()) - 1);
        }
        if (extraNodes > 0)
            doc.nodes[2] = "{\"name\": \"arm\", \"mesh\": 0}";  // no skin: every node its own joint
        if (lonelySkin) {
            doc.nodes.push_back("{\"name\": \"lonely\", \"skin\": 0}");
            doc.roots.push_back(static_cast<int>(doc.nodes.size()) - 1);
        }
        doc.skins.push_back("{\"joints\": [0, 1], \"inverseBindMatrices\": " + std::to_string(ibm) + "}");
        if (animated) {
            const int input = doc.floats(times, "SCALAR", true);
            const int output = doc.floats(rotations, "VEC4");
            doc.animations.push_back("{\"name\": \"bend\", \"channels\": [{\"sampler\": 0, \"target\": {\"node\": 1, \"path\": \"rotation\"}}], "
                                     "\"samplers\": [{\"input\": " + std::to_string(input) + ", \"output\": " + std::to_string(output)
                + ", \"interpolation\": \"" + interpolation + "\"}]}");
        }
        // The buffer is embedded in the text, so the whole model can be parsed from memory without
        // a second file.
        return doc.json(gltf::Storage::DataUri);
    }
};

c3::ModelResult parse(const std::string& json)
{
    return c3::parseModel(json.data(), json.size(), c3::ModelFormat::Gltf);
}

TEST(AnimationFiles, TheArmBendsAsItsKeysSay)
{
    // The third entry isn't an interpolation but a label: it plays as LINEAR with its weights
    // changed.
    for (const char* mode : {"LINEAR", "STEP", "weights summing to a half"}) {
        Arm arm;
        arm.interpolation = std::string(mode) == "STEP" ? "STEP" : "LINEAR";
        if (std::string(mode) == "weights summing to a half") {
            const Arm whole;
            for (float& w : arm.weights)
                w *= 0.5f;  // renormalised on reading
            // Vertex 0 now sums to 1 and the others to a half, so the weights must be scaled
            // vertex by vertex; one factor for the whole mesh would fail.
            arm.weights[0] = 1;
        }
        const c3::ModelResult result = parse(arm.json());
        ASSERT_TRUE(result.model && result.model->rig) << result.error << result.animationError;
        c3::AnimationPlayer player;
        player.play("bend");
        player.seek(0.5);
        const std::vector<c3::ModelVertex>& out = posed(player, *result.model, 0);
        ASSERT_EQ(out.size(), 6u);
        // Half a second lies between the keys at 0 and 1 s: linear gives 45 degrees, while a step
        // still holds the first key's 0.
        const float degrees = std::string(mode) == "STEP" ? 0.f : 45.f;
        const Mat4 upper = Mat4::translation({0, 1, 0}) * Mat4::rotationZ(degrees) * Mat4::translation({0, -1, 0});
        for (std::size_t v = 0; v < 6; ++v) {
            const v3f p{arm.positions[3 * v], arm.positions[3 * v + 1], arm.positions[3 * v + 2]};
            const float sum = arm.weights[4 * v] + arm.weights[4 * v + 1];
            // The upper joint's part of the weight, whichever slot it is in. Vertex 4 has joint 1
            // in its first slot and gets 1; vertex 2 has it in the second and gets 0.5; vertex 0
            // gets the second slot's 0.
            const float share = arm.weights[4 * v + (arm.joints[4 * v] == 1 ? 0 : 1)] / sum;
            // The root stays put, so its share of the vertex remains at p. Vertex 3 at (1, 1, 0)
            // is taken to (0.707, 1.707, 0) by the upper joint at 45 degrees and ends halfway, at
            // about (0.854, 1.354, 0).
            expectNear(position(out[v]), p * (1 - share) + upper.transformPoint(p) * share, 1e-5f, std::string(mode) + " vertex " + std::to_string(v));
        }
    }
}

TEST(AnimationFiles, ABindMatrixWithAProjectiveLastRowIsReadAsAffine)
{
    // The last row of each matrix (every fourth float, column-major) spoiled:
    // the pose must be the clean arm's, within the bounds culling uses.
    Arm spoiled;
    for (std::size_t k = 3; k < spoiled.bindMatrices.size(); k += 4)
        spoiled.bindMatrices[k] = k % 16 == 15 ? 2.f : -0.4f;
    const c3::ModelResult clean = parse(Arm().json());
    const c3::ModelResult result = parse(spoiled.json());
    ASSERT_TRUE(clean.model && clean.model->rig) << clean.error << clean.animationError;
    ASSERT_TRUE(result.model && result.model->rig) << result.error << result.animationError;
    for (double seconds : {0.0, 0.3, 0.5, 1.0}) {
        c3::AnimationPlayer a, b;
        a.play("bend");
        b.play("bend");
        a.seek(seconds);
        b.seek(seconds);
        const std::vector<c3::ModelVertex>& want = posed(a, *clean.model, 0);
        const std::vector<c3::ModelVertex>& got = posed(b, *result.model, 0);
        ASSERT_EQ(got.size(), want.size());
        const float radius = result.model->rig->animations[0].radius;
        for (std::size_t v = 0; v < got.size(); ++v) {
            expectNear(position(got[v]), position(want[v]), 1e-5f, "vertex " + std::to_string(v) + " at " + std::to_string(seconds));
            // The radius is measured from the model's origin and must cover the whole animation,
            // or an object could be skipped while part of it is in view.
            EXPECT_LE(length(position(got[v])), radius);
        }
    }
}

// One way to spoil a sound arm, and the start of the message it must lead to.
struct HostileCase {
    const char* what;
    std::function<void(Arm&)> spoil;
    const char* reason;   // how the message's reason starts
};

TEST(AnimationFiles, HostileAnimationsLeaveTheModelStillWithOneMessage)
{
    const float nan = std::nanf("");
    // Each case breaks one thing. Entry 16 of the joints carries vertex 4's whole weight, and only
    // joints 0 and 1 exist. The two unordered cases differ in the last key: in the first a key
    // lies beyond it, in the second it is the latest. The limits are passed by one: 65 targets
    // against 64, and 1024 extra nodes plus the arm's own against 1024 joints.
    const HostileCase cases[] = {
        {"a joint index past the joints", [](Arm& a) { a.joints[16] = 7; }, "vertex without a valid joint weight"},
        {"weights summing to zero", [](Arm& a) { a.weights[0] = 0; }, "vertex without a valid joint weight"},
        {"a NaN key", [nan](Arm& a) { a.rotations[5] = nan; }, "key not finite"},
        {"a rotation key of no length", [](Arm& a) { a.rotations = {0, 0, 0, 0, 0, 0, 0, 1}; }, "zero rotation in a key"},
        {"keys out of order", [](Arm& a) { a.times = {0, 2, 1}; a.rotations = shapes::turns({0, 90, 45}, 0, 0, 1); }, "invalid animation: "},
        {"keys out of order before the last", [](Arm& a) { a.times = {0, 2, 1, 3}; a.rotations = shapes::turns({0, 90, 45, 10}, 0, 0, 1); },
            "keys out of order"},
        {"a key time past all reason", [](Arm& a) { a.times = {0, 1e12f}; }, "invalid key time"},
        {"a skin with no mesh", [](Arm& a) { a.lonelySkin = true; }, "skinned node without a mesh"},
        {"more morph targets than allowed", [](Arm& a) { a.morphTargets = 65; }, "more than 64 morph targets"},
        {"more joints than allowed", [](Arm& a) { a.extraNodes = 1024; }, "more than 1024 joints"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        Arm arm;
        c.spoil(arm);
        const c3::ModelResult result = parse(arm.json());
        ASSERT_TRUE(result.model) << result.error;
        EXPECT_EQ(result.error, "");
        // rfind from position 0 can match only at the start, so this checks a prefix and lets the
        // rest of the message vary.
        EXPECT_EQ(result.animationError.rfind(c.reason, 0), 0u) << result.animationError;
        EXPECT_EQ(result.animationError.find('\n'), std::string::npos);
        EXPECT_FALSE(result.model->rig);
        // Exactly the model the file makes without its animations.
        Arm still = arm;
        still.animated = false;
        const c3::ModelResult plain = parse(still.json());
        ASSERT_TRUE(plain.model) << plain.error;
        ASSERT_EQ(plain.model->parts.size(), result.model->parts.size());
        for (std::size_t p = 0; p < plain.model->parts.size(); ++p) {
            const c3::ModelPart& a = plain.model->parts[p];
            const c3::ModelPart& b = result.model->parts[p];
            ASSERT_EQ(a.vertices.size(), b.vertices.size());
            // The failed attempt at a rig must leave no trace in the vertices, not even in
            // rounding.
            EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(c3::ModelVertex)), 0);
            EXPECT_EQ(a.indices, b.indices);
        }
    }
}

TEST(AnimationFiles, ASkinWithoutBindMatricesNeverReachesTheReader)
{
    // Valid glTF, but Assimp 5.2 crashes on it: refused before it is read,
    // animated or not.
    for (bool animated : {true, false}) {
        Arm arm;
        arm.animated = animated;
        std::string json = arm.json();
        // 4 is the accessor that json() gives to the bind matrices. The text taken out includes
        // the skin's closing brace, which the replacement puts back.
        const std::string named = ", \"inverseBindMatrices\": 4}";
        ASSERT_NE(json.find(named), std::string::npos);
        json.replace(json.find(named), named.size(), "}");
        const c3::ModelResult result = parse(json);
        // Stricter than the cases above: no still model either, because the check comes before the
        // file is handed to the reader.
        EXPECT_FALSE(result.model);
        EXPECT_EQ(result.error, "skin without inverse bind matrices (not supported)");
    }
}

TEST(AnimationFiles, ThroughTheCacheOneLineAndTheObjectShowsItStill)
{
    const TempFolder temp("animation");
    const std::filesystem::path& folder = temp.path();
    Arm arm;
    arm.weights[0] = 0;
    const std::string path = (folder / "arm.gltf").string();
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before anything reads it.
    std::ofstream(path) << arm.json();
    auto mesh = std::make_shared<c3::Model>();
    mesh->path = path;
    c3::Scene scene;
    c3::Object object;
    object.name = "arm";
    object.mesh = mesh;
    object.animation.play("bend");
    scene.add(object);
    // Two steps and a direct call ask for the model three times, yet the failure is printed once.
    // It comes before the object's own line, since the model is read before its animations are
    // looked up.
    const std::string said = consoleOf([&] {
        steps(scene, 2);
        mesh->data();
    });
    EXPECT_EQ(said, "Cannot load the animations of model: " + path + ": vertex without a valid joint weight; model without animations\n"
                        "Model " + path + " has no animations; shown still\n");
    EXPECT_TRUE(mesh->data());
    EXPECT_EQ(mesh->getVertices().size(), 6u);
}

TEST(AnimationFiles, ASkinWithoutAnimationsKeepsTheStillModelAsBefore)
{
    Arm arm;
    arm.animated = false;
    const c3::ModelResult result = parse(arm.json());
    ASSERT_TRUE(result.model) << result.error;
    EXPECT_EQ(result.animationError, "");
    // No rig and no error: a skin with nothing to play isn't a fault, so the message stays empty.
    EXPECT_FALSE(result.model->rig);
    // The node placements baked in; the skin not applied.
    EXPECT_EQ(result.model->vertexCount(), 6u);
}

} // namespace

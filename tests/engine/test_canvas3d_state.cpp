// The 3D canvas's frame set-up and what it sends GL: the state a pass
// leaves (matrices, lights, material), read back with glGet*, and the cube
// and sphere geometry emitted, captured with GL feedback mode. In a real
// context (a window on the X display).
#include <brasslark/canvas3d.h>
#include <brasslark/engine.h>
#include "canvas3d/canvas3d_internals.h"
#include "frame/view_matrices.h"
#include "render/immediate_renderer.h"
#include "shapes/shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/canvas_pixels.h"
#include "tests/support/gl_window.h"
#include "tests/support/reference_sphere.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/walk_scene.h"
#include "tests/engine/canvas3d_fixture.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace c3 = Collections3d;

namespace canvas3d_fixture {
namespace {

// ===========================================================================
// GL state after a pass

using FrameState = GlTest;

// Dirties the GL state first, draws one frame with a cube, then reads back what the pass left
// behind. Because the reads come after the whole frame, they cover both what set-up establishes
// and what drawing an object failed to restore.
TEST_F(FrameState, SetUpLeavesTheDocumentedState)
{
    // What SFML's 2D drawing can leave behind: a scaled texture matrix
    // selected and texturing on.
    glMatrixMode(GL_TEXTURE);
    // Clears whatever the texture matrix held, so the scale below is exactly what it contains.
    // That known non-identity value is what gives the GL_TEXTURE_MATRIX check at the end its
    // meaning; on a fresh identity matrix it would pass even if the frame never touched it.
    glLoadIdentity();
    glScalef(1.f / 512, 1.f / 256, 1);
    glEnable(GL_TEXTURE_2D);
    // Three components are given but four are checked below: the clear colour must reach GL with
    // alpha 1. Quarters are exact in a float, so the tolerance on them hides no rounding.
    canvas.world.clearColor = {0.25f, 0.5f, 0.75f};
    canvas.world.scene.add(makeObject("cubo1", std::make_shared<c3::Cube>()));
    frame();

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, kWidth, kHeight}));
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    expectNear(clear, {0.25, 0.5, 0.75, 1}, 1e-6, "clear colour");
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLint mode = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &mode);
    EXPECT_EQ(mode, GL_BACK);
    glGetIntegerv(GL_FRONT_FACE, &mode);
    EXPECT_EQ(mode, GL_CCW);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    glGetIntegerv(GL_COLOR_MATERIAL_FACE, &mode);
    EXPECT_EQ(mode, GL_FRONT_AND_BACK);
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &mode);
    EXPECT_EQ(mode, GL_AMBIENT_AND_DIFFUSE);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    // The matrix mode matters to whoever draws next: with GL_TEXTURE still selected, as it was at
    // the start, later glTranslatef and glRotatef calls would go to the texture matrix instead of
    // the modelview.
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_TRUE(isIdentity(readMatrix(GL_TEXTURE_MATRIX)));
    // The modelview holds the camera view only: objects pushed and popped.
    expectMatrixNear(readMatrix(GL_MODELVIEW_MATRIX), viewOf(canvas.world.camera), 1e-5);
    // GL keeps an error flag until it is read, so a single check at the end covers the dirtying
    // calls, the frame and every query above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FrameState, ProjectionIsTheVerticalFieldOfViewFrustum)
{
    // One camera and window size. expectHeight differs from height in the rows where the given
    // height is below 1: the matrix must then be the one for a height of 1, for example an aspect
    // ratio of 800 / 1 for 800 x 0.
    struct Case {
        float fov, nearPlane, farPlane;
        int width, height;
        int expectHeight;  // the height the aspect ratio uses
    };
    const Case cases[] = {
        {70, 0.1f, 1000, 800, 600, 600},
        {90, 1, 50, 300, 300, 300},
        {45, 0.5f, 200, 1280, 720, 720},
        {60, 0.1f, 100, 640, 2000, 2000},
        // A minimised window can report no height: taken as 1.
        {70, 0.1f, 1000, 800, 0, 1},
        {70, 0.1f, 1000, 800, -20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("fov " + std::to_string(c.fov) + " at " + std::to_string(c.width) + " x " + std::to_string(c.height));
        canvas.world.camera.fov = c.fov;
        canvas.world.camera.nearPlane = c.nearPlane;
        canvas.world.camera.farPlane = c.farPlane;
        // Sets the matrices for an explicit size, so that sizes unlike the real window, including
        // a height of 0 or -20, can be tried.
        canvas.apply(c.width, c.height);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const Mat4 actual = readMatrix(GL_PROJECTION_MATRIX);
        // ASSERT, not EXPECT: one infinite or NaN element, such as a division by a zero height
        // would give, makes the comparison with the expected matrix pointless, so the test stops
        // here.
        for (double v : actual.m)
            ASSERT_TRUE(std::isfinite(v));
        const Mat4 expected = projectionOf(canvas.world.camera, c.width, c.expectHeight);
        // The tolerance is absolute for elements up to 1 and relative above that. For a 45 degree
        // view, 1 / tan(22.5 degrees) is 2.414, so that element may be off by about 2.4e-5.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5 * std::max(1.0, std::fabs(expected.m[i]))) << "element " << i;
    }
    // The fov 70 case in plain numbers: 1 / tan(35 degrees) vertically.
    canvas.world.camera = c3::Camera();
    canvas.apply(800, 600);
    const Mat4 p = readMatrix(GL_PROJECTION_MATRIX);
    // These numbers rely on a default-made Camera having fov 70, near 0.1 and far 1000. at takes
    // row, then column. Horizontally the vertical factor is divided by the aspect ratio, 1.428 *
    // 600 / 800 = 1.071. The depth terms are -(far + near) / (far - near) and -2 * far * near /
    // (far - near), and the -1 in the bottom row makes w the distance ahead of the eye.
    EXPECT_NEAR(p.at(1, 1), 1.4281480, 1e-5);
    EXPECT_NEAR(p.at(0, 0), 1.4281480 * 600 / 800, 1e-5);
    EXPECT_NEAR(p.at(2, 2), -1000.1 / 999.9, 1e-6);
    EXPECT_NEAR(p.at(2, 3), -200.0 / 999.9, 1e-6);
    EXPECT_EQ(p.at(3, 2), -1);
}

// The frame works the camera's matrices out on the CPU, so that nothing is
// read back from GL: they are the ones GL makes from the same calls, bit for
// bit, whatever the camera, GL's refusals included.
TEST_F(FrameState, TheFramesMatricesAreTheOnesGLMakesBitForBit)
{
    // what names the case in failure messages; the rest goes into the camera and apply unchanged.
    // The rows mix ordinary views with ones where rounding or a refusal by GL decides the result.
    struct Case {
        const char* what;
        v3f position;
        float pitch, yaw, roll, fov, nearPlane, farPlane;
        int width, height;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"the default camera", {0, 0, -10}, 60, 30, 0, 70, 0.1f, 1000, 800, 600},
        {"rolled and far off", {1234.5f, -77.25f, 1e5f}, -33.3f, 271.7f, 12.9f, 55, 0.25f, 5000, 640, 480},
        {"angles past a turn", {0.1f, 0.2f, 0.3f}, 1000, -725.5f, 3600.01f, 90, 1, 10, 1, 1},
        {"a needle of a view", {0, 0, 0}, 0.001f, 0, 0, 0.001f, 0.001f, 1e30f, 1920, 1080},
        {"a view wider than high", {5, 5, 5}, 45, 45, 45, 170, 0.01f, 100, 2000, 3},
        {"a near plane GL refuses", {0, 0, 0}, 10, 20, 30, 70, 0, 100, 800, 600},
        {"a near plane behind", {0, 0, 0}, 10, 20, 30, 70, -1, 100, 800, 600},
        {"near and far the same", {0, 0, 0}, 10, 20, 30, 70, 5, 5, 800, 600},
        {"a field of view of nothing", {0, 0, 0}, 10, 20, 30, 0, 0.1f, 100, 800, 600},
        {"not a number", {nan, 0, 0}, nan, 20, 30, nan, 0.1f, 100, 800, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        canvas.world.camera.position = c.position;
        canvas.world.camera.pitch = c.pitch;
        canvas.world.camera.yaw = c.yaw;
        canvas.world.camera.roll = c.roll;
        canvas.world.camera.fov = c.fov;
        canvas.world.camera.nearPlane = c.nearPlane;
        canvas.world.camera.farPlane = c.farPlane;
        canvas.apply(c.width, c.height);
        // Cases such as a near plane of 0 are ones GL refuses, and an error flag left set would be
        // blamed on a later check. It is a loop because GL may hold more than one flag, and each
        // call clears just one.
        while (glGetError() != GL_NO_ERROR) {
        }
        // The matrices the frame worked out itself, to be held against what GL reports. Both sides
        // are indexed the same way, element by element in GL's column order.
        const FrameView& view = canvasInternals(canvas).frame.views.front();
        GLfloat projection[16], modelview[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        // Bit for bit, but for the sign of a NaN, which the processor picks.
        auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); };
        // same uses memcmp because == would accept -0 for 0, which is not bit for bit. Its second
        // half, a != a, is true just for a NaN, so two NaNs match whatever their bits.
        for (int e = 0; e < 16; ++e) {
            EXPECT_TRUE(same(projection[e], view.projection.m[e])) << "projection " << e;
            EXPECT_TRUE(same(modelview[e], view.view.m[e])) << "view " << e;
        }
    }

    // Placements replayed link by link come out as GL's own too.
    std::mt19937 random(7);
    // The generator above has a fixed seed, so a chain number in a failure message means the same
    // placements on the next run of the same build.
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int chain = 0; chain < 200; ++chain) {
        StackMatrix cpu;
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Each chain has one to four links, like objects nested in one another: chain 7 has 7 % 4
        // = 3, so links 0 to 3 run and four placements are multiplied together.
        for (int link = 0; link <= chain % 4; ++link) {
            const v3f position{unit(random) * 100, unit(random) * 100, unit(random) * 100};
            // Every fifth chain flattens y with a scale of 0, and every third has no turn about y.
            // Chain 15 has both, over four links. Braces evaluate their values left to right, so
            // the random draws come in a fixed order.
            const v3f scale{unit(random) * 3, chain % 5 ? unit(random) * 3 : 0.f, unit(random) * 3};
            const v3f rotation{unit(random) * 720, chain % 3 ? unit(random) * 720 : 0.f, unit(random) * 720};
            // The GL calls below must stay in this order, translate, scale, then x, y and z
            // rotation, since it is what place is compared with. Each GL call multiplies on the
            // right, so a vertex meets the z rotation first and the translation last.
            cpu.place(position, scale, rotation);
            glTranslatef(position.x, position.y, position.z);
            glScalef(scale.x, scale.y, scale.z);
            glRotatef(rotation.x, 1, 0, 0);
            glRotatef(rotation.y, 0, 1, 0);
            glRotatef(rotation.z, 0, 0, 1);
        }
        GLfloat gl[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, gl);
        // Plain memcmp over all 16 floats is enough here, without the allowance for NaN made
        // above, because every input is finite. ASSERT stops at the first chain that differs
        // rather than reporting up to 200 of them.
        ASSERT_EQ(std::memcmp(gl, cpu.matrix.m, sizeof gl), 0) << "chain " << chain;
    }
}

// Checks the view twice: against the matrix viewOf builds for the same camera, and then against
// directions worked out by hand, which would still catch a mistake in the sense of an angle if
// viewOf shared it.
TEST_F(FrameState, CameraViewTurnsPitchYawRollThenMoves)
{
    struct Case {
        v3f position;
        float pitch, yaw, roll;
    };
    const Case cases[] = {
        {{0, 0, 5}, 0, 0, 0},
        {{0, 0, 0}, 0, 90, 0},
        {{0, 0, 0}, 90, 0, 0},
        {{1, 2, 3}, 30, 40, 50},
        {{-4, 0.5f, 7}, -20, 200, -10},
        {{0, 0, -10}, 60, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pitch " + std::to_string(c.pitch) + " yaw " + std::to_string(c.yaw) + " roll " + std::to_string(c.roll));
        canvas.world.camera.position = c.position;
        canvas.world.camera.pitch = c.pitch;
        canvas.world.camera.yaw = c.yaw;
        canvas.world.camera.roll = c.roll;
        frame();
        expectMatrixNear(readMatrix(GL_MODELVIEW_MATRIX), viewOf(canvas.world.camera), 1e-5);
    }

    // The same in terms of where the camera looks (eye space looks down -z).
    auto lookAt = [&](float pitch, float yaw, v3f position, std::array<double, 4> world) {
        // Sets the camera, draws a frame and returns world as that frame's view sees it. The last
        // component of world says what it is: 1 for a point, which the camera's position shifts, 0
        // for a direction, which is turned but not moved.
        canvas.world.camera.position = position;
        canvas.world.camera.pitch = pitch;
        canvas.world.camera.yaw = yaw;
        canvas.world.camera.roll = 0;
        frame();
        return readMatrix(GL_MODELVIEW_MATRIX) * world;
    };
    auto expectEye = [](std::array<double, 4> actual, std::array<double, 4> expected) {
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-5) << "component " << i;
    };
    // At (0, 0, 5) the origin is straight ahead, 5 away.
    expectEye(lookAt(0, 0, {0, 0, 5}, {0, 0, 0, 1}), {0, 0, -5, 1});
    // Yaw 90: +x is ahead, and the old forward (-z) is now on the left.
    expectEye(lookAt(0, 90, {}, {1, 0, 0, 0}), {0, 0, -1, 0});
    expectEye(lookAt(0, 90, {}, {0, 0, -1, 0}), {-1, 0, 0, 0});
    // Pitch 90: straight down is ahead.
    expectEye(lookAt(90, 0, {}, {0, -1, 0, 0}), {0, 0, -1, 0});
}

// The camera's axes that game code computes (math3d.h) are the view's own:
// the canvas's view takes them to eye space's -z, +x and +y, and a point
// ahead of the camera lands in the middle of the window.
TEST_F(FrameState, CameraAxesAreTheViewsAxes)
{
    // A camera placement. Roll matters more here than for forward alone: it leaves forward
    // unchanged but turns right and up, so rows with a roll are the ones that test those two
    // fully.
    struct Case {
        v3f position;
        float pitch, yaw, roll;
    };
    const Case cases[] = {
        {{0, 0, 5}, 0, 0, 0},
        {{0, 0, 0}, 0, 90, 0},
        {{0, 0, 0}, 90, 0, 0},
        {{1, 2, 3}, 30, 40, 50},
        {{-4, 0.5f, 7}, -20, 200, -10},
        {{2, -1, 0}, -75, -130, 170},
        {{0, 0, 0}, 0, 90, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pitch " + std::to_string(c.pitch) + " yaw " + std::to_string(c.yaw) + " roll " + std::to_string(c.roll));
        c3::Camera& camera = canvas.world.camera;
        camera.position = c.position;
        camera.pitch = c.pitch;
        camera.yaw = c.yaw;
        camera.roll = c.roll;
        frame();
        const Mat4 view = readMatrix(GL_MODELVIEW_MATRIX);
        // The last component is 0, so the camera's position drops out and the rotation alone is
        // tested. Getting exactly the unit axes back also shows that forward, right and up have
        // length 1.
        auto eye = [&](v3f d) {
            return view * std::array<double, 4>{d.x, d.y, d.z, 0};
        };
        auto expectEye = [](std::array<double, 4> actual, std::array<double, 3> expected, const char* what) {
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(actual[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-5) << what << " component " << i;
        };
        expectEye(eye(camera.forward()), {0, 0, -1}, "forward");
        expectEye(eye(camera.right()), {1, 0, 0}, "right");
        expectEye(eye(camera.up()), {0, 1, 0}, "up");

        // Eight units ahead is the middle of the window; a little right and
        // up of it, right of and above the middle.
        auto window = [&](v3f p) { return toWindow(camera, kWidth, kHeight, {p.x, p.y, p.z}); };
        // As forward has length 1, this point is exactly 8 units away, well in front of the eye,
        // and must project to the centre whatever the three angles are.
        const v3f ahead = camera.position + camera.forward() * 8.f;
        const std::array<double, 3> middle = window(ahead);
        EXPECT_NEAR(middle[0], kWidth / 2.0, 1e-3);
        EXPECT_NEAR(middle[1], kHeight / 2.0, 1e-3);
        // The margin of 10 pixels depends on the window size. One unit sideways at 8 units away
        // moves a point by 1.428 / 8 / 2 = 0.089 of the window height for a 70 degree view, so the
        // window must be more than about 112 pixels high. Window y grows upwards here, as in GL,
        // hence greater for up.
        EXPECT_GT(window(ahead + camera.right())[0], kWidth / 2.0 + 10);
        EXPECT_GT(window(ahead + camera.up())[1], kHeight / 2.0 + 10);
    }
}

TEST_F(FrameState, EmptyLightListGivesTheDefaultLightInWorldSpace)
{
    // The camera is moved and turned on purpose: with an identity view, a light fixed in world
    // space and one fixed to the camera would read back the same position.
    canvas.world.camera.position = {1, 2, 8};
    canvas.world.camera.pitch = 20;
    canvas.world.camera.yaw = -40;
    frame();

    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    for (GLenum light = GL_LIGHT1; light <= GL_LIGHT7; ++light)
        EXPECT_FALSE(glIsEnabled(light)) << "GL_LIGHT" << light - GL_LIGHT0;
    // GL keeps light positions in eye space: the camera view applied to (5, 5, 5).
    const auto eye = viewOf(canvas.world.camera) * std::array<double, 4>{5, 5, 5, 1};
    // glGetLightfv writes four values for position and for each colour, so one array of four
    // serves all the queries.
    GLfloat v[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, v);
    expectNear(v, eye, 1e-4, "position");
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, v);
    expectNear(v, {1, 1, 1, 1}, 1e-6, "diffuse");
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, v);
    expectNear(v, {0.3, 0.3, 0.3, 1}, 1e-6, "ambient");
}

TEST_F(FrameState, OnlyDisabledLightsLeaveEveryLightOff)
{
    frame();  // a frame with the default light on first
    ASSERT_TRUE(glIsEnabled(GL_LIGHT0));

    // Three disabled lights still make a list that is not empty, and that is the difference from
    // the test above: the default light stands in for an empty list, not for a list with nothing
    // switched on.
    for (int i = 0; i < 3; ++i) {
        c3::Light light;
        light.enabled = false;
        canvas.world.scene.lights.push_back(light);
    }
    frame();
    for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light)
        EXPECT_FALSE(glIsEnabled(light)) << "GL_LIGHT" << light - GL_LIGHT0;
    // Lighting itself stays on, so the scene is drawn lit by no lights rather than in flat unlit
    // colours.
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
}

TEST_F(FrameState, EnabledLightsAreNumberedInOrderWithoutGapsUpToEight)
{
    // Eleven lights, the fourth disabled: ten enabled, only eight fit.
    for (int i = 0; i < 11; ++i) {
        c3::Light light;
        // Red and the x position both carry the light's index, so what is read back from a GL slot
        // tells which scene light went there. Sixteenths are exact in a float: light 8 has red
        // 0.5.
        light.diffuse = {static_cast<float>(i) / 16, 0.5f, 0.25f, 1};
        light.position = {static_cast<float>(i), 0, 0};
        light.enabled = i != 3;
        canvas.world.scene.lights.push_back(light);
    }
    // From the origin with no turn, eye space equals world space, so the positions below can be
    // compared with the given ones directly.
    canvas.world.camera = lookingDownZ({0, 0, 0});
    frame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The scene light expected in each GL slot. Index 3 is disabled and uses up no slot, so light
    // 4 lands in GL_LIGHT3; lights 9 and 10 are enabled but come after the eighth and are dropped
    // without a GL error.
    const int expectedSource[8] = {0, 1, 2, 4, 5, 6, 7, 8};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE("GL_LIGHT" + std::to_string(k));
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + k));
        GLfloat v[4];
        glGetLightfv(GL_LIGHT0 + k, GL_DIFFUSE, v);
        expectNear(v, {expectedSource[k] / 16.0, 0.5, 0.25, 1}, 1e-6, "diffuse");
        glGetLightfv(GL_LIGHT0 + k, GL_POSITION, v);
        expectNear(v, {static_cast<double>(expectedSource[k]), 0, 0, 1}, 1e-5, "position");
    }
}

// Sends one light of each type in a single frame and reads back first what they share, then what
// the type changes. Each light has the same colours and attenuation, so a difference in the shared
// loop means that a type skipped a setting.
TEST_F(FrameState, LightParametersByType)
{
    canvas.world.camera.position = {2, -1, 6};
    canvas.world.camera.pitch = 15;
    canvas.world.camera.yaw = 25;
    canvas.world.camera.roll = 5;

    c3::Light point;
    point.position = {1, 2, 3};
    point.diffuse = {0.9f, 0.8f, 0.7f, 1};
    point.specular = {0.1f, 0.2f, 0.3f, 1};
    point.ambient = {0.05f, 0.06f, 0.07f, 1};
    point.constantAttenuation = 0.5f;
    point.linearAttenuation = 0.25f;
    point.quadraticAttenuation = 0.125f;
    point.type = 7;  // unknown types are point lights

    // Starts as a copy of the point light, position (1, 2, 3) included. The position checked
    // further down must come from direction instead, so a pass that ignored the type would show
    // up.
    c3::Light directional = point;
    directional.type = 1;
    directional.direction = {0, 1, 1};

    c3::Light spot = point;
    spot.type = 2;
    spot.direction = {0, -1, 0};
    spot.spotCutoff = 25;
    spot.spotExponent = 4;

    // The order decides the slots: point in GL_LIGHT0, directional in GL_LIGHT1, spot in
    // GL_LIGHT2. The checks after the loop depend on it.
    canvas.world.scene.lights = {point, directional, spot};
    frame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const Mat4 view = viewOf(canvas.world.camera);
    GLfloat v[4];
    GLfloat f = 0;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("GL_LIGHT" + std::to_string(k));
        const GLenum light = GL_LIGHT0 + k;
        glGetLightfv(light, GL_DIFFUSE, v);
        expectNear(v, {0.9, 0.8, 0.7, 1}, 1e-6, "diffuse");
        glGetLightfv(light, GL_SPECULAR, v);
        expectNear(v, {0.1, 0.2, 0.3, 1}, 1e-6, "specular");
        glGetLightfv(light, GL_AMBIENT, v);
        expectNear(v, {0.05, 0.06, 0.07, 1}, 1e-6, "ambient");
        glGetLightfv(light, GL_CONSTANT_ATTENUATION, &f);
        EXPECT_FLOAT_EQ(f, 0.5f);
        glGetLightfv(light, GL_LINEAR_ATTENUATION, &f);
        EXPECT_FLOAT_EQ(f, 0.25f);
        glGetLightfv(light, GL_QUADRATIC_ATTENUATION, &f);
        EXPECT_FLOAT_EQ(f, 0.125f);
    }
    // Positions and directions are world coordinates (given under the view).
    glGetLightfv(GL_LIGHT0, GL_POSITION, v);
    expectNear(v, view * std::array<double, 4>{1, 2, 3, 1}, 1e-4, "point position");
    // 180 is the cutoff GL starts with and means no cone. Point lights leave the cone alone, so
    // this holds as long as GL_LIGHT0 has held no spot earlier in this context.
    glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &f);
    EXPECT_EQ(f, 180.f);
    // A last component of 0 is how GL marks a directional light: the other three then point
    // towards the light, and the view turns them without adding the camera's position.
    glGetLightfv(GL_LIGHT1, GL_POSITION, v);
    expectNear(v, view * std::array<double, 4>{0, 1, 1, 0}, 1e-4, "directional position");
    glGetLightfv(GL_LIGHT2, GL_POSITION, v);
    expectNear(v, view * std::array<double, 4>{1, 2, 3, 1}, 1e-4, "spot position");
    glGetLightfv(GL_LIGHT2, GL_SPOT_CUTOFF, &f);
    EXPECT_FLOAT_EQ(f, 25.f);
    glGetLightfv(GL_LIGHT2, GL_SPOT_EXPONENT, &f);
    EXPECT_FLOAT_EQ(f, 4.f);
    GLfloat d[3];
    glGetLightfv(GL_LIGHT2, GL_SPOT_DIRECTION, d);
    // The last component is 0 for the same reason: a spot direction is turned by the view but not
    // shifted by it. GL returns three components for it, not four.
    const auto eyeDirection = view * std::array<double, 4>{0, -1, 0, 0};
    expectNear(d, {eyeDirection[0], eyeDirection[1], eyeDirection[2]}, 1e-5, "spot direction");
}

TEST_F(FrameState, SpotSettingsPersistIntoLaterFrames)
{
    // With an identity view the spot direction reads back from GL as it was given, so it can be
    // compared as (0, -1, 0) below.
    canvas.world.camera = lookingDownZ({0, 0, 0});
    c3::Light spot;
    spot.type = 2;
    spot.spotCutoff = 25;
    spot.spotExponent = 4;
    spot.direction = {0, -1, 0};
    canvas.world.scene.lights = {spot};
    // This frame writes the cone into GL_LIGHT0. The loop below replaces the scene's light list
    // but stays in the same GL context, where the values live on.
    frame();

    // The slot now holds a point light, then a directional one: only the
    // enables are reset each frame, so the cone stays.
    for (int type : {0, 1}) {
        c3::Light other;
        other.type = type;
        canvas.world.scene.lights = {other};
        frame();
        GLfloat f = 0;
        glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &f);
        EXPECT_FLOAT_EQ(f, 25.f) << "type " << type;
        glGetLightfv(GL_LIGHT0, GL_SPOT_EXPONENT, &f);
        EXPECT_FLOAT_EQ(f, 4.f) << "type " << type;
        GLfloat d[3];
        glGetLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, d);
        expectNear(d, {0, -1, 0}, 1e-6, "spot direction");
    }
}

// A scene script sets only the fields it needs: the defaults of the rest must
// be values GL accepts (a spot cutoff of 0..90 or 180) and leave the light on.
TEST_F(FrameState, DefaultLightFieldsAreValidForEveryType)
{
    // Type 2 is the case that puts the default cutoff and exponent to the test, because the other
    // types never send their cone. GL reports a value out of range as an error and keeps the old
    // one, which is why the error flag is what gets checked.
    for (int type : {0, 1, 2}) {
        c3::Light light;
        light.type = type;
        canvas.world.scene.lights = {light};
        frame();
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0)) << "type " << type;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "type " << type;
    }
}

// Values GL refuses never reach it (each would be a GL error every frame,
// and the light would keep whatever it had): they are brought to the
// nearest GL takes, said once a field. Values GL takes reach it unchanged.
TEST_F(FrameState, LightValuesGLRefusesAreBroughtIntoItsRange)
{
    // Both are needed because they behave differently: NaN fails every comparison, so a plain
    // range check can let it through, while +infinity is in range for an attenuation and -infinity
    // is not.
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    // A point light's cone is never sent: nothing to refuse.
    c3::Light point;
    point.spotCutoff = 120;
    point.spotExponent = 1e30f;
    canvas.world.scene.lights = {point};
    EXPECT_EQ(stderrOf([&] { frame(); }), "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Every one of the five limited fields gets a value GL refuses. The table further down counts
    // on that: its frames must print nothing because each field has already been reported here.
    c3::Light spot;
    spot.name = "lamp";
    spot.type = 2;
    spot.constantAttenuation = -1;
    spot.linearAttenuation = nan;
    spot.quadraticAttenuation = -inf;
    spot.spotCutoff = 120;
    spot.spotExponent = 1e30f;
    canvas.world.scene.lights = {spot};
    // Collects the output of three frames. Comparing the whole text with one line per field shows
    // both that each warning is printed once and that later frames stay silent; the order,
    // attenuations before cone, is part of what is checked.
    std::string said;
    for (int f = 0; f < 3; ++f) {
        said += stderrOf([&] { frame(); });
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << f;
    }
    EXPECT_EQ(said, "Light lamp: constantAttenuation -1 is not a value GL takes (0 or more); 0 used instead\n"
                    "Light lamp: linearAttenuation nan is not a value GL takes (0 or more); 0 used instead\n"
                    "Light lamp: quadraticAttenuation -inf is not a value GL takes (0 or more); 0 used instead\n"
                    "Light lamp: spotCutoff 120 is not a value GL takes (0..90 or 180); 90 used instead\n"
                    "Light lamp: spotExponent 1e+30 is not a value GL takes (0..128); 128 used instead\n");

    // field is a pointer to the Light member to set and parameter the GL name to read it back by,
    // so one loop serves all five fields. given is what the scene holds, sent what GL must end up
    // with.
    struct Case {
        GLenum parameter;
        float c3::Light::*field;
        float given, sent;
    };
    // In range values pass unchanged and the others go to a limit. A cutoff between 90 and 180
    // becomes 90, even 179. A NaN has no nearest value and gives the value GL itself starts with:
    // 1 for constant attenuation, 180 for the cutoff, 0 for the exponent.
    const Case cases[] = {
        {GL_CONSTANT_ATTENUATION, &c3::Light::constantAttenuation, nan, 1},
        {GL_CONSTANT_ATTENUATION, &c3::Light::constantAttenuation, 0.25f, 0.25f},
        {GL_LINEAR_ATTENUATION, &c3::Light::linearAttenuation, -0.5f, 0},
        {GL_QUADRATIC_ATTENUATION, &c3::Light::quadraticAttenuation, inf, inf},
        {GL_SPOT_CUTOFF, &c3::Light::spotCutoff, -5, 0},
        {GL_SPOT_CUTOFF, &c3::Light::spotCutoff, nan, 180},
        {GL_SPOT_CUTOFF, &c3::Light::spotCutoff, 179, 90},
        {GL_SPOT_CUTOFF, &c3::Light::spotCutoff, 180, 180},
        {GL_SPOT_CUTOFF, &c3::Light::spotCutoff, 90, 90},
        {GL_SPOT_CUTOFF, &c3::Light::spotCutoff, 12.5f, 12.5f},
        {GL_SPOT_EXPONENT, &c3::Light::spotExponent, -1, 0},
        {GL_SPOT_EXPONENT, &c3::Light::spotExponent, nan, 0},
        {GL_SPOT_EXPONENT, &c3::Light::spotExponent, 128, 128},
        {GL_SPOT_EXPONENT, &c3::Light::spotExponent, 3.75f, 3.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.parameter << " given " << c.given);
        c3::Light light;
        light.type = 2;
        light.*c.field = c.given;
        canvas.world.scene.lights = {light};
        // This light does not have the name lamp, yet nothing is printed: the once in the rule is
        // counted per field, not per light.
        EXPECT_EQ(stderrOf([&] { frame(); }), "") << "each field is said once";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        GLfloat value = 0;
        glGetLightfv(GL_LIGHT0, c.parameter, &value);
        EXPECT_EQ(value, c.sent);
        // Compared by bytes because a NaN never equals itself, so EXPECT_EQ would fail on the rows
        // that give one. The pass must correct a value on its way to GL and not in the scene.
        const float kept = canvas.world.scene.lights[0].*c.field;
        EXPECT_EQ(std::memcmp(&kept, &c.given, sizeof kept), 0) << "the scene's own record is left as the game set it";
    }
}

TEST_F(FrameState, MaterialFollowsTheSurfaceColour)
{
    // surface is a function rather than a ready pointer, so each case builds its own texture when
    // its turn comes and no case can alter another's.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<c3::Texture>()> surface;
        std::array<double, 4> diffuse;
    };
    const Case cases[] = {
        {"no surface", [] { return std::shared_ptr<c3::Texture>(); }, {0.8, 0.8, 0.8, 1}},
        {"blue", [] { auto t = std::make_shared<c3::Texture>(); t->setColor(3); return t; }, {0, 0, 1, 1}},
        {"translucent", [] { auto t = std::make_shared<c3::Texture>(); t->setColor(5); return t; }, {0.2, 0.6, 1, 0.5}},
        {"image", [] { auto t = std::make_shared<c3::Texture>(); t->setTexture("assets/images/check_uv_map.png", 0); return t; }, {1, 1, 1, 1}},
        {"custom colour with an image", [] {
            auto t = std::make_shared<c3::Texture>();
            t->setTexture("assets/images/check_uv_map.png", 0);
            // Written after setTexture, so the custom colour stands whatever that call does to the
            // field. The case above, with the same image and no custom colour, expects white.
            t->color = {0.3f, 0.4f, 0.5f, 1};
            return t; }, {0.3, 0.4, 0.5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c3::Object object = makeObject("o", std::make_shared<c3::Cube>());
        object.texture = c.surface();
        // The scene holds just this one object, so the colour and material still set after the
        // frame are the ones it was drawn with.
        canvas.world.scene.objects = {object};
        // Whatever colour the previous 2D layer left must not leak in.
        glColor4f(1, 1, 1, 1);
        frame();
        GLfloat v[4];
        glGetFloatv(GL_CURRENT_COLOR, v);
        expectNear(v, c.diffuse, 1e-6, "current colour");
        // With GL_COLOR_MATERIAL on for front and back, the diffuse material follows the current
        // colour, so both faces must read back what glColor last set. Specular and shininess do
        // not follow it and must be the same for every surface.
        for (GLenum face : {GL_FRONT, GL_BACK}) {
            glGetMaterialfv(face, GL_DIFFUSE, v);
            expectNear(v, c.diffuse, 1e-6, "diffuse");
            glGetMaterialfv(face, GL_SPECULAR, v);
            expectNear(v, {1, 1, 1, 1}, 1e-6, "specular");
            GLfloat shininess = 0;
            glGetMaterialfv(face, GL_SHININESS, &shininess);
            EXPECT_FLOAT_EQ(shininess, 30.f);
        }
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    }
}

// ===========================================================================
// Emitted geometry

using Emission = GlTest;

// One face of the cube from -1 to 1. The corners run counter-clockwise seen from outside, which is
// what GL_CCW with back face culling needs to show the face.
struct CubeFace {
    Vec3 normal;
    std::array<Vec3, 4> corners;
};

// The order of the faces is the order they must be sent in, since a face is looked up by its
// triangles' position. The order of corners within a face matters too: a corner's index also picks
// its texture coordinates from the table below.
const CubeFace kCubeFaces[6] = {
    {{0, 0, 1}, {{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}}},
    {{0, 0, -1}, {{{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}}},
    {{0, 1, 0}, {{{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}}},
    {{0, -1, 0}, {{{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}}},
    {{-1, 0, 0}, {{{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}}},
    {{1, 0, 0}, {{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}}},
};
const std::array<std::array<double, 2>, 4> kCornerTexCoords = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

TEST_F(Emission, CubeSendsSixOutwardFacesWithTexCoordsOnlyWhenAsked)
{
    for (bool withTexCoords : {true, false}) {
        SCOPED_TRACE(withTexCoords ? "with texture coordinates" : "without texture coordinates");
        // A new capture for each mode, so texture coordinates sent in the first round cannot be
        // taken for untouched ones in the second.
        ObjectSpaceCapture capture;
        const std::vector<ObjTriangle> triangles = capture.run([&] { sendShape(shapes::cube(), withTexCoords); });
        // GL hands every quad on as two triangles.
        ASSERT_EQ(triangles.size(), 12u);
        for (int face = 0; face < 6; ++face) {
            SCOPED_TRACE("face " + std::to_string(face));
            const CubeFace& expected = kCubeFaces[face];
            // The two halves of a quad share a diagonal, so six vertices name four different
            // corners. Collecting them in a set checks that the whole quad is covered without
            // depending on which diagonal GL cuts along.
            std::set<int> cornersSeen;
            for (int half = 0; half < 2; ++half) {
                const ObjTriangle& tri = triangles[static_cast<std::size_t>(face * 2 + half)];
                EXPECT_GT(dot(windingNormal(tri), expected.normal), 0.5) << "wound inward";
                for (const ObjVertex& v : tri) {
                    // -1 stands for no match. The ASSERT below must come before corner is used, as
                    // it becomes an index into the texture coordinate table.
                    int corner = -1;
                    for (int k = 0; k < 4; ++k)
                        if (samePoint(v.p, expected.corners[static_cast<std::size_t>(k)], 1e-4))
                            corner = k;
                    ASSERT_GE(corner, 0) << "vertex (" << v.p[0] << ", " << v.p[1] << ", " << v.p[2] << ") is no corner of this face";
                    cornersSeen.insert(corner);
                    EXPECT_TRUE(samePoint(v.n, expected.normal, 1e-4))
                        << "normal (" << v.n[0] << ", " << v.n[1] << ", " << v.n[2] << ")";
                    if (withTexCoords) {
                        EXPECT_FLOAT_EQ(v.s, kCornerTexCoords[static_cast<std::size_t>(corner)][0]) << "corner " << corner;
                        EXPECT_FLOAT_EQ(v.t, kCornerTexCoords[static_cast<std::size_t>(corner)][1]) << "corner " << corner;
                    } else {
                        // A vertex sent without texture coordinates takes the current ones, so
                        // reading the sentinels back shows the shape set none of its own.
                        EXPECT_FLOAT_EQ(v.s, ObjectSpaceCapture::kSentinelS);
                        EXPECT_FLOAT_EQ(v.t, ObjectSpaceCapture::kSentinelT);
                    }
                }
            }
            EXPECT_EQ(cornersSeen.size(), 4u);
        }
    }
}

TEST_F(Emission, SphereOfResolutionTwoIsAnOctahedron)
{
    ObjectSpaceCapture capture;
    const std::vector<ObjTriangle> triangles = capture.run([] { sendShape(shapes::sphere(2), false); });
    // A sphere of resolution n has n bands of 2n cells, two triangles a cell, so 4 * n * n: here 2
    // * 4 * 2 = 16. Both bands touch a pole, where one triangle of each cell shrinks to a line,
    // which leaves the 8 solid ones counted below.
    ASSERT_EQ(triangles.size(), 16u);
    const std::vector<Vec3> axes = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    int solid = 0;
    std::set<int> cornersUsed;
    for (const ObjTriangle& tri : triangles) {
        for (const ObjVertex& v : tri) {
            int corner = -1;
            for (std::size_t k = 0; k < axes.size(); ++k)
                if (samePoint(v.p, axes[k], 1e-4))
                    corner = static_cast<int>(k);
            ASSERT_GE(corner, 0) << "vertex (" << v.p[0] << ", " << v.p[1] << ", " << v.p[2] << ")";
            cornersUsed.insert(corner);
            // Corners of a unit sphere are their own normals.
            EXPECT_TRUE(samePoint(v.n, v.p, 1e-4));
        }
        // A triangle collapsed at a pole has no area and so no winding to check. It is still
        // counted in the 16, and its vertices and normals have been checked above.
        if (doubleArea(tri) < 1e-4)
            continue;
        ++solid;
        // Seen from the centre of the sphere, a triangle's centroid lies in the outward direction,
        // so a positive product means the winding faces out.
        EXPECT_GT(dot(windingNormal(tri), centroid(tri)), 0) << "wound inward";
    }
    EXPECT_EQ(solid, 8);
    EXPECT_EQ(cornersUsed.size(), 6u);
}

TEST_F(Emission, SphereOfResolutionOneHasNoArea)
{
    ObjectSpaceCapture capture;
    const std::vector<ObjTriangle> triangles = capture.run([] { sendShape(shapes::sphere(1), false); });
    // One band of two cells, two triangles each. The band runs from pole to pole, so every vertex
    // sits on one of the two poles and no triangle can have an area.
    ASSERT_EQ(triangles.size(), 4u);
    for (const ObjTriangle& tri : triangles)
        EXPECT_LT(doubleArea(tri), 1e-4);
}

TEST_F(Emission, SphereOfNoResolutionSendsAnEmptyPrimitive)
{
    // INT_MIN is the extreme case: it cannot be negated in an int, and products such as 4 * n * n
    // overflow, so the sign has to be dealt with before any count is worked out.
    for (int resolution : {0, -1, -100, INT_MIN}) {
        SCOPED_TRACE("resolution " + std::to_string(resolution));
        ObjectSpaceCapture capture;
        EXPECT_TRUE(capture.run([&] { sendShape(shapes::sphere(resolution), false); }).empty());
        // A glBegin left open would make the next call outside a primitive fail.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glPushMatrix();
        glPopMatrix();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Compares the sphere with referenceSphere vertex by vertex, in sending order, then looks at one
// cell by its geometry alone, which does not rely on the reference being right.
TEST_F(Emission, SphereSendsFourNSquaredOutwardTrianglesWithUnitNormals)
{
    for (int n : {16, 32, 150}) {
        SCOPED_TRACE("resolution " + std::to_string(n));
        ObjectSpaceCapture capture;
        const std::vector<ObjTriangle> triangles =
            capture.run([&] { sendShape(shapes::sphere(n), false); }, static_cast<std::size_t>(4) * n * n * 40);
        // Must be an ASSERT: the loops and the cell below index by this count, 1024 triangles for
        // n = 16 and 90000 for n = 150, and would run past the end of a shorter list.
        ASSERT_EQ(triangles.size(), static_cast<std::size_t>(4) * n * n);

        const std::vector<shapes::SphereVertex> expected = referenceSphere(n);
        // Caps the output: one wrong formula would otherwise report tens of thousands of vertices.
        // The cap is looked at between triangles, so the last one may take the count slightly past
        // 5.
        int failures = 0;
        for (std::size_t i = 0; i < triangles.size() && failures < 5; ++i) {
            const ObjTriangle& tri = triangles[i];
            for (int k = 0; k < 3; ++k) {
                // The reference is a flat list of vertices, three to a triangle: triangle 10,
                // vertex 2 is entry 32. A sphere that sent the right triangles in another order
                // would fail here.
                const shapes::SphereVertex& e = expected[i * 3 + static_cast<std::size_t>(k)];
                if (!samePoint(tri[static_cast<std::size_t>(k)].p, {e.x, e.y, e.z}, 1e-4)
                    || !samePoint(tri[static_cast<std::size_t>(k)].n, {e.nx, e.ny, e.nz}, 1e-3)) {
                    ADD_FAILURE() << "triangle " << i << " vertex " << k << " differs from the formula";
                    ++failures;
                }
            }
            // Slivers at the poles are left out, since the direction of a normal worked out from
            // almost no area is rounding noise.
            if (doubleArea(tri) > 1e-6 && dot(windingNormal(tri), centroid(tri)) <= 0) {
                ADD_FAILURE() << "triangle " << i << " is wound inward";
                ++failures;
            }
        }

        // One cell away from the poles, by its corners: band n/2, segment 5.
        const std::size_t cell = static_cast<std::size_t>(n / 2) * 2 * n + 5;
        // For n = 16 the cell is 8 * 32 + 5 = 261, so these are triangles 522 and 523. Their
        // vertices come as A, C, B and B, C, D: the shared edge is run through in opposite
        // directions, which keeps both triangles wound the same way.
        const ObjTriangle& acb = triangles[cell * 2];
        const ObjTriangle& bcd = triangles[cell * 2 + 1];
        const Vec3 a = acb[0].p, c = acb[1].p, b = acb[2].p, d = bcd[2].p;
        EXPECT_TRUE(samePoint(bcd[0].p, b, 1e-9));
        EXPECT_TRUE(samePoint(bcd[1].p, c, 1e-9));
        // On a unit sphere the position of A is also the outward direction there, so a positive
        // product means the triangle faces out. The next check does the same for the second
        // triangle at B.
        EXPECT_GT(dot(cross(sub(c, a), sub(b, a)), a), 0);
        EXPECT_GT(dot(cross(sub(c, b), sub(d, b)), b), 0);
        // A lies on the lower latitude, B further round towards +z.
        EXPECT_LT(a[1], c[1]);
        // This is the sine of the angle from A to B about the y axis, times two positive
        // distances. With A at longitude 0 and B at t it comes to sin(t), positive when B is
        // further from +x towards +z.
        EXPECT_GT(b[2] * a[0] - b[0] * a[2], 0);
    }
}

// The whole pass in feedback mode: what each kind of object sends.
TEST_F(Emission, PassSendsTexCoordsOnlyForACubeWithAnImagePath)
{
    // drawn says whether the pass must send anything at all, texCoords whether the vertices must
    // carry their own texture coordinates. For rows with drawn false the second has nothing to act
    // on, as no vertices come.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<c3::Mesh>()> mesh;
        std::function<std::shared_ptr<c3::Texture>()> surface;
        bool drawn;
        bool texCoords;
    };
    // A mesh with a perfectly usable triangle that is neither a cube nor a sphere. The table
    // expects nothing from it: having vertices and indices does not by itself get a mesh drawn by
    // this pass.
    struct OtherMesh : c3::Mesh {
        Mesh* getMesh() override { return this; }
        std::vector<v3f> getVertices() override { return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; }
        std::vector<uint32_t> getIndices() override { return {0, 1, 2}; }
    };
    auto cube = [] { return std::make_shared<c3::Cube>(); };
    auto noSurface = [] { return std::shared_ptr<c3::Texture>(); };
    auto coloured = [] { auto t = std::make_shared<c3::Texture>(); t->setColor(2); return t; };
    auto image = [](const char* path) {
        // path is copied into the inner function, which runs later, in the loop. That copies the
        // pointer, not the text, which is fine for the string literals in the table because they
        // last for the whole program.
        return [path] { auto t = std::make_shared<c3::Texture>(); t->setTexture(path, 0); return t; };
    };
    const Case cases[] = {
        {"cube without surface", cube, noSurface, true, false},
        {"cube with a colour", cube, coloured, true, false},
        {"cube with an image", cube, image("assets/images/check_uv_map.png"), true, true},
        {"cube whose image is missing", cube, image("assets/images/missing.png"), true, true},
        {"sphere with an image", [] { return sphereMesh(8); }, image("assets/images/check_uv_map.png"), true, false},
        {"no mesh", [] { return std::shared_ptr<c3::Mesh>(); }, image("assets/images/check_uv_map.png"), false, false},
        {"other mesh kind", [] { return std::make_shared<OtherMesh>(); }, coloured, false, false},
    };
    canvas.world.camera = lookingDownZ({0, 0, 6});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c3::Object object = makeObject("o", c.mesh());
        object.texture = c.surface();
        canvas.world.scene.objects = {object};
        // Sets the current texture coordinates to values no cube corner has. A mesh that sends
        // none must bring back exactly these, while the cube's own are 0 or 1.
        glTexCoord2f(0.25f, 0.75f);
        std::vector<Polygon> polygons;
        // stdoutOf is there to keep what the frame prints out of the test's output, and its result
        // is dropped. The polygons come out through the variable captured by reference.
        stdoutOf([&] { polygons = captureFeedback([&] { frame(); }); });
        EXPECT_EQ(!polygons.empty(), c.drawn);
        for (const Polygon& polygon : polygons)
            for (const FbVertex& v : polygon) {
                if (c.texCoords) {
                    // Exactly 0 or 1 holds while the cube is wholly in view. Clipping at the edge
                    // of the view would add vertices with values in between, so the camera set
                    // above must not come too close.
                    EXPECT_TRUE(v.s == 0 || v.s == 1) << v.s;
                    EXPECT_TRUE(v.t == 0 || v.t == 1) << v.t;
                } else {
                    EXPECT_FLOAT_EQ(v.s, 0.25f);
                    EXPECT_FLOAT_EQ(v.t, 0.75f);
                }
            }
    }
}

// Every vertex the pass sends lands where translate, scale, then rotate
// about x, y and z put the cube's corners, seen through the camera.
TEST_F(Emission, PassPlacesVerticesByTranslateScaleRotate)
{
    struct Case {
        v3f position, scale, rotation;
    };
    // Uneven scales with a rotation are what tell the order apart. In the first row the corner (1,
    // 1, 1) is turned about z to (-1, 1, 1) and then scaled to (-5, 1, 5); scaling before turning
    // would give (-1, 5, 5).
    const Case cases[] = {
        {{0, 0, 0}, {5, 1, 5}, {0, 0, 90}},
        {{1, -2, 3}, {1, 2, 3}, {30, 0, 0}},
        {{0, 0, 0}, {1, 1, 1}, {30, 45, 60}},
        {{-2, 1, 0}, {2, 0.5f, 1.5f}, {20, -35, 50}},
    };
    canvas.world.camera.position = {2, 3, 20};
    canvas.world.camera.pitch = 10;
    canvas.world.camera.yaw = 8;
    canvas.world.camera.roll = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE("rotation " + std::to_string(c.rotation.x) + ", " + std::to_string(c.rotation.y) + ", "
            + std::to_string(c.rotation.z));
        c3::Object object = makeObject("o", std::make_shared<c3::Cube>());
        object.transform.position = c.position;
        object.transform.scale = c.scale;
        object.transform.rotation = c.rotation;
        canvas.world.scene.objects = {object};

        std::vector<std::array<double, 3>> corners;
        const Mat4 model = modelOf(object.transform);
        for (int i = 0; i < 8; ++i) {
            // The low three bits of i choose the signs of x, y and z: i = 5 is binary 101, so the
            // corner (1, -1, 1). All eight combinations give the eight corners.
            const auto world = model * std::array<double, 4>{i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0, 1};
            corners.push_back(toWindow(canvas.world.camera, kWidth, kHeight, {world[0], world[1], world[2]}));
        }
        const std::vector<Polygon> polygons = captureFeedback([&] { frame(); });
        // Back faces are culled, so only the faces turned to the camera come.
        EXPECT_GE(polygons.size(), 2u);
        // Feedback vertices are window coordinates after projection, so they are compared with the
        // projected corners. Depth is compared as well, because two corners one behind the other
        // can share a pixel.
        std::set<int> matched;
        for (const Polygon& polygon : polygons)
            for (const FbVertex& v : polygon) {
                int corner = -1;
                for (int k = 0; k < 8; ++k)
                    if (std::fabs(v.x - corners[static_cast<std::size_t>(k)][0]) < 0.05
                        && std::fabs(v.y - corners[static_cast<std::size_t>(k)][1]) < 0.05
                        && std::fabs(v.z - corners[static_cast<std::size_t>(k)][2]) < 1e-5)
                        corner = k;
                EXPECT_GE(corner, 0) << "vertex at (" << v.x << ", " << v.y << ", " << v.z << ") is no corner";
                matched.insert(corner);
            }
        // A single visible face already touches four corners, so fewer would mean that vertices
        // piled up on the same points. An unmatched vertex adds -1 to the set, but it has failed
        // its own check by then.
        EXPECT_GE(matched.size(), 4u);
    }
}

} // namespace
} // namespace canvas3d_fixture

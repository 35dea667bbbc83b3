// The first-person and orbit camera controllers, driven by input states as
// a poll leaves them.
#include <brasslark/engine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace c3 = Collections3d;
using K = sf::Keyboard;

namespace {

// Compares component by component, with the tolerance included, so a tolerance of 0 demands exact
// equality. A NaN on either side makes the comparison false, so a position gone to NaN fails the
// check instead of slipping through.
bool near(v3f a, v3f b, float tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

std::string text(v3f v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// Builds the state of a single poll: the listed keys held and the mouse moved by the given pixels.
// Whatever else Input carries keeps its default.
Input holding(std::initializer_list<K::Key> keys, sf::Vector2i mouse = {0, 0})
{
    Input input;
    input.keysHeld.insert(keys.begin(), keys.end());
    input.mouseDelta = mouse;
    return input;
}

c3::Camera level(float yaw)
{
    c3::Camera camera;
    camera.position = {0, 1.6f, 0};
    camera.yaw = yaw;
    camera.pitch = 20;  // looking down a little: walking stays level anyway
    return camera;
}

TEST(FirstPerson, KeysWalkAtTheirSpeedPerSecond)
{
    // Each component of a unit diagonal. At 4 units per second, W and D together give about 2.83
    // on each axis, which is still a length of 4.
    const float s = std::sqrt(0.5f);
    const struct {
        const char* what;
        std::initializer_list<K::Key> keys;
        float yaw;
        // Displacement after a one-second step, so the 4s in the table are the default speed in
        // units per second. Yaw 0 looks along -z and yaw 90 along +x.
        v3f moved;
    } cases[] = {
        {"W ahead", {K::W}, 0, {0, 0, -4}},
        {"Up ahead", {K::Up}, 0, {0, 0, -4}},
        {"S back", {K::S}, 0, {0, 0, 4}},
        {"D right", {K::D}, 0, {4, 0, 0}},
        {"Left left", {K::Left}, 0, {-4, 0, 0}},
        {"W turned right", {K::W}, 90, {4, 0, 0}},
        {"diagonal no faster", {K::W, K::D}, 0, {4 * s, 0, -4 * s}},
        {"opposites cancel", {K::W, K::S}, 0, {0, 0, 0}},
        {"Space does not lift a walker", {K::Space}, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // A fresh walker for each case, so nothing from the previous one carries over.
        FirstPersonController walker;
        c3::Camera camera = level(c.yaw);
        walker.update(camera, holding(c.keys), 1.f);
        EXPECT_TRUE(near(camera.position - v3f{0, 1.6f, 0}, c.moved, 1e-4f)) << c.what << ": " << text(camera.position);
        // The controller's own record of the move must match the camera exactly, hence the
        // tolerance of 0.
        EXPECT_TRUE(near(walker.last.position, camera.position, 0)) << c.what;
    }
    // Half the time, half the way; a bad time moves nothing.
    FirstPersonController walker;
    c3::Camera camera = level(0);
    walker.update(camera, holding({K::W}), 0.25f);
    EXPECT_NEAR(camera.position.z, -1, 1e-5);
    // Two bad steps follow, one NaN and one negative, yet the expected text holds one line: the
    // second refusal is silent.
    testing::internal::CaptureStderr();
    walker.update(camera, holding({K::W}), std::nanf(""));
    walker.update(camera, holding({K::W}), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "FirstPersonController: invalid step time (negative or not finite); nothing moved\n");
    EXPECT_NEAR(camera.position.z, -1, 1e-5);
}

// Settings that would carry the camera to NaN or infinity, where nothing
// brings it back: refused, said once, the camera left where it was (the
// mouse still turns it).
TEST(FirstPerson, SettingsThatAreNotFiniteMoveNothing)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    c3::Scene scene;
    c3::Object floor;
    floor.name = "floor";
    floor.mesh = std::make_shared<c3::Cube>();
    floor.transform.position = {0, -1, 0};
    floor.transform.scale = {20, 1, 20};
    floor.solid = true;
    scene.add(floor);
    struct Case {
        const char* what;
        // Breaks one setting on an otherwise default walker, so each refusal can be put down to
        // that setting.
        std::function<void(FirstPersonController&)> spoil;
        std::initializer_list<K::Key> keys;
        bool colliding;
    };
    const Case cases[] = {
        {"NaN speed, walking", [=](FirstPersonController& w) { w.speed = nan; }, {K::W}, false},
        {"NaN speed, standing still", [=](FirstPersonController& w) { w.speed = nan; }, {}, false},
        {"infinite speed", [=](FirstPersonController& w) { w.speed = inf; }, {K::W}, false},
        {"NaN velocity", [=](FirstPersonController& w) { w.velocity = {0, nan, 0}; }, {}, false},
        {"a speed too large for the step", [](FirstPersonController& w) { w.speed = 3e38f; }, {K::W}, false},
        {"NaN speed through the scene", [=](FirstPersonController& w) { w.speed = nan; }, {K::W}, true},
        {"NaN height through the scene", [=](FirstPersonController& w) { w.height = nan; }, {K::W}, true},
        {"NaN eye height through the scene", [=](FirstPersonController& w) { w.eyeHeight = nan; }, {}, true},
    };
    // One capture spans the whole table. Every case uses a new walker and must be refused, yet one
    // line is expected, so the memory of having warned is not kept in the controller.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirstPersonController walker;
        walker.collide = c.colliding;
        c.spoil(walker);
        c3::Camera camera = level(0);
        camera.pitch = 0;
        // The ten-second step matters to the 3e38 case: that speed is a finite float, but 3e38 *
        // 10 is past the float maximum of about 3.4e38. The scene is passed every time; the
        // collide flag decides whether it counts.
        walker.update(camera, holding(c.keys, {20, 0}), 10.f, &scene);
        EXPECT_TRUE(near(camera.position, {0, 1.6f, 0}, 0)) << text(camera.position);
        EXPECT_TRUE(near(walker.last.position, camera.position, 0)) << text(walker.last.position);
        // 20 pixels at 0.15 degrees each give 3 degrees, whatever the length of the step.
        EXPECT_NEAR(camera.yaw, 3, 1e-5) << "the mouse still turns it";
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "FirstPersonController: speed, velocity, height or eye height not finite, or a move too long; nothing moved\n");
}

TEST(FirstPerson, FlyingGoesWhereItLooks)
{
    FirstPersonController flyer;
    flyer.flying = true;
    c3::Camera camera = level(0);
    camera.pitch = 60;  // looking down steeply
    flyer.update(camera, holding({K::W}), 1);
    // Pitch 60 splits the 4 units into 4 * sin 60, about 3.46, downwards and 4 * cos 60 = 2 ahead.
    EXPECT_TRUE(near(camera.position, {0, 1.6f - 4 * std::sqrt(0.75f), -2}, 1e-3f)) << text(camera.position);
    const float y = camera.position.y;
    flyer.update(camera, holding({K::Space}), 0.5f);
    // The camera is still pitched by 60, but Space lifts it the full 4 * 0.5 = 2 along the world's
    // y axis, not along the camera's tilted up. LShift then takes 4 * 0.25 = 1 back.
    EXPECT_NEAR(camera.position.y, y + 2, 1e-3);
    flyer.update(camera, holding({K::LShift}), 0.25f);
    EXPECT_NEAR(camera.position.y, y + 1, 1e-3);
}

TEST(FirstPerson, MouseTurnsWithinThePitchLimit)
{
    FirstPersonController walker;
    c3::Camera camera = level(0);
    camera.pitch = 0;
    walker.update(camera, holding({}, {100, -20}), 0.016f);
    EXPECT_NEAR(camera.yaw, 15, 1e-4) << "right turns right";
    EXPECT_NEAR(camera.pitch, -3, 1e-4) << "up looks up";
    walker.update(camera, holding({}, {0, 10000}), 0.016f);
    // 10000 pixels would add 1500 degrees. The limit itself is stored, so an exact comparison
    // holds.
    EXPECT_EQ(camera.pitch, 85) << "down to the limit, no further";
    walker.invertY = true;
    walker.update(camera, holding({}, {0, 10}), 0.016f);
    // Inverted, the same downward motion looks up: 85 - 10 * 0.15 = 83.5.
    EXPECT_NEAR(camera.pitch, 83.5f, 1e-4);
    // 2400 * 0.15 = 360, so yaw has to be wrapped rather than left at 375.
    walker.update(camera, holding({}, {2400, 0}), 0.016f);
    EXPECT_NEAR(camera.yaw, 15, 1e-3) << "a whole turn round comes back";

    // The point is almost straight down. Stopping at the limit still counts as success; the
    // camera's own position gives no direction to turn to, so that call returns false.
    EXPECT_TRUE(walker.lookAt(camera, camera.position + v3f{0, -100, -0.001f}));
    EXPECT_EQ(camera.pitch, 85) << "looking at a point below stops at the limit";
    EXPECT_FALSE(walker.lookAt(camera, camera.position));
}

TEST(FirstPerson, CollidesAndCarriesTheGamesOwnMovement)
{
    c3::Scene scene;
    c3::Object floor;
    floor.name = "floor";
    floor.mesh = std::make_shared<c3::Cube>();
    // The cube reaches one unit each way from its centre, so scale acts as a half extent: this
    // floor's top lies at y = 0.
    floor.transform.position = {0, -1, 0};
    floor.transform.scale = {20, 1, 20};
    floor.solid = true;
    scene.add(floor);
    // The copy keeps the solid flag and shares the mesh. Its near face lies at z = -5 + 0.5 =
    // -4.5.
    c3::Object wall = floor;
    wall.name = "wall";
    wall.transform.position = {0, 2, -5};
    wall.transform.scale = {20, 3, 0.5f};
    scene.add(wall);

    FirstPersonController walker;
    walker.collide = true;
    c3::Camera camera = level(0);
    camera.position = {0, walker.eyeHeight, 0};
    // 200 steps of 0.016 s at speed 4 would cover 12.8 units, well past the wall.
    for (int step = 0; step < 200; ++step)
        walker.update(camera, holding({K::W}), 0.016f, &scene);
    EXPECT_TRUE(walker.last.blocked);
    EXPECT_NEAR(camera.position.z, -4.5f + walker.radius, 0.01f) << "stopped by the wall";
    EXPECT_NEAR(camera.position.y, walker.eyeHeight, 0.01f) << "standing on the floor";

    // Gravity is the game's: given as velocity, it lands the walker.
    camera.position = {0, 5, 0};
    // Over the 1.6 s below this would fall 16 units, far more than the drop to the floor, so the
    // walker must be stopped by it.
    walker.velocity = {0, -10, 0};
    for (int step = 0; step < 100; ++step)
        walker.update(camera, holding({}), 0.016f, &scene);
    EXPECT_TRUE(walker.last.grounded);
    EXPECT_NEAR(camera.position.y, walker.eyeHeight, 0.01f);

    // Without a scene, or with collision off, it walks through.
    walker.collide = false;
    // Cleared so that no downward velocity is left to act once collision is off. The scene is
    // still passed below, so the flag alone lets the walker through.
    walker.velocity = {};
    for (int step = 0; step < 200; ++step)
        walker.update(camera, holding({K::W}), 0.016f, &scene);
    EXPECT_LT(camera.position.z, -10);
}

TEST(Orbit, DragsWheelsAndAlwaysFacesTheTarget)
{
    OrbitController orbit;
    orbit.target = {1, 2, 3};
    c3::Camera camera;
    orbit.place(camera);
    EXPECT_NEAR(distance(camera.position, orbit.target), 10, 1e-4);
    EXPECT_TRUE(near(camera.forward(), normalize(orbit.target - camera.position), 1e-5f));

    Input input;
    input.mouseDelta = {100, 50};
    orbit.update(camera, input, 0.016f);
    EXPECT_EQ(orbit.yaw, 0) << "moving without the button held does not drag";
    input.buttonsHeld.insert(sf::Mouse::Left);
    orbit.update(camera, input, 0.016f);
    // A drag turns 0.3 degrees per pixel: 100 pixels give 30.
    EXPECT_NEAR(orbit.yaw, 30, 1e-4);
    EXPECT_NEAR(orbit.pitch, 45, 1e-4);
    EXPECT_TRUE(near(camera.forward(), normalize(orbit.target - camera.position), 1e-5f));
    input.mouseDelta = {0, 1000};
    orbit.update(camera, input, 0.016f);
    EXPECT_EQ(orbit.pitch, 89);

    // A separate Input, so no held button or leftover mouse movement mixes with the wheel.
    Input wheel;
    wheel.wheel = 2;
    orbit.update(camera, wheel, 0.016f);
    // Each notch divides the distance by 1.1, so two give 10 / 1.21, about 8.26.
    EXPECT_NEAR(orbit.distance, 10 / 1.21f, 1e-4);
    wheel.wheel = -100;
    orbit.update(camera, wheel, 0.016f);
    EXPECT_EQ(orbit.distance, orbit.maxDistance);
    // 1.1 to this power overflows, yet the distance must land exactly on its minimum, not on zero
    // or NaN.
    wheel.wheel = 1e9f;
    orbit.update(camera, wheel, 0.016f);
    EXPECT_EQ(orbit.distance, orbit.minDistance);
    EXPECT_NEAR(distance(camera.position, orbit.target), orbit.minDistance, 1e-4);

    Input keys = holding({K::Right});
    orbit.update(camera, keys, 0.5f);
    // Keys turn by time, unlike the drag: 90 degrees per second for 0.5 s adds 45 to the 30 left
    // by the drag.
    EXPECT_NEAR(orbit.yaw, 75, 1e-3);
}

} // namespace

// The scenes the frame-rate programs measure: the crowd's layout and set-up
// in the engine, its variants with shaders, a monitor, a full-screen pass and
// shadows, and the command line that scene_fps and peer_irrlicht share.
// A fault here would compare different scenes, or silently measure the wrong one.
#include "bench/crowd.h"
#include "bench/looks.h"
#include "bench/scene_args.h"
#include "game.h"
#include "tests/support/canvas_pixels.h"

#include <brasslark/log.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Layout

TEST(CrowdLayout, SideIsTheSmallestSquareThatHoldsTheCrowd)
{
    // The pairs sit on both sides of the perfect squares: 100 still fits in 10 x 10, while 101
    // needs 11. For 1000, 31 x 31 = 961 is too small and 32 x 32 = 1024 holds it.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {4, 2}, {5, 3}, {9, 3}, {10, 4}, {99, 10}, {100, 10}, {101, 11}, {1000, 32}, {10000, 100}};
    for (const auto& [count, side] : cases)
        EXPECT_EQ(crowd::side(count), side) << count;
}

// Fixed spots are checked first, then two properties that hold for whole crowds: no spot used
// twice, and opposite corners mirrored.
TEST(CrowdLayout, GridIsCentredWithNeighboursThreeApart)
{
    struct Case {
        int count, index;
        float x, z;
    };
    // For count 10 the side is 4 and the middle column 1.5. Index 9 is column 1 of row 2, so x =
    // (1 - 1.5) * 3 = -1.5 and z = (2 - 1.5) * 3 = 1.5.
    const Case cases[] = {
        {1, 0, 0, 0},
        {10, 0, -4.5f, -4.5f},   // side 4: columns and rows at -4.5, -1.5, 1.5, 4.5
        {10, 3, 4.5f, -4.5f},
        {10, 4, -4.5f, -1.5f},   // the second row starts again at the left
        {10, 9, -1.5f, 1.5f},    // the last row is only partly filled
        {100, 0, -13.5f, -13.5f},
        {100, 99, 13.5f, 13.5f},
        {100, 55, 1.5f, 1.5f},
    };
    for (const Case& c : cases) {
        const crowd::GridSpot spot = crowd::gridSpot(c.index, c.count);
        EXPECT_FLOAT_EQ(spot.x, c.x) << c.count << " " << c.index;
        EXPECT_FLOAT_EQ(spot.z, c.z) << c.count << " " << c.index;
    }
    // No two objects share a spot, and a full square is symmetric about the origin.
    for (int count : {10, 1000}) {
        // A set drops duplicates, so two objects on one spot leave it smaller than count.
        std::set<std::pair<float, float>> spots;
        for (int i = 0; i < count; ++i) {
            const crowd::GridSpot spot = crowd::gridSpot(i, count);
            spots.insert({spot.x, spot.z});
        }
        EXPECT_EQ(spots.size(), static_cast<std::size_t>(count));
    }
    // 10000 fills a 100 x 100 square exactly, so the first and last index are opposite corners.
    // With 1000 the last row is partly empty and this mirror would not hold.
    const crowd::GridSpot first = crowd::gridSpot(0, 10000), last = crowd::gridSpot(9999, 10000);
    EXPECT_FLOAT_EQ(first.x, -last.x);
    EXPECT_FLOAT_EQ(first.z, -last.z);
}

// The angle is index * 13 modulo 360: 27 gives 351, 28 gives 364 and so 4, and 9999 gives 129987,
// which leaves 27.
TEST(CrowdLayout, StartAnglesStepThirteenDegreesWithinOneTurn)
{
    const std::pair<int, int> cases[] = {{0, 0}, {1, 13}, {27, 351}, {28, 4}, {9999, 9999 * 13 % 360}};
    for (const auto& [index, angle] : cases)
        EXPECT_EQ(crowd::startAngle(index), angle) << index;
    // ASSERT stops at the first angle out of range instead of reporting up to 10000 of them.
    for (int i = 0; i < 10000; ++i) {
        ASSERT_GE(crowd::startAngle(i), 0);
        ASSERT_LT(crowd::startAngle(i), 360);
    }
}

// ---------------------------------------------------------------------------
// The crowd in the engine

class CrowdScene : public ::testing::Test {
protected:
    // Opens a fresh window for each test, of the size the pixel test reads back. A failed ASSERT
    // here makes GoogleTest skip the test's body, so no scene is set up without a window.
    void SetUp() override
    {
        Engine::width = 800;
        Engine::height = 600;
        Engine::window.create(sf::VideoMode(800, 600), "crowd");
        ASSERT_TRUE(Engine::window.isOpen());
    }
    // Only the window goes. The scene, views and passes live in the static Engine and stay for the
    // next test, so each test has to begin with a set-up call of its own.
    void TearDown() override { Engine::window.close(); }
};

// Checks the plain crowd field by field, since the variants further down are compared with it. Ten
// objects are enough to show the alternation and the partly filled last row.
TEST_F(CrowdScene, SetUpReplacesTheSceneWithAlternatingCubesAndBlueSpheres)
{
    // Whatever was there before goes, lights included.
    walkSetup(engine);
    // The light and the switched-off counter are planted: the checks on lights and showFPS below
    // pass only if setUp() clears the one and turns the other on.
    Engine::c3d.world.scene.lights.push_back(Collections3d::Light{});
    Engine::showFPS = false;

    crowd::setUp(10);

    const Collections3d::Scene& scene = Engine::c3d.world.scene;
    EXPECT_TRUE(scene.lights.empty());
    ASSERT_EQ(scene.objects.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const Collections3d::Object& object = scene.objects[static_cast<std::size_t>(i)];
        // Both pointers are followed below, so a missing one must end the test here rather than
        // crash it.
        ASSERT_TRUE(object.mesh && object.texture) << i;
        // Even indices are cubes with the checker image, odd ones are spheres in plain blue.
        // Objects 0 and 1 serve as the reference for the mesh each kind shares.
        if (i % 2 == 0) {
            EXPECT_NE(dynamic_cast<Collections3d::Cube*>(object.mesh.get()), nullptr) << i;
            EXPECT_EQ(object.texture->path, "assets/images/check_uv_map.png") << i;
            EXPECT_EQ(object.texture->variant, 0);
            // Shared by every cube of the crowd.
            EXPECT_EQ(object.mesh, scene.objects[0].mesh);
            EXPECT_EQ(object.texture, scene.objects[0].texture);
        } else {
            auto sphere = dynamic_cast<Collections3d::Sphere*>(object.mesh.get());
            ASSERT_NE(sphere, nullptr) << i;
            EXPECT_EQ(sphere->getResolution(), 16);
            EXPECT_FALSE(object.texture->hasTexture());
            EXPECT_EQ(object.texture->color.r, 0.f);
            EXPECT_EQ(object.texture->color.g, 0.f);
            EXPECT_EQ(object.texture->color.b, 1.f);
            EXPECT_EQ(object.mesh, scene.objects[1].mesh);
        }
        // Compared exactly, not within a tolerance: the position has to be the very value
        // gridSpot() returns for this index and count.
        const crowd::GridSpot spot = crowd::gridSpot(i, 10);
        EXPECT_EQ(object.transform.position.x, spot.x) << i;
        EXPECT_EQ(object.transform.position.y, 0.f) << i;
        EXPECT_EQ(object.transform.position.z, spot.z) << i;
        // One angle serves all three axes; object 9, for instance, starts at 9 * 13 = 117 degrees
        // about x, y and z.
        const float angle = static_cast<float>(crowd::startAngle(i));
        EXPECT_EQ(object.transform.rotation.x, angle) << i;
        EXPECT_EQ(object.transform.rotation.y, angle) << i;
        EXPECT_EQ(object.transform.rotation.z, angle) << i;
        EXPECT_EQ(object.transform.scale.x, 1.f) << i;
    }

    // The camera stands above the grid's centre. These numbers decide how much of the crowd is in
    // the picture, so a change to one changes what is measured.
    const Collections3d::Camera& camera = Engine::c3d.world.camera;
    EXPECT_EQ(camera.position.x, 0.f);
    EXPECT_EQ(camera.position.y, 8.f);
    EXPECT_EQ(camera.position.z, 0.f);
    EXPECT_EQ(camera.pitch, 20.f);
    EXPECT_EQ(camera.yaw, 0.f);
    EXPECT_EQ(camera.roll, 0.f);
    EXPECT_EQ(camera.fov, 70.f);
    EXPECT_EQ(camera.nearPlane, 0.1f);
    EXPECT_EQ(camera.farPlane, 1000.f);

    ASSERT_EQ(Engine::c2d.gui.objects.size(), 1u);
    const Collections2d::Object& hint = Engine::c2d.gui.objects[0];
    // The cast is how the test learns that the mesh is a text; for another kind of mesh it gives
    // null, and the ASSERT stops before it is followed.
    auto text = dynamic_cast<Collections2d::Text*>(hint.mesh.get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "Esc para sair.");
    EXPECT_EQ(text->characterSize, 20);
    EXPECT_EQ(hint.transform.position.x, 0.1f);
    EXPECT_EQ(hint.transform.position.y, 0.1f);
    // Built already: the first frame shows the hint.
    EXPECT_EQ(Engine::c2d.texts.size(), 1u);
    EXPECT_TRUE(Engine::showFPS);
}

// 400 steps go past a full turn on purpose: the angle has to keep growing rather than wrap. Object
// 27 starts at 351 and must end at 751. Whole numbers of this size are exact in a float, so adding
// 1 repeatedly leaves no error and exact comparison works.
TEST_F(CrowdScene, EveryStepTurnsEveryObjectOneDegreeAboutEachAxis)
{
    crowd::setUp(1000);
    for (int s = 0; s < 400; ++s)
        crowd::step();
    const auto& objects = Engine::c3d.world.scene.objects;
    ASSERT_EQ(objects.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        const Collections3d::Transform& t = objects[static_cast<std::size_t>(i)].transform;
        const float angle = static_cast<float>(crowd::startAngle(i) + 400);
        ASSERT_EQ(t.rotation.x, angle) << i;
        ASSERT_EQ(t.rotation.y, angle) << i;
        ASSERT_EQ(t.rotation.z, angle) << i;
        // Only the turn changes.
        ASSERT_EQ(t.position.x, crowd::gridSpot(i, 1000).x) << i;
    }
}

// ---------------------------------------------------------------------------
// The crowd's variants in the engine

namespace {

// The crowd's own objects are still the first `count`, as crowd::setUp left them.
void expectCrowd(int count)
{
    const auto& objects = Engine::c3d.world.scene.objects;
    // At least count, not exactly, because the monitor and shadow scenes append one object of
    // their own. An ASSERT in this helper leaves only the helper; the calling test goes on to its
    // own checks.
    ASSERT_GE(objects.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Collections3d::Object& object = objects[static_cast<std::size_t>(i)];
        // The name carries the index, so this catches a changed order as well as a replaced
        // object.
        ASSERT_EQ(object.name, "crowd" + std::to_string(i));
        ASSERT_EQ(object.transform.position.x, crowd::gridSpot(i, count).x) << i;
        ASSERT_EQ(object.transform.position.z, crowd::gridSpot(i, count).z) << i;
    }
}

// A point of the world in the eye space of `camera` (the engine's: turned
// by pitch about x, yaw about y, roll about z, looking down -z).
std::vector<double> eyeSpace(const Collections3d::Camera& camera, double x, double y, double z)
{
    const double pi = 3.141592653589793;
    double p[3] = {x - camera.position.x, y - camera.position.y, z - camera.position.z};
    // Turns the point in the plane of axes a and b. Both results are worked out before either is
    // stored, since each needs the old p[a] and p[b].
    auto turn = [&](int a, int b, double degrees) {
        const double c = std::cos(degrees * pi / 180), s = std::sin(degrees * pi / 180);
        const double u = c * p[a] - s * p[b], v = s * p[a] + c * p[b];
        p[a] = u;
        p[b] = v;
    };
    // Rotations do not commute, so this order matters as soon as two angles are not zero. With yaw
    // 90 alone, a point 1 along +x ends at z = -1, straight ahead; with pitch 20 alone, a point 8
    // below ends at z of about -2.7, so a positive pitch looks down.
    turn(0, 1, camera.roll);   // about z
    turn(2, 0, camera.yaw);    // about y
    turn(1, 2, camera.pitch);  // about x
    return {p[0], p[1], p[2]};
}

} // namespace

// One program for the whole crowd is the point of this scene, so the shader pointers are compared
// as well as the sources.
TEST_F(CrowdScene, ShadedCrowdSharesOnePerPixelLightingProgram)
{
    looks::setUpShaded(100);
    expectCrowd(100);
    const auto& objects = Engine::c3d.world.scene.objects;
    ASSERT_EQ(objects.size(), 100u);
    const std::shared_ptr<Collections3d::Shader> shader = objects[0].texture->shader;
    ASSERT_TRUE(shader);
    // Compared by source text, so the test holds whether or not perPixelLighting() returns the
    // same object on each call.
    const auto builtIn = Collections3d::Shader::perPixelLighting();
    EXPECT_EQ(shader->vertexSource, builtIn->vertexSource);
    EXPECT_EQ(shader->fragmentSource, builtIn->fragmentSource);
    for (const Collections3d::Object& object : objects)
        ASSERT_EQ(object.texture->shader, shader) << object.name;
    EXPECT_TRUE(Engine::c3d.postEffects.empty());
    EXPECT_TRUE(Engine::c3d.world.views.empty());
    EXPECT_TRUE(Engine::c3d.world.scene.lights.empty());  // the default light, as in the plain crowd
}

// Three things are checked: the order and cameras of the two views, the screen that shows the
// first view's target, and the geometry that keeps the screen out of that view.
TEST_F(CrowdScene, MonitorShowsTheSecondCamerasPictureOnAScreenItNeverSees)
{
    looks::setUpMonitor(100);
    expectCrowd(100);
    const Collections3d::World& world = Engine::c3d.world;
    ASSERT_EQ(world.views.size(), 2u);
    const Collections3d::View& watching = world.views[0];
    const Collections3d::View& main = world.views[1];
    // The target's view comes first, so that the screen shows this frame.
    ASSERT_TRUE(watching.target);
    EXPECT_EQ(watching.target->width, looks::monitorPixels);
    EXPECT_EQ(watching.target->height, looks::monitorPixels);
    EXPECT_EQ(watching.camera.position.y, looks::monitorCamera.y);
    EXPECT_EQ(watching.camera.yaw, looks::monitorCamera.yaw);
    EXPECT_EQ(watching.camera.pitch, looks::monitorCamera.pitch);
    EXPECT_EQ(watching.camera.fov, 70.f);
    EXPECT_FALSE(main.target);
    // The main view must look from where the plain crowd's camera stands; otherwise the two scenes
    // would differ in more than the monitor.
    EXPECT_EQ(main.camera.position.y, world.camera.position.y);
    EXPECT_EQ(main.camera.pitch, world.camera.pitch);
    EXPECT_EQ(main.x, 0.f);
    EXPECT_EQ(main.width, 1.f);

    // The crowd's 100 plus the screen, which is added last; back() below relies on that.
    ASSERT_EQ(world.scene.objects.size(), 101u);
    const Collections3d::Object& screen = world.scene.objects.back();
    EXPECT_EQ(screen.name, "screen");
    EXPECT_NE(dynamic_cast<Collections3d::Plane*>(screen.mesh.get()), nullptr);
    ASSERT_TRUE(screen.texture);
    // The same target object, not merely one of equal size: this is what ties the screen to the
    // first view's picture.
    EXPECT_EQ(screen.texture->renderTarget, watching.target);
    EXPECT_FALSE(screen.texture->lit);
    EXPECT_FALSE(screen.texture->shader);

    // Every corner of the screen lies behind the second camera (a picture
    // of itself would be last frame's) and in front of the main one.
    const float h = looks::screenHalf;
    // The four corners share one z, so the screen is an upright square facing along z. In eye
    // space the camera looks down -z: a positive third coordinate is behind it, a negative one in
    // front.
    const float* c = looks::screenCentre;
    for (float dx : {-h, h})
        for (float dy : {-h, h}) {
            EXPECT_GT(eyeSpace(watching.camera, c[0] + dx, c[1] + dy, c[2])[2], 0.0) << dx << " " << dy;
            EXPECT_LT(eyeSpace(main.camera, c[0] + dx, c[1] + dy, c[2])[2], 0.0) << dx << " " << dy;
        }
}

// The pass is recognised by its source and its two settings by their uniform names, so renaming a
// uniform in the vignette shader breaks this test.
TEST_F(CrowdScene, PostCrowdHasOneVignettePass)
{
    looks::setUpPost(1000);
    expectCrowd(1000);
    ASSERT_EQ(Engine::c3d.postEffects.size(), 1u);
    const Collections3d::Shader& pass = *Engine::c3d.postEffects[0];
    EXPECT_EQ(pass.fragmentSource, Collections3d::Shader::vignette()->fragmentSource);
    const Collections3d::Uniform* strength = pass.find("strength");
    const Collections3d::Uniform* radius = pass.find("radius");
    // Both look-ups must have found something before their values are read below.
    ASSERT_TRUE(strength && radius);
    EXPECT_EQ(strength->values[0], looks::vignetteStrength);
    EXPECT_EQ(radius->values[0], looks::vignetteRadius);
    // The crowd's surfaces stay fixed-function.
    EXPECT_FALSE(Engine::c3d.world.scene.objects[0].texture->shader);
}

// Runs the same checks for both settings, with castsShadows the one expectation that changes. The
// second set-up follows the first on the same engine, so a count of 101 both times also shows that
// it replaces the scene instead of adding to it.
TEST_F(CrowdScene, ShadowsAndUnshadowedDifferOnlyInWhetherTheLightCasts)
{
    for (bool casts : {true, false}) {
        // Names the pass in each failure message, expectCrowd()'s included; without it the two
        // rounds would look alike.
        SCOPED_TRACE(casts ? "shadows" : "unshadowed");
        looks::setUpShadows(100, casts);
        expectCrowd(100);
        const Collections3d::Scene& scene = Engine::c3d.world.scene;
        ASSERT_EQ(scene.objects.size(), 101u);
        const Collections3d::Object& floor = scene.objects.back();
        EXPECT_EQ(floor.name, "floor");
        EXPECT_NE(dynamic_cast<Collections3d::Plane*>(floor.mesh.get()), nullptr);
        // Checked here against the constant and below against the crowd: a cube reaching 1 each
        // way from its centre has corners sqrt(3), about 1.73, away, and the crowd's centres are
        // at y = 0.
        EXPECT_EQ(floor.transform.position.y, looks::floorY);
        EXPECT_EQ(floor.transform.scale.x, looks::floorHalf);
        EXPECT_EQ(floor.transform.scale.z, looks::floorHalf);
        // The floor takes shadows but throws none, and this holds in both rounds; only the light's
        // own switch may differ.
        EXPECT_FALSE(floor.castsShadow);
        EXPECT_TRUE(floor.receivesShadow);
        EXPECT_EQ(floor.texture->color.r, looks::floorGrey);
        // The floor is below every turning cube's lowest corner.
        EXPECT_LT(looks::floorY, -std::sqrt(3.f));
        ASSERT_EQ(scene.lights.size(), 1u);
        const Collections3d::Light& light = scene.lights[0];
        EXPECT_EQ(light.lightType(), Collections3d::LightType::Directional);
        EXPECT_EQ(light.direction.y, looks::lightTowards[1]);
        EXPECT_EQ(light.castsShadows, casts);
        EXPECT_EQ(light.shadowMapSize, looks::shadowMapSize);
        EXPECT_EQ(light.shadowSoftness, looks::shadowSoftness);
        for (const Collections3d::Object& object : scene.objects)
            EXPECT_FALSE(object.texture->shader) << object.name;
    }
}

TEST_F(CrowdScene, StepTurnsTheCrowdButNotTheScreenOrTheFloor)
{
    // The first member is both the label in messages and the name expected of the object that
    // stands still.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"screen", [] { looks::setUpMonitor(10); }},
        {"floor", [] { looks::setUpShadows(10, true); }},
    };
    for (const auto& [still, setUp] : cases) {
        setUp();
        // A copy, not a reference, so that the steps below cannot change what the result is
        // compared with.
        const Collections3d::Object before = Engine::c3d.world.scene.objects.back();
        for (int s = 0; s < 5; ++s)
            looks::step();
        const auto& objects = Engine::c3d.world.scene.objects;
        // Five steps add 5 degrees to each start angle: object 9 goes from 117 to 122.
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(objects[static_cast<std::size_t>(i)].transform.rotation.y, crowd::startAngle(i) + 5.f) << still << " " << i;
        EXPECT_EQ(objects.back().name, still);
        EXPECT_EQ(objects.back().transform.rotation.x, before.transform.rotation.x) << still;
        EXPECT_EQ(objects.back().transform.rotation.y, before.transform.rotation.y) << still;
    }
}

// The two variants leave different things behind, the monitor its views and the post scene its
// pass. The plain set-up must leave neither, and the count of 10 shows that the monitor's extra
// screen object is gone too.
TEST_F(CrowdScene, PlainCrowdAfterAVariantHasNoViewsOrPasses)
{
    looks::setUpMonitor(10);
    looks::setUpPost(10);
    crowd::setUp(10);
    EXPECT_TRUE(Engine::c3d.world.views.empty());
    EXPECT_TRUE(Engine::c3d.postEffects.empty());
    EXPECT_EQ(Engine::c3d.world.scene.objects.size(), 10u);
}

// Each variant draws as measured: its programs compile, its targets and maps
// are made, nothing is said, and the monitor's screen shows the crowd.
TEST_F(CrowdScene, VariantsDrawWithoutAWordFromTheEngine)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"shaded", [] { looks::setUpShaded(100); }},
        {"monitor", [] { looks::setUpMonitor(100); }},
        {"crowd-post", [] { looks::setUpPost(100); }},
        {"shadows", [] { looks::setUpShadows(100, true); }},
        {"unshadowed", [] { looks::setUpShadows(100, false); }},
    };
    std::vector<std::string> said;
    // The handler holds a reference to said, which lives only as long as this test, and drops
    // messages of level Info. It has to be removed before the test returns, which is why the
    // checks below are EXPECT: an ASSERT would return with the handler still in place.
    Log::setHandler([&](const LogMessage& message) {
        if (message.level != LogLevel::Info)
            said.push_back(message.text);
    });
    for (const auto& [name, setUp] : cases) {
        // Cleared before the set-up, not after it, so that messages from setting up count against
        // the scene as well as those from drawing.
        said.clear();
        setUp();
        // The size must be the window's own, as the picture is read and indexed by it. Row 0 is
        // the bottom one, so y below counts upwards.
        const std::vector<std::uint8_t> pixels = canvas_pixels::twoFrames(Engine::c3d, Engine::window, 800, 600);
        EXPECT_TRUE(said.empty()) << name << ": " << (said.empty() ? "" : said.front());
        if (std::string(name) != "monitor")
            continue;
        // The lower part of the screen (about 290-510 across, 350-440 up
        // from the bottom) shows the far half of the crowd: blue spheres
        // among other colours.
        int blue = 0, other = 0;
        // Every second pixel both ways: 45 rows of 100, so 4500 samples, of which each kind needs
        // more than 200. The wide margin leaves room for small changes in the picture.
        for (int y = 350; y < 440; y += 2)
            for (int x = 300; x < 500; x += 2) {
                const sf::Color c = canvas_pixels::at(pixels, 800, x, y);
                // (0, 0, 200) counts as blue and (200, 200, 200) as other; a dark (20, 20, 20)
                // adds up to 60 and counts as neither, so an unlit, empty screen cannot pass. The
                // sums are taken as int and do not wrap at 255.
                if (c.b > 150 && c.r < 80 && c.g < 80)
                    ++blue;
                else if (c.r + c.g + c.b > 120)
                    ++other;
            }
        EXPECT_GT(blue, 200) << "the monitor shows no spheres";
        EXPECT_GT(other, 200) << "the monitor shows no cubes";
    }
    // Takes the handler away while said still exists; a later message would otherwise be written
    // to a vector that is gone.
    Log::setHandler({});
}

// ---------------------------------------------------------------------------
// Command line

namespace {

// Builds a command line as main() would get it, with a program name in front. The words are taken
// by value because argv needs writable characters, and they are gone on return, so the Args handed
// back must hold its own strings.
sceneargs::Args parseLine(std::vector<std::string> words)
{
    std::vector<char*> argv{const_cast<char*>("program")};
    for (std::string& word : words)
        argv.push_back(word.data());
    return sceneargs::parse(static_cast<int>(argv.size()), argv.data());
}

} // namespace

// Each row is a whole command line with all the fields it should give. Fields a scene does not
// take are listed too, as 0 or empty, so a value that lands in the wrong field is caught.
TEST(SceneArgs, TakesEveryScene)
{
    // frozen comes last and has a default, so only the rows that use --frozen need to name it.
    struct Case {
        std::vector<std::string> words;
        sceneargs::Scene scene;
        int count;
        const char* model;
        double seconds;
        const char* screenshot;
        bool frozen = false;
    };
    // The options appear before, after and on both sides of the scene's own words, since their
    // place must not matter.
    const Case cases[] = {
        {{"crowd", "10", "5"}, sceneargs::Scene::crowd, 10, "", 5, ""},
        {{"crowd", "10000", "0.5"}, sceneargs::Scene::crowd, 10000, "", 0.5, ""},
        {{"walk-start", "3"}, sceneargs::Scene::walkStart, 0, "", 3, ""},
        {{"walk-facing", "2.5"}, sceneargs::Scene::walkFacing, 0, "", 2.5, ""},
        {{"model", "big.obj", "4"}, sceneargs::Scene::model, 0, "big.obj", 4, ""},
        {{"--screenshot", "a.png", "crowd", "100", "1"}, sceneargs::Scene::crowd, 100, "", 1, "a.png"},
        {{"walk-facing", "1", "--screenshot", "b.png"}, sceneargs::Scene::walkFacing, 0, "", 1, "b.png"},
        {{"pivots", "1000", "2"}, sceneargs::Scene::pivots, 1000, "", 2, ""},
        {{"--frozen", "pivots", "7", "1", "--screenshot", "c.png"}, sceneargs::Scene::pivots, 7, "", 1, "c.png", true},
        {{"characters", "100", "walker.b3d", "5"}, sceneargs::Scene::characters, 100, "walker.b3d", 5, ""},
        {{"fog-sky", "3"}, sceneargs::Scene::fogSky, 0, "", 3, ""},
        {{"particles", "100000", "2"}, sceneargs::Scene::particles, 100000, "", 2, ""},
        {{"shaded", "1000", "3"}, sceneargs::Scene::shaded, 1000, "", 3, ""},
        {{"--frozen", "monitor", "100", "2"}, sceneargs::Scene::monitor, 100, "", 2, "", true},
        {{"crowd-post", "1000", "3", "--screenshot", "d.png"}, sceneargs::Scene::crowdPost, 1000, "", 3, "d.png"},
        {{"shadows", "100", "3"}, sceneargs::Scene::shadows, 100, "", 3, ""},
        {{"unshadowed", "100", "3"}, sceneargs::Scene::unshadowed, 100, "", 3, ""},
    };
    for (const Case& c : cases) {
        const sceneargs::Args args = parseLine(c.words);
        // Printed with each failure, as the rows have no names and the words alone tell which one
        // it was.
        const std::string line = ::testing::PrintToString(c.words);
        EXPECT_EQ(args.error, "") << line;
        EXPECT_EQ(args.scene, c.scene) << line;
        EXPECT_EQ(args.count, c.count) << line;
        EXPECT_EQ(args.modelPath, c.model) << line;
        EXPECT_EQ(args.seconds, c.seconds) << line;
        EXPECT_EQ(args.screenshot, c.screenshot) << line;
        EXPECT_EQ(args.frozen, c.frozen) << line;
    }
}

// A wrong line has to give an error rather than a guess, as a run with a misread count or time
// would still print a plausible frame rate. Only the presence of an error is checked, so its
// wording may change.
TEST(SceneArgs, RefusesWhatWouldMeasureSomethingElse)
{
    // Several rows are near misses: 10.5 and 5s both begin with a good number, so a parser that
    // stopped at the first odd character would accept them as 10 and 5. The empty row is the
    // program started with no words at all.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"crowds", "10", "5"},
        {"crowd", "5"},                 // count or seconds missing
        {"crowd", "10", "5", "6"},
        {"crowd", "0", "5"},
        {"crowd", "-10", "5"},
        {"crowd", "10.5", "5"},
        {"crowd", "ten", "5"},
        {"crowd", "10", "0"},
        {"crowd", "10", "5s"},
        {"walk-start"},
        {"walk-start", "-1"},
        {"walk-facing", "1", "2"},
        {"model", "5"},                 // no file
        {"pivots", "5"},
        {"pivots", "0", "5"},
        {"characters", "10", "5"},      // no file
        {"characters", "0", "walker.gltf", "5"},
        {"walk-start", "1", "--screenshot"},
        {"fog-sky"},
        {"fog-sky", "2", "3"},
        {"particles", "5"},             // count or seconds missing
        {"particles", "0", "5"},
        {"particles", "2000000", "5"},  // beyond an emitter's bound
        {"shaded", "5"},                // count or seconds missing
        {"shaded", "0", "5"},
        {"monitor", "5"},
        {"crowd-post", "1000"},
        {"crowd-post", "ten", "3"},
        {"shadows", "100", "0"},
        {"unshadowed", "-1", "3"},
        {"post", "1000", "3"},          // the program's own name for it is crowd-post
    };
    for (const auto& words : cases)
        EXPECT_NE(parseLine(words).error, "") << ::testing::PrintToString(words);
}

// The scenes the frame-rate programs measure: the crowd's layout and set-up
// in the engine, and the command line that scene_fps and peer_irrlicht share.
// A fault here would compare different scenes, or silently measure the wrong one.
#include "bench/crowd.h"
#include "bench/scene_args.h"
#include "game.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Layout

TEST(CrowdLayout, SideIsTheSmallestSquareThatHoldsTheCrowd)
{
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {4, 2}, {5, 3}, {9, 3}, {10, 4}, {99, 10}, {100, 10}, {101, 11}, {1000, 32}, {10000, 100}};
    for (const auto& [count, side] : cases)
        EXPECT_EQ(crowd::side(count), side) << count;
}

TEST(CrowdLayout, GridIsCentredWithNeighboursThreeApart)
{
    struct Case {
        int count, index;
        float x, z;
    };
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
        std::set<std::pair<float, float>> spots;
        for (int i = 0; i < count; ++i) {
            const crowd::GridSpot spot = crowd::gridSpot(i, count);
            spots.insert({spot.x, spot.z});
        }
        EXPECT_EQ(spots.size(), static_cast<std::size_t>(count));
    }
    const crowd::GridSpot first = crowd::gridSpot(0, 10000), last = crowd::gridSpot(9999, 10000);
    EXPECT_FLOAT_EQ(first.x, -last.x);
    EXPECT_FLOAT_EQ(first.z, -last.z);
}

TEST(CrowdLayout, StartAnglesStepThirteenDegreesWithinOneTurn)
{
    const std::pair<int, int> cases[] = {{0, 0}, {1, 13}, {27, 351}, {28, 4}, {9999, 9999 * 13 % 360}};
    for (const auto& [index, angle] : cases)
        EXPECT_EQ(crowd::startAngle(index), angle) << index;
    for (int i = 0; i < 10000; ++i) {
        ASSERT_GE(crowd::startAngle(i), 0);
        ASSERT_LT(crowd::startAngle(i), 360);
    }
}

// ---------------------------------------------------------------------------
// The crowd in the engine

class CrowdScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        Engine::width = 800;
        Engine::height = 600;
        Engine::window.create(sf::VideoMode(800, 600), "crowd");
        ASSERT_TRUE(Engine::window.isOpen());
    }
    void TearDown() override { Engine::window.close(); }
};

TEST_F(CrowdScene, SetUpReplacesTheSceneWithAlternatingCubesAndBlueSpheres)
{
    // Whatever was there before goes, lights included.
    walkSetup(engine);
    Engine::c3d.world.scene.lights.push_back(Collections3d::Light{});
    Engine::showFPS = false;

    crowd::setUp(10);

    const Collections3d::Scene& scene = Engine::c3d.world.scene;
    EXPECT_TRUE(scene.lights.empty());
    ASSERT_EQ(scene.objects.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const Collections3d::Object& object = scene.objects[static_cast<std::size_t>(i)];
        ASSERT_TRUE(object.mesh && object.texture) << i;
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
        const crowd::GridSpot spot = crowd::gridSpot(i, 10);
        EXPECT_EQ(object.transform.position.x, spot.x) << i;
        EXPECT_EQ(object.transform.position.y, 0.f) << i;
        EXPECT_EQ(object.transform.position.z, spot.z) << i;
        const float angle = static_cast<float>(crowd::startAngle(i));
        EXPECT_EQ(object.transform.rotation.x, angle) << i;
        EXPECT_EQ(object.transform.rotation.y, angle) << i;
        EXPECT_EQ(object.transform.rotation.z, angle) << i;
        EXPECT_EQ(object.transform.scale.x, 1.f) << i;
    }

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
// Command line

namespace {

sceneargs::Args parseLine(std::vector<std::string> words)
{
    std::vector<char*> argv{const_cast<char*>("program")};
    for (std::string& word : words)
        argv.push_back(word.data());
    return sceneargs::parse(static_cast<int>(argv.size()), argv.data());
}

} // namespace

TEST(SceneArgs, TakesEveryScene)
{
    struct Case {
        std::vector<std::string> words;
        sceneargs::Scene scene;
        int count;
        const char* model;
        double seconds;
        const char* screenshot;
        bool frozen = false;
    };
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
    };
    for (const Case& c : cases) {
        const sceneargs::Args args = parseLine(c.words);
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

TEST(SceneArgs, RefusesWhatWouldMeasureSomethingElse)
{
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
    };
    for (const auto& words : cases)
        EXPECT_NE(parseLine(words).error, "") << ::testing::PrintToString(words);
}

// Moving a sphere or an upright capsule through the scene's solid objects:
// stopping at walls, sliding along them and along floors, creases, steps
// too fast to tunnel through, starting stuck, and bad input.
#include <brasslark/engine.h>

#include <gtest/gtest.h>

#include <cmath>

namespace c3 = Collections3d;

namespace {

// A placement scales after it turns (along the world's axes), so a turned
// slab is a slab riding on a turned parent without a mesh.
c3::Object turner(const std::string& name, v3f position, v3f rotation)
{
    c3::Object o;
    o.name = name;
    o.transform.position = position;
    o.transform.rotation = rotation;
    return o;
}

c3::Object solidBox(const std::string& name, v3f position, v3f scale, v3f rotation = {})
{
    c3::Object o;
    o.name = name;
    o.mesh = std::make_shared<c3::Cube>();
    o.transform.position = position;
    o.transform.scale = scale;
    o.transform.rotation = rotation;
    o.solid = true;
    return o;
}

std::string text(v3f v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

bool near(v3f a, v3f b, float tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// A room: a floor whose top is y = 0 and a wall whose face is x = 4.5.
c3::Scene room()
{
    c3::Scene scene;
    scene.add(solidBox("floor", {0, -1, 0}, {50, 1, 50}));
    scene.add(solidBox("wall", {5, 2, 0}, {0.5f, 5, 50}));
    return scene;
}

struct MoveCase {
    const char* what;
    v3f from, to;
    v3f expected;
    bool blocked, grounded;
    v3f normal;   // of the last touch; zero when not blocked
};

TEST(MoveSphere, StopsSlidesAndStands)
{
    const c3::Scene scene = room();
    const float r = 0.5f;
    const MoveCase cases[] = {
        {"free in the air", {0, 2, 0}, {2, 2, 1}, {2, 2, 1}, false, false, {}},
        {"into the wall", {0, 2, 0}, {10, 2, 0}, {4, 2, 0}, true, false, {-1, 0, 0}},
        // Contact at x = 4 after 40 % of the way; the rest slides along the wall.
        {"slanting into the wall", {0, 2, 0}, {10, 2, 10}, {4, 2, 10}, true, false, {-1, 0, 0}},
        {"falling onto the floor", {0, 3, 0}, {0, -3, 0}, {0, 0.5f, 0}, true, true, {0, 1, 0}},
        // Gravity and walking at once: the fall ends on the floor, the walk goes on.
        {"walking while falling", {0, 1, 0}, {3, -2, 0}, {3, 0.5f, 0}, true, true, {0, 1, 0}},
        // Into the corner of floor and wall: held by both.
        {"down into the corner", {3, 1, 0}, {8, -4, 0}, {4, 0.5f, 0}, true, true, {}},
    };
    for (const MoveCase& c : cases) {
        const c3::MoveResult moved = scene.moveSphere(c.from, c.to, r);
        EXPECT_TRUE(near(moved.position, c.expected, 0.01f)) << c.what << ": stopped at " << text(moved.position);
        EXPECT_EQ(moved.blocked, c.blocked) << c.what;
        EXPECT_EQ(moved.grounded, c.grounded) << c.what;
        if (lengthSquared(c.normal) > 0) {
            EXPECT_TRUE(near(moved.normal, c.normal, 1e-3f)) << c.what << ": normal " << text(moved.normal);
        }
    }
}

TEST(MoveSphere, NeverEndsInsideWhatItTouches)
{
    // Whatever the move, the sphere ends no nearer than its radius to any
    // solid surface: checked with the scene's own overlap test, shrunk by a hair.
    c3::Scene scene = room();
    scene.add(solidBox("pillar", {0, 1, 3}, {0.5f, 2, 0.5f}, {0, 30, 0}));
    scene.add(turner("tilt", {-4, 0, 0}, {0, 0, 25}));
    c3::Object ramp = solidBox("ramp", {0, 0, 0}, {2, 0.2f, 2});
    ramp.parent = "tilt";
    scene.add(ramp);
    auto ball = std::make_shared<c3::Sphere>();
    ball->setResolution(8);
    c3::Object rock = solidBox("rock", {2, 0.6f, -3}, {0.8f, 0.8f, 0.8f});
    rock.mesh = ball;
    scene.add(rock);
    const float r = 0.4f;
    int blocked = 0;
    for (int i = 0; i < 400; ++i) {
        const float a = static_cast<float>(i) * 0.731f, b = static_cast<float>(i) * 1.37f;
        const v3f from{2.5f * std::cos(a), 0.45f + 1.5f * static_cast<float>(i % 3), 2.5f * std::sin(a)};
        const v3f to = from + v3f{9 * std::cos(b), -3 + static_cast<float>(i % 5), 9 * std::sin(b)};
        // Only starts that are free count.
        bool free = true;
        for (const char* name : {"floor", "wall", "pillar", "ramp", "rock"})
            free = free && !scene.sphereOverlaps(name, from, r);
        if (!free)
            continue;
        const c3::MoveResult moved = scene.moveSphere(from, to, r);
        blocked += moved.blocked;
        for (const char* name : {"floor", "wall", "pillar", "ramp", "rock"})
            ASSERT_FALSE(scene.sphereOverlaps(name, moved.position, r * 0.98f))
                << "move " << i << " from " << text(from) << " to " << text(to) << " ends in " << name << " at "
                << text(moved.position);
    }
    EXPECT_GT(blocked, 100);
}

TEST(MoveSphere, ThinWallsStopFastMoves)
{
    c3::Scene scene;
    scene.add(solidBox("sheet", {0, 0, -5}, {10, 10, 0.01f}));
    const c3::MoveResult moved = scene.moveSphere({0, 0, 0}, {0, 0, -1000}, 0.25f);
    EXPECT_TRUE(moved.blocked);
    EXPECT_NEAR(moved.position.z, -4.99f + 0.25f, 0.01f);
}

TEST(MoveSphere, OnlySolidObjectsTheFilterTakesBlock)
{
    c3::Scene scene = room();
    scene.getObject("wall").solid = false;
    EXPECT_FALSE(scene.moveSphere({0, 2, 0}, {10, 2, 0}, 0.5f).blocked) << "not solid";
    scene.getObject("wall").solid = true;
    EXPECT_FALSE(scene.moveSphere({0, 2, 0}, {10, 2, 0}, 0.5f, "floor").blocked) << "filtered out";
    EXPECT_TRUE(scene.moveSphere({0, 2, 0}, {10, 2, 0}, 0.5f, "wall").blocked);
    scene.getObject("wall").visible = false;
    EXPECT_FALSE(scene.moveSphere({0, 2, 0}, {10, 2, 0}, 0.5f).blocked) << "hidden";
}

TEST(MoveSphere, ASphereStartingInAWallMayLeaveButNotGoDeeper)
{
    const c3::Scene scene = room();
    // Centre 0.2 from the wall's face, radius 0.5.
    const c3::MoveResult out = scene.moveSphere({4.3f, 2, 0}, {2, 2, 0}, 0.5f);
    EXPECT_TRUE(near(out.position, {2, 2, 0}, 1e-4f)) << text(out.position);
    const c3::MoveResult in = scene.moveSphere({4.3f, 2, 0}, {6, 2, 0}, 0.5f);
    EXPECT_LE(in.position.x, 4.31f) << text(in.position);
    const c3::MoveResult along = scene.moveSphere({4.3f, 2, 0}, {4.3f, 2, 5}, 0.5f);
    EXPECT_NEAR(along.position.z, 5, 1e-3) << "sliding along while stuck is allowed";
}

TEST(MoveSphere, GroundIsWhatFacesUp)
{
    // A ramp at 30 degrees is ground, one at 60 degrees a wall.
    for (float slope : {30.f, 60.f}) {
        c3::Scene scene;
        scene.add(turner("tilt", {0, 0, 0}, {0, 0, slope}));
        c3::Object ramp = solidBox("ramp", {0, 0, 0}, {10, 0.1f, 10});
        ramp.parent = "tilt";
        scene.add(ramp);
        const c3::MoveResult moved = scene.moveSphere({0, 5, 0}, {0, -5, 0}, 0.5f);
        EXPECT_TRUE(moved.blocked) << slope;
        EXPECT_EQ(moved.grounded, slope < 45) << slope;
        EXPECT_NEAR(moved.normal.y, std::cos(slope * 3.14159265f / 180), 1e-3) << slope;
    }
}

TEST(MoveCapsule, ItsHeightCountsWhereASphereWouldPass)
{
    c3::Scene scene;
    scene.add(solidBox("floor", {0, -1, 0}, {50, 1, 50}));
    // A beam across the way, its underside at y = 1.2.
    scene.add(solidBox("beam", {0, 1.4f, -5}, {5, 0.2f, 0.2f}));
    const float r = 0.3f, height = 1.8f;
    const v3f standing{0, height / 2 + 0.01f, 0};
    const c3::MoveResult walker = scene.moveCapsule(standing, standing + v3f{0, 0, -10}, r, height);
    EXPECT_TRUE(walker.blocked);
    EXPECT_NEAR(walker.position.z, -5 + 0.2f + r, 0.01f) << "the head meets the beam";
    EXPECT_NEAR(walker.position.y, standing.y, 1e-3);
    const c3::MoveResult ball = scene.moveSphere({0, r + 0.01f, 0}, {0, r + 0.01f, -10}, r);
    EXPECT_FALSE(ball.blocked) << "a sphere at the feet rolls under";

    // Falling, the capsule lands on its lowest point.
    const c3::MoveResult landed = scene.moveCapsule({3, 5, 0}, {3, -5, 0}, r, height);
    EXPECT_TRUE(landed.grounded);
    EXPECT_NEAR(landed.position.y, height / 2, 0.01f);
    // A capsule no taller than its width is a sphere.
    testing::internal::CaptureStderr();
    const c3::MoveResult squat = scene.moveCapsule({3, 5, 0}, {3, -5, 0}, r, 0.1f);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Capsule shorter than 2 x radius"), std::string::npos);
    EXPECT_NEAR(squat.position.y, r, 0.01f);
}

TEST(MoveCapsule, SlidesAlongATurnedWallAndAModel)
{
    c3::Scene scene;
    scene.add(turner("turn", {0, 0, -3}, {0, 30, 0}));
    c3::Object slab = solidBox("wall", {0, 0, 0}, {10, 5, 0.5f});
    slab.parent = "turn";
    scene.add(slab);
    c3::Object house;
    house.name = "house";
    auto mesh = std::make_shared<c3::Model>();
    mesh->path = "assets/models/house.obj";
    house.mesh = mesh;
    house.transform.position = {0, 0, 8};
    house.transform.scale = {2, 2, 2};
    house.solid = true;
    scene.add(house);
    // Into the turned wall: stopped short of it, moved along it.
    const c3::MoveResult wall = scene.moveCapsule({0, 0, 0}, {0, 0, -10}, 0.3f, 1.8f);
    EXPECT_TRUE(wall.blocked);
    const v3f normal{0.5f, 0, 0.8660254f};  // the wall's +z face turned 30 degrees about y
    EXPECT_NEAR(std::fabs(dot(wall.normal, normal)), 1, 1e-3) << text(wall.normal);
    EXPECT_GT(std::fabs(wall.position.x), 1) << "slid sideways: " << text(wall.position);
    // Into the house: stopped at its wall, x = -2 scaled by 2.
    const c3::MoveResult model = scene.moveCapsule({-10, 0.5f, 8}, {0, 0.5f, 8}, 0.3f, 1.8f);
    EXPECT_TRUE(model.blocked);
    EXPECT_NEAR(model.position.x, -2 - 0.3f, 0.02f) << text(model.position);
}

TEST(MoveSphere, BadInputStaysWhereItIs)
{
    const c3::Scene scene = room();
    testing::internal::CaptureStderr();
    const float nan = std::nanf("");
    EXPECT_TRUE(near(scene.moveSphere({1, 2, 3}, {nan, 0, 0}, 0.5f).position, {1, 2, 3}, 0));
    EXPECT_TRUE(near(scene.moveSphere({1, 2, 3}, {5, 2, 3}, -1).position, {1, 2, 3}, 0));
    EXPECT_TRUE(near(scene.moveCapsule({1, 2, 3}, {5, 2, 3}, 0.5f, nan).position, {1, 2, 3}, 0));
    const c3::MoveResult nowhere = scene.moveSphere({1, 2, 3}, {1, 2, 3}, 0.5f);
    EXPECT_TRUE(near(nowhere.position, {1, 2, 3}, 0));
    EXPECT_FALSE(nowhere.blocked);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Invalid move: position, target or size not finite"), std::string::npos) << said;
    EXPECT_EQ(said.find("overflows"), std::string::npos) << said;
}

// Finite ends whose distance, or a size, is past what a float can square:
// the sweeps would give infinities, and the mover would land at one.
TEST(MoveSphere, AMoveTooLongForAFloatStaysWhereItIs)
{
    const c3::Scene scene = room();
    struct Case {
        const char* what;
        v3f from, to;
        float radius;
    };
    const Case cases[] = {
        {"ends far apart on either side", {-3e38f, 0, 0}, {3e38f, 0, 0}, 0.5f},
        {"a difference that fits, its square not", {1, 2, 3}, {1, 2, 3e20f}, 0.5f},
        {"a huge radius", {1, 2, 3}, {2, 2, 3}, 1e30f},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const c3::MoveResult sphere = scene.moveSphere(c.from, c.to, c.radius);
        EXPECT_TRUE(near(sphere.position, c.from, 0)) << text(sphere.position);
        EXPECT_FALSE(sphere.blocked);
        const c3::MoveResult capsule = scene.moveCapsule(c.from, c.to, c.radius, 2 * c.radius + 1);
        EXPECT_TRUE(near(capsule.position, c.from, 0)) << text(capsule.position);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "Invalid move: the distance or size overflows a float; stays where it is\n") << "said once";

    // Long moves that fit still go all the way.
    const c3::MoveResult far = scene.moveSphere({0, 50, 0}, {0, 50, 1e15f}, 0.5f);
    EXPECT_EQ(far.position.z, 1e15f);
}

} // namespace

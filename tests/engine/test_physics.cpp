// Rigid bodies on the scene's objects: falling and resting on every mesh
// kind as drawn, the three kinds, the game's velocities and pushes, joints,
// contacts and triggers, the same steps giving the same bodies, and bodies
// meeting the rest of the scene: parents, hidden objects, animated models,
// the movers and the rays. Bad input is said once and spreads nothing.
#include <brasslark/engine.h>

#include "src/physics/physics_world.h"

#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>
#include "tests/support/said_lines.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace c3 = Collections3d;

namespace {

// At the default sub-step of 1/120 s one of these steps holds exactly two sub-steps, so 60 calls
// make one second of simulated time. The distances and speeds expected below are worked out from
// that.
constexpr double kStep = 1.0 / 60;

std::string text(v3f v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// Makes a new Body on each call. As the default argument of object() and box() it is evaluated per
// call, so two objects share a body only where a test passes the same pointer on purpose.
std::shared_ptr<c3::Body> body(c3::BodyKind kind = c3::BodyKind::Dynamic, float mass = 1)
{
    auto b = std::make_shared<c3::Body>();
    b->kind = kind;
    b->mass = mass;
    return b;
}

c3::Object object(const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f position, v3f scale = {1, 1, 1},
    std::shared_ptr<c3::Body> b = body())
{
    c3::Object o;
    o.name = name;
    o.mesh = std::move(mesh);
    o.transform.position = position;
    o.transform.scale = scale;
    o.body = std::move(b);
    return o;
}

// The cube mesh spans -1 to 1 on each axis, so the scale is its half size: half = 0.5 gives a box
// 1 unit wide that rests with its centre at y = 0.5.
c3::Object box(const std::string& name, v3f position, float half = 0.5f, std::shared_ptr<c3::Body> b = body())
{
    return object(name, std::make_shared<c3::Cube>(), position, {half, half, half}, std::move(b));
}

// A static floor whose top is y = 0.
c3::Scene floored()
{
    c3::Scene scene;
    // Centre -1 plus half height 1 puts the top at 0, and the slab reaches 50 units out along x
    // and z. It is added first, so it holds index 0 and a test's own objects start at index 1.
    scene.add(object("floor", std::make_shared<c3::Cube>(), {0, -1, 0}, {50, 1, 50}, body(c3::BodyKind::Static)));
    return scene;
}

// The count is of calls to stepPhysics, not of sub-steps; how many sub-steps a call holds depends
// on the seconds given.
void run(c3::Scene& scene, int steps, double seconds = kStep)
{
    for (int i = 0; i < steps; ++i)
        scene.stepPhysics(seconds);
}

float lowest(const c3::Scene& scene, const std::string& name)
{
    const auto bounds = scene.worldBounds(name);
    // An object without bounds gives NAN, which fails any EXPECT_NEAR, so a missing name or mesh
    // can't pass for a body resting at 0.
    return bounds ? bounds->min.y : NAN;
}

std::shared_ptr<c3::ArrayMesh> arrays(std::vector<v3f> positions, std::vector<uint32_t> indices)
{
    auto mesh = std::make_shared<c3::ArrayMesh>();
    mesh->positions = std::move(positions);
    mesh->indices = std::move(indices);
    return mesh;
}

// A tetrahedron standing on its base at y = -0.5, its tip at y = 1.5.
std::shared_ptr<c3::ArrayMesh> tetrahedron()
{
    // The average of the four corners is (0, 0, -0.25) and the middle of the bounds is (0, 0.5,
    // 0), so neither lies on the mesh's origin. A shape or centre of mass placed at the origin
    // without regard to that would rest at the wrong height.
    return arrays({{-1, -0.5f, -1}, {1, -0.5f, -1}, {0, -0.5f, 1}, {0, 1.5f, 0}}, {0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3});
}

} // namespace

// ---------------------------------------------------------------------------
// Falling and resting as drawn

struct RestCase {
    const char* what;
    // A function and not a ready object, so that the mesh and body are built when the test runs,
    // and a repeated run starts from an unused body.
    std::function<c3::Object()> make;
};

// GoogleTest finds this by argument-dependent lookup and prints the words in place of the raw
// bytes of the struct. It has to stay in the same namespace as RestCase.
void PrintTo(const RestCase& c, std::ostream* out)
{
    *out << c.what;
}

class Resting : public ::testing::TestWithParam<RestCase> {};

// Each mesh kind dropped onto the floor comes to rest with its lowest drawn
// point on the floor's top: its shape is fitted to what is drawn, scale
// included, whatever the kind.
TEST_P(Resting, DroppedMeshesComeToRestWithTheirDrawnBottomOnTheFloor)
{
    c3::Scene scene = floored();
    scene.add(GetParam().make());
    // Three seconds: time to fall from y = 3, topple where the shape does so, and settle.
    run(scene, 180);
    const c3::Object& o = scene.objects[1];
    EXPECT_NEAR(lowest(scene, o.name), 0.f, 0.06f) << GetParam().what << " rests at " << text(o.transform.position);
    // Either sign of rest will do: the body has been put to sleep, or it is awake with next to no
    // vertical speed left. Height alone would also pass for a body caught while still bouncing
    // through 0.
    EXPECT_TRUE(o.body->asleep || std::fabs(o.body->velocity.y) < 0.05f) << GetParam().what;
}

// The cases are named by index because a GoogleTest name may hold only letters, digits and
// underscores, while the descriptions have spaces and punctuation. The description still reaches
// the output through PrintTo and the messages.
INSTANTIATE_TEST_SUITE_P(EveryMeshKind, Resting,
    ::testing::Values(
        RestCase{"cube", [] { return box("b", {0, 3, 0}); }},
        RestCase{"flat box", [] { return object("b", std::make_shared<c3::Cube>(), {0, 3, 0}, {1.5f, 0.25f, 1}); }},
        RestCase{"plank turned every way, scaled along its own axes",
            [] {
                c3::Object o = object("b", std::make_shared<c3::Cube>(), {0, 3, 0}, {1.5f, 0.2f, 0.5f});
                o.transform.rotation = {30, 45, 60};
                // Degrees per second, so the plank is still turning on two axes when it lands and
                // has to find a resting side with a non-uniform scale on it.
                o.body->angularVelocity = {90, 0, 200};
                return o;
            }},
        RestCase{"sphere", [] { return object("b", std::make_shared<c3::Sphere>(), {0, 3, 0}, {0.7f, 0.7f, 0.7f}); }},
        RestCase{"squashed sphere: a hull",
            [] { return object("b", std::make_shared<c3::Sphere>(), {0, 3, 0}, {1, 0.4f, 1}); }},
        RestCase{"cylinder", [] { return object("b", std::make_shared<c3::Cylinder>(), {0, 3, 0}, {0.5f, 1.5f, 0.5f}); }},
        RestCase{"cone", [] { return object("b", std::make_shared<c3::Cone>(), {0, 3, 0}); }},
        RestCase{"arrays off their origin", [] { return object("b", tetrahedron(), {0, 3, 0}, {1, 1, 1}); }},
        RestCase{"model", [] {
            // The hull has to come from the geometry loaded from this path, so the case depends on
            // the asset being there as well as on the code.
            auto model = std::make_shared<c3::Model>();
            model->path = "assets/models/table.gltf";
            return object("b", model, {0, 3, 0});
        }},
        RestCase{"box of given extents, no mesh drawn",
            [] {
                c3::Object o = box("b", {0, 3, 0});
                o.body->shape = c3::BodyShape::Box;
                // Extents are half sizes in world units, not multiplied by the object's scale: 0.5
                // matches the cube drawn at scale 0.5. Were the scale applied again, the shape
                // would be 0.25 high from its centre and the drawn box would sink 0.25 into the
                // floor.
                o.body->extents = {0.5f, 0.5f, 0.5f};
                return o;
            }},
        RestCase{"capsule fitted to a cube", [] {
            c3::Object o = object("b", std::make_shared<c3::Cube>(), {0, 3, 0}, {0.4f, 1, 0.4f});
            // No extents are given, so the capsule is fitted to the mesh. Its rounded ends must be
            // counted in the half height of 1: added on top they would hold the drawn box above
            // the floor, left short they would let it sink.
            o.body->shape = c3::BodyShape::Capsule;
            return o;
        }}),
    [](const ::testing::TestParamInfo<RestCase>& info) { return "Case" + std::to_string(info.index); });

// One scene is carried through three stages, with objects found by index: floor 0, dynamic 1,
// static 2, kinematic 3, then shoved 4 and on static 5. A new object put in between would shift
// the later ones.
TEST(Bodies, TheThreeKindsMoveAsTheySay)
{
    c3::Scene scene = floored();
    scene.add(box("dynamic", {0, 3, 0}));
    scene.add(box("static", {3, 3, 0}, 0.5f, body(c3::BodyKind::Static)));
    scene.add(box("kinematic", {6, 3, 0}, 0.5f, body(c3::BodyKind::Kinematic)));
    run(scene, 60);
    EXPECT_LT(scene.objects[1].transform.position.y, 1.f) << "a dynamic body falls";
    // Compared exactly, not within a tolerance: the step must leave these transforms alone, and
    // even a round trip through the physics that changed the last bit would fail here.
    EXPECT_EQ(scene.objects[2].transform.position.y, 3.f) << "a static one never moves";
    EXPECT_EQ(scene.objects[3].transform.position.y, 3.f) << "nor a kinematic one by itself";

    // A kinematic body follows its object, and shoves a dynamic one aside.
    scene.add(box("shoved", {6, 0.5f, 2}));
    // Lets the new box settle on the floor before it is pushed, so that what follows measures the
    // push and not the landing.
    run(scene, 30);
    for (int i = 0; i < 60; ++i) {
        // The position is set before each step, 0.05 a step or 3 units a second. The boxes are 1
        // wide, so they meet when this one reaches z = 1, at i = 20, and it ends at z = 2.95 with
        // its front at 3.45.
        scene.objects[3].transform.position = {6, 0.5f, 0.05f * i};
        scene.stepPhysics(kStep);
    }
    // Pushed without any overlap the box's centre would be at 3.95 or beyond; 3.2 leaves room for
    // the solver's softness, yet is far from the starting 2.
    EXPECT_GT(scene.objects[4].transform.position.z, 3.2f) << "pushed along by the kinematic body";
    // A static one the game moves is where the game put it.
    scene.objects[2].transform.position = {3, 0.5f, 0};
    // The moved static box is centred at 0.5 and its top is at 1, so this one comes to rest at
    // 1.5. Were the static body still at its old place, y = 3, the two would start inside each
    // other.
    scene.add(box("on static", {3, 3, 0}));
    run(scene, 120);
    EXPECT_NEAR(scene.objects[5].transform.position.y, 1.5f, 0.05f) << "resting on the moved static box";
}

TEST(Bodies, VelocitiesAndPushesAreTakenAndReadBack)
{
    c3::Scene scene;
    // Zero gravity leaves the velocities and pushes set here as the only causes of motion, so the
    // results can be worked out by hand.
    scene.physics.gravity = {};
    scene.add(box("thrown", {0, 0, 0}, 0.5f, body(c3::BodyKind::Dynamic, 2)));
    // Refers to the shared Body itself, which the game writes before a step and the step writes
    // back to, so one reference serves for both directions.
    c3::Body& b = *scene.objects[0].body;
    b.velocity = {3, 0, 0};
    run(scene, 60);
    EXPECT_NEAR(scene.objects[0].transform.position.x, 3.f, 0.02f) << "one second at 3 units a second";
    EXPECT_NEAR(b.velocity.x, 3.f, 1e-4f) << "the velocity is read back";

    b.applyImpulse({4, 0, 0});   // 2 kg: 2 more units a second
    scene.stepPhysics(kStep);
    EXPECT_NEAR(b.velocity.x, 5.f, 1e-3f);
    b.applyForce({0, 12, 0});   // 6 units a second per second, for one step
    scene.stepPhysics(kStep);
    // 12 / 2 kg is 6 units a second per second; over one step of 1/60 s that adds 0.1. The force
    // has to act over both sub-steps, or only 0.05 would arrive.
    EXPECT_NEAR(b.velocity.y, 6 * kStep, 1e-3f);
    // A second step without a new call: had the force been kept, the speed would now be 0.2.
    scene.stepPhysics(kStep);
    EXPECT_NEAR(b.velocity.y, 6 * kStep, 1e-3f) << "a force lasts one step";

    // Clears the drift of the earlier stages and leaves a plain spin. At 90 degrees a second, 30
    // steps turn it by 45, which stays well short of the range where the angle about y could be
    // read back in another form.
    b.velocity = {};
    b.angularVelocity = {0, 90, 0};
    const float before = scene.objects[0].transform.rotation.y;
    run(scene, 30);
    EXPECT_NEAR(scene.objects[0].transform.rotation.y - before, 45.f, 1.5f) << "degrees per second about y";

    // The second argument is the point of the push, as an offset from the centre. (1, 0, 0) x (0,
    // 0, 1) is (0, -1, 0), a turn against the present spin about +y, so the spin must drop below
    // 90.
    b.applyImpulse({0, 0, 1}, {1, 0, 0});
    scene.stepPhysics(kStep);
    EXPECT_LT(b.angularVelocity.y, 90.f) << "an impulse off the centre turns it";
}

TEST(Bodies, TheSameStepsGiveTheSameBodiesBitForBit)
{
    // Builds the scene, bodies and world anew on each call, so the two runs share nothing that one
    // could hand to the other.
    auto play = [] {
        c3::Scene scene = floored();
        // Twelve boxes of height 1 stacked 1.01 apart, with small offsets in x and z, make an
        // uneven tower. Its many simultaneous contacts make the result sensitive to the order in
        // which they are solved.
        for (int i = 0; i < 12; ++i)
            scene.add(box("b" + std::to_string(i), {0.1f * (i % 3), 0.5f + 1.01f * i, 0.05f * (i % 2)}));
        scene.add(object("ball", std::make_shared<c3::Sphere>(), {-6, 3, 0}, {0.4f, 0.4f, 0.4f}));
        // Thrown at the tower from the side, so the runs compare a collapse and not only bodies
        // settling in place.
        scene.objects.back().body->velocity = {14, 1, 0};
        std::vector<float> out;
        for (int step = 0; step < 150; ++step) {
            if (step == 40)
                scene.objects[5].body->applyImpulse({0, 0, 3}, {0.1f, 0.2f, 0});
            // Steps 0, 3, 6 and so on are half as long, one sub-step in place of two, so the
            // carried time is part of what has to repeat.
            scene.stepPhysics(step % 3 ? kStep : 0.5 * kStep);
        }
        for (const c3::Object& o : scene.objects)
            for (v3f v : {o.transform.position, o.transform.rotation})
                out.insert(out.end(), {v.x, v.y, v.z});
        return out;
    };
    const std::vector<float> first = play(), second = play();
    // An assertion, because the memcmp below reads first.size() floats from both arrays and would
    // run past the end of a shorter second one.
    ASSERT_EQ(first.size(), second.size());
    // Comparing bytes is stricter than comparing values: it tells 0 from -0, which == does not.
    EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(float)));
}

TEST(Bodies, SubStepsFollowTheStepsNotTheirNumber)
{
    // Three steps of 5 ms hold one sub-step of 1/120 s and carry the rest;
    // a step of 16 ms holds one and carries a bit more.
    c3::Scene scene;
    scene.add(box("b", {0, 0, 0}));
    run(scene, 3, 0.005);
    // 15 ms hold one sub-step of 8.33 ms, with 6.67 ms carried over to the next call.
    EXPECT_EQ(scene.physics.world().subSteps, 1u);
    scene.stepPhysics(0.016);
    // The counter is a running total. The carried 6.67 ms and the new 16 make 22.67, which holds
    // two more sub-steps, so 1 becomes 3.
    EXPECT_EQ(scene.physics.world().subSteps, 3u);

    // Steps of different lengths that add up to the same time fall as far.
    c3::Scene even, uneven;
    even.add(box("b", {0, 10, 0}));
    uneven.add(box("b", {0, 10, 0}));
    // Both scenes cover 0.2 s, which is 24 sub-steps of equal length. The exact comparison below
    // holds only if neither loses or gains a sub-step to rounding in the carried time.
    run(even, 12, 1.0 / 60);
    for (double seconds : {0.05, 0.1, 0.05})
        uneven.stepPhysics(seconds);
    EXPECT_EQ(even.objects[0].transform.position.y, uneven.objects[0].transform.position.y);
}

TEST(Bodies, RemovedObjectsLeaveHiddenOnesStayAndCopiesMakeTheirOwnWorld)
{
    c3::Scene scene = floored();
    scene.add(box("gone", {0, 3, 0}));
    scene.add(box("hidden", {3, 3, 0}));
    // Hiding concerns drawing and queries; the body stays in the world, as the count of 3 (floor,
    // gone, hidden) shows.
    scene.objects[2].visible = false;
    scene.stepPhysics(kStep);
    EXPECT_EQ(scene.physics.world().bodyCount(), 3u);
    scene.remove("gone");
    // With "gone" removed, "hidden" moves down from index 2 to index 1, and the lines below use
    // the new index.
    run(scene, 60);
    EXPECT_EQ(scene.physics.world().bodyCount(), 2u);
    EXPECT_LT(scene.objects[1].transform.position.y, 1.f) << "a hidden object's body still falls";

    c3::Scene copy = scene;
    // The copy takes the objects but not the running world; it starts one of its own at its first
    // step.
    EXPECT_FALSE(copy.physics.started());
    // Copying an object copies the pointer, so both scenes would otherwise write velocities into
    // one Body. The copy gets a Body of its own before it steps.
    copy.objects[1].body = std::make_shared<c3::Body>(*copy.objects[1].body);
    copy.objects[1].transform.position.y = 5;
    run(copy, 10);
    EXPECT_LT(copy.objects[1].transform.position.y, 5.f);
    EXPECT_LT(scene.objects[1].transform.position.y, 1.f) << "the first scene's body stays where it was";

    scene.clearAll();
    // Clearing the scene ends its world too, so no body outlives the object it belongs to.
    EXPECT_FALSE(scene.physics.started());
}

TEST(Bodies, ADynamicBodyLeavesItsParentWhereItStandsAndItsRidersComeAlong)
{
    Said said;
    c3::Scene scene = floored();
    // The cart has neither mesh nor body: it is a bare transform, which shows that a parent
    // needn't take part in the physics. It is at index 1, the crate at 2 and the label at 3.
    c3::Object cart;
    cart.name = "cart";
    cart.transform.position = {2, 3, 0};
    cart.transform.rotation = {0, 90, 0};
    scene.add(cart);
    c3::Object crate = box("crate", {1, 0, 0});
    crate.parent = "cart";
    scene.add(crate);
    c3::Object label;
    label.name = "label";
    label.parent = "crate";
    label.transform.position = {0, 1, 0};
    scene.add(label);
    // Taken before the first step, since that step cuts the parent link. The cart's quarter turn
    // carries the crate's (1, 0, 0) to (0, 0, -1), so it stands at (2, 3, -1), and it must still
    // stand there when its transform becomes a world one.
    const v3f start = scene.worldPosition("crate");
    scene.stepPhysics(kStep);
    EXPECT_TRUE(scene.objects[2].parent.empty());
    EXPECT_NEAR(scene.objects[2].transform.position.x, start.x, 1e-4f);
    EXPECT_NEAR(scene.objects[2].transform.position.z, start.z, 1e-4f);
    EXPECT_EQ(said.count("Body of crate: a dynamic body moves on its own; it leaves its parent cart"), 1) << said.all();
    // Moves the former parent far away. A crate still tied to it would go along, and not come down
    // on the floor.
    scene.objects[1].transform.position = {50, 50, 50};
    run(scene, 120);
    EXPECT_NEAR(scene.objects[2].transform.position.y, 0.5f, 0.05f) << "fell to the floor, not carried off by the cart";
    EXPECT_NEAR(scene.worldPosition("label").y, scene.objects[2].transform.position.y + 0.5f, 1e-3f)
        << "one unit up the crate's half scale";

    // A static body on a moving parent goes with it.
    c3::Object shelf = box("shelf", {0, 1, 0}, 0.5f, body(c3::BodyKind::Static));
    shelf.parent = "cart";
    scene.add(shelf);
    scene.add(box("on shelf", {50, 53, 50}));
    run(scene, 90);
    EXPECT_NEAR(scene.objects[5].transform.position.y, 52.f, 0.06f) << "resting on the shelf where the cart is";
}

// ---------------------------------------------------------------------------
// Joints

TEST(Joints, HingesTurnAboutTheirAxisWithinLimitsAndMotors)
{
    c3::Scene scene;
    scene.physics.gravity = {};
    // A door 1 wide: its hinge along y at its left edge.
    c3::Object door = box("door", {0.5f, 1, 0});
    door.body->shape = c3::BodyShape::Box;
    // Half sizes, so the door reaches from x = 0 to x = 1 about its centre at 0.5, and the anchor
    // below lies exactly on its left edge.
    door.body->extents = {0.5f, 1, 0.05f};
    // Without a mesh the shape must come from the extents alone.
    door.mesh = nullptr;
    scene.add(door);
    // No second object is named, so the door hangs from a fixed place in the world.
    c3::Joint hinge;
    hinge.first = "door";
    hinge.anchor = {0, 1, 0};
    hinge.axis = {0, 1, 0};
    hinge.limited = true;
    hinge.lower = 0;
    hinge.upper = 45;
    hinge.motor = true;
    hinge.motorSpeed = 90;
    hinge.motorStrength = 50;
    scene.joints.push_back(hinge);
    // Half a second at 90 degrees a second is 45 degrees, just enough to arrive at the upper
    // limit.
    run(scene, 30);
    // Points into scene.objects, so it may be used only until the drawer is added below, which can
    // move the objects to new storage.
    const c3::Transform& t = scene.objects[0].transform;
    EXPECT_NEAR(t.rotation.y, 45.f, 3.f) << "turned by the motor, about +y, up to the limit";
    EXPECT_NEAR(scene.joints[0].position, t.rotation.y, 0.5f) << "the hinge's angle";
    // Its hinge edge stays on the axis.
    const v3f edge = t.position + v3f{-0.5f * std::cos(t.rotation.y * 0.0174533f), 0, 0.5f * std::sin(t.rotation.y * 0.0174533f)};
    EXPECT_NEAR(edge.x, 0.f, 0.02f) << text(t.position);
    EXPECT_NEAR(edge.z, 0.f, 0.02f) << text(t.position);

    // Changed on the joint while it is in use: the next step has to take the new speed. One second
    // is twice the time needed for the way back, so the lower limit is what stops it.
    scene.joints[0].motorSpeed = -90;
    run(scene, 60);
    EXPECT_NEAR(t.rotation.y, 0.f, 3.f) << "back to the lower limit";
    EXPECT_EQ(scene.physics.world().jointCount(), 1u);

    // A slider's motor drives it along its axis at its speed.
    scene.add(box("drawer", {0, 5, 0}, 0.25f));
    c3::Joint slider;
    slider.kind = c3::JointKind::Slider;
    slider.first = "drawer";
    slider.anchor = {0, 5, 0};
    // Of length 2 on purpose: an axis gives a direction only. If its length counted, one second at
    // 0.5 would move the drawer 1 unit and not 0.5.
    slider.axis = {0, 0, 2};
    slider.motor = true;
    slider.motorSpeed = 0.5f;
    slider.motorStrength = 100;
    scene.joints.push_back(slider);
    run(scene, 60);
    EXPECT_NEAR(scene.objects[1].transform.position.z, 0.5f, 0.03f) << "half a unit along +z in a second";
    EXPECT_NEAR(scene.joints[1].position, 0.5f, 0.03f);
    scene.joints.clear();
    // The world follows the scene's joint list when it steps, so the count is read after a step
    // and not right after the clear.
    scene.stepPhysics(kStep);
    EXPECT_EQ(scene.physics.world().jointCount(), 0u);
}

// Three joints run side by side in one scene, far enough apart not to touch. Objects are bob 0,
// drawer 1, left 2 and right 3; joints are point 0, slider 1 and weld 2.
TEST(Joints, PointSliderAndFixedJointsHoldWhatTheySay)
{
    c3::Scene scene;
    // A pendulum: a ball on a point joint 2 below its anchor, pushed sideways.
    scene.add(object("bob", std::make_shared<c3::Sphere>(), {0, 8, 0}, {0.2f, 0.2f, 0.2f}));
    c3::Joint point;
    point.kind = c3::JointKind::Point;
    point.first = "bob";
    point.anchor = {0, 10, 0};
    scene.joints.push_back(point);
    // A drawer sliding along x, pulled by gravity along a slope it cannot leave.
    scene.add(box("drawer", {5, 5, 0}, 0.25f));
    c3::Joint slider;
    slider.kind = c3::JointKind::Slider;
    slider.first = "drawer";
    slider.anchor = {5, 5, 0};
    // Pointing down at 45 degrees, so gravity alone drives the drawer along it. On this line x
    // grows as much as y falls, which is why the loop can check that d.x + d.y stays 0.
    slider.axis = {1, -1, 0};
    slider.limited = true;
    slider.lower = -1;
    slider.upper = 0.5f;
    scene.joints.push_back(slider);
    // Two boxes welded side by side, falling together.
    scene.add(box("left", {-5, 5, 0}, 0.25f));
    scene.add(box("right", {-4.5f, 5, 0}, 0.25f));
    c3::Joint weld;
    weld.kind = c3::JointKind::Fixed;
    weld.first = "left";
    weld.second = "right";
    // Halfway between the centres at -5 and -4.5, on the faces where the two boxes touch.
    weld.anchor = {-4.75f, 5, 0};
    scene.joints.push_back(weld);
    scene.objects[0].body->velocity = {3, 0, 0};
    // Only the right box is given a spin; the weld has to pass it on, so the pair turns as one
    // while it falls.
    scene.objects[3].body->angularVelocity = {0, 0, 200};

    for (int i = 0; i < 90; ++i) {
        scene.stepPhysics(kStep);
        const v3f bob = scene.objects[0].transform.position;
        // Checked after each step and not only at the end, since a joint that stretches and
        // springs back would look right afterwards. The assertion stops at the first bad step and
        // names it.
        ASSERT_NEAR(length(bob - v3f{0, 10, 0}), 2.f, 0.03f) << "step " << i << " " << text(bob);
        const v3f d = scene.objects[1].transform.position - v3f{5, 5, 0};
        ASSERT_NEAR(d.x + d.y, 0.f, 0.02f) << "the drawer stays on its line, step " << i;
        // The pair may turn, so the distance between the centres is compared and not the vector.
        const v3f apart = scene.objects[3].transform.position - scene.objects[2].transform.position;
        ASSERT_NEAR(length(apart), 0.5f, 0.02f) << "welded, step " << i;
    }
    // The limit is measured along the axis: 0.5 units of travel are 0.5 x 0.7071 = 0.354 in x, so
    // the drawer stops at 5.354.
    EXPECT_NEAR(scene.objects[1].transform.position.x, 5 + 0.5f * 0.7071f, 0.02f) << "slid down the axis to its upper limit";
    EXPECT_NEAR(scene.joints[1].position, 0.5f, 0.02f) << "the slider's travel";
    EXPECT_EQ(scene.joints[0].position, 0.f) << "a point joint has none";
    EXPECT_NEAR(scene.objects[1].transform.rotation.z, 0.f, 0.5f) << "a drawer does not turn";
    EXPECT_LT(scene.objects[2].transform.position.y, 0.f) << "the welded pair fell";
}

// ---------------------------------------------------------------------------
// Contacts and triggers

TEST(Contacts, BeginGoOnAndEndWithNamesPointNormalAndImpulse)
{
    c3::Scene scene = floored();
    scene.add(box("crate", {0, 2, 0}));
    std::vector<c3::ContactPhase> phases;
    const c3::Contact* landing = nullptr;
    // Contacts are copied out, because the scene's list is that of the last step and the next step
    // replaces it.
    std::vector<c3::Contact> seen;
    for (int i = 0; i < 90; ++i) {
        scene.stepPhysics(kStep);
        for (const c3::Contact& c : scene.contacts()) {
            seen.push_back(c);
            phases.push_back(c.phase);
        }
    }
    ASSERT_FALSE(seen.empty());
    // Taken after the loop: a pointer into the vector kept while it still grew could be left
    // dangling by a push_back.
    landing = &seen.front();
    EXPECT_EQ(landing->phase, c3::ContactPhase::Begin);
    EXPECT_EQ(std::string(landing->first) + "+" + landing->second, "floor+crate");
    EXPECT_EQ(landing->firstIndex, 0u);
    EXPECT_EQ(landing->secondIndex, 1u);
    // The normal points from the second body to the first. The floor comes first as the lower
    // index and the crate is above it, so the normal points down.
    EXPECT_NEAR(landing->normal.y, -1.f, 1e-3f) << "from the crate towards the floor";
    EXPECT_NEAR(landing->point.y, 0.f, 0.05f);
    EXPECT_GT(landing->impulse, 0.f);
    // Begin comes once for the pair; the later steps of the same touch count as ongoing.
    EXPECT_EQ(std::count(phases.begin(), phases.end(), c3::ContactPhase::Begin), 1);
    EXPECT_EQ(phases.back(), c3::ContactPhase::Ongoing);

    scene.objects[1].transform.position.y = 5;
    // Lifting the crate by hand ends the touch as well. The end is told in one step, with no
    // impulse, and the step after that has nothing to tell while the crate is in the air.
    scene.stepPhysics(kStep);
    ASSERT_EQ(scene.contacts().size(), 1u);
    EXPECT_EQ(scene.contacts()[0].phase, c3::ContactPhase::End);
    EXPECT_EQ(scene.contacts()[0].impulse, 0.f);
    scene.stepPhysics(kStep);
    EXPECT_TRUE(scene.contacts().empty());

    // A removed body's contacts end with its name.
    run(scene, 120);
    scene.remove("crate");
    scene.stepPhysics(kStep);
    ASSERT_EQ(scene.contacts().size(), 1u);
    // The object is gone from the scene by now, so the contact must have kept the name from before
    // the removal.
    EXPECT_EQ(scene.contacts()[0].second, "crate");
    EXPECT_EQ(scene.contacts()[0].phase, c3::ContactPhase::End);
}

TEST(Contacts, TriggersReportWithoutPushingAndMasksKeepBodiesApart)
{
    c3::Scene scene = floored();
    c3::Object gate = box("gate", {0, 1, 0}, 1, body(c3::BodyKind::Static));
    // The gate fills y = 0 to 2 right under the falling boxes, so as a solid body it would stop
    // them at its top.
    gate.body->trigger = true;
    scene.add(gate);
    scene.add(box("ball", {0, 4, 0}, 0.25f));
    // A ghost that only meets the floor falls through the ball's group.
    scene.add(box("ghost", {0, 6, 0}, 0.25f));
    scene.objects[2].body->group = 2;
    scene.objects[3].body->group = 4;
    // The ghost accepts group 1 alone, where the floor is by default, while the ball is in group
    // 2. The ball's own mask is left as it was: one side refusing is enough to keep a pair apart.
    scene.objects[3].body->mask = 1;
    bool entered = false;
    for (int i = 0; i < 120; ++i) {
        scene.stepPhysics(kStep);
        for (const c3::Contact& c : scene.contacts())
            if (c.first == "gate" || c.second == "gate") {
                EXPECT_TRUE(c.trigger);
                // The pair may be listed in either order, so both names are looked at. Only the
                // ball's entry counts, since the ghost passes the gate too.
                entered = entered || (c.phase == c3::ContactPhase::Begin && (c.first == "ball" || c.second == "ball"));
            }
    }
    EXPECT_TRUE(entered);
    EXPECT_NEAR(scene.objects[2].transform.position.y, 0.25f, 0.05f) << "the ball fell through the trigger";
    // Both boxes came down at x = 0, z = 0 and end at the same height, 0.25. They occupy the same
    // place, which is possible only if they don't collide.
    EXPECT_NEAR(scene.objects[3].transform.position.y, 0.25f, 0.05f) << "the ghost passed through the ball";
}

// ---------------------------------------------------------------------------
// Bodies meeting the rest of the engine

TEST(BodiesMeet, TheCapsuleStandsOnBodiesAndPushesDynamicOnes)
{
    c3::Scene scene = floored();
    scene.add(box("crate", {0, 0.5f, -3}, 0.5f, body(c3::BodyKind::Dynamic, 20)));
    scene.add(box("step", {4, 0.5f, 0}, 0.5f, body(c3::BodyKind::Dynamic, 5)));
    run(scene, 30);
    // Standing: dropped onto the box, the capsule stops on its top, and
    // standing does not push it.
    const c3::MoveResult stood = scene.moveCapsule({4, 3, 0}, {4, 1, 0}, 0.3f, 1.8f);
    EXPECT_TRUE(stood.grounded);
    // The box's top is at 1 and half the capsule's height of 1.8 is 0.9, so the centre stops at
    // 1.9.
    EXPECT_NEAR(stood.position.y, 1.9f, 0.01f);
    // The mover leaves its pushes on the body for the next step to use; standing must leave none.
    EXPECT_TRUE(scene.objects[2].body->pushes.empty());

    // Walking into the crate for two seconds pushes it along.
    v3f walker{0, 0.9f, -2.19f};
    // The crate's near face is at z = -2.5 and the capsule's radius is 0.3, so contact comes at
    // -2.2. The walker starts 0.01 short of it.
    const float crateStart = scene.objects[1].transform.position.z;
    for (int i = 0; i < 120; ++i) {
        // The walker moves first, so that the push it leaves is used by the step right after. Its
        // returned position is fed back in, because the crate may have stopped it short of where
        // it wanted to go.
        walker = scene.moveCapsule(walker, walker + v3f{0, 0, -2 * float(kStep)}, 0.3f, 1.8f).position;
        scene.stepPhysics(kStep);
    }
    const float crateNow = scene.objects[1].transform.position.z;
    EXPECT_LT(crateNow, crateStart - 3.f) << "pushed most of the 4 units the walker went";
    EXPECT_GT(walker.z, crateNow) << "the walker stays behind the crate";
    EXPECT_NEAR(scene.objects[1].transform.position.y, 0.5f, 0.05f) << "pushed level, not pressed into the floor";

    // Heavier than the pusher: slower.
    scene.objects[1].body->mass = 800;
    // Takes away the speed left from the first walk, which would otherwise count as movement of
    // the heavy crate.
    scene.objects[1].body->velocity = {};
    run(scene, 30);
    const float heavyStart = scene.objects[1].transform.position.z;
    // Half the crate, 0.5, and the radius, 0.3, plus the same 0.01 of gap as before.
    walker = {0, 0.9f, heavyStart + 0.81f};
    for (int i = 0; i < 60; ++i) {
        walker = scene.moveCapsule(walker, walker + v3f{0, 0, -2 * float(kStep)}, 0.3f, 1.8f).position;
        scene.stepPhysics(kStep);
    }
    const float heavyMoved = heavyStart - scene.objects[1].transform.position.z;
    EXPECT_GT(heavyMoved, 0.02f) << "ten times the pusher's mass still moves";
    // The walker tries to cover 2 units in this second, so the crate gives way to less than a
    // fifth of that.
    EXPECT_LT(heavyMoved, 0.4f) << "but slowly";
}

TEST(BodiesMeet, RaysAndOverlapsSeeBodiesWhereTheyAreDrawn)
{
    c3::Scene scene = floored();
    scene.add(box("tumbler", {0, 3, 0}));
    scene.objects[1].transform.rotation = {30, 20, 10};
    scene.objects[1].body->angularVelocity = {0, 0, 300};
    run(scene, 120);
    const c3::Object& o = scene.objects[1];
    // Straight down through the centre, so the ray meets the top face whichever side the box
    // landed on. At a size of 1 on a floor at 0 that face is at y = 1.
    const auto hit = scene.raycast({o.transform.position.x, 10, o.transform.position.z}, {0, -1, 0});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->name, "tumbler");
    EXPECT_NEAR(hit->point.y, 1.f, 0.06f) << "the top of the fallen box";
    EXPECT_TRUE(scene.sphereOverlaps("tumbler", o.transform.position, 0.1f));
}

TEST(BodiesMeet, AKinematicBodyRidesOnAJointOfAnAnimatedModel)
{
    Said said;
    c3::Scene scene;
    scene.physics.gravity = {};
    auto model = std::make_shared<c3::Model>();
    model->path = "assets/models/walker.gltf";
    c3::Object figure;
    figure.name = "figure";
    figure.mesh = model;
    figure.transform.position = {1, 0, 0};
    figure.animation.play("wave");
    scene.add(figure);
    // Its own position is zero, so the hand's place is exactly where it should appear.
    c3::Object fist = box("fist", {}, 0.1f, body(c3::BodyKind::Kinematic));
    fist.parent = "figure";
    fist.body->joint = "hand.R";
    scene.add(fist);
    for (int i = 0; i < 20; ++i) {
        // The pose is advanced before the physics steps, so the body is placed by this frame's
        // hand. In the other order it would trail one frame behind and miss the tolerance below.
        scene.advanceAnimations(float(kStep));
        scene.stepPhysics(kStep);
        Mat4 hand;
        ASSERT_TRUE(scene.jointMatrix("figure", "hand.R", hand));
        const v3f expected = hand.translationPart();
        const v3f drawn = scene.worldPosition("fist");
        ASSERT_LT(length(drawn - expected), 1e-3f) << "step " << i;
        // Asks Bullet itself, so the collision body is checked apart from the drawn place. Element
        // 0 is the fist, as the figure has no body.
        btTransform place = scene.physics.world().dynamics().getCollisionObjectArray()[0]->getWorldTransform();
        ASSERT_LT(length(v3f{float(place.getOrigin().x()), float(place.getOrigin().y()), float(place.getOrigin().z())} - expected), 1e-3f)
            << "the body is where the hand is, step " << i;
    }
    // The name is looked up again after a change; three steps with a name that isn't there must
    // still give a single line.
    scene.objects[1].body->joint = "tail";
    run(scene, 3);
    EXPECT_EQ(said.count("Body of fist: its parent figure shows no node tail"), 1) << said.all();
}

// ---------------------------------------------------------------------------
// Bad input: one line each, nothing broken, nothing spread

struct BadCase {
    const char* what;
    std::function<void(c3::Scene&)> spoil;   // on a scene whose object 1 is a dynamic box
    // Looked for as part of a line, so a case may give just the piece that sets its message apart.
    const char* line;
};

void PrintTo(const BadCase& c, std::ostream* out)
{
    *out << c.what;
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, IsSaidOnceAndSpreadsNothing)
{
    Said said;
    c3::Scene scene = floored();
    scene.add(box("spoilt", {0, 2, 0}));
    scene.add(box("neighbour", {2, 3.2f, 0}));
    for (int i = 0; i < 90; ++i) {
        // Spoils the scene again before each of the 90 steps. The count of 1 below thus shows that
        // a lasting fault isn't reported anew at each step.
        GetParam().spoil(scene);
        scene.stepPhysics(kStep);
    }
    EXPECT_EQ(said.count(GetParam().line), 1) << GetParam().what << "\n" << said.all();
    for (const c3::Object& o : scene.objects) {
        // A transform the game spoilt from the start is the game's own to mend.
        if (o.name != "spoilt" || scene.physics.world().bodyCount() == 3) {
            EXPECT_TRUE(isFinite(o.transform.position) && isFinite(o.transform.rotation)) << o.name;
        }
        if (o.body) {
            EXPECT_TRUE(isFinite(o.body->velocity) && isFinite(o.body->angularVelocity)) << o.name;
        }
    }
    // It started at 3.2, so ending between -0.1 and 1.1 shows that it fell and landed whatever was
    // done to the other box.
    EXPECT_NEAR(scene.objects[2].transform.position.y, 0.5f, 0.6f) << "the neighbour came down as usual";
}

// Some cases guard themselves: started() is false only before the first step, which splits a NaN
// set at the start from one set on a running body. The two bad steps run inside spoil, before the
// loop's good one; 600 sub-steps of 1/120 s cap a call at 5 s.
INSTANTIATE_TEST_SUITE_P(Table, BadInput,
    ::testing::Values(
        BadCase{"zero mass", [](c3::Scene& s) { s.objects[1].body->mass = 0; },
            "Body of spoilt: a dynamic body needs a mass above 0, not 0; taken as 1"},
        BadCase{"negative mass", [](c3::Scene& s) { s.objects[1].body->mass = -3; }, "not -3; taken as 1"},
        BadCase{"NaN mass", [](c3::Scene& s) { s.objects[1].body->mass = NAN; }, "needs a mass above 0, not nan"},
        BadCase{"NaN force", [](c3::Scene& s) { s.objects[1].body->applyForce({NAN, 0, 0}); },
            "Body of spoilt: a force is not a finite number; ignored"},
        BadCase{"infinite impulse",
            [](c3::Scene& s) { s.objects[1].body->applyImpulse({0, 1, 0}, {INFINITY, 0, 0}); },
            "Body of spoilt: an impulse is not a finite number"},
        BadCase{"NaN velocity", [](c3::Scene& s) { s.objects[1].body->velocity.x = NAN; },
            "Body of spoilt: its velocity is not a finite number"},
        BadCase{"infinite spin", [](c3::Scene& s) { s.objects[1].body->angularVelocity.z = -INFINITY; },
            "Body of spoilt: its angular velocity is not a finite number"},
        BadCase{"NaN position", [](c3::Scene& s) { if (s.physics.started()) s.objects[1].transform.position.y = NAN; },
            "Body of spoilt: its object's position or rotation is not a finite number"},
        BadCase{"NaN position from the start", [](c3::Scene& s) { if (!s.physics.started()) s.objects[1].transform.position.y = NAN; },
            "Body of spoilt: its object's transform is not a finite number"},
        BadCase{"flat mesh for a hull",
            [](c3::Scene& s) {
                // Swapped only while the mesh is still the cube, so one flat mesh stays in place
                // and isn't replaced by a new one at each step. Its three corners all have y = 0.
                if (s.objects[1].mesh->meshKind() == c3::MeshKind::Cube)
                    s.objects[1].mesh = arrays({{-1, 0, -1}, {1, 0, -1}, {0, 0, 1}}, {0, 1, 2});
            },
            "Body of spoilt: its mesh has no volume to make a hull of; a box around it stands in"},
        BadCase{"triangles on a dynamic body",
            [](c3::Scene& s) { s.objects[1].body->shape = c3::BodyShape::Triangles; },
            "Body of spoilt: triangles collide only on static and kinematic bodies; its hull stands in"},
        BadCase{"no mesh and no extents", [](c3::Scene& s) { s.objects[1].mesh = nullptr; },
            "Body of spoilt: no mesh to fit a shape to and no extents; left out of the physics"},
        BadCase{"negative extents", [](c3::Scene& s) { s.objects[1].body->extents = {-1, 1, 1}; },
            "Body of spoilt: extents not finite or below 0; fitted to the mesh instead"},
        BadCase{"joint to a missing object",
            [](c3::Scene& s) {
                if (s.joints.empty()) {
                    c3::Joint j;
                    j.first = "spoilt";
                    j.second = "nobody";
                    j.name = "latch";
                    s.joints.push_back(j);
                }
            },
            "Joint latch: no object nobody with a body; the joint waits for one"},
        BadCase{"joint with a zero axis",
            [](c3::Scene& s) {
                if (s.joints.empty()) {
                    // Left without a name, so the message has to fall back on the joint's place in
                    // the list, #0.
                    c3::Joint j;
                    j.first = "spoilt";
                    j.axis = {};
                    s.joints.push_back(j);
                }
            },
            "Joint #0: anchor or axis not finite, or a zero axis; not made"},
        BadCase{"a body on two objects",
            [](c3::Scene& s) {
                // The guard adds the twin once. It is handed the same Body pointer as object 1,
                // and being later in the list it is the one refused.
                if (s.objects.size() == 3)
                    s.add(box("twin", {5, 5, 5}, 0.5f, s.objects[1].body));
            },
            "Body of twin: the same body is on an earlier object of the scene"},
        BadCase{"a step of negative time", [](c3::Scene& s) { s.stepPhysics(-1); },
            "Physics: cannot step by -1 s (negative or not finite); nothing moved"},
        BadCase{"a step of days", [](c3::Scene& s) { s.stepPhysics(86400); },
            "Physics: a step of 86400 s needs more than 600 sub-steps; the rest was dropped"},
        BadCase{"NaN sub-step", [](c3::Scene& s) { s.physics.subStep = NAN; },
            "Physics: Physics::subStep is not usable; 0.00833333 taken instead"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return "Case" + std::to_string(info.index); });

TEST(BadInput, AHundredThousandBodiesStep)
{
    c3::Scene scene;
    scene.physics.gravity = {};
    // One mesh serves all the objects, while object()'s default argument still makes a separate
    // Body for each.
    auto cube = std::make_shared<c3::Cube>();
    scene.objects.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        // A grid of 100 x 100 x 10, spaced 3 apart: i = 12345 goes to (135, 69, 3). The boxes are
        // 1 wide, so none touch and the cost is that of the bodies, not of contacts.
        c3::Object o = object("b", cube, {float(i % 100) * 3, float(i / 100 % 100) * 3, float(i / 10000) * 3},
            {0.5f, 0.5f, 0.5f});
        scene.objects.push_back(std::move(o));
    }
    scene.objects[0].body->velocity = {1, 0, 0};
    run(scene, 2);
    EXPECT_EQ(scene.physics.world().bodyCount(), 100000u);
    EXPECT_GT(scene.objects[0].transform.position.x, 0.f);
}

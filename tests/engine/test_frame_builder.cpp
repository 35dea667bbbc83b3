// The frame without a window: the frame built from a world (placement
// chains, hidden and undrawn objects, broken parents and what is printed
// about them, bounds through parents, views and what each sees) and the
// scene's own queries, which follow parents by the same rule.
#include "canvas3d/frame_builder.h"
#include "scene/placements.h"

#include <brasslark/scene3d.h>

#include <gtest/gtest.h>
#include "tests/support/stdout_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace c3 = Collections3d;

namespace {

// Scale comes before rotation, so a caller who wants a turn must spell out the scale as well. The
// scale defaults to one on each axis because a zero there would flatten the object to nothing.
c3::Transform at(v3f position, v3f scale = {1, 1, 1}, v3f rotation = {})
{
    c3::Transform t;
    t.position = position;
    t.scale = scale;
    t.rotation = rotation;
    return t;
}

// The default mesh is made anew at each call, since default arguments are evaluated per call, so
// two objects never share a cube by accident. A null mesh is accepted and makes the object a
// pivot.
c3::Object object(const std::string& name, const std::string& parent = "", c3::Transform t = {},
    std::shared_ptr<c3::Mesh> mesh = std::make_shared<c3::Cube>())
{
    c3::Object o;
    o.name = name;
    o.parent = parent;
    o.transform = t;
    o.mesh = std::move(mesh);
    return o;
}

// A pivot: an object without a mesh, only there to carry others.
c3::Object pivot(const std::string& name, const std::string& parent = "", c3::Transform t = {})
{
    return object(name, parent, t, nullptr);
}

// Builds frames of a world the way the canvas does, without a window.
struct Built {
    // This is a copy of the scene handed to the constructor. A test that wants to change something
    // between frames has to edit world.scene here; its own local scene stays as it was at
    // construction.
    c3::World world;
    // One builder lives through all the builds of a test. The tests that expect a broken parent to
    // be printed once over several frames depend on this, because a new builder for each frame
    // would have no earlier frame to remember.
    FrameBuilder builder;
    Frame frame;

    explicit Built(const c3::Scene& scene = {}) { world.scene = scene; }
    // With `culls`, views mark what they see, as the retained renderer's do.
    const Frame& build(bool culls = false, int width = 800, int height = 600)
    {
        // Each build fills the same frame member, so a reference kept from an earlier call shows
        // the latest build. Anything copied out of the frame before that, such as an item index,
        // may no longer fit.
        builder.build(world, width, height, culls, true, frame);
        return frame;
    }
};

// The objects a built frame draws, by name, in order.
std::vector<std::string> listed(const Frame& frame, const c3::Scene& scene)
{
    // An item's object field is an index into the scene's objects, so the scene passed in must
    // hold them in the same order as the one that was built. Undrawable items such as pivots are
    // listed too.
    std::vector<std::string> names;
    for (const DrawItem& item : frame.items)
        names.push_back(scene.objects[item.object].name);
    return names;
}

// The names of the objects whose transforms make an item's chain, outermost
// first (each link known by its transform, which every object of these
// tests has its own of).
std::vector<std::string> chainOf(const Frame& frame, const c3::Scene& scene, const std::string& name)
{
    for (const DrawItem& item : frame.items) {
        if (scene.objects[item.object].name != name)
            continue;
        std::vector<std::string> names;
        // The walk starts at the item's own node and climbs by parent index until a negative one
        // marks the outermost link. That is why the index is kept signed here, and why each name
        // goes in at the front.
        for (std::int32_t n = static_cast<std::int32_t>(item.node); n >= 0; n = frame.nodes[n].parent) {
            const PlacementNode& link = frame.nodes[static_cast<std::size_t>(n)];
            std::string owner = "?";
            // The search does not stop at a match, so the last object with the same position and
            // rotation gives the name. The comparison is of raw bytes and leaves out the scale:
            // objects that differ only in scale would be confused, and a link that fits no object
            // shows up as "?".
            for (const c3::Object& o : scene.objects)
                if (std::memcmp(&o.transform.position, &link.position, sizeof(v3f)) == 0
                    && std::memcmp(&o.transform.rotation, &link.rotation, sizeof(v3f)) == 0)
                    owner = o.name;
            names.insert(names.begin(), owner);
        }
        return names;
    }
    // ADD_FAILURE records the failure without leaving the test, so the empty list goes back to the
    // caller, whose own comparison then normally fails as well.
    ADD_FAILURE() << name << " is not in the frame";
    return {};
}

// Gives every object of the scene a transform of its own (chains are told
// apart by them).
void distinctTransforms(c3::Scene& scene)
{
    // Only objects at the origin are moved, in scene order: the first gets x = 0.001, the next
    // 0.002 and so on. Others keep their position, so a test that sets its own must keep them
    // apart itself. It has to run before the scene is copied into a Built.
    float k = 1;
    for (c3::Object& o : scene.objects)
        if (o.transform.position.x == 0 && o.transform.position.y == 0 && o.transform.position.z == 0)
            o.transform.position = {k++ * 0.001f, 0, 0};
}

using Names = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Chains

TEST(FrameBuilder, ChainsHoldThePlacementsOutermostFirstWhateverTheSceneOrder)
{
    // The moon comes before its planet and the planet after the sun, so the chains cannot come out
    // right by merely taking parents as already placed. The items must still keep the scene's
    // order, as the first list checks.
    c3::Scene scene;
    scene.add(object("moon", "planet"));
    scene.add(object("sun"));
    scene.add(object("planet", "sun"));
    scene.add(object("rock"));
    scene.add(pivot("arm", "sun"));
    scene.add(object("probe", "arm"));
    distinctTransforms(scene);
    Built built(scene);
    const std::string out = consoleOf([&] { built.build(); });
    EXPECT_EQ(out, "");
    const Frame& frame = built.frame;
    EXPECT_EQ(listed(frame, scene), (Names{"moon", "sun", "planet", "rock", "arm", "probe"}));
    EXPECT_EQ(chainOf(frame, scene, "moon"), (Names{"sun", "planet", "moon"}));
    EXPECT_EQ(chainOf(frame, scene, "sun"), (Names{"sun"}));
    EXPECT_EQ(chainOf(frame, scene, "planet"), (Names{"sun", "planet"}));
    EXPECT_EQ(chainOf(frame, scene, "probe"), (Names{"sun", "arm", "probe"}));
    // The pivot is listed (it is in the scene) but draws nothing.
    EXPECT_FALSE(frame.items[4].drawable);
    EXPECT_EQ(frame.items[4].pieces, 0u);
    EXPECT_TRUE(frame.items[5].drawable);

    // Objects riding on the same parent share its links: one node an object.
    built.build();
    // The count is taken after a second build, so it also shows that nodes are replaced and not
    // added to: six objects still give six nodes.
    EXPECT_EQ(frame.nodes.size(), scene.objects.size());
    // Only direct riders count. The moon and the probe also hang below the sun, but through the
    // planet and the arm, so the sun's number is 2 and not 4.
    EXPECT_EQ(frame.nodes[frame.items[1].node].riders, 2u) << "the planet and the arm ride on the sun";
}

TEST(FrameBuilder, HiddenObjectsAndEverythingRidingOnThemAreLeftOut)
{
    struct Case {
        const char* what;
        std::vector<c3::Object> objects;
        std::vector<std::string> hidden;
        std::vector<std::string> undrawn;
        Names listed;
    };
    // Hiding passes down the chain while not drawing does not. An undrawn object is absent from
    // the items altogether, unlike a pivot, which stays listed as not drawable, yet its transform
    // still carries its riders.
    const Case cases[] = {
        {"a hidden parent hides two levels below it",
            {object("a"), object("b", "a"), object("c", "b"), object("d")}, {"a"}, {}, {"d"}},
        {"a hidden child leaves its parent",
            {object("a"), object("b", "a"), object("c", "b")}, {"b"}, {}, {"a"}},
        {"a hidden pivot hides its riders", {pivot("p"), object("x", "p"), object("y")}, {"p"}, {}, {"y"}},
        {"riders listed before their hidden parent", {object("c", "b"), object("b", "a"), object("a")}, {"a"},
            {}, {}},
        {"nothing hidden", {object("a"), object("b", "a")}, {}, {}, {"a", "b"}},
        {"an object not drawn leaves the picture alone", {object("wall"), object("b")}, {}, {"wall"}, {"b"}},
        {"what rides on an object not drawn is drawn", {object("a"), object("b", "a"), object("c", "b")}, {},
            {"a"}, {"b", "c"}},
        {"hidden wins over drawn", {object("a"), object("b", "a")}, {"a"}, {"b"}, {}},
    };
    for (const Case& c : cases) {
        c3::Scene scene;
        // Taken by value because the flags are changed on the copy. Each flag is combined with its
        // earlier value, so once a name in the list has matched, later names cannot switch it back
        // on.
        for (c3::Object o : c.objects) {
            for (const std::string& name : c.hidden)
                o.visible = o.visible && o.name != name;
            for (const std::string& name : c.undrawn)
                o.drawn = o.drawn && o.name != name;
            scene.add(o);
        }
        Built built(scene);
        built.build();
        EXPECT_EQ(listed(built.frame, scene), c.listed) << c.what;
    }
}

TEST(FrameBuilder, TheFirstObjectOfANameIsTheParent)
{
    c3::Scene scene;
    scene.add(object("twin", "", at({1, 0, 0})));
    scene.add(object("twin", "", at({2, 0, 0})));
    scene.add(object("rider", "twin", at({3, 0, 0})));
    Built built(scene);
    const Frame& frame = built.build();
    ASSERT_EQ(frame.items.size(), 3u);
    EXPECT_EQ(chainOf(frame, scene, "rider"), (Names{"twin", "rider"}));
    // The chain by names reads "twin" for either of the two, so the parent node's position is what
    // tells them apart: x is 1 for the first and 2 for the second.
    EXPECT_EQ(frame.nodes[frame.nodes[frame.items[2].node].parent].position.x, 1);

    // So hiding the first twin hides the rider; hiding the second does not.
    built.world.scene.objects[1].visible = false;
    built.build();
    EXPECT_EQ(listed(frame, scene), (Names{"twin", "rider"}));
    built.world.scene.objects[1].visible = true;
    // With the first twin hidden the lookup does not move on to the visible second one. The rider
    // goes with its hidden parent, and the one "twin" left in the list is the second.
    built.world.scene.objects[0].visible = false;
    built.build();
    EXPECT_EQ(listed(frame, scene), (Names{"twin"}));
}

// ---------------------------------------------------------------------------
// Broken parents

TEST(FrameBuilder, BrokenParentsCutTheChainAndAreReportedOnce)
{
    const std::string missing = " not found; placed without it\n";
    const std::string circle = " closes a circle; placed without it\n";
    struct Case {
        const char* what;
        std::vector<c3::Object> objects;
        // Only the chains worth checking are named, outermost link first; objects left out here
        // are covered by the item count alone.
        std::vector<std::pair<std::string, Names>> chains;
        // The whole output of all five frames together, so a repeated report or an extra one makes
        // the comparison fail.
        std::string printed;
    };
    // A chain is followed from its object upwards and cut at the link that would enter it a second
    // time. With x on z, z on y and y on x, starting at x gives x, z, y, and then y's parent x
    // closes the circle: the chain is y, z, x and y is the one reported. Each member of a circle
    // starts its own walk, so b's chain is a, b although a's is b, a, but the circle is reported
    // only for the first walk.
    const Case cases[] = {
        {"a missing parent", {object("lost", "nobody"), object("rider", "lost")},
            {{"lost", {"lost"}}, {"rider", {"lost", "rider"}}}, "Object lost: parent nobody" + missing},
        {"its own parent", {object("self", "self"), object("rider", "self")},
            {{"self", {"self"}}, {"rider", {"self", "rider"}}}, "Object self: parent self" + circle},
        {"two riding on each other, and a third on them", {object("a", "b"), object("b", "a"), object("c", "a")},
            {{"a", {"b", "a"}}, {"b", {"a", "b"}}, {"c", {"b", "a", "c"}}}, "Object b: parent a" + circle},
        {"a circle of three above a sound chain",
            {object("x", "z"), object("y", "x"), object("z", "y"), object("root"), object("leaf", "root")},
            {{"x", {"y", "z", "x"}}, {"leaf", {"root", "leaf"}}}, "Object y: parent x" + circle},
        {"a missing parent and a circle", {object("m", "gone"), object("s", "s")}, {{"m", {"m"}}, {"s", {"s"}}},
            "Object m: parent gone" + missing + "Object s: parent s" + circle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c3::Scene scene;
        for (const c3::Object& o : c.objects)
            scene.add(o);
        distinctTransforms(scene);
        Built built(scene);
        // Many frames, one report.
        std::string printed;
        for (int frame = 0; frame < 5; ++frame)
            printed += consoleOf([&] { built.build(); });
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(built.frame.items.size(), c.objects.size()) << "every object is still drawn";
        for (const auto& [name, chain] : c.chains)
            EXPECT_EQ(chainOf(built.frame, scene, name), chain) << name;
    }
}

TEST(FrameBuilder, ABrokenLinkRenamedInPlaceIsReportedAgain)
{
    // The same string buffer, new contents: a new missing parent.
    c3::Scene scene;
    scene.add(object("rider", "gone1"));
    Built built(scene);
    std::string printed = consoleOf([&] { built.build(); });
    // Index 4 is the digit at the end of "gone1". The builder must therefore tell reports apart by
    // the text of the parent's name; going by the object or the string's address would miss the
    // change. The third build repeats the new name and must stay silent.
    built.world.scene.objects[0].parent[4] = '2';
    printed += consoleOf([&] { built.build(); });
    printed += consoleOf([&] { built.build(); });
    EXPECT_EQ(printed, "Object rider: parent gone1 not found; placed without it\n"
                       "Object rider: parent gone2 not found; placed without it\n");
}

TEST(FrameBuilder, RemovingAParentLeavesItsRidersWhereTheirOwnTransformsSay)
{
    c3::Scene scene;
    scene.add(object("sun", "", at({5, 0, 0})));
    scene.add(object("planet", "sun", at({3, 0, 0})));
    scene.add(object("moon", "planet", at({1, 0, 0})));
    Built built(scene);
    // Both the removal and the later addition have to reach the world that is being built, hence
    // the reference instead of the local scene.
    c3::Scene& live = built.world.scene;
    EXPECT_EQ(consoleOf([&] { built.build(); }), "");
    ASSERT_TRUE(live.remove("planet"));
    // The rider's parent is missing from then on, which is reported once.
    std::string printed;
    for (int frame = 0; frame < 3; ++frame)
        printed += consoleOf([&] { built.build(); });
    EXPECT_EQ(printed, "Object moon: parent planet not found; placed without it\n");
    EXPECT_EQ(listed(built.frame, live), (Names{"sun", "moon"}));
    EXPECT_EQ(chainOf(built.frame, live, "moon"), (Names{"moon"}));
    // Only the moon's own x of 1 is left. The link to the sun went with the planet, so the sun's 5
    // no longer counts either.
    EXPECT_EQ(live.worldPosition("moon").x, 1);

    // A new object of that name is a parent again.
    live.add(object("planet", "sun", at({7, 0, 0})));
    built.build();
    EXPECT_EQ(chainOf(built.frame, live, "moon"), (Names{"sun", "planet", "moon"}));
    // The three links add up again: 5 for the sun, 7 for the new planet and 1 for the moon. The
    // new planet stands last in the scene, after its rider, and is still found by name.
    EXPECT_EQ(live.worldPosition("moon").x, 13);
}

// ---------------------------------------------------------------------------
// Deep chains and long circles: the work grows with the objects

TEST(FrameBuilder, AChainAHundredThousandDeepIsComposedOncePerObject)
{
    // Composing each chain from scratch would take 1 + 2 + ... + 100000 links, about five billion,
    // where sharing parents' nodes takes one step per object.
    constexpr int kDepth = 100000;
    c3::Scene scene;
    scene.objects.reserve(kDepth);
    // Listed from the deepest up, the hardest order to follow.
    for (int k = kDepth - 1; k >= 0; --k)
        scene.add(object("link" + std::to_string(k), k ? "link" + std::to_string(k - 1) : "", at({1, 0, 0}),
            k % 1000 ? nullptr : std::make_shared<c3::Cube>()));
    Built built(scene);
    const std::string printed = consoleOf([&] { built.build(true); });
    EXPECT_EQ(printed, "");
    const Frame& frame = built.frame;
    EXPECT_EQ(frame.nodes.size(), static_cast<std::size_t>(kDepth)) << "one node an object";
    // The first object listed is the deepest: a hundred thousand steps of one along x.
    const PlacementNode& deepest = frame.nodes[frame.items.front().node];
    // Depth counts the object itself, so an object without a parent has depth 1 and the deepest
    // link has exactly kDepth.
    EXPECT_EQ(deepest.depth, static_cast<std::uint32_t>(kDepth));
    // Exact equality is fair here: the sums are whole numbers up to 100000, which a float holds
    // without rounding, and no link turns or scales.
    EXPECT_EQ(deepest.offset[0], kDepth);
    EXPECT_EQ(built.world.scene.worldPosition("link99999").x, kDepth);
    EXPECT_EQ(built.world.scene.worldPosition("link0").x, 1);
}

TEST(FrameBuilder, ACircleTooLongToFollowPlacesEachObjectByItselfAndSaysSoOnce)
{
    // Three times the limit puts the circle well beyond what is followed link by link. Each object
    // rides on the next and the last wraps round to c0.
    constexpr int kLength = static_cast<int>(scene::kLongestCircle) * 3;
    c3::Scene scene;
    for (int k = 0; k < kLength; ++k)
        scene.add(object("c" + std::to_string(k), "c" + std::to_string((k + 1) % kLength), at({1, 0, 0})));
    scene.add(object("rider", "c5", at({0, 1, 0})));
    Built built(scene);
    std::string printed;
    for (int frame = 0; frame < 3; ++frame)
        printed += consoleOf([&] { built.build(); });
    // Three frames of a circle with this many members must give a single line in total, not one
    // for each object or each frame. The message is cut to 200 characters so that a failure does
    // not flood the log.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed.substr(0, 200);
    EXPECT_NE(printed.find("closes a circle"), std::string::npos);
    const Frame& frame = built.frame;
    ASSERT_EQ(frame.items.size(), static_cast<std::size_t>(kLength + 1));
    // Depth 1 means that c7 stands alone, with its parent link dropped. In a circle short enough
    // to follow, it would have carried the other members in its chain.
    EXPECT_EQ(frame.nodes[frame.items[7].node].depth, 1u);
    EXPECT_EQ(frame.nodes[frame.items.back().node].depth, 2u) << "the rider rides on its circle's object";
}

// ---------------------------------------------------------------------------
// Bounds

TEST(FrameBuilder, BoundsThroughParentsHoldTheObjectAndNoMore)
{
    // The seed is fixed so that a failing chain, named by the trace below, comes up again on the
    // next run.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_real_distribution<float> angle(-400, 400);
    auto sphereMesh = std::make_shared<c3::Sphere>();
    // The resolution must equal the one given to sphereVertices below, or the corners checked
    // would not be those of the mesh in the scene.
    sphereMesh->resolution = 12;
    const std::vector<shapes::SphereVertex> sphereCorners = shapes::sphereVertices(12);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE("chain " + std::to_string(i));
        c3::Scene scene;
        const int links = 1 + i % 5;
        for (int k = 0; k < links; ++k) {
            // Factors run from -2 to 2, so mirrored and nearly flat links occur as well as
            // ordinary ones. Every eleventh chain is made exactly flat along z at each of its
            // links.
            v3f s{unit(random) * 2, unit(random) * 2, unit(random) * 2};
            if (i % 11 == 0)
                s.z = 0;  // flat
            const c3::Transform t = at({unit(random) * 8, unit(random) * 8, unit(random) * 8}, s,
                {angle(random), angle(random), angle(random)});
            const bool last = k == links - 1;
            std::shared_ptr<c3::Mesh> mesh;
            // Only the end of the chain has a mesh; the links above it are pivots. Odd chains get
            // the sphere and even ones the cube, and the box flag further down must follow the
            // same split.
            if (last)
                mesh = i % 2 ? std::shared_ptr<c3::Mesh>(sphereMesh) : std::make_shared<c3::Cube>();
            scene.add(object("o" + std::to_string(k), k ? "o" + std::to_string(k - 1) : "", t, mesh));
        }
        Built built(scene);
        const Frame& frame = built.build(true);
        const DrawItem& item = frame.items.back();
        ASSERT_TRUE(item.drawable);
        ASSERT_EQ(frame.nodes[item.node].depth, static_cast<std::uint32_t>(links));
        // The expected placement comes from the scene's own query and not from the frame, so the
        // bounds are not checked against the numbers they may have been made from.
        const Mat4 placement = scene.worldMatrix(scene.objects.back());
        const bool box = i % 2 == 0;

        // The exact reach of the placed mesh along each world axis, from the
        // matrix: a cube's corners reach the sum of a row's magnitudes, a
        // ball's ellipsoid the row's length.
        double magnitude = 1;
        // For a matrix row of 2, 0, 1 the cube reaches 2 + 0 + 1 = 3 and the ball the square root
        // of 5, about 2.24. Column 3 holds the translation and moves only the centre. The
        // magnitude starts at 1 and grows with each row, so the tolerances follow the size of the
        // numbers and never shrink to zero.
        for (int row = 0; row < 3; ++row) {
            double reach = 0;
            for (int column = 0; column < 3; ++column) {
                const double v = placement.at(row, column);
                reach += box ? std::fabs(v) : v * v;
            }
            reach = box ? reach : std::sqrt(reach);
            magnitude += std::fabs(placement.at(row, 3)) + reach;
            EXPECT_NEAR(item.center[row], placement.at(row, 3), 1e-4 * magnitude) << "axis " << row;
            EXPECT_GE(item.extents[row], reach - 1e-4 * magnitude) << "axis " << row;
            // The upper limit is looser than the lower one: bounds that are slightly too wide only
            // cost some culling, while bounds that are too small would drop visible objects.
            EXPECT_LE(item.extents[row], reach + 2e-2 * magnitude) << "axis " << row << ": bounds far too wide";
        }
        // And every vertex inside.
        std::vector<v3f> points;
        if (box) {
            // The three low bits of k choose the signs of x, y and z, so k = 5 is the corner (1,
            // -1, 1) and the eight values cover all corners.
            for (int k = 0; k < 8; ++k)
                points.push_back({k & 1 ? 1.f : -1.f, k & 2 ? 1.f : -1.f, k & 4 ? 1.f : -1.f});
        } else {
            for (const shapes::SphereVertex& v : sphereCorners)
                points.push_back({v.x, v.y, v.z});
        }
        for (const v3f& p : points) {
            const v3f w = placement.transformPoint(p);
            const double world[3] = {w.x, w.y, w.z};
            for (int axis = 0; axis < 3; ++axis)
                ASSERT_LE(std::fabs(world[axis] - item.center[axis]), item.extents[axis] + 1e-5 * magnitude)
                    << "a vertex lies outside the bounds along axis " << axis;
        }
    }
}

TEST(FrameBuilder, AParentCanCarryAnObjectIntoOrOutOfView)
{
    c3::Scene scene;
    scene.add(pivot("away", "", at({10, 0, 0})));
    scene.add(pivot("back", "", at({-10, 0, 0})));
    scene.add(object("carriedOut", "away", at({0, 0, 0}, {0.1f, 0.1f, 0.1f})));
    scene.add(object("carriedIn", "back", at({10, 0, 0}, {0.1f, 0.1f, 0.1f})));
    scene.add(object("shrunk", "small", at({0, 0, 0})));
    scene.add(pivot("small", "", at({0.5f, 0, 0}, {0.01f, 0.01f, 0.01f})));
    Built built(scene);
    // A camera at z = 3 looking down -z sees a little either side of x = 0.
    built.world.camera.position = {0, 0, 3};
    built.world.camera.pitch = 0;
    built.world.camera.yaw = 0;
    built.world.camera.fov = 30;
    const Frame& frame = built.build(true);
    ASSERT_EQ(listed(frame, scene), (Names{"away", "back", "carriedOut", "carriedIn", "shrunk", "small"}));
    // The marks run parallel to the frame's items, which here have the scene's order. Going by own
    // transforms alone would turn the first two answers round: carriedOut sits at 0 and is carried
    // to 10, carriedIn sits at 10 and is carried back to 0.
    const std::vector<std::uint8_t>& seen = frame.views.front().inView;
    EXPECT_FALSE(seen[2]);
    EXPECT_TRUE(seen[3]);
    EXPECT_TRUE(seen[4]);
    // The cube reaches 1 from its centre, or 0.01 after its parent's scale. The parent comes later
    // in the list, so its scale must be taken in even then.
    EXPECT_LT(frame.items[4].extents[0], 0.02);
}

// ---------------------------------------------------------------------------
// Views

TEST(FrameBuilder, ViewsCoverTheirRectanglesEachWithItsOwnAspectAndVolume)
{
    c3::Scene scene;
    scene.add(object("left", "", at({-20, 0, 0})));
    scene.add(object("right", "", at({20, 0, 0})));
    Built built(scene);
    c3::Camera lookLeft, lookRight;
    lookLeft.position = lookRight.position = {0, 0, 0};
    lookLeft.pitch = lookRight.pitch = 0;
    // The cameras stand between the two cubes and look opposite ways, so each view should mark
    // exactly one of them.
    lookLeft.yaw = -90;
    lookRight.yaw = 90;
    // Split screen across the middle, and a small mirror at the top right.
    c3::View leftHalf{lookLeft, 0, 0, 0.5f, 1, {}}, rightHalf{lookRight, 0.5f, 0, 0.5f, 1, {}},
        mirror{lookLeft, 0.75f, 0, 0.25f, 0.2f, {}};
    built.world.views = {leftHalf, rightHalf, mirror};
    // An odd width is chosen so that the halves meet at 400.5. Edges are rounded, not widths: the
    // left half ends at 401 and the right one starts there, and 401 + 400 makes 801 with no gap or
    // overlap. The mirror runs from 600.75, rounded to 601, to 801, and its bottom row is 600 -
    // 120 = 480.
    const Frame& frame = built.build(true, 801, 600);
    ASSERT_EQ(frame.views.size(), 3u);
    struct Expected {
        int x, y, width, height;
        bool seesLeft, seesRight;
    };
    const Expected expected[] = {
        {0, 0, 401, 600, true, false},   // 400.5 rounds up: the halves share one edge
        {401, 0, 400, 600, false, true},
        {601, 480, 200, 120, true, false},   // GL counts rows from the bottom
    };
    for (std::size_t v = 0; v < 3; ++v) {
        SCOPED_TRACE("view " + std::to_string(v));
        const FrameView& view = frame.views[v];
        const Expected& e = expected[v];
        EXPECT_EQ(view.x, e.x);
        EXPECT_EQ(view.y, e.y);
        EXPECT_EQ(view.width, e.width);
        EXPECT_EQ(view.height, e.height);
        // The first view has nothing drawn before it, but a later one may lie on top of another,
        // as the mirror does on the right half, and the depths left there would hide its picture.
        EXPECT_EQ(view.clearsDepth, v > 0);
        // The projection follows the rectangle's own shape.
        EXPECT_FLOAT_EQ(view.planes.right / view.planes.top, static_cast<float>(e.width) / e.height);
        EXPECT_EQ(view.inView[0] != 0, e.seesLeft);
        EXPECT_EQ(view.inView[1] != 0, e.seesRight);
    }

    // Rectangles that cover no pixel are left out; without views the world's
    // camera fills the window.
    c3::View empty{lookLeft, 0.3f, 0.3f, 0, 0.5f, {}}, broken{lookLeft, NAN, 0, 1, 1, {}};
    // Two of the three are dropped, one for its zero width and one for a NaN edge, which leaves
    // only the right half. Dropping them must not count as having no views, which is the case
    // tested next.
    built.world.views = {empty, broken, rightHalf};
    EXPECT_EQ(built.build(true).views.size(), 1u);
    built.world.views.clear();
    built.build(true, 640, 480);
    ASSERT_EQ(frame.views.size(), 1u);
    EXPECT_EQ(frame.views[0].width, 640);
    EXPECT_EQ(frame.views[0].height, 480);
    // One entry is compared with the matrix made from the world's own camera, to show that this
    // camera is used when the list of views is empty.
    EXPECT_EQ(frame.views[0].view.m[12], viewMatrix(built.world.camera.pitch, built.world.camera.yaw,
                                              built.world.camera.roll, built.world.camera.position)
                                              .m[12]);
}

// ---------------------------------------------------------------------------
// Surfaces

// Texture coordinates go with a shape whenever something reads them: an
// image, a render target's picture, or a shader, which may sample maps of
// its own on a surface without an image. A sphere never sends them.
TEST(FrameBuilder, ShapesCarryTextureCoordinatesWhenAnImageOrAShaderReadsThem)
{
    struct Case {
        const char* name;
        std::function<void(c3::Texture&)> dress;
        // The expectation for the cube and the plane; the sphere is held to false in every case.
        bool sent;
    };
    const Case cases[] = {
        {"a plain colour", [](c3::Texture&) {}, false},
        {"an image", [](c3::Texture& t) { t.setImage("assets/images/check_uv_map.png"); }, true},
        {"a render target", [](c3::Texture& t) { t.renderTarget = std::make_shared<c3::RenderTarget>(); }, true},
        {"a normal-mapped shader, no image",
            [](c3::Texture& t) { t.shader = c3::Shader::normalMapped("examples/media/look/bricks_normal.png"); }, true},
        {"a shader of the game's, no image", [](c3::Texture& t) { t.shader = c3::Shader::fromSource("", ""); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto surface = std::make_shared<c3::Texture>();
        // All three objects share this one surface, so a difference between them can come only
        // from their shapes.
        c.dress(*surface);
        c3::Scene scene;
        scene.add(object("cube"));
        scene.add(object("plane", "", {}, std::make_shared<c3::Plane>()));
        scene.add(object("sphere", "", {}, std::make_shared<c3::Sphere>()));
        for (c3::Object& o : scene.objects)
            o.texture = surface;
        Built built(scene);
        const Frame& frame = built.build();
        ASSERT_EQ(frame.items.size(), 3u);
        for (const DrawItem& item : frame.items) {
            const std::string& name = scene.objects[item.object].name;
            // Without this check an item with no pieces would pass the loop below with nothing
            // tested.
            ASSERT_GT(item.pieces, 0u) << name;
            for (std::uint32_t p = 0; p < item.pieces; ++p)
                EXPECT_EQ(frame.pieces[item.firstPiece + p].texCoords, c.sent && name != "sphere") << name;
        }
    }
}

// ---------------------------------------------------------------------------
// The scene's queries

TEST(SceneGraph, FindAndRemoveTakeTheFirstOfANameQuietly)
{
    c3::Scene scene;
    scene.add(object("a", "", at({1, 0, 0})));
    scene.add(object("a", "", at({2, 0, 0})));
    scene.add(object("b"));
    const std::string out = consoleOf([&] {
        // A failed ASSERT inside the lambda leaves only the lambda, so the checks after the
        // capture still run.
        ASSERT_NE(scene.find("a"), nullptr);
        EXPECT_EQ(scene.find("a")->transform.position.x, 1);
        EXPECT_EQ(scene.find("nope"), nullptr);
        const c3::Scene& constant = scene;
        // The const lookup must return the stored object itself and not a copy, hence the
        // comparison of addresses.
        EXPECT_EQ(constant.find("b"), &scene.objects[2]);
        EXPECT_TRUE(scene.remove("a"));
        ASSERT_EQ(scene.objects.size(), 2u);
        EXPECT_EQ(scene.find("a")->transform.position.x, 2);
        EXPECT_FALSE(scene.remove("nope"));
        EXPECT_TRUE(scene.remove("a"));
        EXPECT_FALSE(scene.remove("a"));
    });
    EXPECT_EQ(out, "");
    ASSERT_EQ(scene.objects.size(), 1u);
    EXPECT_EQ(scene.objects[0].name, "b");
}

TEST(SceneGraph, WorldPositionFollowsTheWholeChain)
{
    c3::Scene scene;
    // The sun turned a quarter about y: its +x is the world's -z.
    scene.add(object("sun", "", at({1, 2, 3}, {2, 2, 2}, {0, 90, 0})));
    // The planet 5 out along the sun's x, at half size, turned about z.
    scene.add(object("planet", "sun", at({5, 0, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 90})));
    // The moon 2 out along the planet's x, which is the sun's y.
    scene.add(object("moon", "planet", at({2, 0, 0})));
    scene.add(object("mirror", "sun", at({0, 0, 0}, {-1, 1, 1})));
    scene.add(object("reflected", "mirror", at({3, 0, 0})));

    struct Case {
        const char* name;
        v3f expected;
    };
    // A parent's scale and turn act on the child's offset, but an object's own scale does not move
    // it: the planet is 5 * 2 = 10 away, whatever its own half size. The moon's 2 becomes 1
    // through the planet and 2 again through the sun.
    const Case cases[] = {
        {"sun", {1, 2, 3}},
        {"planet", {1, 2, 3 - 10}},           // 5 along the sun's x, doubled
        {"moon", {1, 2 + 2, 3 - 10}},         // 2 along the sun's y, halved then doubled
        {"reflected", {1, 2, 3 + 6}},         // the mirror turns the sun's x around
    };
    const std::string out = consoleOf([&] {
        for (const Case& c : cases) {
            const v3f p = scene.worldPosition(c.name);
            EXPECT_NEAR(p.x, c.expected.x, 1e-5) << c.name;
            EXPECT_NEAR(p.y, c.expected.y, 1e-5) << c.name;
            EXPECT_NEAR(p.z, c.expected.z, 1e-5) << c.name;
        }
    });
    EXPECT_EQ(out, "");

    // A miss is reported like getObject's.
    v3f missed{9, 9, 9};
    EXPECT_EQ(consoleOf([&] { missed = scene.worldPosition("pluto"); }), "err Obj pluto not found\n");
    EXPECT_EQ(missed.x, 0);
    EXPECT_EQ(missed.y, 0);
    EXPECT_EQ(missed.z, 0);
}

TEST(SceneGraph, WorldMatrixIsTheFramesChainComposed)
{
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_real_distribution<float> angle(-180, 180);
    c3::Scene scene;
    for (int i = 0; i < 60; ++i) {
        // Parents picked among all names, so some are missing, some close circles.
        const int parent = static_cast<int>((unit(random) + 1) * 40) - 10;
        scene.add(object("o" + std::to_string(i), parent < 0 ? "" : "o" + std::to_string(parent),
            at({unit(random) * 4, unit(random) * 4, unit(random) * 4}, {1 + unit(random) * 0.5f, 1, -1},
                {angle(random), angle(random), angle(random)})));
    }
    Built built(scene);
    const std::string printed = consoleOf([&] { built.build(); });
    // Guards the test itself: if a change to the numbers above left no broken parent, the
    // comparison would no longer cover cut chains.
    EXPECT_NE(printed, "") << "the random scene has broken parents";
    const Frame& frame = built.frame;
    ASSERT_EQ(frame.items.size(), scene.objects.size());
    const std::string quiet = consoleOf([&] {
        for (const DrawItem& item : frame.items) {
            const Mat4 composed = frame.nodes[item.node].matrix();
            const Mat4 world = scene.worldMatrix(scene.objects[item.object]);
            // The entries are compared exactly, without a tolerance, so both sides have to compose
            // the same links in the same order, and cut broken chains at the same place.
            for (int e = 0; e < 16; ++e)
                EXPECT_EQ(world.m[e], composed.m[e]) << scene.objects[item.object].name << " entry " << e;
        }
    });
    EXPECT_EQ(quiet, "") << "worldMatrix prints nothing about broken parents";
}

} // namespace

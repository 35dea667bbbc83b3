// The retained renderer against the immediate-mode stream: the same scenes
// drawn both ways in one GL context must give the same pixels, byte for byte,
// the same console output and the same GL state for the 2D layer. The walk
// scene, crowds, odd transforms, models, materials, fog, skies, arrays,
// billboards, particles and animated models.
#define GL_GLEXT_PROTOTYPES
#include <brasslark/canvas3d.h>
#include <brasslark/engine.h>
#include <brasslark/model.h>
#include "anim/pose.h"
#include "canvas3d/canvas3d_internals.h"
#include "gl/retained_geometry.h"
#include "render/draw_order.h"
#include "render/retained_renderer.h"
#include "shapes/shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/canvas_pixels.h"
#include "tests/support/gl_window.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/walk_scene.h"
#include "tests/engine/retained_equivalence.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace c3 = Collections3d;

namespace retained_equivalence {
namespace {

// ===========================================================================
// The walk scene from several poses

struct Pose {
    // Serves as both the printed parameter and the suffix of the generated test name, so it has to
    // be unique within the list and made of characters GoogleTest accepts in a name, such as
    // letters and digits.
    const char* name;
    c3::Camera camera;
    // Compared for equality with culled > 0. False therefore asserts that nothing at all was
    // culled; it does not mean that the answer is unimportant.
    bool someCulled;
    // Read the same way as someCulled. Start has false here, so that pose fails if even one object
    // is drawn.
    bool someDrawn;
};

// Named in test listings by its name, not by its bytes (which hold addresses).
void PrintTo(const Pose& c, std::ostream* out) { *out << c.name; }

// Equivalence supplies expectSame and the shared helpers, and WithParamInterface adds GetParam. A
// plain TEST_F cannot use this fixture to walk through the poses; TEST_P is needed.
class WalkPoses : public Equivalence, public testing::WithParamInterface<Pose> {};

// Runs once per pose. expectSame does the comparison of the two renderings, and the counts it
// returns are then checked, so that a pose which stops exercising the culling it was chosen for
// fails instead of passing with an easier view.
TEST_P(WalkPoses, SamePixelsStateAndConsole)
{
    const Pose& pose = GetParam();
    // The three axes turn by different amounts, so that a swapped axis or a changed rotation order
    // would alter the picture. After three calls the additions come to 21, 33 and 39. The scene
    // built by walkAt has to keep the cube as its first object.
    const Change spin = [](Canvas3D& canvas, int) {
        c3::Object& cube = canvas.world.scene.objects[0];
        cube.transform.rotation.x += 7;
        cube.transform.rotation.y += 11;
        cube.transform.rotation.z += 13;
    };
    const Canvas3D::FrameStats stats = expectSame(walkAt(pose.camera), spin, 3);
    // Both sides are bools, so the exact number of culled objects may change with the scene. The
    // number is streamed into the message because a failed comparison of bools would not show it.
    EXPECT_EQ(stats.culled > 0, pose.someCulled) << "culled " << stats.culled;
    EXPECT_EQ(stats.drawn > 0, pose.someDrawn) << "drawn " << stats.drawn;
}

// The last argument turns each pose into its test name, giving for instance
// Retained/WalkPoses.SamePixelsStateAndConsole/Start. Without it the poses would be listed by
// index, and reordering them would rename the tests.
INSTANTIATE_TEST_SUITE_P(Retained, WalkPoses,
    testing::Values(
        // The game's own start: every object behind the camera.
        Pose{"Start", c3::Camera(), true, false},
        Pose{"Facing", camera({0, 0, -10}, 10, 180), false, true},
        // The sphere cut by the left edge, the cube just beyond it.
        Pose{"HalfInView", camera({6, 0.5f, -2}, 5, 180), true, true},
        Pose{"InsideTheSlab", camera({0.5f, -2, 0.5f}, 15, 200), true, true},
        Pose{"CloseToTheSphere", camera({3, 0, -1.6f}, 0, 180), false, true},
        Pose{"FromAboveRolled", camera({0, 14, 0}, 90, 0, 30), false, true}),
    [](const testing::TestParamInfo<Pose>& info) { return std::string(info.param.name); });

// ===========================================================================
// Larger and odder scenes

TEST_F(Equivalence, CrowdOfMixedObjectsWithNonUniformScales)
{
    // The generator is created inside the builder with a fixed seed, so running the builder again
    // in the same program starts the same sequence and gives the same crowd. A generator shared
    // from outside would carry on where it stopped and give another scene.
    const Build build = [](Canvas3D& canvas) {
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> place(-25.f, 25.f);
        // The range crosses zero, so many objects are mirrored. An odd number of negative scales
        // reverses the winding of the triangles, while an even number keeps it.
        std::uniform_real_distribution<float> size(-2.f, 2.f);
        std::uniform_real_distribution<float> angle(0.f, 360.f);
        const int resolutions[] = {1, 2, 3, 8, 16, 32};
        auto sharedCube = std::make_shared<c3::Cube>();
        auto sharedChecker = image(kChecker);
        // With i % 6 choosing the kind, the 300 objects split into 50 of each case. The cases mix
        // one shared cube and checker with meshes and textures created for a single object.
        for (int i = 0; i < 300; ++i) {
            v3f scale{size(random), size(random), size(random)};
            // Hits 0, 17, 34 and so on up to 289, which is 18 objects. A zero scale on one axis
            // makes the matrix singular, so there is no inverse from which to derive normals.
            if (i % 17 == 0)
                scale.y = 0;  // flat
            c3::Transform t = at(place(random), place(random) * 0.3f, place(random), scale,
                {angle(random), angle(random), angle(random)});
            std::shared_ptr<c3::Mesh> mesh;
            std::shared_ptr<c3::Texture> texture;
            switch (i % 6) {
            case 0: mesh = sharedCube; texture = sharedChecker; break;
            // i / 6 steps through the table once per round of six objects: i = 1, 7, 13, 19, 25,
            // 31 give resolutions 1, 2, 3, 8, 16, 32, and i = 37 starts again at 1. The preset
            // cycles by 7 instead, so resolutions and colours keep pairing differently.
            case 1: mesh = sphere(resolutions[(i / 6) % 6]); texture = preset(i % 7); break;
            case 2: mesh = std::make_shared<c3::Cube>(); texture = preset(i % 7); break;
            case 3: mesh = sphere(16); texture = sharedChecker; break;  // one texel of the image
            case 4: mesh = std::make_shared<c3::Cube>(); break;         // no surface: grey
            default: mesh = sphere(12); texture = image(kChecker); break;
            }
            canvas.world.scene.add(makeObject(mesh, texture, t));
        }
        canvas.world.camera = camera({0, 3, 0}, 15, 40);
    };
    const Canvas3D::FrameStats stats = expectSame(build);
    // Lower bounds instead of exact counts: how the distributions map random bits to floats, and
    // the order in which the arguments of at() are evaluated, are left to the implementation, so
    // the crowd can differ between toolchains.
    EXPECT_GT(stats.culled, 100);
    EXPECT_GT(stats.drawn, 30);
}

// Puts each preset on a cube above and a sphere below, so that a colour is checked on both a
// flat-sided and a curved mesh. A wide, thin slab of preset 5 then crosses in front at z = 3,
// added last so that it blends over what is already drawn.
TEST_F(Equivalence, EveryColourPresetOnCubesAndSpheres)
{
    const Build build = [](Canvas3D& canvas) {
        // Goes one step past each end of the 0 to 6 used by the blending test below. The columns
        // run from x = -8.2 for p = -1 to x = 9.4 for p = 7.
        for (int p = -1; p <= 7; ++p) {
            const float x = static_cast<float>(p) * 2.2f - 6.f;
            canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(p), at(x, 1.2f, 0, {0.8f, 0.8f, 0.8f})));
            canvas.world.scene.add(makeObject(sphere(20), preset(p), at(x, -1.2f, 0.5f)));
        }
        // The translucent preset in front of others, over the blending SFML leaves on.
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(5), at(0, 0, 3, {6, 0.5f, 0.2f})));
        canvas.world.camera = camera({0, 0, 14}, 0, 0);
    };
    expectSame(build);
}

// Blending state set outside the scene has to affect both renderings alike. This catches a
// renderer that sets its own blend function, or that reorders overlapping objects when the result
// depends on their order.
TEST_F(Equivalence, BlendingTheGameSetsItselfIsKept)
{
    const Build build = [](Canvas3D& canvas) {
        // Each cube with preset p stands above a sphere with preset 6 - p, so the pairs run 0 and
        // 6, 1 and 5, up to 6 and 0, and each preset is seen on both shapes.
        for (int p = 0; p <= 6; ++p) {
            const float x = static_cast<float>(p) * 1.5f - 4.5f;
            canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(p), at(x, 0.8f, 0, {0.9f, 0.9f, 0.9f}, {20, 30, 0})));
            canvas.world.scene.add(makeObject(sphere(12), preset(6 - p), at(x, -0.8f, 0.4f)));
        }
        canvas.world.camera = camera({0, 0, 8}, 0, 0);
    };
    // Frame by frame: additive blending, blending off, and plain alpha
    // blending whose alpha factors differ from the 2D layer's.
    const Change blend = [](Canvas3D&, int frame) {
        // The fourth frame, number 3, matches no case and sets nothing, so it is drawn with
        // whatever blending state it inherits from what ran before it.
        switch (frame) {
        case 0: glEnable(GL_BLEND); glBlendFunc(GL_ONE, GL_ONE); break;
        case 1: glDisable(GL_BLEND); break;
        // The alpha factors zero and one leave the framebuffer's alpha as it was, while the colour
        // is mixed by source alpha. A renderer that restored blending with plain glBlendFunc would
        // lose this split.
        case 2: glEnable(GL_BLEND); glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE); break;
        default: break;
        }
    };
    expectSame(build, blend, 4);
}

// See-through pixels come here from an image instead of a preset, so whether an object needs
// blending cannot be told from its material colour alone.
TEST_F(Equivalence, ImagesWithSeeThroughPixelsStayBlended)
{
    // Left half opaque, right half at alpha 100, over a row of spheres.
    const TempFolder folder("glass");
    // The builder captures this path by reference and the file lives in the temporary folder, so
    // both must stay alive until expectSame has returned.
    const std::string path = folder.file("glass.png");
    sf::Image glass;
    glass.create(32, 32, sf::Color(40, 200, 90, 255));
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 16; x < 32; ++x)
            glass.setPixel(x, y, sf::Color(220, 60, 30, 100));
    // Stops the test at once: without the file, the scene would only compare how a missing image
    // is handled and could pass for the wrong reason.
    ASSERT_TRUE(glass.saveToFile(path));
    const Build build = [&](Canvas3D& canvas) {
        // Five spheres from x = -3.2 to 3.2 at z = -2, behind the glass objects and added before
        // them. If they were drawn after the glass, the depth test would hide them behind it and
        // the see-through half would show the background.
        for (int i = 0; i < 5; ++i)
            canvas.world.scene.add(makeObject(sphere(10), preset(i), at(static_cast<float>(i) * 1.6f - 3.2f, 0, -2)));
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), image(path), at(-1.5f, 0, 0, {1.2f, 1.2f, 0.3f}, {0, 20, 0})));
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), image(kChecker), at(1.8f, 0, 0, {0.8f, 0.8f, 0.8f}, {10, 30, 0})));
        canvas.world.scene.add(makeObject(sphere(10), image(path), at(0, 1.6f, 0, {0.5f, 0.5f, 0.5f})));
        canvas.world.camera = camera({0, 0, 7}, 0, 0);
    };
    expectSame(build);
}

// Compares the light setup of both renderers with a mix of types, disabled lights in the middle of
// the list and more enabled lights than the eight that OpenGL guarantees.
TEST_F(Equivalence, ThreeLightTypesAndMoreThanEightLights)
{
    const Build build = [](Canvas3D& canvas) {
        // Lights 2 and 6 are disabled further down, which leaves nine enabled out of eleven. That
        // is still one more than eight, so the disabled ones do not hide the overflow. Removing
        // two more lights would bring the count below the limit.
        for (int i = 0; i < 11; ++i) {
            c3::Light light;
            light.type = i % 4;  // 3 is treated as a point light
            light.position = {static_cast<float>(i) - 5, 3, 4};
            light.direction = {0.3f, -1, -0.2f * static_cast<float>(i)};
            light.diffuse = {0.3f + 0.05f * static_cast<float>(i), 0.2f, 0.4f, 1};
            light.ambient = {0.02f, 0.03f, 0.04f, 1};
            // Runs from 25 to 75 degrees, inside the 0 to 90 that GL accepts for a spot cutoff.
            // The exponent below likewise stays at 10 or less, within GL's limit of 128.
            light.spotCutoff = 25 + 5 * static_cast<float>(i);
            light.spotExponent = static_cast<float>(i);
            light.linearAttenuation = 0.01f * static_cast<float>(i);
            light.enabled = i != 2 && i != 6;
            canvas.world.scene.lights.push_back(light);
        }
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(0), at(-2, 0, 0, {1.5f, 1, 1}, {20, 30, 0})));
        canvas.world.scene.add(makeObject(sphere(24), preset(6), at(2, 0, 0, {1.5f, 1.5f, 1.5f})));
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(1), at(0, -2.5f, 0, {8, 0.3f, 8})));
        canvas.world.camera = camera({0, 2, 9}, 12, 0);
    };
    // Between frames the spot lights become point and directional ones: the
    // spot settings they leave behind stay in GL either way.
    const Change change = [](Canvas3D& canvas, int frame) {
        // Types 0, 1 and 2 move on to 1, 2 and 0, and type 3 becomes 1, so after this frame no
        // light has type 3. The change is made once and holds for the frames that follow.
        if (frame == 1)
            for (c3::Light& light : canvas.world.scene.lights)
                light.type = (light.type + 1) % 3;
    };
    expectSame(build, change);
}

// Covers a cube and a sphere that share one missing path, a second missing path on an object
// behind the camera, and one image that loads. The console output is part of the comparison, so
// skipping the lookup for a culled object would show up as a lost message.
TEST_F(Equivalence, MissingImagesReportTheSameAndDrawTheSame)
{
    const Build build = [](Canvas3D& canvas) {
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), image(kMissing), at(-2, 0, 0)));
        canvas.world.scene.add(makeObject(sphere(16), image(kMissing), at(2, 0, 0)));
        // Out of view, still looked up and reported every frame.
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), image("assets/images/also_missing.png"), at(0, 0, 40)));
        canvas.world.scene.add(makeObject(sphere(16), image(kChecker), at(0, 2, 0)));
        canvas.world.camera = camera({0, 0, 8}, 0, 0);
    };
    const Canvas3D::FrameStats stats = expectSame(build);
    // Exactly one: the cube at z = 40, behind the camera at z = 8. The two objects in view whose
    // image is missing must not be counted as culled just because their texture failed.
    EXPECT_EQ(stats.culled, 1);
}

// Objects that share a mesh or a texture must still get their own transform and state, and objects
// lacking one or both must leave the others undisturbed.
TEST_F(Equivalence, SharedMeshesAndTexturesAndObjectsWithoutThem)
{
    const Build build = [](Canvas3D& canvas) {
        auto ball = sphere(10);
        auto box = std::make_shared<c3::Cube>();
        auto checker = image(kChecker);
        auto red = preset(2);
        // Red falls on i = 0, 3 and 6 and the checker on the rest, while cube and sphere
        // alternate. All four pairings occur: cube and red at 0, sphere and checker at 1, cube and
        // checker at 2, sphere and red at 3.
        for (int i = 0; i < 8; ++i) {
            const float x = static_cast<float>(i) * 1.6f - 5.6f;
            // The cube pointer is converted to the base mesh type explicitly, because the two
            // branches of the conditional need a common type and pointers to two sibling classes
            // have none.
            canvas.world.scene.add(makeObject(i % 2 ? ball : std::shared_ptr<c3::Mesh>(box), i % 3 ? checker : red,
                at(x, 0, 0, {0.7f, 0.7f, 0.7f}, {15.f * static_cast<float>(i), 0, 0})));
        }
        canvas.world.scene.add(makeObject(nullptr, checker, at(0, 0, 0)));       // texture, no mesh
        canvas.world.scene.add(makeObject(nullptr, nullptr, at(0, 0, 0)));       // nothing at all
        canvas.world.scene.add(makeObject(sphere(0), checker, at(0, 2, 0)));      // empty primitive
        canvas.world.scene.add(makeObject(sphere(-3), red, at(0, -2, 0)));
        canvas.world.scene.add(makeObject(sphere(1), red, at(1, -2, 0)));         // no area
        canvas.world.camera = camera({0, 0, 9}, 0, 0);
    };
    // A textured sphere last: it takes the texture coordinate the cube before it left.
    const Change change = [](Canvas3D& canvas, int frame) {
        // Tested for equality so that the sphere is added once. It goes to the end of the list on
        // purpose: what it inherits depends on the object drawn just before it.
        if (frame == 1)
            canvas.world.scene.add(makeObject(sphere(14), image(kChecker), at(0, 1.5f, 1)));
    };
    expectSame(build, change);
}

// Guards against stale data: anything a renderer keeps from one frame has to be compared with the
// scene again on the next, since meshes, textures and transforms are plain fields that a game may
// edit in place.
TEST_F(Equivalence, ChangesBetweenFramesShowOnTheNextFrame)
{
    const Build build = [](Canvas3D& canvas) {
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), image(kChecker), at(-2, 0, 0)));
        canvas.world.scene.add(makeObject(sphere(16), preset(3), at(2, 0, 0)));
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(4), at(0, -2, 0, {3, 0.3f, 1})));
        canvas.world.camera = camera({0, 0, 8}, 0, 0);
    };
    const Change change = [](Canvas3D& canvas, int frame) {
        std::vector<c3::Object>& objects = canvas.world.scene.objects;
        switch (frame) {
        case 1:
            objects[0].mesh = sphere(16);                                 // mesh kind
            // The cast is unchecked and relies on objects[1] still holding the sphere from the
            // builder. The mesh pointer stays the same and just its resolution changes, so a cache
            // keyed on the pointer alone would go on drawing the old sphere.
            std::static_pointer_cast<c3::Sphere>(objects[1].mesh)->resolution = 5;  // resolution
            objects[2].transform.scale = {1, 2, -1};                      // scale
            break;
        case 2:
            // Edits the existing texture object, so the pointer is unchanged here too. The two
            // lines below cover the other route, in which the object is given a different texture
            // or none.
            objects[0].texture->setTexture(kMissing, 0);                  // texture that fails
            objects[1].texture = image(kChecker);                         // image added
            objects[2].texture = nullptr;                                  // surface removed
            break;
        case 3:
            objects[0].mesh = std::make_shared<c3::Cube>();
            objects[0].texture->setColor(2);                              // image removed
            objects[1].mesh = nullptr;                                     // mesh removed
            objects[2].transform.position.z = -50;                        // moved out of view
            break;
        default: break;
        }
    };
    // Four frames: frame 0 draws the scene as built, which gives the retained renderer something
    // to hold on to, and frames 1 to 3 each apply one round of edits.
    expectSame(build, change, 4);
}

// Feeds in transforms and cameras for which bounds and matrices become zero, infinite or NaN.
// Culling decisions then rest on unusual comparisons, and the pixels have to match whichever way
// those fall.
TEST_F(Equivalence, DegenerateTransformsAndCameras)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Build build = [=](Canvas3D& canvas) {
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(2), at(0, 0, 0, {0, 0, 0})));
        // Two negative factors cancel: -1 * 2 * -0.5 = 1, so the sphere is stretched without its
        // winding being reversed.
        canvas.world.scene.add(makeObject(sphere(8), preset(3), at(1, 0, 0, {-1, 2, -0.5f})));
        // Ordered comparisons with NaN are false, so a bounds test may keep or reject this cube
        // depending on which way round it is written. The same holds for the NaN position below.
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(4), at(-1, 0, 0, {1, 1, 1}, {nan, 0, 0})));
        canvas.world.scene.add(makeObject(sphere(8), preset(0), at(0, nan, 0)));
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(1), at(inf, 0, 0)));
        // Squaring 1e30 exceeds the float range and gives infinity, so a bounding radius computed
        // from squared lengths in float overflows here.
        canvas.world.scene.add(makeObject(sphere(8), preset(6), at(0, 1, 0, {1e30f, 1, 1})));
        // Near 1e9 neighbouring floats are 64 apart, so subtracting the camera's z of 6 changes
        // nothing. Size and distance are equally large, which keeps the result from being
        // trivially out of view.
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(5), at(0, -1, 1e9f, {1e9f, 1e9f, 1e9f})));
        canvas.world.camera = camera({0, 0, 6}, 0, 0);
    };
    const Change cameras = [](Canvas3D& canvas, int frame) {
        c3::Camera& cam = canvas.world.camera;
        // The cases build on one another, since the camera keeps its values between frames. Cases
        // 2, 3 and 4 each begin by undoing the setting the case before had spoiled, so that one
        // thing is extreme at a time.
        switch (frame) {
        case 1: cam.nearPlane = 0; break;                     // no valid frustum: GL keeps identity
        case 2: cam.nearPlane = 0.1f; cam.fov = 179; break;
        case 3: cam.fov = 70; cam.farPlane = 0.05f; break;    // far before near
        // Neighbouring floats at 1e7 are a whole unit apart, so the fractions in the objects'
        // positions are lost once they are taken relative to this camera.
        case 4: cam.farPlane = 1000; cam.position = {1e7f, 0, 6}; break;
        default: break;
        }
    };
    expectSame(build, cameras, 5);
}

// A mesh that cannot be retained has to be drawn by other means with identical pixels, and a mesh
// that changes size each frame has to make room for itself within the same limit.
TEST_F(Equivalence, SpheresBeyondTheBudgetAreStillDrawnExactly)
{
    // A budget of 1 MiB holds a sphere of resolution 100 but not 150, and
    // not the resolutions cycled through below all at once.
    const Build build = [](Canvas3D& canvas) {
        canvas.world.scene.add(makeObject(sphere(150), preset(2), at(-1.2f, 0, 0)));
        canvas.world.scene.add(makeObject(sphere(100), preset(3), at(1.2f, 0, 0)));
        canvas.world.scene.add(makeObject(sphere(40), image(kChecker), at(0, 1.5f, 0, {0.6f, 0.6f, 0.6f})));
        canvas.world.camera = camera({0, 0, 5}, 0, 0);
    };
    const Change cycle = [](Canvas3D& canvas, int frame) {
        // Over six frames the resolution goes 40, 49, 58, 67, 76, 85. Each value calls for new
        // geometry, so earlier versions have to be given up for the total to stay under the
        // budget.
        std::static_pointer_cast<c3::Sphere>(canvas.world.scene.objects[2].mesh)->resolution = 40 + 9 * frame;
    };
    expectSame(build, cycle, 6, 1u << 20);
    // The pixels would match even if the budget were ignored, so the memory held is checked
    // separately. 1u << 20 is 1048576 bytes.
    EXPECT_LE(retainedBytes, 1u << 20);
}

// Covers models from several file formats, one model object shared by two scene objects, and
// separate model objects that name the same file. Each is combined with a tint, an image or no
// surface.
TEST_F(Equivalence, ModelsWithTheirPartsTintsAndImages)
{
    // A model whose material names an image that is not there: the image
    // is reported on every frame, as any missing image is.
    const TempFolder temp("retained");
    const std::filesystem::path& folder = temp.path();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file. The model can therefore be loaded a few lines later without an explicit close.
    std::ofstream(folder / "tile.mtl") << "newmtl tile\nKd 0.2 0.8 0.4\nmap_Kd absent.png\n";
    std::ofstream(folder / "tile.obj") << "mtllib tile.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                                        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl tile\nf 1/1 2/2 3/3 4/4\n";
    const std::string tile = (folder / "tile.obj").string();
    // Loaded before either rendering, so its once-only messages stay out of the comparison.
    for (const std::string& path : {std::string("assets/models/house.obj"), std::string("assets/models/table.gltf"),
             std::string("assets/models/table.glb"), tile, std::string("assets/models/none.obj")})
        stdoutOf([&] { c3::loadModel(path); });

    // Makes a new model object on each call. The first two houses share one object, while the
    // house behind the camera gets its own with the same path, so sharing by pointer and sharing
    // by file name are both met.
    auto model = [](const std::string& path) {
        auto m = std::make_shared<c3::Model>();
        m->path = path;
        return m;
    };
    const Build build = [&](Canvas3D& canvas) {
        auto house = model("assets/models/house.obj");
        auto tinted = preset(5);
        canvas.world.scene.add(makeObject(house, image(kChecker), at(-3, 0, 0, {1, 1, 1}, {10, 30, 0})));
        canvas.world.scene.add(makeObject(house, nullptr, at(-0.5f, 0, -1, {1, 1.3f, 1}, {0, -20, 0})));
        canvas.world.scene.add(makeObject(model("assets/models/table.gltf"), tinted, at(2, 1, 0, {1.5f, 1.5f, 1.5f}, {30, 20, 0})));
        // The negative y scale mirrors the table and reverses its winding. The same change to a
        // model's parts has to come out alike in both renderers.
        canvas.world.scene.add(makeObject(model("assets/models/table.glb"), preset(6), at(2, -1.5f, 0, {1, -1, 1})));
        canvas.world.scene.add(makeObject(sphere(12), image(kChecker), at(0, 2.2f, 0, {0.5f, 0.5f, 0.5f})));
        canvas.world.scene.add(makeObject(model(tile), nullptr, at(0, -2, 1, {0.8f, 0.8f, 0.8f})));
        canvas.world.scene.add(makeObject(model("assets/models/none.obj"), preset(2), at(0, 0, 0)));
        canvas.world.scene.add(makeObject(model("assets/models/house.obj"), preset(1), at(0, 0, 30)));  // behind
        canvas.world.camera = camera({0, 0, 9}, 0, 0);
    };
    const Change turn = [](Canvas3D& canvas, int frame) {
        // The yaw is set from the frame number, giving 0, 12 and 24, whereas the house's rotation
        // is added to and so depends on each call being made exactly once per frame.
        canvas.world.camera.yaw = 12.f * static_cast<float>(frame);
        canvas.world.scene.objects[0].transform.rotation.y += 25;
    };
    const Canvas3D::FrameStats stats = expectSame(build, turn, 3);
    // At least one, for the house at z = 30 behind the camera. The bound is open upwards because
    // the turning camera may also push objects at the sides out of view.
    EXPECT_GE(stats.culled, 1);
}

// ===========================================================================
// Materials, fog, sky, more shapes, arrays, billboards and particles: each
// drawn both ways, between frames of the 2D layer like any other scene.

// An image whose colour runs from `base` at the bottom-left to a paler tone
// at the top-right, with a dark square near its top-left corner, so that a
// turned, mirrored or misplaced image shows.
std::string writeImage(const TempFolder& folder, const std::string& name, unsigned width, unsigned height,
    sf::Color base, sf::Uint8 alpha = 255)
{
    // Returns the path of the written image, which is valid as long as the folder object lives.
    // Callers keep their TempFolder in the test body until after expectSame.
    sf::Image image;
    image.create(width, height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // Zero at the bottom-left pixel and largest at the top-right. For a 32 by 32 image the
            // top-right gives 120 * (31 + 31) / 64 = 116 in integer arithmetic. y stays below
            // height, so the unsigned subtraction cannot wrap.
            const unsigned lift = 120 * (x + (height - 1 - y)) / (width + height);
            // The sums are unsigned int, so they do not wrap at 255 before being clamped: a base
            // of 220 with a lift of 116 makes 336 and is stored as 255. A narrower sum would turn
            // the palest corner dark.
            sf::Color c(static_cast<sf::Uint8>(std::min(255u, base.r + lift)), static_cast<sf::Uint8>(std::min(255u, base.g + lift)),
                static_cast<sf::Uint8>(std::min(255u, base.b + lift)), alpha);
            // A quarter of the width and of the height: 8 by 8 pixels in a 32 by 32 image, 4 by 4
            // in a 16 by 16 one. An image less than four pixels wide or high would get no square.
            if (x < width / 4 && y < height / 4)
                c = sf::Color(20, 20, 20, alpha);
            image.setPixel(x, y, c);
        }
    const std::string path = folder.file(name);
    // EXPECT and not ASSERT, because ASSERT returns without a value and can be used just in
    // functions that return void. A failure is recorded and the path is still returned.
    EXPECT_TRUE(image.saveToFile(path));
    return path;
}

// Applies the callback after the preset has been chosen, so whatever it sets overrides the
// preset's value and the rest is kept. This lets the scenes below write a material on the line of
// the object that uses it.
std::shared_ptr<c3::Texture> surface(int p, const std::function<void(c3::Texture&)>& set)
{
    auto t = preset(p);
    set(*t);
    return t;
}

// Returns the concrete type instead of the base, so callers can go on to set fields such as tileU
// on a plane. The resolution is passed through unchecked, which the tests use to hand over zero,
// negative and huge values.
template <class MeshType>
std::shared_ptr<MeshType> mesh(int resolution)
{
    auto m = std::make_shared<MeshType>();
    m->resolution = resolution;
    return m;
}

// Material settings are GL state that stays until it is changed, so what one object sets can leak
// into the next. The order of the objects below is therefore part of the test: inserting or moving
// one changes which transitions are covered.
TEST_F(Equivalence, MaterialsSwitchesAndGlowsObjectByObject)
{
    // A model whose file gives highlights and a glow to one of its two parts.
    const TempFolder folder("materials");
    std::ofstream(folder.file("lamp.mtl")) << "newmtl bulb\nKd 0.9 0.8 0.3\nKs 0.2 0.3 0.9\nNs 200\nKe 0.5 0.4 0.1\n"
                                              "newmtl shade\nKd 0.3 0.5 0.7\nKs 1 1 1\nNs 12\n";
    // Two quads that meet along the edge between vertices 2 and 3, one for each material. They
    // share a single normal, so a difference in brightness between the halves comes from the
    // material and not from the shape.
    std::ofstream(folder.file("lamp.obj")) << "mtllib lamp.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nv 0 -1 1\nv 0 1 1\n"
                                              "vn 0 0 1\nusemtl bulb\nf 1//1 2//1 3//1 4//1\nusemtl shade\nf 2//1 5//1 6//1 3//1\n";
    const std::string lamp = folder.file("lamp.obj");
    // Has to follow the writing of both files, because loading reads the material file too.
    // Capturing the output here keeps load messages out of the compared console text.
    stdoutOf([&] { c3::loadModel(lamp); });

    const Build build = [&](Canvas3D& canvas) {
        auto add = [&](std::shared_ptr<c3::Mesh> m, std::shared_ptr<c3::Texture> t, c3::Transform where) {
            canvas.world.scene.add(makeObject(std::move(m), std::move(t), where));
        };
        auto model = std::make_shared<c3::Model>();
        model->path = lamp;
        auto house = std::make_shared<c3::Model>();
        house->path = "assets/models/house.obj";
        add(std::make_shared<c3::Cube>(), surface(0, [](c3::Texture& t) { t.specular = {0, 0, 0, 1}; t.shininess = 0; }),
            at(-4, 1.5f, 0, {0.8f, 0.8f, 0.8f}, {20, 30, 0}));
        add(sphere(24), surface(2, [](c3::Texture& t) { t.specular = {1, 0.9f, 0.7f, 1}; t.shininess = 110; }), at(-2, 1.5f, 0));
        add(std::make_shared<c3::Cube>(), surface(3, [](c3::Texture& t) { t.emissive = {0.6f, 0.2f, 0.1f, 1}; }),
            at(0, 1.5f, 0, {0.7f, 0.7f, 0.7f}, {10, 40, 0}));
        // The same glow again: nothing to set between the two.
        add(sphere(12), surface(4, [](c3::Texture& t) { t.emissive = {0.6f, 0.2f, 0.1f, 1}; }), at(1.6f, 1.5f, 0, {0.6f, 0.6f, 0.6f}));
        // Glowing out of view, then a plain object in view: the glow must not carry over.
        add(std::make_shared<c3::Cube>(), surface(6, [](c3::Texture& t) { t.emissive = {0, 0.8f, 0, 1}; }), at(0, 0, 40));
        add(sphere(16), preset(0), at(3.4f, 1.5f, 0, {0.7f, 0.7f, 0.7f}));
        add(sphere(16), surface(6, [](c3::Texture& t) {
            t.setTexture(kChecker, 0);
            t.lit = false;
        }), at(-4, -1, 0));
        // Seen from below: a plane's back, and a cone cut open by the near faces of a cylinder.
        add(mesh<c3::Plane>(3), surface(4, [](c3::Texture& t) { t.twoSided = true; }), at(-1.8f, -1, 0, {0.9f, 1, 0.9f}, {-70, 0, 0}));
        add(mesh<c3::Cone>(10), surface(2, [](c3::Texture& t) { t.twoSided = true; t.setTexture(kChecker, 0); }),
            at(0.2f, -1, 0, {0.7f, 0.7f, 0.7f}, {200, 0, 0}));
        // Squashed spheres, renormalised and not.
        add(sphere(20), surface(0, [](c3::Texture& t) { t.normalize = true; }), at(2, -1, 0, {1.5f, 0.3f, 0.6f}));
        // The same squashed scale as the sphere before it, but without asking for normalisation. A
        // normalise switch left on from that sphere would light this one differently.
        add(sphere(20), preset(0), at(4, -1, 0, {1.5f, 0.3f, 0.6f}));
        // The file's material, asked for and not, and a file that gives zeros.
        add(model, surface(6, [](c3::Texture& t) { t.useFileMaterial = true; }), at(-3, -3.2f, 0, {0.8f, 0.8f, 0.8f}, {0, 30, 0}));
        // The same model and pose as the object before it, but without useFileMaterial, so the
        // file's highlights and glow must not carry over from that neighbour.
        add(model, preset(6), at(-0.5f, -3.2f, 0, {0.8f, 0.8f, 0.8f}, {0, 30, 0}));
        add(house, surface(6, [](c3::Texture& t) { t.useFileMaterial = true; }), at(2.5f, -3.2f, 0, {0.7f, 0.7f, 0.7f}, {0, -20, 0}));
        // Shininess GL would refuse, and a glow with highlights on the last object.
        add(sphere(10), surface(5, [](c3::Texture& t) { t.shininess = 500; }), at(4.5f, 3.5f, 0, {0.5f, 0.5f, 0.5f}));
        // Fixed-function GL accepts a shininess from 0 to 128. 500 on the sphere above is plainly
        // too large, while NaN compares false with both ends of the range and so passes a simple
        // below-or-above check unnoticed.
        add(sphere(10), surface(3, [](c3::Texture& t) { t.shininess = std::numeric_limits<float>::quiet_NaN(); }),
            at(3.2f, 3.5f, 0, {0.5f, 0.5f, 0.5f}));
        // As the last object, it decides which emission and highlight values remain in GL
        // afterwards. These are part of the compared state and are what the next frame starts
        // from.
        add(std::make_shared<c3::Cube>(), surface(1, [](c3::Texture& t) {
            t.emissive = {0.2f, 0.2f, 0.5f, 1};
            t.specular = {0.5f, 0, 0, 1};
            t.shininess = 5;
        }), at(-4.5f, 3.5f, 0, {0.5f, 0.5f, 0.5f}));
        canvas.world.camera = camera({0, 0, 11}, 0, 0);
    };
    const Change change = [](Canvas3D& canvas, int frame) {
        std::vector<c3::Object>& objects = canvas.world.scene.objects;
        switch (frame) {
        case 0:
            // What a game's own GL calls may have left: the stream keeps it
            // until an object sets its own.
            glEnable(GL_NORMALIZE);
            // Together with the normalise switch and the emission below, this puts GL in a state
            // other than its defaults. A renderer that assumes defaults at the start of a frame,
            // instead of reading or setting the values, gives a different picture.
            glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
            {
                const GLfloat glow[4] = {0.1f, 0.1f, 0.3f, 1};
                glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, glow);
            }
            break;
        case 1:
            // Inverts the switches from what the builder chose, so objects that were lit become
            // unlit and the reverse. A texture used by two objects would be inverted twice and end
            // as it began.
            for (c3::Object& o : objects)
                if (o.texture) {
                    o.texture->lit = !o.texture->lit;
                    o.texture->twoSided = !o.texture->twoSided;
                }
            break;
        case 2:
            // The last object plain, a glowing one out of view before it.
            canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), surface(2, [](c3::Texture& t) { t.emissive = {1, 1, 1, 1}; }),
                at(0, 0, 50)));
            canvas.world.scene.add(makeObject(sphere(8), preset(4), at(0, 3.5f, 0, {0.5f, 0.5f, 0.5f})));
            break;
        default: break;
        }
    };
    const Canvas3D::FrameStats stats = expectSame(build, change, 4);
    // The cube at z = 40 is behind the camera from the start, and the one at z = 50 joins it in
    // case 2 and stays for the remaining frame.
    EXPECT_GE(stats.culled, 2);
}

// Works through the fog modes and the ways of giving a sky in one scene. World settings persist
// from frame to frame, so each case changes some of them and inherits the others.
TEST_F(Equivalence, FogOfEveryModeAndSkiesOfSixFacesOrACross)
{
    const TempFolder folder("sky");
    // One strong colour per face, on top of the gradient and corner square from writeImage.
    // Swapped faces show by colour, and turned or mirrored ones by their pattern.
    const sf::Color colours[6] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}, {40, 200, 200}, {200, 40, 200}};
    std::string faces[6];
    const char* names[6] = {"left", "right", "top", "bottom", "front", "back"};
    for (int f = 0; f < 6; ++f)
        faces[f] = writeImage(folder, std::string(names[f]) + ".png", 32, 32, colours[f]);
    // 64 by 48 divides into four by three square cells of 16 pixels. The crooked image below is 60
    // by 48, where the cells would be 15 by 16 and not square.
    const std::string cross = writeImage(folder, "cross.png", 64, 48, sf::Color(90, 60, 30));
    const std::string crooked = writeImage(folder, "crooked.png", 60, 48, sf::Color(90, 60, 30));
    const Build build = [&](Canvas3D& canvas) {
        c3::Sky& sky = canvas.world.sky;
        sky.left = faces[0];
        sky.right = faces[1];
        sky.top = faces[2];
        sky.bottom = faces[3];
        sky.front = faces[4];
        sky.back = faces[5];
        auto ground = std::make_shared<c3::Plane>();
        ground->tileU = ground->tileV = 6;
        canvas.world.scene.add(makeObject(ground, image(kChecker), at(0, -1.5f, -20, {30, 1, 30})));
        // The objects recede from z = -4 to z = -39 in steps of 7, or roughly 10 to 45 units from
        // the camera. With linear fog from 5 to 40 the nearest keeps about (40 - 10) / 35 = 0.86
        // of its colour and the farthest is lost in the fog.
        for (int i = 0; i < 6; ++i)
            canvas.world.scene.add(makeObject(i % 2 ? std::shared_ptr<c3::Mesh>(sphere(16)) : std::make_shared<c3::Cube>(),
                preset(i), at(static_cast<float>(i % 3) * 3 - 3, 0, -4.f - 7.f * static_cast<float>(i))));
        canvas.world.fog.mode = c3::FogMode::Linear;
        canvas.world.fog.color = {0.6f, 0.7f, 0.8f, 1};
        canvas.world.fog.start = 5;
        canvas.world.fog.end = 40;
        canvas.world.camera = camera({0, 1, 6}, 8, 10, 5);
    };
    const Change change = [&](Canvas3D& canvas, int frame) {
        c3::World& world = canvas.world;
        switch (frame) {
        case 1:
            world.fog.mode = c3::FogMode::Exponential;
            world.fog.density = 0.06f;
            world.sky.fogged = true;
            world.camera.yaw = 140;
            world.camera.pitch = -35;
            break;
        case 2:
            world.fog.mode = c3::FogMode::Exponential2;
            // The six face paths stay set while the cross is given, so this frame also decides
            // which of the two sources wins. The density of 0.06 is carried over from the case
            // before.
            world.sky.cross = cross;
            world.sky.fogHeight = 0.8f;
            world.camera.pitch = 60;
            break;
        case 3:
            // The fog off; a lit sky with a face that cannot be loaded.
            world.fog.mode = c3::FogMode::Off;
            // Clearing the cross leaves the six faces from the builder, one of which is then
            // pointed at a file that does not exist. The sky is still marked as fogged, although
            // the fog itself is off.
            world.sky.cross.clear();
            world.sky.lit = true;
            world.sky.front = folder.file("missing.png");
            world.sky.color = {0.8f, 0.9f, 1, 1};
            world.camera.yaw = 0;
            world.camera.pitch = 0;
            break;
        case 4:
            // A cross of the wrong shape, fog with settings GL would refuse.
            world.sky.cross = crooked;
            world.fog.mode = c3::FogMode::Linear;
            // A start beyond the end is legal in GL and merely reverses the ramp. The negative
            // density is what GL rejects, with GL_INVALID_VALUE, even though linear fog does not
            // use it.
            world.fog.start = 50;
            world.fog.end = 10;
            world.fog.density = -1;
            break;
        case 5:
            world.sky = c3::Sky();
            // 9 matches none of the four modes used above, so code that switches on the mode has
            // to cope with a value outside its cases. The field of view of 190 is past the 180
            // degrees at which a perspective frustum stops making sense.
            world.fog.mode = static_cast<c3::FogMode>(9);
            world.camera.fov = 190;
            break;
        default: break;
        }
    };
    expectSame(build, change, 6);
}

// Sweeps the resolution from below zero to far beyond any sensible value, for three shapes at
// once, with the texture alternating so that textured and plain neighbours follow each other.
TEST_F(Equivalence, PlanesCylindersAndConesAtEveryResolution)
{
    const Build build = [](Canvas3D& canvas) {
        const int resolutions[] = {-1, 0, 1, 2, 3, 4, 7, 32, 100000};
        for (int i = 0; i < 9; ++i) {
            const float x = static_cast<float>(i) * 1.4f - 5.6f;
            const int n = resolutions[i];
            auto cylinder = mesh<c3::Cylinder>(n);
            auto cone = mesh<c3::Cone>(n);
            // Alters just the last entry, where 100000 becomes 40; the values from -1 to 32 pass
            // unchanged. The cylinder and the cone do receive 100000.
            auto flat = mesh<c3::Plane>(std::min(n, 40));
            // Runs from 0 for the first plane to 4 for the last. At 0 the whole plane takes a
            // single column of the image.
            flat->tileU = 0.5f * static_cast<float>(i);
            flat->tileV = 2;
            canvas.world.scene.add(makeObject(cylinder, i % 2 ? image(kChecker) : preset(i), at(x, 2, 0, {0.5f, 0.8f, 0.5f}, {25, 15.f * static_cast<float>(i), 0})));
            canvas.world.scene.add(makeObject(cone, i % 2 ? preset(i) : image(kChecker), at(x, 0, 0, {0.5f, 0.8f, 0.5f}, {-20, 0, 10})));
            canvas.world.scene.add(makeObject(flat, i % 3 ? image(kChecker) : nullptr, at(x, -2, 0, {0.6f, 1, 0.6f}, {60, 0, 0})));
        }
        // Shared meshes, one culled; a textured plane last, whose last texture coordinate stays current.
        auto shared = mesh<c3::Cylinder>(12);
        // Behind the camera at z = 12, while the next object draws the same cylinder in view.
        // Culling one user of a mesh must not affect the other.
        canvas.world.scene.add(makeObject(shared, preset(3), at(0, 0, 30)));
        canvas.world.scene.add(makeObject(shared, preset(4), at(6.5f, 0, 0, {0.3f, 1.5f, 0.3f})));
        auto last = mesh<c3::Plane>(5);
        last->tileU = 3;
        last->tileV = 1.5f;
        canvas.world.scene.add(makeObject(last, image(kChecker), at(0, -3.5f, 0, {6, 1, 1}, {90, 0, 0})));
        canvas.world.camera = camera({0, 0, 12}, 0, 0);
    };
    const Change change = [](Canvas3D& canvas, int frame) {
        if (frame == 1) {
            // Finds the planes by type, including the large one added last. Each plane belongs to
            // one object, so each is raised once. The vertices stay where they were and just the
            // texture coordinates move, which a cache keyed on resolution alone would miss. The
            // sphere is added after the loop, since growing the vector inside it would invalidate
            // the iteration.
            for (c3::Object& o : canvas.world.scene.objects)
                if (auto flat = std::dynamic_pointer_cast<c3::Plane>(o.mesh))
                    flat->tileU += 0.25f;
            // A sphere last: it takes the texture coordinate the plane before it left.
            canvas.world.scene.add(makeObject(sphere(9), image(kChecker), at(5.5f, 3, 0, {0.4f, 0.4f, 0.4f})));
        }
    };
    const Canvas3D::FrameStats stats = expectSame(build, change, 3);
    EXPECT_GE(stats.culled, 1);
}

// Builds a wavy square sheet of n by n cells from -1 to 1 in x and z, either indexed or with its
// triangles written out. For n = 12 the grid has 169 vertices and 864 indices; for n = 6 the
// written-out form has 216 vertices.
std::shared_ptr<c3::ArrayMesh> terrain(int n, bool normals, bool texCoords, bool indexed)
{
    auto m = std::make_shared<c3::ArrayMesh>();
    auto height = [](int i, int j) { return 0.3f * std::sin(0.9f * static_cast<float>(i)) * std::cos(0.7f * static_cast<float>(j)); };
    std::vector<v3f> grid;
    std::vector<v2f> st;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            grid.push_back({static_cast<float>(j) / static_cast<float>(n) * 2 - 1, height(i, j), static_cast<float>(i) / static_cast<float>(n) * 2 - 1});
            // The second coordinate falls as i grows, so the row at z = -1 gets 1 and the row at z
            // = 1 gets 0.
            st.push_back({static_cast<float>(j) / static_cast<float>(n), static_cast<float>(n - i) / static_cast<float>(n)});
        }
    std::vector<std::uint32_t> triangles;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // a and b are neighbours in one row, c and d the ones below them in the next, n + 1
            // further on. For n = 3 the first cell has a, b, c, d = 0, 1, 4, 5.
            const std::uint32_t a = static_cast<std::uint32_t>(i * (n + 1) + j), b = a + 1,
                                c = a + static_cast<std::uint32_t>(n + 1), d = c + 1;
            // Both triangles run counter-clockwise when seen from above, so the front faces point
            // up. The first cell for n = 3 gives 4, 5, 1 and 4, 1, 0.
            triangles.insert(triangles.end(), {c, d, b, c, b, a});
        }
    if (indexed) {
        m->positions = grid;
        m->indices = triangles;
        if (texCoords)
            m->texCoords = st;
        // One normal per vertex, straight up whatever the slope. The waves therefore do not affect
        // the lighting, unlike in a mesh whose normals follow the surface.
        if (normals)
            m->normals.assign(grid.size(), v3f{0, 1, 0});
    } else {
        for (std::uint32_t k : triangles) {
            m->positions.push_back(grid[k]);
            if (texCoords)
                m->texCoords.push_back(st[k]);
            // Of unit length, since 0.64 + 0.36 = 1, and tilted, so that it cannot be mistaken for
            // the upright normals of the indexed form.
            if (normals)
                m->normals.push_back(v3f{0.f, 0.8f, 0.6f});
        }
    }
    return m;
}

// Arrays are supplied by the game, so both renderers have to agree on which ones they refuse, what
// they print about them, and when an edit takes effect. The change below finds the meshes by
// position: 0 to 2 are the sheets in view, 3 and 4 share one mesh, and 5 to 8 are the refused
// ones.
TEST_F(Equivalence, ArrayMeshesChangingAndRefused)
{
    const Build build = [](Canvas3D& canvas) {
        canvas.world.scene.add(makeObject(terrain(12, false, true, true), image(kChecker), at(-3, 0.5f, 0, {1.3f, 1.3f, 1.3f}, {40, 10, 0})));
        canvas.world.scene.add(makeObject(terrain(8, true, false, true), preset(2), at(0, 0.5f, 0, {1.2f, 1.2f, 1.2f}, {50, -10, 0})));
        canvas.world.scene.add(makeObject(terrain(6, true, true, false), preset(6), at(3, 0.5f, 0, {1.2f, 1.2f, 1.2f}, {30, 0, 20})));
        // One mesh shown by two objects, one of them out of view.
        auto shared = terrain(4, false, false, false);
        canvas.world.scene.add(makeObject(shared, preset(4), at(-3, -2.2f, 0, {1, 1, 1}, {60, 0, 0})));
        canvas.world.scene.add(makeObject(shared, preset(4), at(0, 0, 40)));
        // Refused: an index past the vertices, a NaN, lengths that differ, a triangle short.
        auto past = terrain(3, true, true, true);
        // terrain(3) has 16 vertices, so valid indices end at 15.
        past->indices[5] = 400;
        auto notANumber = terrain(3, false, false, true);
        notANumber->positions[2].y = std::numeric_limits<float>::quiet_NaN();
        auto lengths = terrain(3, true, true, true);
        // Leaves 15 texture coordinates for 16 positions.
        lengths->texCoords.pop_back();
        auto shortOne = terrain(3, false, false, false);
        // The unindexed sheet has 18 triangles and so 54 positions. Removing one leaves 53, which
        // no longer divides by three.
        shortOne->positions.pop_back();
        for (auto& bad : {past, notANumber, lengths, shortOne})
            canvas.world.scene.add(makeObject(bad, preset(3), at(0, -2.2f, 0)));
        canvas.world.scene.add(makeObject(std::make_shared<c3::ArrayMesh>(), preset(3), at(0, 0, 0)));   // empty: nothing, silently
        canvas.world.camera = camera({0, 0, 8}, 0, 0);
    };
    const Change change = [](Canvas3D& canvas, int frame) {
        std::vector<c3::Object>& objects = canvas.world.scene.objects;
        auto arrays = [&](std::size_t i) { return std::static_pointer_cast<c3::ArrayMesh>(objects[i].mesh); };
        switch (frame) {
        case 1:
            // Moved and marked; moved and not marked (kept as it was taken).
            for (v3f& p : arrays(0)->positions)
                p.y *= -2;
            // Edits to the arrays count from this call on. Object 1 gets its edit just below
            // without the call, so both renderers have to go on showing its former shape.
            arrays(0)->changed();
            for (v3f& p : arrays(1)->positions)
                p.y += 0.5f;
            // The refused one mended.
            arrays(5)->indices[5] = 1;
            // Slot 5 originally held 0. Writing 1 makes the mesh valid again, though the second
            // triangle becomes 4, 1, 1 and covers no area.
            arrays(5)->changed();
            break;
        case 2:
            // Grown and given normals; broken again.
            *arrays(2) = *terrain(9, true, true, false);
            arrays(2)->changed();
            // 99 is beyond the 16 vertices again, so a mesh that had been accepted and perhaps
            // stored must now be refused.
            arrays(5)->indices[0] = 99;
            arrays(5)->changed();
            // Object 1 was moved in the previous case without being marked. Marking it now has to
            // bring that older edit to the screen.
            arrays(1)->changed();
            break;
        default: break;
        }
    };
    expectSame(build, change, 4);
}

// One mesh larger than the whole budget, drawn twice without changes between the frames. It must
// not be kept, yet has to look the same both times.
TEST_F(Equivalence, ArraysBeyondTheBudgetAreStreamed)
{
    const Build build = [](Canvas3D& canvas) {
        // 121 * 121 = 14641 vertices. At three floats each, the positions alone take about 175 KB,
        // well over the 65536 bytes allowed.
        canvas.world.scene.add(makeObject(terrain(120, false, true, true), image(kChecker), at(0, 0, 0, {2, 2, 2}, {50, 20, 0})));
        canvas.world.camera = camera({0, 0, 6}, 0, 0);
    };
    expectSame(build, nullptr, 2, 64u << 10);
    EXPECT_LE(retainedBytes, 64u << 10);
}

// Draws see-through quads over solid objects, where the result depends on the order of blending.
// Images, missing images, no image, both blending modes, fog and hidden items are mixed.
TEST_F(Equivalence, BillboardsAndParticlesOverTheScene)
{
    const TempFolder folder("sprites");
    const std::string smoke = writeImage(folder, "smoke.png", 16, 16, sf::Color(120, 120, 120), 140);
    const std::string spark = writeImage(folder, "spark.png", 16, 16, sf::Color(220, 150, 40));
    const Build build = [&](Canvas3D& canvas) {
        c3::Scene& scene = canvas.world.scene;
        scene.add(makeObject(std::make_shared<c3::Cube>(), preset(0), at(0, -1.5f, 0, {5, 0.3f, 3})));
        scene.add(makeObject(sphere(16), preset(3), at(1.5f, 0, 0.5f)));
        c3::Emitter fire;
        fire.shape = c3::EmitterShape::Box;
        fire.position = {-1.5f, -1, 0};
        fire.extent = {0.4f, 0.1f, 0.4f};
        fire.rate = 120;
        fire.lifetime = 1.2f;
        fire.velocity = {0, 2, 0};
        fire.spread = 25;
        fire.startColor = {1, 0.8f, 0.3f, 1};
        fire.endColor = {0.8f, 0.1f, 0, 0};
        fire.startSize = 0.35f;
        fire.endSize = 0.1f;
        fire.image = spark;
        fire.blending = c3::Blending::Additive;
        scene.emitters.push_back(fire);
        // Copies the fire and then overrides most of it; the spread of 25 is inherited. The later
        // emitters are made the same way, so changing a value in fire or puff reaches them too
        // unless they set their own.
        c3::Emitter puff = fire;
        puff.name = "puff";
        puff.shape = c3::EmitterShape::Sphere;
        puff.position = {0.5f, 0, 1.5f};
        puff.extent = {0.5f, 0, 0};
        puff.rate = 60;
        puff.lifetime = 2;
        puff.velocity = {0.3f, 0.8f, 0};
        puff.gravity = {0, -0.3f, 0};
        puff.startColor = {0.7f, 0.7f, 0.75f, 0.8f};
        puff.endColor = {0.3f, 0.3f, 0.3f, 0};
        puff.startSize = 0.3f;
        puff.endSize = 1.1f;
        puff.image = smoke;
        puff.blending = c3::Blending::Alpha;
        scene.emitters.push_back(puff);
        c3::Emitter plain = puff;   // no image; out of view behind the camera
        plain.image.clear();
        plain.position = {0, 0, 30};
        scene.emitters.push_back(plain);
        c3::Emitter point = fire;   // a point with a missing image, full at once
        point.shape = c3::EmitterShape::Point;
        point.position = {2.5f, -1, -1};
        // At a rate of 120, fifteen particles are reached after 0.125 of time, or about eight of
        // the 0.016 steps, so the emitter has long been at its limit when the first frame is
        // drawn.
        point.maxParticles = 15;
        point.image = folder.file("missing.png");
        scene.emitters.push_back(point);
        c3::Billboard board;
        board.position = {-0.5f, 0.8f, -1};
        board.width = 2.5f;
        board.height = 1.5f;
        board.color = {1, 1, 1, 0.7f};
        board.image = smoke;
        // push_back stores a copy, so the same variable can be altered and added again. The fields
        // left alone carry over: the third board keeps the 0.8 by 0.8 size of the second.
        scene.billboards.push_back(board);
        board.position = {1, 0.5f, 2};
        board.width = board.height = 0.8f;
        board.blending = c3::Blending::Additive;
        board.image = spark;
        scene.billboards.push_back(board);
        board.image.clear();
        board.position = {-3, 0, -0.5f};
        board.color = {0.2f, 0.9f, 0.3f, 0.6f};
        board.blending = c3::Blending::Alpha;
        scene.billboards.push_back(board);
        // Advances the emitters by 50 * 0.016 = 0.8 before the first frame, so that there are
        // particles to compare. A fixed step is used instead of a clock, because the amount of
        // simulated time must not depend on how fast a rendering runs.
        for (int step = 0; step < 50; ++step)
            scene.stepEmitters(0.016f);
        canvas.world.camera = camera({0, 0.5f, 7}, 5, 0);
    };
    const Change change = [](Canvas3D& canvas, int frame) {
        c3::World& world = canvas.world;
        for (int step = 0; step < 3; ++step)
            world.scene.stepEmitters(0.016f);
        if (frame == 1) {
            world.fog.mode = c3::FogMode::Exponential;
            world.fog.density = 0.15f;
            world.fog.color = {0.5f, 0.6f, 0.7f, 1};
            world.camera.yaw = 25;
        }
        if (frame == 2) {
            // Hidden from this frame on, as nothing sets it back. The hidden emitter is still in
            // the list and goes on being stepped.
            world.scene.billboards[0].visible = false;
            world.scene.emitters[0].visible = false;
            world.camera.yaw = -30;
            world.camera.roll = 15;
        }
    };
    expectSame(build, change, 4);
}

// The walker objects share one mesh, but each has its own animation state, so vertices posed for
// one must not be reused for another. The scene mixes playing, still, fading, paused and culled
// objects.
TEST_F(Equivalence, AnimatedModelsPosedFadingAndOutOfView)
{
    // Loaded before either rendering, so their once-only messages stay out of the comparison.
    for (const char* path : {"assets/models/walker.gltf", "assets/models/beacon.glb"})
        stdoutOf([&] { c3::loadModel(path); });
    auto model = [](const std::string& path) {
        auto m = std::make_shared<c3::Model>();
        m->path = path;
        return m;
    };
    const Build build = [&](Canvas3D& canvas) {
        auto walker = model("assets/models/walker.gltf");
        c3::Scene& scene = canvas.world.scene;
        scene.add(makeObject(walker, preset(6), at(-2, 0, 0)));
        // back() is the object just added, so each animation call has to come before the next add.
        // A reference kept across an add could dangle when the vector grows.
        scene.objects.back().animation.play("walk");
        scene.add(makeObject(walker, nullptr, at(0, 0, 0, {1, 1, 1}, {0, 30, 0})));
        scene.objects.back().animation.play("wave", 1.5f);
        scene.add(makeObject(walker, image(kChecker), at(2, 0, 0, {1.2f, 0.8f, 1})));  // still: the shared rest pose
        scene.add(makeObject(model("assets/models/beacon.glb"), nullptr, at(0, 1.6f, -1)));
        scene.objects.back().animation.play("pulse");
        // Half out of the left edge, then wholly out of view: only its last vertex is posed.
        scene.add(makeObject(walker, preset(4), at(-4.2f, 0, 0)));
        scene.objects.back().animation.play("wave");
        // Last, behind the camera: GL keeps the normal of its last vertex, the head turned by a step.
        scene.add(makeObject(walker, preset(2), at(0, 0, 40)));
        scene.objects.back().animation.play("wave", 0.7f);
        scene.objects.back().animation.seek(0.4);
        canvas.world.camera = camera({0, 0.5f, 6}, 5, 0);
    };
    const Change play = [](Canvas3D& canvas, int frame) {
        std::vector<c3::Object>& objects = canvas.world.scene.objects;
        if (frame == 1) {
            // Object 0 goes from one clip to another through a short blend, while object 2 leaves
            // the shared rest pose and begins to be posed in the middle of the run.
            objects[0].animation.crossFade("wave", 0.1f);
            objects[2].animation.play("walk");
        }
        if (frame == 3)
            objects[1].animation.pause();
        // Three steps a frame.
        for (int step = 0; step < 3; ++step)
            canvas.update();
    };
    const Canvas3D::FrameStats stats = expectSame(build, play, 5);
    EXPECT_GE(stats.culled, 1);
    // There are six objects and one stands behind the camera, so the other five, including the one
    // cut by the left edge, have to be drawn.
    EXPECT_GE(stats.drawn, 5);
}

} // namespace
} // namespace retained_equivalence

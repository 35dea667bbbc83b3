// The 3D canvas's object model: records, colour presets and images, names
// looked up, copies and clearing. No GL in any of them.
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
// Object model

TEST(ObjectModel, DefaultsOfEveryRecord)
{
    // Every comparison in this test is exact, with no tolerance, so a default has to be the very
    // float written here, such as 0.1f for nearPlane. Packing the components into a tuple checks a
    // whole vector in one assertion.
    const c3::Transform transform;
    EXPECT_EQ(std::make_tuple(transform.position.x, transform.position.y, transform.position.z), std::make_tuple(0.f, 0.f, 0.f));
    EXPECT_EQ(std::make_tuple(transform.scale.x, transform.scale.y, transform.scale.z), std::make_tuple(1.f, 1.f, 1.f));
    EXPECT_EQ(std::make_tuple(transform.rotation.x, transform.rotation.y, transform.rotation.z), std::make_tuple(0.f, 0.f, 0.f));

    const c3::Texture texture;
    EXPECT_EQ(std::make_tuple(texture.color.r, texture.color.g, texture.color.b, texture.color.a), std::make_tuple(1.f, 1.f, 1.f, 1.f));
    EXPECT_EQ(texture.path, "");
    EXPECT_EQ(texture.variant, 0);
    EXPECT_FALSE(texture.hasTexture());

    // A fresh shape is its own mesh, since getMesh returns the address of the object itself, and
    // its vertex and index lists are still empty.
    c3::Sphere sphere;
    EXPECT_EQ(sphere.getResolution(), 16);
    EXPECT_EQ(sphere.radius, 1.f);
    EXPECT_EQ(sphere.getMesh(), &sphere);
    EXPECT_EQ(sphere.kind, 3);
    c3::Cube cube;
    EXPECT_EQ(cube.getMesh(), &cube);
    EXPECT_EQ(cube.kind, 6);
    EXPECT_TRUE(cube.getVertices().empty());
    EXPECT_TRUE(sphere.getIndices().empty());

    // A default object has neither mesh nor texture, so code that follows these pointers has to
    // expect null. Its name is the one getObject's fallback carries after a miss.
    const c3::Object object;
    EXPECT_EQ(object.name, "Object0");
    EXPECT_EQ(object.mesh, nullptr);
    EXPECT_EQ(object.texture, nullptr);

    // The default camera is already pitched and turned, so a test that needs a known view has to
    // set the angles as well as the position.
    const c3::Camera cam;
    EXPECT_EQ(std::make_tuple(cam.position.x, cam.position.y, cam.position.z), std::make_tuple(0.f, 0.f, -10.f));
    EXPECT_EQ(std::make_tuple(cam.pitch, cam.yaw, cam.roll, cam.fov), std::make_tuple(60.f, 30.f, 0.f, 70.f));
    EXPECT_EQ(std::make_tuple(cam.nearPlane, cam.farPlane), std::make_tuple(0.1f, 1000.f));

    const c3::World world;
    EXPECT_EQ(std::make_tuple(world.clearColor.x, world.clearColor.y, world.clearColor.z), std::make_tuple(0.f, 0.f, 0.f));
    EXPECT_TRUE(world.scene.objects.empty());
    EXPECT_TRUE(world.scene.lights.empty());

    const Canvas3D canvas;
    EXPECT_FALSE(canvas.filter.enabled);
    EXPECT_EQ(std::make_tuple(canvas.filter.color.r, canvas.filter.color.a), std::make_tuple(1.f, 1.f));
    EXPECT_TRUE(canvas.textures.empty());
}

// Each case starts from a texture with an image, variant 7 and a half-transparent grey, so the
// test sees which fields setColor overwrites and which it leaves.
TEST(ObjectModel, SetColorPresetsClearTheImageAndKeepTheVariant)
{
    struct Case {
        int preset;
        std::array<float, 4> rgba;
    };
    // Presets 0 to 5 have colours of their own, and 5 is the one with an alpha below 1. The rest,
    // from 6 up and below zero down to INT_MIN, must fall back to opaque white and not index out
    // of range.
    const Case cases[] = {
        {0, {0.8f, 0.8f, 0.9f, 1}}, {1, {0.2f, 0.2f, 0.2f, 1}}, {2, {1, 0, 0, 1}}, {3, {0, 0, 1, 1}},
        {4, {0, 1, 0, 1}}, {5, {0.2f, 0.6f, 1, 0.5f}}, {6, {1, 1, 1, 1}}, {7, {1, 1, 1, 1}},
        {-1, {1, 1, 1, 1}}, {99, {1, 1, 1, 1}}, {INT_MIN, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("preset " + std::to_string(c.preset));
        c3::Texture texture;
        texture.setTexture("assets/images/check_uv_map.png", 7);
        // This grey equals none of the expected colours, so a preset that left the colour alone
        // would fail.
        texture.color = {0.5f, 0.5f, 0.5f, 0.5f};
        texture.setColor(c.preset);
        EXPECT_EQ(std::make_tuple(texture.color.r, texture.color.g, texture.color.b, texture.color.a),
            std::make_tuple(c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]));
        EXPECT_FALSE(texture.hasTexture());
        EXPECT_EQ(texture.path, "");
        EXPECT_EQ(texture.variant, 7);
    }
}

// The dark grey of preset 1 is set first so that the white seen afterwards must come from
// setTexture, which resets the colour along with the path and variant.
TEST(ObjectModel, SetTextureMapsAnImageInOpaqueWhite)
{
    c3::Texture texture;
    texture.setColor(1);
    texture.setTexture("assets/images/check_uv_map.png", 3);
    EXPECT_TRUE(texture.hasTexture());
    EXPECT_EQ(texture.path, "assets/images/check_uv_map.png");
    EXPECT_EQ(texture.variant, 3);
    EXPECT_EQ(std::make_tuple(texture.color.r, texture.color.g, texture.color.b, texture.color.a), std::make_tuple(1.f, 1.f, 1.f, 1.f));

    // Only the path decides; whether the file exists is the cache's business.
    texture.setTexture("no/such/file.png", 0);
    EXPECT_TRUE(texture.hasTexture());
    // An empty path takes the image away again, because hasTexture follows the path alone.
    texture.setTexture("", 0);
    EXPECT_FALSE(texture.hasTexture());
}

// The setter neither clamps nor rejects, so 0 and -5 come back as given. Code that builds a mesh
// cannot count on a usable resolution.
TEST(ObjectModel, SphereResolutionIsStoredUnchecked)
{
    c3::Sphere sphere;
    for (int value : {32, 1, 0, -5}) {
        sphere.setResolution(value);
        EXPECT_EQ(sphere.getResolution(), value);
    }
}

// The two objects named cubo1 differ in position, and comparing addresses shows that the earlier
// one in the list wins.
TEST(ObjectModel, GetObjectFindsTheFirstExactName)
{
    c3::Scene scene;
    scene.add(makeObject("cubo1", std::make_shared<c3::Cube>(), {1, 0, 0}));
    scene.add(makeObject("cubo1", std::make_shared<c3::Cube>(), {2, 0, 0}));
    scene.add(makeObject("Object0", sphereMesh(8), {3, 0, 0}));

    std::string out = stdoutOf([&] {
        EXPECT_EQ(&scene.getObject("cubo1"), &scene.objects[0]);
        // A real object may carry the fallback's name; it is found normally.
        EXPECT_EQ(&scene.getObject("Object0"), &scene.objects[2]);
    });
    // A hit prints nothing; the error line belongs to a miss only.
    EXPECT_EQ(out, "");

    // The walk scene turns its cube through the returned reference.
    scene.getObject("cubo1").transform.rotation.y = 45;
    // Reading through the scene's own list shows that getObject returned a reference to the stored
    // object, not a copy.
    EXPECT_EQ(scene.objects[0].transform.rotation.y, 45.f);
}

// A miss does not throw or return null: it prints one line and hands back a default-looking
// object. Because that object is shared, whatever is written to it through one scene is seen
// through the next, as the rotation of 33 shows. Later code in the same process should not count
// on its transform being untouched.
TEST(ObjectModel, GetObjectMissReportsAndReturnsTheSharedFallback)
{
    c3::Scene empty;
    c3::Object* first = nullptr;
    std::string out = stdoutOf([&] { first = &empty.getObject("cubo1"); });
    EXPECT_EQ(out, "err Obj cubo1 not found\n");
    EXPECT_EQ(first->name, "Object0");
    EXPECT_EQ(first->mesh, nullptr);
    EXPECT_EQ(first->texture, nullptr);

    // Byte-wise, case-sensitive: "Cubo1" is a miss even with "cubo1" present,
    // and the fallback is the same writable object for every scene.
    first->transform.rotation.z = 33;
    c3::Scene other;
    other.add(makeObject("cubo1", std::make_shared<c3::Cube>()));
    c3::Object* second = nullptr;
    out = stdoutOf([&] { second = &other.getObject("Cubo1"); });
    EXPECT_EQ(out, "err Obj Cubo1 not found\n");
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->transform.rotation.z, 33.f);
    // The fallback is not added to the scene, which still holds its one cube.
    EXPECT_EQ(other.objects.size(), 1u);

    // An empty name is looked up like any other and missed; the message then has two spaces, one
    // from each side of the name.
    out = stdoutOf([&] { empty.getObject(""); });
    EXPECT_EQ(out, "err Obj  not found\n");
}

// Adding to a scene copies the object, but mesh and texture are shared pointers, so both copies
// point to the same ones. Changing a colour or a resolution therefore changes every copy, while
// name and transform belong to each.
TEST(ObjectModel, CopiesShareMeshAndTextureButNotNameOrTransform)
{
    c3::Scene scene;
    c3::Object mine = makeObject("esfera1", sphereMesh(16));
    scene.add(mine);
    // This reference points into the scene's list, and nothing is added after it is taken, so it
    // stays valid to the end of the test.
    c3::Object& theirs = scene.objects.back();
    ASSERT_EQ(theirs.mesh, mine.mesh);
    ASSERT_EQ(theirs.texture, mine.texture);

    // Preset 3 is pure blue, hence the blue of 1 and red of 0 read below through the scene's copy.
    mine.texture->setColor(3);
    std::static_pointer_cast<c3::Sphere>(mine.mesh)->setResolution(32);
    mine.name = "renamed";
    mine.transform.position = {9, 9, 9};
    EXPECT_EQ(theirs.texture->color.b, 1.f);
    EXPECT_EQ(theirs.texture->color.r, 0.f);
    EXPECT_EQ(std::static_pointer_cast<c3::Sphere>(theirs.mesh)->getResolution(), 32);
    EXPECT_EQ(theirs.name, "esfera1");
    EXPECT_EQ(theirs.transform.position.x, 0.f);

    // A plain copy shares the same parts as one made by add.
    c3::Object copy = theirs;
    EXPECT_EQ(copy.mesh, mine.mesh);
    EXPECT_EQ(copy.texture, mine.texture);
}

TEST(ObjectModel, ClearAllEmptiesTheSceneButSharedPartsLiveOn)
{
    c3::Scene scene;
    c3::Object held = makeObject("cubo1", std::make_shared<c3::Cube>());
    held.texture->setTexture("assets/images/check_uv_map.png", 2);
    scene.add(held);
    scene.add(makeObject("cubo2", std::make_shared<c3::Cube>()));
    scene.lights.push_back(c3::Light());
    // The weak pointer watches the second cube's texture without owning it. The scene is its only
    // owner, so it must expire once clearAll drops the object.
    const std::weak_ptr<c3::Texture> sceneOnly = scene.objects[1].texture;

    scene.clearAll();
    EXPECT_TRUE(scene.objects.empty());
    EXPECT_TRUE(scene.lights.empty());
    EXPECT_TRUE(sceneOnly.expired());
    // The count falls to 1 because the scene's copy has let go and only held still owns the
    // texture. The assertion also guards the dereferences that follow.
    ASSERT_EQ(held.texture.use_count(), 1);
    EXPECT_EQ(held.texture->path, "assets/images/check_uv_map.png");
    EXPECT_EQ(held.texture->variant, 2);
    EXPECT_EQ(held.mesh.use_count(), 1);
}

} // namespace
} // namespace canvas3d_fixture

// The GL storage of mesh shapes: a bounded size, posed vertices written over
// in place, and no allocation in steady frames (the stored vertex values are
// checked in test_shapes.cpp).
#define GL_GLEXT_PROTOTYPES
#include <brasslark/canvas3d.h>
#include <brasslark/engine.h>
#include <brasslark/model.h>
#include "allocation_count.h"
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
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
// GL storage of the shapes

class Storage : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps gtest from running the test body, so no test makes GL calls
        // without an open window.
        ASSERT_TRUE(window.open(64, 64, "retained storage"));
    }
    // gtest builds a new fixture for each test, so each test opens its own window. The objects a
    // test body creates are destroyed before this member, while the window still exists.
    gl_window::Surface window;
};

TEST_F(Storage, CyclingThroughResolutionsStaysWithinTheBudget)
{
    RetainedGeometry geometry;
    // 512 << 10 is 524288 bytes, too little to keep all sixty resolutions below at once.
    geometry.budgetBytes = 512u << 10;
    std::size_t most = 0;
    // Each resolution gets a pass of its own, so a sphere stored in an earlier pass is free to go
    // when the next one needs room. The second and third rounds ask again for spheres that were
    // dropped meanwhile.
    for (int round = 0; round < 3; ++round)
        for (int n = 1; n <= 60; ++n) {
            geometry.beginPass();
            EXPECT_TRUE(geometry.draw(shapes::sphere(n), false)) << n;
            geometry.endPass();
            most = std::max(most, geometry.storedBytes());
        }
    EXPECT_LE(most, geometry.budgetBytes);
    // Fewer stored shapes than the sixty drawn shows that the limit was really reached, so the
    // check above did not pass for want of data.
    EXPECT_LT(geometry.storedShapes(), 60u);

    // One sphere alone beyond the budget is refused (the renderer then
    // streams it); shapes drawn in the same pass are never evicted under it.
    geometry.beginPass();
    EXPECT_FALSE(geometry.draw(shapes::sphere(200), false));
    EXPECT_TRUE(geometry.draw(shapes::sphere(50), false));
    EXPECT_TRUE(geometry.draw(shapes::sphere(51), false));
    geometry.endPass();
    EXPECT_LE(geometry.storedBytes(), geometry.budgetBytes);
}

// What the driver frees every frame stays in the process once a renderer
// exists: blocks of the sizes llvmpipe bins a frame in come from the heap,
// not from mappings of their own that freeing hands back to the kernel (and
// the next frame faults in again), and freeing one leaves the heap its size.
TEST_F(Storage, DriverMemoryStaysInTheProcess)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "glibc's own allocator only";
#else
    RetainedGeometry geometry;
    // Nothing calls the renderer below: that it exists is the condition under test.
    RetainedRenderer renderer(geometry);
    for (std::size_t mib : {1u, 4u, 16u}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        // In glibc's figures hblks counts the blocks mapped on their own and arena is the size of
        // the heap proper. An unchanged hblks from before to during means that malloc took the
        // block from the heap; an arena no smaller from during to after means that free left the
        // heap its size.
        const struct mallinfo2 before = mallinfo2();
        void* block = std::malloc(mib << 20);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, mib << 20);
        const struct mallinfo2 during = mallinfo2();
        std::free(block);
        const struct mallinfo2 after = mallinfo2();
        EXPECT_EQ(during.hblks, before.hblks) << "mapped on its own";
        EXPECT_GE(after.arena, during.arena) << "the heap shrank";
    }
#endif
}

TEST_F(Storage, SteadyFramesAllocateNothing)
{
    // A negative count means nothing is counted. Without the skip the difference at the end would
    // be zero whatever the frames did.
    if (allocationCount() < 0)
        GTEST_SKIP() << "allocations are not counted in this build";
    Canvas3D canvas;
    // Odd indexes are checkered cubes, even ones spheres of resolution 6 to 10, on a grid of 12 by
    // 10. Object 17, for instance, is a cube at x = 5 * 3 - 18 = -3 and z = 1 * 3 - 15 = -12.
    for (int i = 0; i < 120; ++i) {
        const bool box = i % 2;
        std::shared_ptr<c3::Mesh> mesh = box ? std::shared_ptr<c3::Mesh>(std::make_shared<c3::Cube>()) : sphere(6 + i % 5);
        canvas.world.scene.add(makeObject(mesh, box ? image(kChecker) : preset(i % 7),
            at(static_cast<float>(i % 12) * 3 - 18, 0, static_cast<float>(i / 12) * 3 - 15)));
    }
    canvas.world.camera = camera({0, 5, 0}, 20, 0);
    // The first frames may allocate while the storage is filled and containers grow to size, so
    // counting starts after them.
    for (int frame = 0; frame < 3; ++frame)
        canvas.apply(64, 64);
    ASSERT_GT(canvas.stats.culled, 0);
    ASSERT_GT(canvas.stats.drawn, 0);
    const long before = allocationCount();
    for (int frame = 0; frame < 5; ++frame) {
        for (c3::Object& object : canvas.world.scene.objects)
            object.transform.rotation.y += 1;
        canvas.apply(64, 64);
    }
    EXPECT_EQ(allocationCount() - before, 0);
}

TEST_F(Storage, PosedVerticesAreWrittenOverInPlace)
{
    const auto model = c3::loadModel("assets/models/walker.gltf");
    ASSERT_TRUE(model && model->rig);
    c3::Object object;
    object.animation.play("walk");
    RetainedGeometry geometry;
    const std::size_t partBytes = shapes::storageBytes(shapes::modelPart(model->parts[0]));
    for (int frame = 0; frame < 4; ++frame) {
        object.animation.advance(0.1f, *model);
        c3::AnimationPose& pose = anim::placeNodes(object.animation, *model);
        // placeNodes gives the pose and poseVertices fills the vertices of part 0 in it, so the
        // shape is made only after both calls.
        anim::poseVertices(pose, 0);
        const shapes::Shape shape = shapes::posedPart(model->parts[0], pose.parts[0]);
        geometry.beginPass();
        ASSERT_TRUE(geometry.draw(shape, false));
        // The array buffer bound now holds this pose, vertex for vertex.
        GLint buffer = 0;
        // The binding is read between draw and endPass, while the buffer the draw used is still
        // bound.
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
        std::vector<c3::ModelVertex> stored(pose.parts[0].vertices.size());
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(stored.size() * sizeof(c3::ModelVertex)), stored.data());
        geometry.endPass();
        EXPECT_NE(buffer, 0);
        EXPECT_EQ(std::memcmp(stored.data(), pose.parts[0].vertices.data(), stored.size() * sizeof(c3::ModelVertex)), 0)
            << "frame " << frame;
        EXPECT_EQ(geometry.storedShapes(), 1u) << "one buffer, written over";
        EXPECT_EQ(geometry.storedBytes(), partBytes);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Storage, SteadyAnimatedFramesAllocateNothing)
{
    if (allocationCount() < 0)
        GTEST_SKIP() << "allocations are not counted in this build";
    Canvas3D canvas;
    auto walker = std::make_shared<c3::Model>();
    walker->path = "assets/models/walker.gltf";
    auto beacon = std::make_shared<c3::Model>();
    beacon->path = "assets/models/beacon.glb";
    // Every third object is a beacon playing its pulse; of the walkers the odd ones walk and the
    // even ones wave. Object 5 is a walker that walks, at x = 1 * 3 - 6 = -3 and z = -3.
    for (int i = 0; i < 12; ++i) {
        canvas.world.scene.add(makeObject(i % 3 ? std::shared_ptr<c3::Mesh>(walker) : beacon, preset(i % 7),
            at(static_cast<float>(i % 4) * 3 - 6, 0, static_cast<float>(i / 4) * -3)));
        canvas.world.scene.objects.back().animation.play(i % 3 ? (i % 2 ? "walk" : "wave") : "pulse");
    }
    canvas.world.scene.objects[4].animation.crossFade("wave", 100);  // fading all along
    canvas.world.camera = camera({0, 1, 4}, 5, 0);
    for (int frame = 0; frame < 3; ++frame) {
        canvas.update();
        canvas.apply(64, 64);
    }
    ASSERT_GT(canvas.stats.culled, 0);
    ASSERT_GT(canvas.stats.drawn, 0);
    const long before = allocationCount();
    for (int frame = 0; frame < 5; ++frame) {
        canvas.update();
        canvas.apply(64, 64);
    }
    EXPECT_EQ(allocationCount() - before, 0);
}

TEST_F(Storage, AHundredThousandObjectsDrawWithoutGrowth)
{
    Canvas3D canvas;
    auto box = std::make_shared<c3::Cube>();
    auto ball = sphere(6);
    auto checker = image(kChecker);
    // 316 columns make the grid nearly square and centred on the origin. The last object, 99999,
    // is in column 143 of row 316: x = 429 - 474 = -45 and z = 948 - 474 = 474.
    for (int i = 0; i < 100000; ++i) {
        const float x = static_cast<float>(i % 316) * 3 - 474;
        const float z = static_cast<float>(i / 316) * 3 - 474;
        canvas.world.scene.add(makeObject(i % 2 ? std::shared_ptr<c3::Mesh>(ball) : box, i % 3 ? checker : nullptr, at(x, 0, z)));
    }
    canvas.world.camera = camera({0, 8, 0}, 20, 0);
    for (int frame = 0; frame < 3; ++frame)
        canvas.apply(64, 64);
    EXPECT_EQ(canvas.stats.drawn + canvas.stats.culled, 100000);
    EXPECT_GT(canvas.stats.culled, 50000);
    // This count and the next go by shape and image, not by object: the balls all share one mesh
    // and the textured objects one image.
    EXPECT_EQ(canvasInternals(canvas).geometry.storedShapes(), 1u);
    EXPECT_EQ(canvas.textures.size(), 1u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace retained_equivalence

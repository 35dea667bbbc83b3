// Models loaded: the committed models against the shapes the tool wrote
// them from, the Model mesh, the cache, normals and node placement, the
// materials and files a model names, and its size limits.
#include <brasslark/canvas3d.h>
#include <brasslark/model.h>
#include "tools/model_shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/canvas_pixels.h"
#include "tests/support/gl_window.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/engine/model_fixture.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace c3 = Collections3d;
namespace fs = std::filesystem;

namespace model_fixture {
namespace {

// ===========================================================================
// The committed models

TEST(CommittedModels, MatchTheShapesTheToolWrote)
{
    // The expected groups come from the same shape functions the tool used to write the files, so
    // changing a shape means writing the committed files again. The glTF cases compare with the
    // placed shapes because the loader applies node transforms to the vertices.
    const struct {
        const char* file;
        std::vector<shapes::Group> groups;
    } cases[] = {
        {"house.obj", shapes::house()},
        {"table.gltf", shapes::placed(shapes::table())},
        {"table.glb", shapes::placed(shapes::table())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const c3::ModelResult result = c3::readModelFile(committed(c.file));
        ASSERT_TRUE(result.model) << result.error;
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.model->path, committed(c.file));
        expectShape(*result.model, c.groups, "assets/models");
        for (const c3::ModelPart& part : result.model->parts) {
            if (!part.texturePath.empty()) {
                // A texturePath may name an image that isn't there, since the loader keeps the
                // tidied name of a missing one; so the check on disk has to be made here.
                EXPECT_TRUE(fs::is_regular_file(part.texturePath)) << part.texturePath;
            }
        }
    }
    // The counts the assets' README gives.
    EXPECT_EQ(c3::readModelFile(committed("house.obj")).model->triangleCount(), 14u);
    EXPECT_EQ(c3::readModelFile(committed("table.glb")).model->triangleCount(), 60u);
}

TEST(CommittedModels, ParsedFromMemoryWithoutTheFilesTheyName)
{
    // An ASSERT inside the lambda returns from the lambda only, so after a failure the console
    // check at the end still runs.
    std::string out = consoleOf([] {
        // A .glb carries everything: the same model as from its file.
        const std::string glb = readBytes(committed("table.glb"));
        const c3::ModelResult fromMemory = c3::parseModel(glb.data(), glb.size(), c3::ModelFormat::Glb);
        ASSERT_TRUE(fromMemory.model) << fromMemory.error;
        EXPECT_EQ(fromMemory.model->path, "");
        expectShape(*fromMemory.model, shapes::placed(shapes::table()), "");

        // The OBJ's MTL cannot be read from memory: the geometry loads, white and untextured.
        const std::string obj = readBytes(committed("house.obj"));
        const c3::ModelResult house = c3::parseModel(obj.data(), obj.size(), c3::ModelFormat::Obj);
        ASSERT_TRUE(house.model) << house.error;
        // The shapes carry the colours and image of the MTL, which can't be reached here, so the
        // expected materials are replaced by white without an image before comparing; the faces
        // stay as they are.
        std::vector<shapes::Group> groups = shapes::house();
        for (shapes::Group& group : groups)
            group.material = {group.material.name, 1, 1, 1, 1, ""};
        expectShape(*house.model, groups, "");

        // A .gltf whose buffer is a file beside it cannot.
        const std::string gltf = readBytes(committed("table.gltf"));
        // The geometry itself is in that buffer, so unlike a missing MTL this leaves nothing to
        // load.
        EXPECT_FALSE(c3::parseModel(gltf.data(), gltf.size(), c3::ModelFormat::Gltf).model);

        // The format given decides how the bytes are read.
        const c3::ModelResult wrongHint = c3::parseModel(glb.data(), glb.size(), c3::ModelFormat::Obj);
        // The bytes are a good GLB, but nothing looks at them to correct the format. Unknown is
        // refused for the same bytes, and a null pointer with size 0 has to give an empty result,
        // not a crash.
        EXPECT_FALSE(wrongHint.model);
        EXPECT_NE(wrongHint.error, "");
        EXPECT_FALSE(c3::parseModel(glb.data(), glb.size(), c3::ModelFormat::Unknown).model);
        EXPECT_FALSE(c3::parseModel(nullptr, 0, c3::ModelFormat::Glb).model);
    });
    EXPECT_EQ(out, "") << "parsing prints nothing";
}

// ===========================================================================
// The Model mesh

TEST(ModelMesh, KindAndGeometryOfAllParts)
{
    c3::Model model;
    model.path = committed("table.gltf");
    EXPECT_EQ(model.getMesh(), &model);
    EXPECT_EQ(model.kind, 7);

    const std::shared_ptr<const c3::ModelData> data = model.data();
    ASSERT_TRUE(data);
    // Two parts are needed for the index check below to mean something: with one part the offset
    // would stay 0 and a missing shift would go unseen.
    ASSERT_EQ(data->parts.size(), 2u);
    const std::vector<v3f> vertices = model.getVertices();
    const std::vector<uint32_t> indices = model.getIndices();
    ASSERT_EQ(vertices.size(), data->vertexCount());
    ASSERT_EQ(indices.size(), 3 * data->triangleCount());
    // Part after part; the second part's indices come after the first's vertices.
    std::size_t v = 0, i = 0;
    // Number of vertices in the parts already passed. If the first part has 24 vertices, index 0
    // of the second has to appear as 24 in the joined list.
    uint32_t offset = 0;
    for (const c3::ModelPart& part : data->parts) {
        for (const c3::ModelVertex& vertex : part.vertices) {
            EXPECT_EQ(vertices[v].x, vertex.x);
            EXPECT_EQ(vertices[v].y, vertex.y);
            EXPECT_EQ(vertices[v].z, vertex.z);
            ++v;
        }
        for (uint32_t index : part.indices)
            EXPECT_EQ(indices[i++], offset + index);
        offset += static_cast<uint32_t>(part.vertices.size());
    }
    for (uint32_t index : indices)
        EXPECT_LT(index, vertices.size());
}

TEST(ModelMesh, FailedFileGivesNoGeometry)
{
    ScratchDir dir;
    c3::Model model;
    model.path = dir.models() + "/missing.obj";
    // Three calls go through the same path, and the line is expected once: the first call reports
    // the failure and the others find it remembered.
    const std::string out = consoleOf([&] {
        EXPECT_FALSE(model.data());
        EXPECT_TRUE(model.getVertices().empty());
        EXPECT_TRUE(model.getIndices().empty());
    });
    EXPECT_EQ(out, "Cannot load model: " + model.path + ": file not found; not tried again\n");
}

// ===========================================================================
// The cache

TEST(ModelCache, OneModelSharedByEveryObject)
{
    auto a = std::make_shared<c3::Model>();
    auto b = std::make_shared<c3::Model>();
    a->path = b->path = committed("house.obj");
    // The checks compare pointers, not contents: equal pointers show that the file was loaded once
    // and that both holders have the same ModelData. Model objects and a direct loadModel call go
    // through one cache keyed by path.
    const auto first = a->data();
    ASSERT_TRUE(first);
    EXPECT_EQ(b->data(), first);
    EXPECT_EQ(c3::loadModel(committed("house.obj")), first);
    // Objects hold meshes, not models: a copy of an object shares it too.
    c3::Object object;
    object.mesh = a;
    c3::Object copy = object;
    EXPECT_EQ(static_cast<c3::Model*>(copy.mesh.get())->data(), first);
}

TEST(ModelCache, SecondLoadReadsNoFile)
{
    ScratchDir dir;
    for (const char* name : {"house.obj", "house.mtl", "house_walls.png"})
        fs::copy_file(committed(name), dir.models() + "/" + name);
    const std::string path = dir.models() + "/house.obj";
    const auto first = c3::loadModel(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parts[0].texturePath, dir.models() + "/house_walls.png");
    // From here a load that touched the disk would fail and print a line, so silence and the same
    // pointer show that the second one came from the cache alone.
    fs::remove_all(dir.models());
    std::shared_ptr<const c3::ModelData> second;
    EXPECT_EQ(consoleOf([&] { second = c3::loadModel(path); }), "");
    EXPECT_EQ(second, first);
}

TEST(ModelCache, FailureReportedOnceAndNeverRetried)
{
    ScratchDir dir;
    const std::string path = dir.models() + "/later.glb";
    std::string out = consoleOf([&] { EXPECT_FALSE(c3::loadModel(path)); });
    EXPECT_EQ(out, "Cannot load model: " + path + ": file not found; not tried again\n");

    // The file appears, valid: the failure stays, silently, through every way in.
    fs::copy_file(committed("table.glb"), path);
    // readModelFile takes no notice of the remembered failure. Its success shows that the file is
    // good by now, so what follows fails because of the cache and not the file.
    ASSERT_TRUE(c3::readModelFile(path).model);
    c3::Model model;
    model.path = path;
    out = consoleOf([&] {
        EXPECT_FALSE(c3::loadModel(path));
        EXPECT_FALSE(model.data());
        EXPECT_TRUE(model.getVertices().empty());
    });
    EXPECT_EQ(out, "");
}

TEST(ModelCache, KeyIsThePathAsWritten)
{
    // Like the GL texture cache: another spelling of the same file is another key.
    const auto plain = c3::loadModel(committed("table.glb"));
    const auto dotted = c3::loadModel("./" + committed("table.glb"));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(dotted);
    EXPECT_NE(plain, dotted);
    EXPECT_EQ(dotted->path, "./" + committed("table.glb"));
}

// ===========================================================================
// Normals and placement

TEST(ModelNormals, GeneratedWhereTheFileHasNone)
{
    ScratchDir dir;
    // A box: every face keeps its own flat normal, edges stay sharp.
    shapes::Group box{{"box", 1, 1, 1, 1, ""}, {}, false, false};
    for (int side = 0; side < 6; ++side)
        box.faces.push_back(shapes::boxSide(side, 0.5f, 0.f, 0.f, 1.f, 2.f, 0.5f));
    const c3::ModelResult flat = c3::readModelFile(dir.model("box.obj", shapes::objText({box}, "", "box")));
    ASSERT_TRUE(flat.model) << flat.error;
    box.material = {"", 1, 1, 1, 1, ""};  // no MTL: white
    expectShape(*flat.model, {box}, dir.models());

    // A torus: neighbouring faces are close in angle and share smooth normals,
    // near the surface's true normal.
    std::vector<shapes::Group> torus = shapes::torus(24, 24);
    // Keeps the normals out of the written text while the corners still hold them: the file has
    // none to offer, and the exact ones remain as the reference for those generated.
    torus[0].normals = false;
    const c3::ModelResult smooth = c3::readModelFile(dir.model("torus.obj", shapes::objText(torus, "", "torus")));
    ASSERT_TRUE(smooth.model) << smooth.error;
    expectWellFormed(*smooth.model);
    std::size_t checked = 0;
    for (const c3::ModelVertex& v : smooth.model->parts[0].vertices)
        for (const shapes::Face& face : torus[0].faces)
            for (const shapes::Corner& c : face.corners)
                if (samePoint(position(v), {c.x, c.y, c.z})) {
                    // A cosine above 0.99 allows about 8 degrees between the generated normal and
                    // the true one.
                    EXPECT_GT(dot(normal(v), {c.nx, c.ny, c.nz}), 0.99) << describe(position(v));
                    ++checked;
                }
    // Without this the loops would pass silently if no vertex matched any corner.
    EXPECT_GT(checked, 0u);
}

TEST(ModelNormals, MadeUnitLength)
{
    // Each normal is divided by its length: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8),
    // tilted as the file says and not turned to the triangle's facing. A zero normal has no length
    // to divide by, so the facing takes its place: (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
    const struct {
        const char* normalLine;
        Vec3 expected;
    } cases[] = {
        {"vn 0 0 5", {0, 0, 1}},
        {"vn 3 0 4", {0.6, 0, 0.8}},
        {"vn 0 0 0.001", {0, 0, 1}},
        // No direction at all: the triangle's own facing.
        {"vn 0 0 0", {0, 0, 1}},
        {"vn -0 0 -0", {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.normalLine);
        // 1//1 gives vertex and normal and leaves the texture coordinate out; the three corners
        // share the one normal.
        const std::string obj = std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\n") + c.normalLine + "\nf 1//1 2//1 3//1\n";
        const c3::ModelResult result = c3::parseModel(obj.data(), obj.size(), c3::ModelFormat::Obj);
        ASSERT_TRUE(result.model) << result.error;
        for (const c3::ModelVertex& v : result.model->parts.at(0).vertices)
            EXPECT_TRUE(samePoint(normal(v), c.expected)) << describe(normal(v));
    }
}

TEST(ModelPlacement, NodeTransformsApplyToPositionsNormalsAndWinding)
{
    // One triangle, (0, 0, 0), (1, 0, 0), (0, 1, 0) facing +z, under different node transforms.
    // glTF applies scale before rotation: in the stretched case (1, 0, 0) becomes (2, 0, 0), the
    // quarter turn about y takes that to (0, 0, -2), and the normal goes from +z to +x.
    const struct {
        const char* what;
        // A matrix is written column by column: in the shear, the second group of four sends y to
        // (1, 1, 0), so the third vertex ends at (1, 1, 0).
        std::string nodes;
        // Root nodes of the scene. A child isn't listed here; it is reached through its parent, so
        // node 1 of the last case gets both transforms: (1, 0, 0) doubled is (2, 0, 0), and moved
        // it is (3, 2, 3).
        std::string scene;
        std::array<Vec3, 3> positions;
        Vec3 normal;
    } cases[] = {
        {"no transform", "{\"mesh\": 0}", "0", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {0, 0, 1}},
        {"mirrored in x", "{\"mesh\": 0, \"scale\": [-1, 1, 1]}", "0", {{{0, 0, 0}, {-1, 0, 0}, {0, 1, 0}}}, {0, 0, 1}},
        {"mirrored in z", "{\"mesh\": 0, \"scale\": [1, 1, -1]}", "0", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {0, 0, -1}},
        {"stretched, then turned a quarter about y", "{\"mesh\": 0, \"scale\": [2, 1, 1], \"rotation\": [0, 0.70710678, 0, 0.70710678]}",
            "0", {{{0, 0, 0}, {0, 0, -2}, {0, 1, 0}}}, {1, 0, 0}},
        {"sheared by a matrix", "{\"mesh\": 0, \"matrix\": [1, 0, 0, 0,  1, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1]}", "0",
            {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {0, 0, 1}},
        {"a child scaled under a moved parent", "{\"translation\": [1, 2, 3], \"children\": [1]}, {\"mesh\": 0, \"scale\": [2, 2, 2]}",
            "0", {{{1, 2, 3}, {3, 2, 3}, {1, 4, 3}}}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string json = gltfOf(kTriangle, kTriangleNormals, c.nodes, c.scene);
        const c3::ModelResult result = c3::parseModel(json.data(), json.size(), c3::ModelFormat::Gltf);
        ASSERT_TRUE(result.model) << result.error;
        expectWellFormed(*result.model);
        const c3::ModelPart& part = result.model->parts.at(0);
        ASSERT_EQ(part.indices.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            // Vertices are expected in the file's order even for mirrored nodes. Mirroring in x
            // moves the second vertex to (-1, 0, 0) and turns the triangle over while its normal
            // stays +z, so the loader has to reverse the order in the indices instead.
            const c3::ModelVertex& v = part.vertices[k];
            EXPECT_TRUE(samePoint(position(v), c.positions[k])) << k << ": " << describe(position(v));
            EXPECT_TRUE(samePoint(normal(v), c.normal)) << k << ": " << describe(normal(v));
        }
        // Front faces stay front faces: counter-clockwise seen from the normal's side.
        EXPECT_GT(dot(winding(part, 0), c.normal), 0);
    }
}

TEST(ModelPlacement, EveryNodeShowingAMeshGetsItsOwnCopy)
{
    const std::string json = gltfOf(kTriangle, kTriangleNormals,
        "{\"children\": [1, 2, 3]}, {\"mesh\": 0}, {\"mesh\": 0, \"translation\": [5, 0, 0]}, {\"mesh\": 0, \"translation\": [0, 0, -7]}");
    const c3::ModelResult result = c3::parseModel(json.data(), json.size(), c3::ModelFormat::Gltf);
    ASSERT_TRUE(result.model) << result.error;
    // The copies share one material and end up in one part, so the number of parts says nothing
    // about the number of nodes; the triangle count does.
    ASSERT_EQ(result.model->parts.size(), 1u);
    EXPECT_EQ(result.model->triangleCount(), 3u);
    // The radius runs from the model's origin to the farthest vertex. The copy moved to z = -7 has
    // (1, 0, -7), at sqrt(50), about 7.07; the copy at x = 5 reaches only 6.
    EXPECT_NEAR(result.model->radius, std::sqrt(49.0 + 1.0), 1e-5);
}

// ===========================================================================
// Materials and the files a model names

TEST(ModelMaterials, ColoursAndImagesFromTheFile)
{
    ScratchDir dir;
    // This folder gets no image: the cases that end up at img/walls.png show that a missing file
    // still leaves its path in the part.
    fs::create_directory(dir.models() + "/img");
    fs::create_directory(dir.models() + "/Textures");
    fs::create_directory(dir.models() + "/C:");
    // Images on disk, two of them differing only in letter case; one where
    // a drive letter read as a folder would lead.
    for (const char* image : {"walls.png", "WALLS.png", "Textures/Bricks.JPG", "C:/walls.png"})
        dir.model(image, png());
    const struct {
        const char* what;
        // Where Kd is left out, a grey of 0.6 is expected, not the white of an OBJ without an MTL.
        std::string mtl;
        c3::Color diffuse;
        // A refused image costs only the texture: the model loads, and the green Kd in those cases
        // shows that the rest of the material was still read.
        std::string texture;  // relative to the model's folder; empty for none
    } cases[] = {
        {"colour and image", "newmtl m\nKd 0.25 0.5 0.75\nmap_Kd walls.png\n", {0.25f, 0.5f, 0.75f, 1}, "walls.png"},
        {"transparency", "newmtl m\nKd 1 0 0\nd 0.5\n", {1, 0, 0, 0.5f}, ""},
        {"colours beyond 0..1 clamped", "newmtl m\nKd 2 -1 0.5\n", {1, 0, 0.5f, 1}, ""},
        {"image in a subfolder", "newmtl m\nmap_Kd img/walls.png\n", {0.6f, 0.6f, 0.6f, 1}, "img/walls.png"},
        {"image path tidied", "newmtl m\nmap_Kd img/./../walls.png\n", {0.6f, 0.6f, 0.6f, 1}, "walls.png"},
        {"image above the model's folder refused", "newmtl m\nKd 0 1 0\nmap_Kd ../walls.png\n", {0, 1, 0, 1}, ""},
        {"image climbing out through a subfolder refused", "newmtl m\nKd 0 1 0\nmap_Kd img/../../walls.png\n", {0, 1, 0, 1}, ""},
        {"absolute image path refused", "newmtl m\nKd 0 1 0\nmap_Kd " + fs::absolute(committed("house_walls.png")).string() + "\n", {0, 1, 0, 1}, ""},
        {"image URL refused", "newmtl m\nKd 0 1 0\nmap_Kd http://example.invalid/walls.png\n", {0, 1, 0, 1}, ""},
        // Names as Windows tools write them: backslashes, any letter case.
        {"backslashes separate folders", "newmtl m\nmap_Kd .\\Textures\\Bricks.JPG\n", {0.6f, 0.6f, 0.6f, 1}, "Textures/Bricks.JPG"},
        {"letter case other than the file's", "newmtl m\nmap_Kd textures\\BRICKS.jpg\n", {0.6f, 0.6f, 0.6f, 1}, "Textures/Bricks.JPG"},
        {"the exact spelling before the first in byte order", "newmtl m\nmap_Kd walls.png\n", {0.6f, 0.6f, 0.6f, 1}, "walls.png"},
        {"of two other spellings, the first in byte order", "newmtl m\nmap_Kd Walls.png\n", {0.6f, 0.6f, 0.6f, 1}, "WALLS.png"},
        {"a missing image keeps its tidied name", "newmtl m\nmap_Kd .\\img\\none.png\n", {0.6f, 0.6f, 0.6f, 1}, "img/none.png"},
        {"image above the model's folder with backslashes refused", "newmtl m\nKd 0 1 0\nmap_Kd ..\\walls.png\n", {0, 1, 0, 1}, ""},
        {"image climbing out in another letter case refused", "newmtl m\nKd 0 1 0\nmap_Kd TEXTURES\\..\\..\\walls.png\n", {0, 1, 0, 1}, ""},
        {"absolute image path with backslashes refused",
            "newmtl m\nKd 0 1 0\nmap_Kd " + backslashed(fs::absolute(committed("house_walls.png")).string()) + "\n", {0, 1, 0, 1}, ""},
        {"image on a drive refused", "newmtl m\nKd 0 1 0\nmap_Kd C:\\walls.png\n", {0, 1, 0, 1}, ""},
        {"image on a network share refused", "newmtl m\nKd 0 1 0\nmap_Kd \\\\server\\share\\walls.png\n", {0, 1, 0, 1}, ""},
        {"image URL with backslashes refused", "newmtl m\nKd 0 1 0\nmap_Kd http:\\\\example.invalid\\walls.png\n", {0, 1, 0, 1}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "m" + std::to_string(n++);
        dir.model(name + ".mtl", c.mtl);
        const std::string path = dir.model(name + ".obj", "mtllib " + name + ".mtl\nusemtl m\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        const c3::ModelResult result = c3::readModelFile(path);
        ASSERT_TRUE(result.model) << result.error;
        const c3::ModelPart& part = result.model->parts.at(0);
        EXPECT_NEAR(part.diffuse.r, c.diffuse.r, 1e-6);
        EXPECT_NEAR(part.diffuse.g, c.diffuse.g, 1e-6);
        EXPECT_NEAR(part.diffuse.b, c.diffuse.b, 1e-6);
        EXPECT_NEAR(part.diffuse.a, c.diffuse.a, 1e-6);
        // The empty string has to stay empty; joining it to the folder would name the folder
        // itself as an image.
        EXPECT_EQ(part.texturePath, c.texture.empty() ? "" : dir.models() + "/" + c.texture);
    }
}

TEST(ModelMaterials, FilesNamedAsWindowsToolsWriteThem)
{
    const std::string table = readBytes(committed("table.gltf"));
    const std::string bin = readBytes(committed("table.bin"));
    std::string tableSpelled = table;
    // In the JSON each backslash is doubled, so the name read is .\Data\TABLE.BIN, while the file
    // on disk is data/Table.bin. Folder and file name both differ in case.
    replaceOnce(tableSpelled, "\"uri\": \"table.bin\"", "\"uri\": \".\\\\Data\\\\TABLE.BIN\"");
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;   // beside the model
        std::string model;                                        // its name and bytes
        std::string bytes;
        std::size_t triangles;
        // The blue Kd is what proves that the MTL was found: without it the shed would load white
        // and still have its one triangle. For the table the buffer holds the geometry, so loading
        // at all is the proof.
        c3::Color diffuse;                                        // of the first part
    } cases[] = {
        {"an MTL named with backslashes and in another letter case",
            {{"materials/shed.mtl", "newmtl m\r\nKd 0 0 1\r\n"}},
            "shed.obj", "mtllib .\\Materials\\SHED.MTL\r\nusemtl m\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n",
            1, {0, 0, 1, 1}},
        {"a glTF buffer named with backslashes and in another letter case",
            {{"data/Table.bin", bin}}, "table.gltf", tableSpelled, 60, {0.6f, 0.4f, 0.2f, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        for (const auto& [name, bytes] : c.files) {
            fs::create_directories(fs::path(dir.models() + "/" + name).parent_path());
            dir.model(name, bytes);
        }
        const c3::ModelResult result = c3::readModelFile(dir.model(c.model, c.bytes));
        ASSERT_TRUE(result.model) << result.error;
        EXPECT_EQ(result.model->triangleCount(), c.triangles);
        const c3::Color& diffuse = result.model->parts.at(0).diffuse;
        EXPECT_NEAR(diffuse.r, c.diffuse.r, 1e-6);
        EXPECT_NEAR(diffuse.g, c.diffuse.g, 1e-6);
        EXPECT_NEAR(diffuse.b, c.diffuse.b, 1e-6);
    }
}

TEST(ModelMaterials, AnOBJWhoseMTLCannotBeReadLoadsWhite)
{
    ScratchDir dir;
    // An MTL that would paint the model red, where a model may not reach it.
    const std::string red = "newmtl m\nKd 1 0 0\nmap_Kd walls.png\n";
    // Red against white tells the outcomes apart: had one of the paths been followed to this file,
    // the part would come out red and with an image path.
    writeBytes(dir.root() + "/outside.mtl", red);
    const std::string absolute = dir.root() + "/outside.mtl";
    const struct {
        const char* what;
        // With no mtllib line at all, usemtl m still names a material that nothing defines, and
        // the result is the same white.
        std::string mtllib;
    } cases[] = {
        {"missing", "mtllib nothere.mtl\n"},
        {"above the model's folder", "mtllib ../outside.mtl\n"},
        {"absolute", "mtllib " + absolute + "\n"},
        {"a folder", "mtllib img\n"},
        {"none named", ""},
        {"above the model's folder, with backslashes", "mtllib ..\\outside.mtl\n"},
        {"absolute, with backslashes", "mtllib " + backslashed(absolute) + "\n"},
        {"on a drive", "mtllib C:\\outside.mtl\n"},
        {"on a network share", "mtllib \\\\server\\outside.mtl\n"},
    };
    fs::create_directory(dir.models() + "/img");
    // Where a drive letter read as a folder would lead.
    fs::create_directory(dir.models() + "/C:");
    // Inside the model's folder, so a reader that took C: for a folder name would find it and
    // paint the part red.
    writeBytes(dir.models() + "/C:/outside.mtl", red);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.model("w" + std::to_string(n++) + ".obj", c.mtllib + "usemtl m\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        std::string out;
        c3::ModelResult result;
        // An MTL that can't be read isn't a failure of the model: there is no message on the
        // console, and only the colours and the image are missing.
        out = consoleOf([&] { result = c3::readModelFile(path); });
        EXPECT_EQ(out, "");
        ASSERT_TRUE(result.model) << result.error;
        ASSERT_EQ(result.model->parts.size(), 1u);
        const c3::ModelPart& part = result.model->parts[0];
        EXPECT_EQ(std::make_tuple(part.diffuse.r, part.diffuse.g, part.diffuse.b, part.diffuse.a), std::make_tuple(1.f, 1.f, 1.f, 1.f));
        EXPECT_EQ(part.texturePath, "");
        EXPECT_EQ(result.model->triangleCount(), 1u);
    }
}

TEST(ModelMaterials, GltfImagesBesideTheFileButNotEmbeddedOnes)
{
    ScratchDir dir;
    const std::string png = readBytes(committed("house_walls.png"));
    fs::create_directory(dir.models() + "/img");
    fs::create_directory(dir.models() + "/C:");
    for (const char* image : {"walls.png", "img/walls.png", "C:/walls.png"})
        dir.model(image, png);
    // With images in the places where a misread uri would lead, inside the folder and above it, an
    // empty path in a refused case isn't merely due to a missing file.
    writeBytes(dir.root() + "/walls.png", png);
    const struct {
        const char* what;
        // Goes into the JSON as it stands, so backslashes are already escaped: IMG\\Walls.PNG
        // there is read as IMG\Walls.PNG and found as img/walls.png.
        std::string uri;
        std::string texture;
    } cases[] = {
        {"beside the file", "walls.png", "walls.png"},
        {"in a subfolder", "img/walls.png", "img/walls.png"},
        {"above the folder", "../walls.png", ""},
        {"embedded as a data URI", "data:image/png;base64," + base64(png), ""},
        // JSON escapes each backslash.
        {"with backslashes", ".\\\\img\\\\walls.png", "img/walls.png"},
        {"in another letter case", "IMG\\\\Walls.PNG", "img/walls.png"},
        {"above the folder, with backslashes", "..\\\\walls.png", ""},
        {"absolute, with backslashes", "\\\\walls.png", ""},
        {"on a drive", "C:\\\\walls.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The material uses texture 0, which uses image 0, the uri of the case. The factor 0, 0.5,
        // 1 has to come through even when the image is refused.
        const std::string material = "\"materials\": [{\"pbrMetallicRoughness\": {\"baseColorFactor\": [0, 0.5, 1, 1], "
                                     "\"baseColorTexture\": {\"index\": 0}}}], \"textures\": [{\"source\": 0}], "
                                     "\"images\": [{\"uri\": \"" + c.uri + "\"}]";
        // The same file is written over in each round. That works because readModelFile doesn't
        // remember paths; loadModel would give back the first round's model.
        const std::string path = dir.model("textured.gltf", gltfOf(kTriangle, kTriangleNormals, "{\"mesh\": 0}", "0", material));
        const c3::ModelResult result = c3::readModelFile(path);
        ASSERT_TRUE(result.model) << result.error;
        const c3::ModelPart& part = result.model->parts.at(0);
        EXPECT_NEAR(part.diffuse.g, 0.5, 1e-6);
        EXPECT_NEAR(part.diffuse.b, 1, 1e-6);
        EXPECT_EQ(part.texturePath, c.texture.empty() ? "" : dir.models() + "/" + c.texture);
    }
}

// ===========================================================================
// Limits

TEST(ModelLimits, AModelOfAHundredThousandTrianglesLoads)
{
    ScratchDir dir;
    // 224 x 224 cells of two triangles each make the 100,352 expected below.
    const std::string path = dir.model("dense.obj", shapes::objText(shapes::torus(224, 224), "", "dense"));
    const c3::ModelResult result = c3::readModelFile(path);
    ASSERT_TRUE(result.model) << result.error;
    EXPECT_EQ(result.model->triangleCount(), 100352u);
    // Every corner is written out per face; equal ones become one vertex:
    // a 225 x 225 grid, the seams doubled.
    EXPECT_EQ(result.model->vertexCount(), 225u * 225u);
    EXPECT_NEAR(result.model->radius, 1.35, 1e-5);
    // The loop uses ASSERT and not EXPECT, as wrong normals throughout would otherwise print a
    // failure for each of the 50,625 vertices.
    for (const c3::ModelVertex& v : result.model->parts.at(0).vertices)
        ASSERT_NEAR(length(normal(v)), 1.0, 1e-5);
}

} // namespace
} // namespace model_fixture

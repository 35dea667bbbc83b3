// Tests of model loading: the committed models against the shapes the tool
// wrote them from, the Model mesh, the cache, normals and node placement,
// the files a model names, a table of broken files, and models on screen:
// their parts' colours and images, tinted and overridden by the object's
// surface, placed and culled like every other mesh.
#include <brasslark/canvas3d.h>
#include <brasslark/model.h>
#include "tools/model_shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/stdout_capture.h"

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

namespace {

// ---------------------------------------------------------------------------
// Helpers: stdout capture, files


std::string readBytes(const std::string& path)
{
    // A path that cannot be opened gives an empty string, since a stream reports failure only in
    // its state. Binary mode keeps every byte as it is on disk, which the GLB and PNG fixtures
    // depend on.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed write marks
// the test as failed but does not stop the caller. Folders in the path must exist already, as a
// stream creates none.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// A fresh temporary directory with a "models" folder inside, removed
// afterwards. Every scratch path is new, so cache keys never repeat.
class ScratchDir {
public:
    // mkdtemp overwrites the X's in `pattern` and returns a pointer into that same local array, so
    // the name is copied to root_ before the array goes. A constructor cannot use ASSERT, hence
    // the abort when no directory can be made.
    ScratchDir()
    {
        char pattern[] = "/tmp/brasslark-model-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr)
            std::abort();
        root_ = made;
        fs::create_directory(root_ + "/models");
    }
    // Gives the owner all permissions on the models folder first, so that its entries can be
    // listed and removed. The overloads that take an error_code are used because a destructor must
    // not throw.
    ~ScratchDir()
    {
        std::error_code ignored;
        fs::permissions(models(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }
    // A copy would hold the same root_, and the first of the two to be destroyed would delete the
    // directory under the other.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& root() const { return root_; }
    std::string models() const { return root_ + "/models"; }
    /// Writes `bytes` to models/<name> and returns its path.
    std::string model(const std::string& name, const std::string& bytes) const
    {
        // `name` may hold subfolders, such as "img/walls.png", but the test has to create them
        // beforehand. An existing file of the same name is overwritten.
        const std::string path = models() + "/" + name;
        writeBytes(path, bytes);
        return path;
    }

private:
    std::string root_;
};

// Turns each three bytes into four digits of six bits, and pads a short last group with '='. The
// single byte 'M' (77) gives 77 >> 2 = 19, 'T', then the two bits left over shifted up to 16, 'Q',
// so the result is "TQ==".
std::string base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to unsigned char matters where char is signed: a byte of 0x80 or more would
        // otherwise be extended with ones and spoil the digits of the whole group.
        std::uint32_t chunk = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            chunk |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(chunk >> 18) & 63];
        out += digits[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[chunk & 63] : '=';
    }
    return out;
}

// Copies the floats as they lie in memory. glTF buffers are little-endian, so the fixtures are
// right on a little-endian machine. An empty list gives an empty string, which lets gltfOf leave
// out the normals.
std::string floatBytes(const std::vector<float>& values)
{
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

// A glTF with one mesh of non-indexed triangles (positions, optionally
// normals) in a data URI buffer, shown by the given nodes. `nodes` is the
// JSON array's content; `scene` lists the root nodes.
std::string gltfOf(const std::vector<float>& positions, const std::vector<float>& normals, const std::string& nodes,
    const std::string& scene = "0", const std::string& material = "")
{
    // Positions come first and normals straight after, and the buffer views below rely on that
    // order. For one triangle the positions take 9 x 4 = 36 bytes, so the normals start at byte 36
    // of 72.
    const std::string bytes = floatBytes(positions) + floatBytes(normals);
    const std::size_t count = positions.size() / 3;
    // glTF requires the bounds of a POSITION accessor. The starting values lie beyond any
    // coordinate used here, so the first vertex replaces them; i % 3 picks the axis. kTriangle
    // gives (0, 0, 0) to (1, 1, 0).
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        low[i % 3] = std::min(low[i % 3], positions[i]);
        high[i % 3] = std::max(high[i % 3], positions[i]);
    }
    std::ostringstream json;
    // Accessor 0 and view 0 are the positions, accessor 1 and view 1 the normals; the attribute,
    // accessor and view for normals must appear or disappear together. Without indices, each three
    // vertices in a row form a triangle. `material` is spliced in among the top-level keys, so it
    // has to be complete members without a trailing comma.
    json << "{\"asset\": {\"version\": \"2.0\"}, \"scene\": 0, \"scenes\": [{\"nodes\": [" << scene << "]}],\n"
         << "\"nodes\": [" << nodes << "],\n"
         << "\"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0" << (normals.empty() ? "" : ", \"NORMAL\": 1") << "}"
         << (material.empty() ? "" : ", \"material\": 0") << "}]}],\n"
         << (material.empty() ? "" : material + ",\n")
         << "\"accessors\": [{\"bufferView\": 0, \"componentType\": 5126, \"count\": " << count << ", \"type\": \"VEC3\", "
         << "\"min\": [" << low[0] << ", " << low[1] << ", " << low[2] << "], \"max\": [" << high[0] << ", " << high[1] << ", " << high[2] << "]}"
         << (normals.empty() ? "" : ", {\"bufferView\": 1, \"componentType\": 5126, \"count\": " + std::to_string(count) + ", \"type\": \"VEC3\"}")
         << "],\n\"bufferViews\": [{\"buffer\": 0, \"byteOffset\": 0, \"byteLength\": " << positions.size() * 4 << "}"
         << (normals.empty() ? "" : ", {\"buffer\": 0, \"byteOffset\": " + std::to_string(positions.size() * 4) + ", \"byteLength\": " + std::to_string(normals.size() * 4) + "}")
         << "],\n\"buffers\": [{\"uri\": \"data:application/octet-stream;base64," << base64(bytes) << "\", \"byteLength\": " << bytes.size() << "}]}\n";
    return json.str();
}

// The triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) facing +z.
const std::vector<float> kTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
// One normal for each corner. gltfOf writes the vertex count taken from the positions into both
// accessors, so a normals list must be as long as its positions list.
const std::vector<float> kTriangleNormals = {0, 0, 1, 0, 0, 1, 0, 0, 1};

// The path is relative, so the tests have to run from the directory that holds `assets`.
std::string committed(const std::string& name) { return "assets/models/" + name; }

// Insists that the text is there, so a fixture whose source has changed fails here instead of
// being tested unaltered. The assertion returns from this function only; the caller goes on with
// the text unchanged.
void replaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

std::string png() { return readBytes(committed("house_walls.png")); }

// A path as Windows tools write it: backslashes between its parts.
std::string backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// ---------------------------------------------------------------------------
// Helpers: geometry

using Vec3 = std::array<double, 3>;

// The float members are widened to double, so the arithmetic of the checks adds next to no
// rounding of its own.
Vec3 position(const c3::ModelVertex& v) { return {v.x, v.y, v.z}; }
Vec3 normal(const c3::ModelVertex& v) { return {v.nx, v.ny, v.nz}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
// Compares the distance between the points, not each axis alone, and a distance equal to the
// tolerance still counts as the same.
bool samePoint(const Vec3& a, const Vec3& b, double tolerance = 1e-5) { return length(sub(a, b)) <= tolerance; }

std::string describe(const Vec3& v)
{
    return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ")";
}

// Twice the triangle's area times its facing: counter-clockwise seen from
// the side this points to.
Vec3 winding(const c3::ModelPart& part, std::size_t first)
{
    // `first` is the position of a triangle's first index, a multiple of three, and the indices
    // must be known to be in range. For (0, 0, 0), (1, 0, 0), (0, 1, 0) the edges are (1, 0, 0)
    // and (0, 1, 0), so the result is (0, 0, 1): length 1 for an area of 0.5.
    const Vec3 a = position(part.vertices[part.indices[first]]);
    const Vec3 b = position(part.vertices[part.indices[first + 1]]);
    const Vec3 c = position(part.vertices[part.indices[first + 2]]);
    return cross(sub(b, a), sub(c, a));
}

// What every loaded model must hold for the renderer: whole triangles,
// indices in range, unit normals, triangles facing the way their normals
// point, and a radius that is the farthest vertex.
void expectWellFormed(const c3::ModelData& model)
{
    // Taken over the vertices of all parts, since the model has a single radius, measured from its
    // own origin and not from the middle of its bounds.
    double farthest = 0;
    for (std::size_t p = 0; p < model.parts.size(); ++p) {
        const c3::ModelPart& part = model.parts[p];
        SCOPED_TRACE("part " + std::to_string(p));
        EXPECT_FALSE(part.indices.empty());
        EXPECT_EQ(part.indices.size() % 3, 0u);
        // Has to be an assertion that stops: winding() below uses these indices on the vertex list
        // without a check of its own.
        for (uint32_t index : part.indices)
            ASSERT_LT(index, part.vertices.size());
        for (const c3::ModelVertex& v : part.vertices) {
            EXPECT_NEAR(length(normal(v)), 1.0, 1e-5) << describe(normal(v));
            farthest = std::max(farthest, length(position(v)));
        }
        for (std::size_t t = 0; t + 2 < part.indices.size(); t += 3) {
            const Vec3 w = winding(part, t);
            // A triangle without area has no facing, and the sign of its dot product would be
            // rounding noise.
            if (length(w) < 1e-9)
                continue;
            // Any angle under 90 degrees passes. Smooth normals lean away from the flat face they
            // belong to, so asking for equality would reject good models.
            for (int k = 0; k < 3; ++k)
                EXPECT_GT(dot(w, normal(part.vertices[part.indices[t + k]])), 0) << "triangle " << t / 3 << " faces away from its normal";
        }
    }
    EXPECT_NEAR(model.radius, farthest, 1e-5);
}

// Splits the face into a fan around corner 0, which suits flat convex faces. A unit square becomes
// corners 0, 1, 2 and 0, 2, 3; each cross product has length 1, so twice = 2 and the area is 1.
double area(const shapes::Face& face)
{
    double twice = 0;
    for (std::size_t k = 1; k + 1 < face.corners.size(); ++k) {
        const shapes::Corner& a = face.corners[0];
        const shapes::Corner& b = face.corners[k];
        const shapes::Corner& c = face.corners[k + 1];
        twice += length(cross(sub({b.x, b.y, b.z}, {a.x, a.y, a.z}), sub({c.x, c.y, c.z}, {a.x, a.y, a.z})));
    }
    return twice / 2;
}

// The loaded model against the shape it was written from: one part per
// group in order, the material's colour and image, one vertex per corner
// (position, normal, and texture coordinate where the file has them), the
// triangles that cover the same area.
void expectShape(const c3::ModelData& model, const std::vector<shapes::Group>& groups, const std::string& folder)
{
    expectWellFormed(model);
    // Groups and parts are paired by position below, so a different count must end the comparison
    // before model.parts[p] is reached.
    ASSERT_EQ(model.parts.size(), groups.size());
    double farthest = 0;
    for (std::size_t p = 0; p < groups.size(); ++p) {
        const shapes::Group& group = groups[p];
        const c3::ModelPart& part = model.parts[p];
        SCOPED_TRACE("material " + group.material.name);
        EXPECT_NEAR(part.diffuse.r, group.material.r, 1e-6);
        EXPECT_NEAR(part.diffuse.g, group.material.g, 1e-6);
        EXPECT_NEAR(part.diffuse.b, group.material.b, 1e-6);
        EXPECT_NEAR(part.diffuse.a, group.material.a, 1e-6);
        EXPECT_EQ(part.texturePath, group.material.image.empty() ? "" : folder + "/" + group.material.image);
        EXPECT_EQ(part.hasTexCoords, group.uvs);

        std::vector<shapes::Corner> corners;
        std::size_t triangles = 0;
        double expectedArea = 0;
        for (const shapes::Face& face : group.faces) {
            corners.insert(corners.end(), face.corners.begin(), face.corners.end());
            // A face of n corners makes n - 2 triangles: a quad two, a triangle one. Corners are
            // gathered for each face apart, so a point shared by two faces counts twice.
            triangles += face.corners.size() - 2;
            expectedArea += area(face);
        }
        EXPECT_EQ(part.indices.size(), 3 * triangles);
        ASSERT_EQ(part.vertices.size(), corners.size());
        // Each written corner may answer for one vertex only. As the two counts are equal, a match
        // for every vertex then pairs them one to one, and a vertex loaded twice in place of
        // another is noticed.
        std::vector<bool> used(corners.size(), false);
        for (const c3::ModelVertex& v : part.vertices) {
            bool matched = false;
            for (std::size_t k = 0; k < corners.size() && !matched; ++k) {
                const shapes::Corner& c = corners[k];
                if (used[k] || !samePoint(position(v), {c.x, c.y, c.z}) || !samePoint(normal(v), {c.nx, c.ny, c.nz}))
                    continue;
                // Texture coordinates are compared only for groups that have them in the file; for
                // the others hasTexCoords has been checked and the values do not matter.
                if (group.uvs && (std::fabs(v.u - c.u) > 1e-6 || std::fabs(v.v - c.v) > 1e-6))
                    continue;
                // Setting `matched` also ends the search, so a vertex cannot use up a second
                // corner equal to the first.
                used[k] = matched = true;
                // Taken from the written corner and not from the loaded vertex, so the radius at
                // the end is checked against the shape.
                farthest = std::max(farthest, length({c.x, c.y, c.z}));
            }
            EXPECT_TRUE(matched) << "no corner written at " << describe(position(v)) << " normal " << describe(normal(v))
                                 << " uv " << v.u << ", " << v.v;
        }
        double loadedArea = 0;
        // The index count alone would accept triangles that overlap in one place and leave a hole
        // in another. The sum of their areas shows it.
        for (std::size_t t = 0; t + 2 < part.indices.size(); t += 3)
            loadedArea += length(winding(part, t)) / 2;
        EXPECT_NEAR(loadedArea, expectedArea, 1e-5);
    }
    EXPECT_NEAR(model.radius, farthest, 1e-5);
}

// ===========================================================================
// The committed models

TEST(CommittedModels, MatchTheShapesTheToolWrote)
{
    // The table is committed in two containers and both must give the same geometry. The house
    // covers OBJ, with its materials and image in files beside it.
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
                // texturePath already includes the model's folder, so it can be opened as it
                // stands, without joining it to anything.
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
    // A failed assertion inside the lambda leaves only the lambda, so the output check at the end
    // runs even then.
    std::string out = consoleOf([] {
        // A .glb carries everything: the same model as from its file.
        const std::string glb = readBytes(committed("table.glb"));
        // Bytes in memory have no path, so the model's path stays empty and there is no folder in
        // which to look for other files.
        const c3::ModelResult fromMemory = c3::parseModel(glb.data(), glb.size(), c3::ModelFormat::Glb);
        ASSERT_TRUE(fromMemory.model) << fromMemory.error;
        EXPECT_EQ(fromMemory.model->path, "");
        expectShape(*fromMemory.model, shapes::placed(shapes::table()), "");

        // The OBJ's MTL cannot be read from memory: the geometry loads, white and untextured.
        const std::string obj = readBytes(committed("house.obj"));
        const c3::ModelResult house = c3::parseModel(obj.data(), obj.size(), c3::ModelFormat::Obj);
        ASSERT_TRUE(house.model) << house.error;
        std::vector<shapes::Group> groups = shapes::house();
        // The expectation becomes opaque white with no image, while shapes and grouping stay. The
        // material name is kept because expectShape uses it to label its messages.
        for (shapes::Group& group : groups)
            group.material = {group.material.name, 1, 1, 1, 1, ""};
        expectShape(*house.model, groups, "");

        // A .gltf whose buffer is a file beside it cannot.
        const std::string gltf = readBytes(committed("table.gltf"));
        EXPECT_FALSE(c3::parseModel(gltf.data(), gltf.size(), c3::ModelFormat::Gltf).model);

        // The format given decides how the bytes are read.
        const c3::ModelResult wrongHint = c3::parseModel(glb.data(), glb.size(), c3::ModelFormat::Obj);
        // The bytes are those of a valid GLB, read as OBJ on purpose. The call must give a reason,
        // not guess the format from the content; an unknown format and a null pointer of size 0
        // must fail as well.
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
    // Two parts are needed for the offset check below to mean anything: with one part the offset
    // would stay 0.
    ASSERT_EQ(data->parts.size(), 2u);
    const std::vector<v3f> vertices = model.getVertices();
    const std::vector<uint32_t> indices = model.getIndices();
    ASSERT_EQ(vertices.size(), data->vertexCount());
    ASSERT_EQ(indices.size(), 3 * data->triangleCount());
    // Part after part; the second part's indices come after the first's vertices.
    std::size_t v = 0, i = 0;
    // Each part numbers its vertices from 0, while the joined list runs on. If the first part had
    // 24 vertices, index 0 of the second must come out as 24. The offset therefore grows only
    // after a part's indices have been compared.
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
    // Three calls ask for the model, yet a single line is expected, because the first failure is
    // remembered. This needs a path no other test has loaded, or the line would already have been
    // spent.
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
    // Comparing shared pointers compares identity, so an equal model read a second time would
    // fail. It does not matter whether an earlier test already put the house into the cache.
    const auto first = a->data();
    ASSERT_TRUE(first);
    EXPECT_EQ(b->data(), first);
    EXPECT_EQ(c3::loadModel(committed("house.obj")), first);
    // Objects hold meshes, not models: a copy of an object shares it too.
    c3::Object object;
    object.mesh = a;
    c3::Object copy = object;
    // Copying the object copies its pointer to the mesh. The cast holds because the mesh was set
    // to a Model just above.
    EXPECT_EQ(static_cast<c3::Model*>(copy.mesh.get())->data(), first);
}

TEST(ModelCache, SecondLoadReadsNoFile)
{
    ScratchDir dir;
    // The files are copied under their own names, since the OBJ and MTL refer to each other by
    // name, and into a directory that can be deleted during the test.
    for (const char* name : {"house.obj", "house.mtl", "house_walls.png"})
        fs::copy_file(committed(name), dir.models() + "/" + name);
    const std::string path = dir.models() + "/house.obj";
    const auto first = c3::loadModel(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parts[0].texturePath, dir.models() + "/house_walls.png");
    // With the whole folder gone, any attempt to read the file would fail and print a line. The
    // silent second load can only have come from memory.
    fs::remove_all(dir.models());
    std::shared_ptr<const c3::ModelData> second;
    EXPECT_EQ(consoleOf([&] { second = c3::loadModel(path); }), "");
    EXPECT_EQ(second, first);
}

TEST(ModelCache, FailureReportedOnceAndNeverRetried)
{
    ScratchDir dir;
    const std::string path = dir.models() + "/later.glb";
    // This first call is what stores the failure under the path; the rest of the test depends on
    // it coming before the file exists.
    std::string out = consoleOf([&] { EXPECT_FALSE(c3::loadModel(path)); });
    EXPECT_EQ(out, "Cannot load model: " + path + ": file not found; not tried again\n");

    // The file appears, valid: the failure stays, silently, through every way in.
    fs::copy_file(committed("table.glb"), path);
    // readModelFile goes past the cache. It shows that the file is good by now, so the failures
    // below can only be the remembered one.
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
    // Both strings lead to the same file, but the cache compares the text. "./" in front makes a
    // second entry with its own model, which also keeps the path as it was asked for.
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
    // The file has no normals but the corners of the shape still carry them, so expectShape
    // compares the generated normals with the known flat ones. One vertex per corner is expected,
    // because faces meeting at an edge cannot share a vertex.
    expectShape(*flat.model, {box}, dir.models());

    // A torus: neighbouring faces are close in angle and share smooth normals,
    // near the surface's true normal.
    std::vector<shapes::Group> torus = shapes::torus(24, 24);
    // Only the output leaves the normals out. The corners in memory keep the true ones, against
    // which the generated normals are measured below.
    torus[0].normals = false;
    const c3::ModelResult smooth = c3::readModelFile(dir.model("torus.obj", shapes::objText(torus, "", "torus")));
    ASSERT_TRUE(smooth.model) << smooth.error;
    expectWellFormed(*smooth.model);
    std::size_t checked = 0;
    for (const c3::ModelVertex& v : smooth.model->parts[0].vertices)
        for (const shapes::Face& face : torus[0].faces)
            for (const shapes::Corner& c : face.corners)
                if (samePoint(position(v), {c.x, c.y, c.z})) {
                    // A dot product above 0.99 between unit vectors means they are within about 8
                    // degrees of each other. Equality cannot be asked for, as the normals are
                    // averaged from flat faces that only approximate the torus.
                    EXPECT_GT(dot(normal(v), {c.nx, c.ny, c.nz}), 0.99) << describe(position(v));
                    ++checked;
                }
    // Without this the test would pass when no vertex lay on any corner, since the comparison
    // inside the loops would never run.
    EXPECT_GT(checked, 0u);
}

TEST(ModelNormals, MadeUnitLength)
{
    // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8), although the triangle faces +z: a normal
    // that has a direction is scaled, not replaced. A zero normal cannot be divided by its length,
    // so those two cases expect the facing of the triangle, with negative zeros treated the same.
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
        const std::string obj = std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\n") + c.normalLine + "\nf 1//1 2//1 3//1\n";
        const c3::ModelResult result = c3::parseModel(obj.data(), obj.size(), c3::ModelFormat::Obj);
        ASSERT_TRUE(result.model) << result.error;
        for (const c3::ModelVertex& v : result.model->parts.at(0).vertices)
            EXPECT_TRUE(samePoint(normal(v), c.expected)) << describe(normal(v));
    }
}

TEST(ModelPlacement, NodeTransformsApplyToPositionsNormalsAndWinding)
{
    // A quarter turn about y takes +x to -z, so (1, 0, 0) stretched to (2, 0, 0) lands on (0, 0,
    // -2) and the normal +z turns to +x. glTF matrices are written column by column: the second
    // column (1, 1, 0) is where the y axis goes, so (0, 1, 0) becomes (1, 1, 0). Under the moved
    // parent the child's scale applies first: (1, 0, 0) doubles to (2, 0, 0) and then moves to (3,
    // 2, 3).
    const struct {
        const char* what;
        std::string nodes;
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
        // Reads the vertices in file order and not through the indices. A mirroring node turns the
        // triangle over: in x, the vertices in file order wind towards -z while the normal stays
        // +z. The vertices must keep their places and the indices change order, which the winding
        // check after the loop confirms.
        for (int k = 0; k < 3; ++k) {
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
    // Node 0 shows nothing itself and only groups the three others. The copies share one material
    // and so end up in one part, with the node transforms already applied to their vertices.
    const std::string json = gltfOf(kTriangle, kTriangleNormals,
        "{\"children\": [1, 2, 3]}, {\"mesh\": 0}, {\"mesh\": 0, \"translation\": [5, 0, 0]}, {\"mesh\": 0, \"translation\": [0, 0, -7]}");
    const c3::ModelResult result = c3::parseModel(json.data(), json.size(), c3::ModelFormat::Gltf);
    ASSERT_TRUE(result.model) << result.error;
    ASSERT_EQ(result.model->parts.size(), 1u);
    EXPECT_EQ(result.model->triangleCount(), 3u);
    // The farthest point is (1, 0, -7) in the third copy, at the square root of 50, about 7.07.
    // The copy moved along x reaches only 6.
    EXPECT_NEAR(result.model->radius, std::sqrt(49.0 + 1.0), 1e-5);
}

// ===========================================================================
// Materials and the files a model names

TEST(ModelMaterials, ColoursAndImagesFromTheFile)
{
    ScratchDir dir;
    // The folders must be there before the images are written into them. "C:" is an ordinary
    // folder name here, and walls.png beside WALLS.png needs a file system that tells letter case
    // apart.
    fs::create_directory(dir.models() + "/img");
    fs::create_directory(dir.models() + "/Textures");
    fs::create_directory(dir.models() + "/C:");
    // Images on disk, two of them differing only in letter case; one where
    // a drive letter read as a folder would lead.
    for (const char* image : {"walls.png", "WALLS.png", "Textures/Bricks.JPG", "C:/walls.png"})
        dir.model(image, png());
    // Materials without a Kd line expect the grey 0.6. The refused images come with a plain green,
    // which shows that refusing an image leaves the rest of the material in use. In
    // img/../../walls.png the first ".." returns to the model's folder and the second leaves it,
    // while img/./../walls.png stays inside and shortens to walls.png. Upper case sorts before
    // lower case in byte order, so Walls.png, which matches no file exactly, finds WALLS.png.
    const struct {
        const char* what;
        std::string mtl;
        c3::Color diffuse;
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
        // The MTL is on disk before the OBJ that names it is read. The OBJ gives neither normals
        // nor texture coordinates, and its image path must still be reported.
        const std::string path = dir.model(name + ".obj", "mtllib " + name + ".mtl\nusemtl m\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        const c3::ModelResult result = c3::readModelFile(path);
        ASSERT_TRUE(result.model) << result.error;
        const c3::ModelPart& part = result.model->parts.at(0);
        EXPECT_NEAR(part.diffuse.r, c.diffuse.r, 1e-6);
        EXPECT_NEAR(part.diffuse.g, c.diffuse.g, 1e-6);
        EXPECT_NEAR(part.diffuse.b, c.diffuse.b, 1e-6);
        EXPECT_NEAR(part.diffuse.a, c.diffuse.a, 1e-6);
        // An empty path means the image was refused. One that is allowed but not on disk keeps its
        // name, so the two outcomes can be told apart here.
        EXPECT_EQ(part.texturePath, c.texture.empty() ? "" : dir.models() + "/" + c.texture);
    }
}

TEST(ModelMaterials, FilesNamedAsWindowsToolsWriteThem)
{
    const std::string table = readBytes(committed("table.gltf"));
    const std::string bin = readBytes(committed("table.bin"));
    std::string tableSpelled = table;
    // Two levels of escaping: the literal puts .\\Data\\TABLE.BIN into the JSON, which stands for
    // .\Data\TABLE.BIN. The file on disk is data/Table.bin, so both the folder and the name differ
    // in letter case.
    replaceOnce(tableSpelled, "\"uri\": \"table.bin\"", "\"uri\": \".\\\\Data\\\\TABLE.BIN\"");
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;   // beside the model
        std::string model;                                        // its name and bytes
        std::string bytes;
        std::size_t triangles;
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
        // A new directory for each case, so that a file written for one cannot satisfy the name
        // looked up by the next.
        ScratchDir dir;
        for (const auto& [name, bytes] : c.files) {
            // The files lie in subfolders and writeBytes creates none, so the parent folders are
            // made first.
            fs::create_directories(fs::path(dir.models() + "/" + name).parent_path());
            dir.model(name, bytes);
        }
        const c3::ModelResult result = c3::readModelFile(dir.model(c.model, c.bytes));
        ASSERT_TRUE(result.model) << result.error;
        // The geometry proves that the buffer was found: without table.bin there would be no 60
        // triangles. For the OBJ it is the blue of the MTL that shows the file was read, as the
        // shape does not depend on it.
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
    // Lies in the root, one level above the models folder. It is a real and readable file, so a
    // case that reached it would turn red instead of staying white.
    writeBytes(dir.root() + "/outside.mtl", red);
    const std::string absolute = dir.root() + "/outside.mtl";
    // Every case expects the same result, an opaque white part without an image. The absolute
    // paths are built at run time because the scratch directory has a new name each time.
    const struct {
        const char* what;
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
    // Gives the case "a folder" something to find: the name exists but cannot be read as an MTL.
    fs::create_directory(dir.models() + "/img");
    // Where a drive letter read as a folder would lead.
    fs::create_directory(dir.models() + "/C:");
    writeBytes(dir.models() + "/C:/outside.mtl", red);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.model("w" + std::to_string(n++) + ".obj", c.mtllib + "usemtl m\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        std::string out;
        c3::ModelResult result;
        out = consoleOf([&] { result = c3::readModelFile(path); });
        // Losing the MTL is not a failure of the model, so neither an error nor a line on the
        // console is expected.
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
    // A copy above the models folder, so that "../walls.png" names a file that exists and its
    // empty result comes from the refusal.
    writeBytes(dir.root() + "/walls.png", png);
    const struct {
        const char* what;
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
        // The chain runs from the base colour texture to texture 0, to its source, image 0, and so
        // to the uri under test. The colour factor is set as well, so each case can check that the
        // material survives when its image is not used.
        const std::string material = "\"materials\": [{\"pbrMetallicRoughness\": {\"baseColorFactor\": [0, 0.5, 1, 1], "
                                     "\"baseColorTexture\": {\"index\": 0}}}], \"textures\": [{\"source\": 0}], "
                                     "\"images\": [{\"uri\": \"" + c.uri + "\"}]";
        // Every case overwrites the same file. That works because readModelFile reads from disk
        // each time; loadModel would return the first case's model for all of them.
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
    // 224 x 224 quads of two triangles each make 100,352 triangles, just above the hundred
    // thousand the test is named for.
    const std::string path = dir.model("dense.obj", shapes::objText(shapes::torus(224, 224), "", "dense"));
    const c3::ModelResult result = c3::readModelFile(path);
    ASSERT_TRUE(result.model) << result.error;
    EXPECT_EQ(result.model->triangleCount(), 100352u);
    // Every corner is written out per face; equal ones become one vertex:
    // a 225 x 225 grid, the seams doubled.
    EXPECT_EQ(result.model->vertexCount(), 225u * 225u);
    EXPECT_NEAR(result.model->radius, 1.35, 1e-5);
    // Stops at the first bad normal. With EXPECT a general mistake could print one message for
    // each of the 50,625 vertices.
    for (const c3::ModelVertex& v : result.model->parts.at(0).vertices)
        ASSERT_NEAR(length(normal(v)), 1.0, 1e-5);
}

// ===========================================================================
// Failures: one line, no model, no retry. The checks on the bytes before
// Assimp reads them have their own table in test_model_checks.cpp; here one
// file for each of their reasons shows it reaching the console.

struct FailureCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits. The
    // test also compares it with "Unreadable" to decide on skipping.
    const char* name;
    std::function<std::string(const ScratchDir&)> make;   // writes the fixture, returns the model path
    // An empty string is found in any error, so those cases ask only that some reason is given.
    const char* reason;                                   // part of the reason given
};

// Repeats one face over the same three vertices, so the triangle count grows while the geometry
// stays tiny. Each line "f 1 2 3" takes 8 bytes with its line end, which is what the reserve
// counts on.
std::string objTriangles(std::size_t count)
{
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    text.reserve(text.size() + count * 8);
    for (std::size_t i = 0; i < count; ++i)
        text += "f 1 2 3\n";
    return text;
}

// The committed table with its buffer beside it, the buffer changed by `edit`.
std::string tableWith(const ScratchDir& dir, const std::function<void(std::string& json, std::string& bin)>& edit)
{
    std::string json = readBytes(committed("table.gltf"));
    std::string bin = readBytes(committed("table.bin"));
    // `edit` works on copies in memory and may change either file; the committed ones are never
    // touched. The buffer is written even when it has been emptied, so table.bin exists beside the
    // model unless the case removes it afterwards.
    edit(json, bin);
    dir.model("table.bin", bin);
    return dir.model("table.gltf", json);
}

// One row for each way a file can fail. The lambdas run only inside the test, once its scratch
// directory exists, so building the table touches no files.
const FailureCase kFailures[] = {
    {"Missing", [](const ScratchDir& d) { return d.models() + "/nothere.obj"; }, "file not found"},
    {"MissingFolder", [](const ScratchDir& d) { return d.models() + "/no/such/folder/model.glb"; }, "file not found"},
    {"Directory", [](const ScratchDir& d) { fs::create_directory(d.models() + "/folder.obj"); return d.models() + "/folder.obj"; },
        "not a regular file"},
    {"Fifo", [](const ScratchDir& d) { ::mkfifo((d.models() + "/pipe.gltf").c_str(), 0600); return d.models() + "/pipe.gltf"; },
        "not a regular file"},
    {"Unreadable", [](const ScratchDir& d) {
         // The content is a valid triangle, so that the permissions alone can be the reason. They
         // are taken away only after the file has been written.
         const std::string path = d.model("locked.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
         ::chmod(path.c_str(), 0);
         return path;
     }, "no permission to read"},
    {"TooBig", [](const ScratchDir& d) {
         // Extends a small file to one byte over the limit, the smallest size that must be
         // refused.
         const std::string path = d.model("huge.obj", "v 0 0 0\n");
         fs::resize_file(path, c3::ModelLimits::maxFileBytes + 1);   // sparse: nothing is written
         return path;
     }, "file too large"},
    {"EmptyObj", [](const ScratchDir& d) { return d.model("empty.obj", ""); }, "empty file"},
    {"EmptyGltf", [](const ScratchDir& d) { return d.model("empty.gltf", ""); }, "empty file"},
    {"EmptyGlb", [](const ScratchDir& d) { return d.model("empty.glb", ""); }, "empty file"},
    {"OtherExtension", [](const ScratchDir& d) { return d.model("walls.png", png()); }, "extension not supported"},
    {"OtherModelFormat", [](const ScratchDir& d) { return d.model("model.fbx", "; FBX 7.4.0 project file\n"); }, "extension not supported"},
    {"NoExtension", [](const ScratchDir& d) { return d.model("model", "v 0 0 0\n"); }, "extension not supported"},
    {"TruncatedObj", [](const ScratchDir& d) { return d.model("cut.obj", readBytes(committed("house.obj")).substr(0, 150)); }, ""},
    {"TruncatedFace", [](const ScratchDir& d) { return d.model("cut.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2"); }, ""},
    {"TruncatedGltf", [](const ScratchDir& d) { return d.model("cut.gltf", readBytes(committed("table.gltf")).substr(0, 1000)); },
        "invalid file"},
    {"GlbBinChunkLongerThanFile", [](const ScratchDir& d) {
         // Assimp would allocate the four gigabytes this claims.
         std::string glb = readBytes(committed("table.glb"));
         // A GLB starts with 12 bytes of header; the JSON chunk's length follows at byte 12, its
         // type at 16 and its text at 20. Adding the length to 20 gives the start of the binary
         // chunk, which opens with its own length. Only the two low bytes are read, enough for a
         // JSON chunk below 65,536 bytes.
         const std::size_t bin = 20 + (static_cast<unsigned char>(glb[12]) | static_cast<unsigned char>(glb[13]) << 8);
         // The length is little-endian, so byte 3 is its highest. Setting it to 0xf7 claims more
         // than 0xf7000000 bytes, about 4.1 thousand million.
         glb[bin + 3] = '\xf7';
         return d.model("long.glb", glb);
     }, "GLB with an inconsistent header"},
    {"GlbVersion1", [](const ScratchDir& d) {
         std::string glb = readBytes(committed("table.glb"));
         // Byte 4 is the low byte of the version number, which follows the four-byte magic. The
         // rest of the file stays a valid GLB.
         glb[4] = 1;
         return d.model("old.glb", glb);
     }, "GLB of a version not supported"},
    {"MalformedJson", [](const ScratchDir& d) { return d.model("bad.gltf", "{\"asset\": {\"version\": \"2.0\"}, \"meshes\": [}"); },
        "invalid file"},
    {"GltfVersion1", [](const ScratchDir& d) { return d.model("old.gltf", "{\"asset\": {\"version\": \"1.0\"}}"); }, "invalid file"},
    {"GltfWithoutMeshes", [](const ScratchDir& d) {
         return d.model("bare.gltf", "{\"asset\": {\"version\": \"2.0\"}, \"scene\": 0, \"scenes\": [{\"nodes\": []}]}");
     }, ""},
    {"GltfBase64NotBase64", [](const ScratchDir& d) {
         // Assimp's decoder throws on the byte 0xb7 and leaks what it decoded.
         std::string json = gltfOf(kTriangle, kTriangleNormals, "{\"mesh\": 0}");
         // The buffer starts with zero floats, so its text starts with AAAA. The replacement has
         // the same length, so the only thing wrong is one character. The byte is a separate char
         // because in "\xb7A" the A would be read as another hex digit.
         replaceOnce(json, ";base64,AAAA", std::string(";base64,AA") + '\xb7' + "A");
         return d.model("bad.gltf", json);
     }, "invalid base64 data"},
    {"PngNamedObj", [](const ScratchDir& d) { return d.model("image.obj", png()); }, "not an OBJ"},
    {"PngNamedGltf", [](const ScratchDir& d) { return d.model("image.gltf", png()); }, "not a glTF"},
    {"PngNamedGlb", [](const ScratchDir& d) { return d.model("image.glb", png()); }, "not a GLB"},
    {"ObjWithoutTriangles", [](const ScratchDir& d) { return d.model("lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\np 3\n"); }, ""},
    {"ObjFacePastVertices", [](const ScratchDir& d) { return d.model("past.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n"); },
        "index past the vertices"},
    {"ObjFaceWithWords", [](const ScratchDir& d) { return d.model("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 three\n"); },
        "malformed OBJ"},
    {"ObjNotFinite", [](const ScratchDir& d) { return d.model("inf.obj", "v 1e39 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"); },
        "coordinates not finite"},
    {"ObjTooFar", [](const ScratchDir& d) { return d.model("far.obj", "v 2e18 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"); },
        "coordinates too large"},
    {"ObjTooManyFaces", [](const ScratchDir& d) {
         // One triangle more than is allowed, to test the limit at its edge.
         return d.model("many.obj", objTriangles(c3::ModelLimits::maxTriangles + 1));
     }, "more than 1000000 triangles"},
    {"GltfTooManyInstances", [](const ScratchDir& d) {
         // 1,000 triangles shown by 1,001 nodes: small file, too many triangles.
         std::vector<float> positions;
         // Each triangle gets a z of its own, so the thousand are distinct and cannot be merged.
         for (int i = 0; i < 1000; ++i)
             positions.insert(positions.end(), {0, 0, float(i), 1, 0, float(i), 0, 1, float(i)});
         // Node 0 is the only root and lists nodes 1 to 1001 as children, each showing mesh 0.
         // That makes 1,000 x 1,001 = 1,001,000 triangles, so a check that counted the mesh only
         // once would let the file through.
         std::string nodes = "{\"children\": [";
         for (int i = 1; i <= 1001; ++i)
             nodes += (i > 1 ? ", " : "") + std::to_string(i);
         nodes += "]}";
         for (int i = 1; i <= 1001; ++i)
             nodes += ", {\"mesh\": 0}";
         return d.model("crowd.gltf", gltfOf(positions, {}, nodes));
     }, "more than 1000000 triangles"},
    {"GltfIndexPastVertices", [](const ScratchDir& d) {
         return tableWith(d, [](std::string&, std::string& bin) { bin[768] = 99; });   // first index of the top
     }, "index past the vertices"},
    {"GltfBufferTooShort", [](const ScratchDir& d) {
         // Only the buffer is shortened; the JSON goes on declaring the full length. The cut lies
         // before byte 768, so the index changed in the case above is gone too.
         return tableWith(d, [](std::string&, std::string& bin) { bin.resize(600); });
     }, "invalid file"},
    {"GltfAccessorPastItsView", [](const ScratchDir& d) {
         return tableWith(d, [](std::string& json, std::string&) {
             // The brace straight after VEC3 picks an accessor written without bounds. 2,400
             // vectors of 12 bytes need 28,800 bytes, far more than the 24 it had.
             replaceOnce(json, "\"count\": 24, \"type\": \"VEC3\"}", "\"count\": 2400, \"type\": \"VEC3\"}");
         });
     }, "invalid file"},
    {"GltfBufferMissing", [](const ScratchDir& d) {
         // Writes the table unchanged and then takes its buffer away, so the buffer is the only
         // thing lacking.
         const std::string path = tableWith(d, [](std::string&, std::string&) {});
         fs::remove(d.models() + "/table.bin");
         return path;
     }, "invalid file"},
    {"GltfBufferAboveTheFolder", [](const ScratchDir& d) {
         // A good buffer is put where the JSON points, outside the model's folder, and the one
         // inside is emptied. Following the name would load the table, so the failure shows that
         // it was not followed.
         writeBytes(d.root() + "/table.bin", readBytes(committed("table.bin")));
         return tableWith(d, [](std::string& json, std::string& bin) {
             replaceOnce(json, "\"uri\": \"table.bin\"", "\"uri\": \"../table.bin\"");
             bin.clear();
         });
     }, "invalid file"},
    {"GltfBufferAbsolute", [](const ScratchDir& d) {
         writeBytes(d.root() + "/table.bin", readBytes(committed("table.bin")));
         return tableWith(d, [&d](std::string& json, std::string& bin) {
             // The scratch directory's name is known only at run time, so the path is assembled
             // here and the lambda has to capture `d`.
             replaceOnce(json, "\"uri\": \"table.bin\"", "\"uri\": \"" + d.root() + "/table.bin\"");
             bin.clear();
         });
     }, "invalid file"},
    {"GltfBufferFileUrl", [](const ScratchDir& d) {
         writeBytes(d.root() + "/table.bin", readBytes(committed("table.bin")));
         return tableWith(d, [&d](std::string& json, std::string& bin) {
             // The root begins with a slash, so the address gets its three slashes in a row
             // without another being added.
             replaceOnce(json, "\"uri\": \"table.bin\"", "\"uri\": \"file://" + d.root() + "/table.bin\"");
             bin.clear();
         });
     }, "invalid file"},
    // The same with backslashes, as Windows tools write paths (JSON escapes each).
    {"GltfBufferAboveTheFolderWithBackslashes", [](const ScratchDir& d) {
         writeBytes(d.root() + "/table.bin", readBytes(committed("table.bin")));
         return tableWith(d, [](std::string& json, std::string& bin) {
             // The literal leaves ..\\table.bin in the JSON, which stands for ..\table.bin once
             // its escape is read.
             replaceOnce(json, "\"uri\": \"table.bin\"", "\"uri\": \"..\\\\table.bin\"");
             bin.clear();
         });
     }, "invalid file"},
    {"GltfBufferAbsoluteWithBackslashes", [](const ScratchDir& d) {
         writeBytes(d.root() + "/table.bin", readBytes(committed("table.bin")));
         return tableWith(d, [&d](std::string& json, std::string& bin) {
             // A lone backslash in a JSON string starts an escape, so each is doubled: \tmp
             // becomes \\tmp. Left single, the file would fail as malformed JSON and never test
             // the path.
             std::string escaped;
             for (char c : backslashed(d.root() + "/table.bin"))
                 escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
             replaceOnce(json, "\"uri\": \"table.bin\"", "\"uri\": \"" + escaped + "\"");
             bin.clear();
         });
     }, "invalid file"},
    {"GltfBufferOnADrive", [](const ScratchDir& d) {
         // Where the drive letter read as a folder would lead.
         fs::create_directory(d.models() + "/C:");
         writeBytes(d.models() + "/C:/table.bin", readBytes(committed("table.bin")));
         return tableWith(d, [](std::string& json, std::string& bin) {
             replaceOnce(json, "\"uri\": \"table.bin\"", "\"uri\": \"C:\\\\table.bin\"");
             bin.clear();
         });
     }, "invalid file"},
};

class ModelFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(ModelFailures, OneLineNoModelNoRetry)
{
    const FailureCase& c = GetParam();
    // Comes before the fixture is made. For root the locked file is readable and would load, so
    // the failure expected here cannot be produced.
    if (std::strcmp(c.name, "Unreadable") == 0 && ::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    ScratchDir dir;
    const std::string path = c.make(dir);

    c3::ModelResult direct;
    // The direct read prints nothing and leaves its reason in the result. That reason is kept,
    // because the line loadModel prints is compared with it below.
    EXPECT_EQ(consoleOf([&] { direct = c3::readModelFile(path); }), "");
    EXPECT_FALSE(direct.model);
    EXPECT_NE(direct.error, "");
    EXPECT_NE(direct.error.find(c.reason), std::string::npos) << direct.error;
    // The reason is placed inside a single console line, so a line break in it would split the
    // message.
    EXPECT_EQ(direct.error.find('\n'), std::string::npos);

    std::shared_ptr<const c3::ModelData> cached;
    // The first call through the cache prints the line, and the same call repeated must be silent
    // while still giving no model.
    EXPECT_EQ(consoleOf([&] { cached = c3::loadModel(path); }),
        "Cannot load model: " + path + ": " + direct.error + "; not tried again\n");
    EXPECT_FALSE(cached);
    EXPECT_EQ(consoleOf([&] { cached = c3::loadModel(path); }), "");
    EXPECT_FALSE(cached);

    // The same bytes from memory fail too, whatever the file system said.
    const std::string bytes = fs::is_regular_file(path) && ::access(path.c_str(), R_OK) == 0 && fs::file_size(path) < (1u << 26)
        ? readBytes(path) : std::string();
    // Only regular, readable files below 64 MiB are read into `bytes`. Opening the pipe would wait
    // for a writer, and the huge file would fill memory, so those and the paths that lead nowhere
    // are parsed as empty input, which has to fail too. The format comes from the path's
    // extension, as there is nothing else to tell it.
    const c3::ModelResult fromMemory = c3::parseModel(bytes.data(), bytes.size(), c3::modelFormatOf(path));
    EXPECT_FALSE(fromMemory.model);
}

// Names each test after its row instead of a number, so a failure shows which fixture it was and a
// filter can pick it.
INSTANTIATE_TEST_SUITE_P(Files, ModelFailures, testing::ValuesIn(kFailures),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(ModelFailures, MessageIsOneLineWhateverThePath)
{
    ScratchDir dir;
    // A newline and a carriage return are both legal in file names here. Each must come out as one
    // space in the message, giving "two lines .obj", while the lookup still uses the path as
    // written.
    const std::string path = dir.models() + "/two\nlines\r.obj";
    const std::string out = consoleOf([&] { EXPECT_FALSE(c3::loadModel(path)); });
    EXPECT_EQ(out, "Cannot load model: " + dir.models() + "/two lines .obj: file not found; not tried again\n");
}

TEST(ModelFormats, KnownByExtensionInAnyCase)
{
    // Only the last extension of the last path component counts: a.obj.png is not an OBJ, and the
    // dot in dir.obj/model belongs to a folder. A name without a dot, one ending in a dot and an
    // empty path are all Unknown.
    const struct {
        const char* path;
        c3::ModelFormat format;
    } cases[] = {
        {"a.obj", c3::ModelFormat::Obj}, {"dir/A.OBJ", c3::ModelFormat::Obj}, {"a.gltf", c3::ModelFormat::Gltf},
        {"a.GlTf", c3::ModelFormat::Gltf}, {"a.glb", c3::ModelFormat::Glb}, {"a.obj.png", c3::ModelFormat::Unknown},
        {"obj", c3::ModelFormat::Unknown}, {"dir.obj/model", c3::ModelFormat::Unknown}, {"a.", c3::ModelFormat::Unknown},
        {"", c3::ModelFormat::Unknown}, {"a.objx", c3::ModelFormat::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c3::modelFormatOf(c.path), c.format) << c.path;
}


// ===========================================================================
// On screen

class ModelOnScreen : public testing::Test {
protected:
    static constexpr int kSize = 200;

    void SetUp() override
    {
        // The context has a 24-bit depth buffer and no antialiasing, so the edges of a model are
        // not blended with the background and pixel colours can be counted. It must exist before
        // anything is drawn or read back.
        window.create(sf::VideoMode(kSize, kSize), "models", sf::Style::Titlebar, sf::ContextSettings(24, 8, 0, 4, 5));
        ASSERT_TRUE(window.setActive(true));
        // With pitch and yaw at 0 the camera looks from z = 4 towards -z, straight at the origin.
        // An object at z = 10 is therefore behind it.
        canvas.world.camera.position = {0, 0, 4};
        canvas.world.camera.pitch = 0;
        canvas.world.camera.yaw = 0;
        canvas.world.clearColor = {0, 0, 0};
        // Light from the front, so every face the camera sees is lit.
        c3::Light light;
        light.position = {0, 1, 10};
        light.ambient = {0.4f, 0.4f, 0.4f, 1};
        canvas.world.scene.lights.push_back(light);
    }

    // Returns the object stored in the scene, so a test can move or repaint it. Use the reference
    // before the next call: adding another object may move those already there.
    c3::Object& show(const std::string& path, v3f rotation, std::shared_ptr<c3::Texture> surface = nullptr)
    {
        auto model = std::make_shared<c3::Model>();
        model->path = path;
        c3::Object object;
        object.mesh = model;
        object.texture = std::move(surface);
        object.transform.rotation = rotation;
        canvas.world.scene.add(object);
        return canvas.world.scene.objects.back();
    }

    // Pixels of the second frame (the first one's clear colour is GL's own).
    std::vector<sf::Color> frame()
    {
        canvas.apply(window, kSize, kSize, false);
        canvas.apply(window, kSize, kSize, false);
        // Four bytes per pixel. A row takes 200 x 4 = 800 bytes, a multiple of four, so OpenGL's
        // default row alignment puts no padding between rows.
        std::vector<std::uint8_t> rgba(kSize * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<sf::Color> pixels;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            pixels.emplace_back(rgba[i], rgba[i + 1], rgba[i + 2]);
        // The rows run from the bottom up, as OpenGL delivers them. The tests count pixels or
        // compare equal positions of two frames, so the order does not matter. Alpha is dropped.
        return pixels;
    }

    template <typename Test>
    static int count(const std::vector<sf::Color>& pixels, Test test)
    {
        int n = 0;
        for (const sf::Color& c : pixels)
            n += test(c) ? 1 : 0;
        return n;
    }

    // Declared before the canvas, so it is destroyed after it, and the window's context is still
    // there while the canvas goes.
    sf::RenderWindow window;
    Canvas3D canvas;
};

// The table's two materials: brown wood (0.6, 0.4, 0.2), blue-grey metal (0.25, 0.3, 0.35).
bool isWood(sf::Color c) { return c.r > 60 && c.r > c.g + 20 && c.g > c.b + 15; }
// Compares the channels with each other and not with fixed values, because lighting darkens them.
// At half brightness the metal is about (32, 38, 45): blue leads red by 13, above the 8 required.
// Black background fails the first condition.
bool isMetal(sf::Color c) { return c.b > 25 && c.b > c.r + 8 && c.g > c.r; }
// Red must be more than three times each other channel, which separates the roof from the brown
// and grey tones of the walls.
bool isRoofRed(sf::Color c) { return c.r > 60 && c.r > 3 * c.g && c.r > 3 * c.b; }

TEST_F(ModelOnScreen, EachPartShowsItsOwnMaterialColour)
{
    for (const char* path : {"assets/models/table.gltf", "assets/models/table.glb"}) {
        canvas.world.scene.objects.clear();
        show(path, {25, 30, 0});
        const std::vector<sf::Color> pixels = frame();
        EXPECT_GT(count(pixels, isWood), 1000) << path;
        EXPECT_GT(count(pixels, isMetal), 40) << path;
        // The table has two parts, yet counts once: the statistics count objects, not the pieces
        // they are drawn in.
        EXPECT_EQ(canvas.stats.drawn, 1);
    }
}

TEST_F(ModelOnScreen, TheSurfaceColourTintsEveryPart)
{
    auto green = std::make_shared<c3::Texture>();
    green->color = {0, 1, 0, 1};
    show("assets/models/table.gltf", {25, 30, 0}, green);
    const std::vector<sf::Color> pixels = frame();
    // The surface colour is multiplied in, so wood (0.6, 0.4, 0.2) times (0, 1, 0) leaves (0, 0.4,
    // 0). With red and blue at 0 neither test can match, and a part left untinted would show up
    // here.
    EXPECT_EQ(count(pixels, isWood), 0);
    EXPECT_EQ(count(pixels, isMetal), 0);
    // Wood times green keeps its green channel alone.
    EXPECT_GT(count(pixels, [](sf::Color c) { return c.g > 40 && c.r < 10 && c.b < 10; }), 1000);
}

TEST_F(ModelOnScreen, TheHouseShowsItsWallImageAndItsRoofColour)
{
    // The committed house, and the house as a Windows tool would name its
    // files: the MTL and the image with backslashes and in another letter case.
    ScratchDir dir;
    fs::create_directory(dir.models() + "/textures");
    fs::copy_file(committed("house_walls.png"), dir.models() + "/textures/house_walls.png");
    std::string mtl = readBytes(committed("house.mtl"));
    // The MTL asks for .\Textures\House_Walls.PNG, while the folder is textures and the image
    // house_walls.png. The renderer can load it only if the model hands over the name as it is on
    // disk.
    replaceOnce(mtl, "map_Kd house_walls.png", "map_Kd .\\Textures\\House_Walls.PNG");
    dir.model("house.mtl", mtl);
    const std::string windows = dir.model("windows.obj", shapes::objText(shapes::house(), ".\\HOUSE.MTL", "house"));

    for (const std::string& path : {committed("house.obj"), windows}) {
        SCOPED_TRACE(path);
        canvas.world.scene.objects.clear();
        show(path, {15, 35, 0});
        std::vector<sf::Color> pixels;
        // A missing image would print a line when first drawn, so the empty output shows that it
        // was found under either spelling.
        EXPECT_EQ(consoleOf([&] { pixels = frame(); }), "");
        EXPECT_GT(count(pixels, isRoofRed), 800);
        // The walls' bricks, mortar, door and window: many colours, not one shade.
        std::set<int> buckets;
        // Each channel is cut to eight steps and the three are packed into one number, so near
        // shades fall together. (200, 100, 50) gives 6 x 64 + 3 x 8 + 1 = 409. Plain walls under
        // one light would fill only a few such buckets.
        for (const sf::Color& c : pixels)
            if (c != sf::Color::Black && !isRoofRed(c))
                buckets.insert(c.r / 32 * 64 + c.g / 32 * 8 + c.b / 32);
        EXPECT_GE(buckets.size(), 8u);
    }
}

TEST_F(ModelOnScreen, TheSurfaceImageReplacesTheFilesImages)
{
    c3::Object& house = show("assets/models/house.obj", {15, 35, 0});
    // Drawn with the house's own materials first, to learn which pixels belong to the roof. The
    // second frame uses the same camera and rotation, so the same positions can be compared.
    const std::vector<sf::Color> own = frame();
    auto checker = std::make_shared<c3::Texture>();
    checker->setTexture("assets/images/check_uv_map.png", 0);
    house.texture = checker;
    // The first frame has loaded the wall image. Emptying the list means that whatever is in it
    // afterwards was loaded for the second frame, which the count at the end relies on.
    canvas.textures.clear();
    const std::vector<sf::Color> replaced = frame();
    // The roof has no texture coordinates: under an image it takes one texel,
    // as a sphere does, so its flat red is gone.
    int roof = 0, stillRed = 0;
    for (std::size_t i = 0; i < own.size(); ++i)
        if (isRoofRed(own[i])) {
            ++roof;
            // Adds 1 for each roof pixel that did not change. Up to a twentieth may stay, for
            // places where the new colour happens to equal the old; of 800 pixels, fewer than 40.
            stillRed += replaced[i] == own[i];
        }
    EXPECT_GT(roof, 800);
    EXPECT_LT(stillRed, roof / 20);
    ASSERT_EQ(canvas.textures.size(), 1u) << "the wall image was loaded although the surface replaces it";
    EXPECT_EQ(canvas.textures[0].path, "assets/images/check_uv_map.png");
}

TEST_F(ModelOnScreen, APartImageThatCannotBeLoadedIsReportedOnceAndThePartDrawnWithout)
{
    // The house's MTL names an image that is not there: both renderers say
    // so once, in the first frame, and draw the walls in their plain colour.
    ScratchDir dir;
    std::string mtl = readBytes(committed("house.mtl"));
    replaceOnce(mtl, "map_Kd house_walls.png", "map_Kd gone.png");
    dir.model("house.mtl", mtl);
    const std::string path = dir.model("house.obj", readBytes(committed("house.obj")));
    const std::string image = dir.models() + "/gone.png";
    // Each renderer gets a canvas of its own, so neither can profit from a failure the other has
    // already noted. The model comes from the shared cache the second time round, while its image
    // is still looked for by each canvas.
    for (bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "immediate" : "retained");
        Canvas3D fresh;
        // Takes over the camera, light and clear colour from SetUp. The object list is replaced
        // further down, so the scene holds just the house.
        fresh.world = canvas.world;
        fresh.immediateMode = immediate;
        auto model = std::make_shared<c3::Model>();
        model->path = path;
        c3::Object house;
        house.mesh = model;
        house.transform.rotation = {15, 35, 0};
        fresh.world.scene.objects = {house};
        std::vector<std::string> frames;
        for (int f = 0; f < 4; ++f)
            frames.push_back(stdoutOf([&] { fresh.apply(window, kSize, kSize, false); }));
        // The first frame alone may print. The later ones are checked one by one, as an image
        // tried again each frame would repeat the message for as long as a game runs.
        EXPECT_EQ(frames[0], "Erro ao carregar: " + image + "\nDesabilitando textura\n");
        for (int f = 1; f < 4; ++f)
            EXPECT_EQ(frames[static_cast<std::size_t>(f)], "") << "frame " << f;
        // A failed image leaves no entry behind, and the house still counts as drawn.
        EXPECT_TRUE(fresh.textures.empty());
        EXPECT_EQ(fresh.stats.drawn, 1);
        std::vector<std::uint8_t> rgba(kSize * kSize * 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        int lit = 0;
        // Adds up the three channels, so the black background stays out and any shade brighter
        // than very dark counts. More than 2,000 of the 40,000 pixels must be lit, which an empty
        // frame or a sliver would not reach.
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            lit += rgba[i] + rgba[i + 1] + rgba[i + 2] > 60;
        EXPECT_GT(lit, 2000) << "the house is not drawn";
    }
}

TEST_F(ModelOnScreen, AFailedModelDrawsNothingAndTheRestGoesOn)
{
    ScratchDir dir;
    // The face asks for vertices 2 and 3 while only one exists, so the file is there and readable
    // but cannot become a model.
    const std::string broken = dir.model("broken.obj", "v 0 0 0\nf 1 2 3\n");
    show(broken, {});
    show("assets/models/table.gltf", {25, 30, 0});
    std::vector<sf::Color> pixels;
    const std::string out = consoleOf([&] { pixels = frame(); });
    // Position 0 means that the output begins with the message. Together with the single line
    // break checked next, it shows that nothing else was printed although frame() draws twice.
    EXPECT_EQ(out.find("Cannot load model: " + broken), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_GT(count(pixels, isWood), 1000);
    // The failed model is still an object in the scene, but it must not be counted as drawn.
    EXPECT_EQ(canvas.stats.drawn, 1);
}

TEST_F(ModelOnScreen, AModelOutOfViewIsSkippedAndOneAtTheEdgeIsNot)
{
    c3::Object& behind = show("assets/models/table.gltf", {});
    // Moved before the second call to show(), after which this reference may no longer be valid.
    behind.transform.position = {0, 0, 10};
    c3::Object& edge = show("assets/models/table.gltf", {});
    // The table reaches 1 to each side: its right end pokes into the view.
    edge.transform.position = {-2.9f, 0, 0};
    const std::vector<sf::Color> pixels = frame();
    // One of each, so both mistakes are noticed: drawing what is behind the camera, and dropping
    // an object because its centre is out of view. At x = -2.9 the right end of the table reaches
    // -1.9, and the wood counted below proves that this end is on screen.
    EXPECT_EQ(canvas.stats.culled, 1);
    EXPECT_EQ(canvas.stats.drawn, 1);
    EXPECT_GT(count(pixels, isWood), 0);
}

} // namespace

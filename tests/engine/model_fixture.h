// What the model tests share: files written and read in a scratch folder of
// their own, glTF text built in memory, and the checks every loaded model
// must pass, against the shapes the committed ones were written from.
#pragma once

#include <brasslark/canvas3d.h>
#include <brasslark/model.h>
#include "tools/gltf_builder.h"
#include "tools/model_shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/canvas_pixels.h"
#include "tests/support/gl_window.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_folder.h"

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

// ---------------------------------------------------------------------------
// Helpers: files

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// A fresh temporary directory with a "models" folder inside, removed
// afterwards. Every scratch path is new, so cache keys never repeat.
class ScratchDir {
public:
    ScratchDir() { fs::create_directory(models()); }
    ~ScratchDir()
    {
        // Cases take the rights off models/; the folder could not be emptied without them.
        std::error_code ignored;
        fs::permissions(models(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }

    const std::string& root() const { return root_; }
    std::string models() const { return root_ + "/models"; }
    /// Writes `bytes` to models/<name> and returns its path.
    std::string model(const std::string& name, const std::string& bytes) const
    {
        const std::string path = models() + "/" + name;
        writeBytes(path, bytes);
        return path;
    }

private:
    TempFolder folder_{"model"};
    const std::string root_ = folder_.path().string();
};

using gltf::base64;

inline std::string floatBytes(const std::vector<float>& values)
{
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

// A glTF with one mesh of non-indexed triangles (positions, optionally
// normals) in a data URI buffer, shown by the given nodes. `nodes` is the
// JSON array's content; `scene` lists the root nodes.
inline std::string gltfOf(const std::vector<float>& positions, const std::vector<float>& normals, const std::string& nodes,
    const std::string& scene = "0", const std::string& material = "")
{
    const std::string bytes = floatBytes(positions) + floatBytes(normals);
    const std::size_t count = positions.size() / 3;
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        low[i % 3] = std::min(low[i % 3], positions[i]);
        high[i % 3] = std::max(high[i % 3], positions[i]);
    }
    std::ostringstream json;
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
const std::vector<float> kTriangleNormals = {0, 0, 1, 0, 0, 1, 0, 0, 1};

inline std::string committed(const std::string& name) { return "assets/models/" + name; }

inline void replaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

inline std::string png() { return readBytes(committed("house_walls.png")); }

// A path as Windows tools write it: backslashes between its parts.
inline std::string backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// ---------------------------------------------------------------------------
// Helpers: geometry

using Vec3 = std::array<double, 3>;

inline Vec3 position(const c3::ModelVertex& v) { return {v.x, v.y, v.z}; }
inline Vec3 normal(const c3::ModelVertex& v) { return {v.nx, v.ny, v.nz}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 cross(const Vec3& a, const Vec3& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline bool samePoint(const Vec3& a, const Vec3& b, double tolerance = 1e-5) { return length(sub(a, b)) <= tolerance; }

inline std::string describe(const Vec3& v)
{
    return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ")";
}

// Twice the triangle's area times its facing: counter-clockwise seen from
// the side this points to.
inline Vec3 winding(const c3::ModelPart& part, std::size_t first)
{
    const Vec3 a = position(part.vertices[part.indices[first]]);
    const Vec3 b = position(part.vertices[part.indices[first + 1]]);
    const Vec3 c = position(part.vertices[part.indices[first + 2]]);
    return cross(sub(b, a), sub(c, a));
}

// What every loaded model must hold for the renderer: whole triangles,
// indices in range, unit normals, triangles facing the way their normals
// point, and a radius that is the farthest vertex.
inline void expectWellFormed(const c3::ModelData& model)
{
    double farthest = 0;
    for (std::size_t p = 0; p < model.parts.size(); ++p) {
        const c3::ModelPart& part = model.parts[p];
        SCOPED_TRACE("part " + std::to_string(p));
        EXPECT_FALSE(part.indices.empty());
        EXPECT_EQ(part.indices.size() % 3, 0u);
        for (uint32_t index : part.indices)
            ASSERT_LT(index, part.vertices.size());
        for (const c3::ModelVertex& v : part.vertices) {
            EXPECT_NEAR(length(normal(v)), 1.0, 1e-5) << describe(normal(v));
            farthest = std::max(farthest, length(position(v)));
        }
        for (std::size_t t = 0; t + 2 < part.indices.size(); t += 3) {
            const Vec3 w = winding(part, t);
            if (length(w) < 1e-9)
                continue;
            for (int k = 0; k < 3; ++k)
                EXPECT_GT(dot(w, normal(part.vertices[part.indices[t + k]])), 0) << "triangle " << t / 3 << " faces away from its normal";
        }
    }
    EXPECT_NEAR(model.radius, farthest, 1e-5);
}

inline double area(const shapes::Face& face)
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
inline void expectShape(const c3::ModelData& model, const std::vector<shapes::Group>& groups, const std::string& folder)
{
    expectWellFormed(model);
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
            triangles += face.corners.size() - 2;
            expectedArea += area(face);
        }
        EXPECT_EQ(part.indices.size(), 3 * triangles);
        ASSERT_EQ(part.vertices.size(), corners.size());
        std::vector<bool> used(corners.size(), false);
        for (const c3::ModelVertex& v : part.vertices) {
            bool matched = false;
            for (std::size_t k = 0; k < corners.size() && !matched; ++k) {
                const shapes::Corner& c = corners[k];
                if (used[k] || !samePoint(position(v), {c.x, c.y, c.z}) || !samePoint(normal(v), {c.nx, c.ny, c.nz}))
                    continue;
                if (group.uvs && (std::fabs(v.u - c.u) > 1e-6 || std::fabs(v.v - c.v) > 1e-6))
                    continue;
                used[k] = matched = true;
                farthest = std::max(farthest, length({c.x, c.y, c.z}));
            }
            EXPECT_TRUE(matched) << "no corner written at " << describe(position(v)) << " normal " << describe(normal(v))
                                 << " uv " << v.u << ", " << v.v;
        }
        double loadedArea = 0;
        for (std::size_t t = 0; t + 2 < part.indices.size(); t += 3)
            loadedArea += length(winding(part, t)) / 2;
        EXPECT_NEAR(loadedArea, expectedArea, 1e-5);
    }
    EXPECT_NEAR(model.radius, farthest, 1e-5);
}

} // namespace model_fixture

// The geometry of the generated models, shared by the tool that writes them
// (tools/make_models.cpp) and by the tests and benchmarks that read them
// back: a house for the OBJ, a table for the glTF, a dense torus for timing.
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace shapes {

/// One corner of a face: position, unit normal, texture coordinate (v up).
struct Corner {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

/// A flat polygon, counter-clockwise seen from outside.
struct Face {
    std::vector<Corner> corners;
};

struct Material {
    std::string name;
    float r, g, b, a;
    std::string image;   ///< file name beside the model; empty for none
};

/// Faces drawn with one material.
struct Group {
    Material material;
    std::vector<Face> faces;
    bool normals = true;   ///< whether the file gives normals
    bool uvs = true;       ///< whether the file gives texture coordinates
};

/// The box sides in the order +z, -z, +y, -y, -x, +x; corners of the unit
/// box, counter-clockwise seen from outside.
inline const float (&boxCorners())[6][4][3]
{
    static const float corners[6][4][3] = {
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
        {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
        {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
    };
    return corners;
}

/// Unit normal of a polygon's plane, from its first three corners.
inline void planeNormal(const Face& face, float& nx, float& ny, float& nz)
{
    const Corner& a = face.corners[0];
    const Corner& b = face.corners[1];
    const Corner& c = face.corners[2];
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double wx = c.x - a.x, wy = c.y - a.y, wz = c.z - a.z;
    const double x = uy * wz - uz * wy, y = uz * wx - ux * wz, z = ux * wy - uy * wx;
    const double length = std::sqrt(x * x + y * y + z * z);
    nx = static_cast<float>(x / length);
    ny = static_cast<float>(y / length);
    nz = static_cast<float>(z / length);
}

inline void setPlaneNormal(Face& face)
{
    float nx, ny, nz;
    planeNormal(face, nx, ny, nz);
    for (Corner& c : face.corners) {
        c.nx = nx;
        c.ny = ny;
        c.nz = nz;
    }
}

/// One side of the box with centre (cx, cy, cz) and half sizes (hx, hy, hz).
/// The texture stands upright on the sides; top and bottom get the corner
/// order's (0, 0), (1, 0), (1, 1), (0, 1).
inline Face boxSide(int side, float cx, float cy, float cz, float hx, float hy, float hz)
{
    static const float quad[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Face face;
    for (int k = 0; k < 4; ++k) {
        const float* p = boxCorners()[side][k];
        face.corners.push_back({cx + hx * p[0], cy + hy * p[1], cz + hz * p[2], 0, 0, 0, quad[k][0], quad[k][1]});
    }
    setPlaneNormal(face);
    if (side != 2 && side != 3)
        for (int k = 0; k < 4; ++k) {
            Corner& c = face.corners[k];
            const float* p = boxCorners()[side][k];
            // Right, seen from outside, is up x normal = (nz, 0, -nx).
            c.u = (c.nz * p[0] - c.nx * p[2] + 1) / 2;
            c.v = (p[1] + 1) / 2;
        }
    return face;
}

/// The OBJ model: a house of four textured walls from y = -1 to 0.5 on the
/// square from (-1, -1) to (1, 1), and a red pyramid roof up to y = 1.5 with
/// the floor in the roof's material (quads and triangles, no texture
/// coordinates there).
inline std::vector<Group> house()
{
    Group walls{{"walls", 1.f, 1.f, 1.f, 1.f, "house_walls.png"}, {}, true, true};
    for (int side : {0, 1, 4, 5})
        walls.faces.push_back(boxSide(side, 0.f, -0.25f, 0.f, 1.f, 0.75f, 1.f));

    Group roof{{"roof", 0.7f, 0.15f, 0.1f, 1.f, ""}, {}, true, false};
    const float eaves = 0.5f, apex = 1.5f;
    const float base[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};  // counter-clockwise seen from above
    for (int k = 0; k < 4; ++k) {
        Face face;
        face.corners.push_back({base[k][0], eaves, base[k][1], 0, 0, 0, 0, 0});
        face.corners.push_back({base[(k + 1) % 4][0], eaves, base[(k + 1) % 4][1], 0, 0, 0, 0, 0});
        face.corners.push_back({0.f, apex, 0.f, 0, 0, 0, 0, 0});
        setPlaneNormal(face);
        roof.faces.push_back(face);
    }
    Face floor = boxSide(3, 0.f, -0.25f, 0.f, 1.f, 0.75f, 1.f);
    for (Corner& c : floor.corners)
        c.u = c.v = 0;
    roof.faces.push_back(floor);
    return {walls, roof};
}

/// A mesh of the glTF model in its own space.
struct Mesh {
    std::string name;
    std::vector<Face> faces;
    int material;
    bool normals;
    bool uvs;
};

/// A node showing a mesh at an offset from the root node.
struct Node {
    std::string name;
    int mesh;
    float x, y, z;
};

/// The glTF model: a wooden top and four metal legs, one leg mesh shown by
/// four nodes, every node a child of a root node that lowers the table.
struct Table {
    std::vector<Material> materials;
    std::vector<Mesh> meshes;
    std::vector<Node> nodes;
    float rootY;
};

inline Table table()
{
    Table t;
    t.materials = {{"wood", 0.6f, 0.4f, 0.2f, 1.f, ""}, {"metal", 0.25f, 0.3f, 0.35f, 1.f, ""}};
    Mesh top{"top", {}, 0, true, true};
    Mesh leg{"leg", {}, 1, false, false};
    for (int side = 0; side < 6; ++side) {
        top.faces.push_back(boxSide(side, 0.f, 0.f, 0.f, 1.f, 0.05f, 0.6f));
        leg.faces.push_back(boxSide(side, 0.f, 0.f, 0.f, 0.05f, 0.5f, 0.05f));
    }
    t.meshes = {top, leg};
    t.nodes = {{"top", 0, 0.f, 1.05f, 0.f}, {"leg front left", 1, -0.9f, 0.5f, 0.5f},
        {"leg front right", 1, 0.9f, 0.5f, 0.5f}, {"leg back right", 1, 0.9f, 0.5f, -0.5f},
        {"leg back left", 1, -0.9f, 0.5f, -0.5f}};
    t.rootY = -0.55f;
    return t;
}

/// The table as it stands in object space, one group per material in the
/// materials' order, node offsets applied.
inline std::vector<Group> placed(const Table& t)
{
    std::vector<Group> groups;
    for (const Material& m : t.materials)
        groups.push_back({m, {}, true, true});
    for (const Node& node : t.nodes) {
        const Mesh& mesh = t.meshes[node.mesh];
        Group& group = groups[mesh.material];
        group.normals = group.normals && mesh.normals;
        group.uvs = group.uvs && mesh.uvs;
        for (Face face : mesh.faces) {
            for (Corner& c : face.corners) {
                c.x += node.x;
                c.y += node.y + t.rootY;
                c.z += node.z;
            }
            group.faces.push_back(face);
        }
    }
    return groups;
}

/// A torus around the y axis with `rings` x `segments` quads (two triangles
/// each): 224 x 224 gives 100,352 triangles. Corners carry normals and
/// texture coordinates; the seams repeat their positions.
inline std::vector<Group> torus(int rings, int segments)
{
    const double pi = 3.141592653589793;
    const double major = 1.0, minor = 0.35;
    auto corner = [&](int i, int j) {
        const double a = 2 * pi * i / rings, b = 2 * pi * j / segments;
        const double nx = std::cos(a) * std::cos(b), ny = std::sin(b), nz = std::sin(a) * std::cos(b);
        return Corner{static_cast<float>(major * std::cos(a) + minor * nx), static_cast<float>(minor * ny),
            static_cast<float>(major * std::sin(a) + minor * nz), static_cast<float>(nx), static_cast<float>(ny),
            static_cast<float>(nz), static_cast<float>(double(i) / rings), static_cast<float>(double(j) / segments)};
    };
    Group group{{"torus", 0.8f, 0.8f, 0.8f, 1.f, ""}, {}, true, true};
    group.faces.reserve(static_cast<std::size_t>(rings) * segments * 2);
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            // Seen from outside, going round the tube (j) turns counter-clockwise
            // against going round the ring (i).
            const Corner a = corner(i, j), b = corner(i, j + 1), c = corner(i + 1, j + 1), d = corner(i + 1, j);
            group.faces.push_back({{a, b, c}});
            group.faces.push_back({{a, c, d}});
        }
    return {group};
}

/// A float as text that reads back to the same float.
inline std::string number(float value)
{
    if (value == 0)
        value = 0;  // no "-0" in the files
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

/// Numbers each distinct tuple once, from 1, in order of first use, and
/// remembers the line that declares it.
template <typename Key>
class Numbering {
public:
    int number(const Key& key, const std::string& line)
    {
        auto found = numbers_.find(key);
        if (found != numbers_.end())
            return found->second;
        lines_ += line;
        const int n = static_cast<int>(numbers_.size()) + 1;
        numbers_.emplace(key, n);
        return n;
    }
    const std::string& lines() const { return lines_; }

private:
    std::map<Key, int> numbers_;
    std::string lines_;
};

/// The groups as Wavefront OBJ text, each position, texture coordinate and
/// normal declared once; `mtl` names the material library, if any.
inline std::string objText(const std::vector<Group>& groups, const std::string& mtl, const std::string& title)
{
    using Triple = std::tuple<float, float, float>;
    Numbering<Triple> positions, normals;
    Numbering<std::pair<float, float>> uvs;
    std::string faces;
    for (const shapes::Group& group : groups) {
        faces += "usemtl " + group.material.name + "\n";
        for (const shapes::Face& face : group.faces) {
            faces += "f";
            for (const shapes::Corner& c : face.corners) {
                const int p = positions.number({c.x, c.y, c.z}, "v " + number(c.x) + " " + number(c.y) + " " + number(c.z) + "\n");
                faces += " " + std::to_string(p);
                if (group.uvs || group.normals)
                    faces += "/";
                if (group.uvs)
                    faces += std::to_string(uvs.number({c.u, c.v}, "vt " + number(c.u) + " " + number(c.v) + "\n"));
                if (group.normals)
                    faces += "/" + std::to_string(normals.number({c.nx, c.ny, c.nz},
                        "vn " + number(c.nx) + " " + number(c.ny) + " " + number(c.nz) + "\n"));
            }
            faces += "\n";
        }
    }
    std::string text = "# " + title + "\n# Made by tools/make_models.cpp; CC0 1.0.\n";
    if (!mtl.empty())
        text += "mtllib " + mtl + "\n";
    return text + positions.lines() + uvs.lines() + normals.lines() + faces;
}

} // namespace shapes

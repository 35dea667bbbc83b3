// The geometry of the generated models, shared by the tool that writes them
// (tools/make_models.cpp) and by the tests and benchmarks that read them
// back: a house for the OBJ, a table for the glTF, a dense torus for timing,
// and the animated ones: a walking figure with a skin, and a beacon whose
// parts turn and morph.
#pragma once

#include <cmath>
#include <cstdint>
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

// ---------------------------------------------------------------------------
// Animated models

/// A vertex of a skinned mesh: its corner and up to two joints with their
/// weights (summing to 1).
struct SkinnedCorner {
    Corner c;
    int joints[2];
    float weights[2];
};

/// Indexed triangles drawn with one material, counter-clockwise seen from outside.
struct SkinnedGroup {
    Material material;
    std::vector<SkinnedCorner> vertices;
    std::vector<std::uint16_t> indices;
};

/// A joint (or node): its parent (-1 for none) and its rest translation
/// relative to it; rest rotations are none and scales 1.
struct Joint {
    std::string name;
    int parent;
    float x, y, z;
};

/// Keys of one property of one joint or node: "translation" (3 floats a
/// key), "rotation" (x, y, z, w) or "weights" (one per morph target).
struct Track {
    int target;
    std::string path;
    std::string interpolation;   ///< "LINEAR", "STEP" or "CUBICSPLINE"
    std::vector<float> times;
    std::vector<float> values;
};

/// A named animation.
struct Clip {
    std::string name;
    std::vector<Track> tracks;
};

/// A rotation of `degrees` about the unit axis (x, y, z) as x, y, z, w.
inline std::vector<float> quaternion(float degrees, float x, float y, float z)
{
    const double half = degrees * 3.141592653589793 / 360.0;
    const float s = static_cast<float>(std::sin(half));
    return {x * s, y * s, z * s, static_cast<float>(std::cos(half))};
}

/// Rotation keys about one axis, one per angle.
inline std::vector<float> turns(const std::vector<float>& degrees, float x, float y, float z)
{
    std::vector<float> values;
    for (float d : degrees) {
        const std::vector<float> q = quaternion(d, x, y, z);
        values.insert(values.end(), q.begin(), q.end());
    }
    return values;
}

/// Which joints a point of a limb follows: `upper` above `split`,
/// `lower` below, blended linearly over `blend` on either side.
struct Bend {
    int upper, lower;
    float split, blend;
};

inline SkinnedCorner weighed(const Corner& c, const Bend& bend)
{
    float w = bend.blend > 0 ? (bend.split + bend.blend - c.y) / (2 * bend.blend) : (c.y < bend.split ? 1.f : 0.f);
    w = w < 0 ? 0 : w > 1 ? 1 : w;
    if (w == 0 || bend.upper == bend.lower)
        return {c, {bend.upper, bend.upper}, {1, 0}};
    if (w == 1)
        return {c, {bend.lower, bend.lower}, {1, 0}};
    return {c, {bend.upper, bend.lower}, {1 - w, w}};
}

/// Appends a triangle, turned to face away from `inside`.
inline void outwardTriangle(SkinnedGroup& g, std::uint16_t a, std::uint16_t b, std::uint16_t c, float ix, float iy, float iz)
{
    const Corner& p = g.vertices[a].c;
    const Corner& q = g.vertices[b].c;
    const Corner& r = g.vertices[c].c;
    const double ux = q.x - p.x, uy = q.y - p.y, uz = q.z - p.z, vx = r.x - p.x, vy = r.y - p.y, vz = r.z - p.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double out = nx * (p.x + q.x + r.x - 3 * ix) + ny * (p.y + q.y + r.y - 3 * iy) + nz * (p.z + q.z + r.z - 3 * iz);
    if (out >= 0)
        g.indices.insert(g.indices.end(), {a, b, c});
    else
        g.indices.insert(g.indices.end(), {a, c, b});
}

/// A closed tube standing along y from `bottom` to `top` about (cx, cz),
/// elliptical with radii rx, rz, `segments` round and `rings` along.
inline void tube(SkinnedGroup& g, float cx, float cz, float bottom, float top, float rx, float rz, int segments, int rings, const Bend& bend)
{
    const double pi = 3.141592653589793;
    const auto first = static_cast<std::uint16_t>(g.vertices.size());
    for (int r = 0; r <= rings; ++r) {
        const float y = top + (bottom - top) * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s < segments; ++s) {
            const double a = 2 * pi * s / segments;
            const double nx = std::cos(a) / rx, nz = std::sin(a) / rz, length = std::sqrt(nx * nx + nz * nz);
            const Corner c{static_cast<float>(cx + rx * std::cos(a)), y, static_cast<float>(cz + rz * std::sin(a)),
                static_cast<float>(nx / length), 0.f, static_cast<float>(nz / length), 0.f, 0.f};
            g.vertices.push_back(weighed(c, bend));
        }
    }
    const float mid = (top + bottom) / 2;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const auto a = static_cast<std::uint16_t>(first + r * segments + s);
            const auto b = static_cast<std::uint16_t>(first + r * segments + (s + 1) % segments);
            const auto c = static_cast<std::uint16_t>(a + segments), d = static_cast<std::uint16_t>(b + segments);
            const float y = (g.vertices[a].c.y + g.vertices[c].c.y) / 2;
            outwardTriangle(g, a, b, c, cx, y, cz);
            outwardTriangle(g, b, d, c, cx, y, cz);
        }
    // Caps, flat, with their own corners.
    for (int end = 0; end < 2; ++end) {
        const float y = end == 0 ? top : bottom, ny = end == 0 ? 1.f : -1.f;
        const auto centre = static_cast<std::uint16_t>(g.vertices.size());
        g.vertices.push_back(weighed({cx, y, cz, 0, ny, 0, 0, 0}, bend));
        for (int s = 0; s < segments; ++s) {
            const double a = 2 * pi * s / segments;
            g.vertices.push_back(weighed({static_cast<float>(cx + rx * std::cos(a)), y, static_cast<float>(cz + rz * std::sin(a)), 0, ny, 0, 0, 0}, bend));
        }
        for (int s = 0; s < segments; ++s)
            outwardTriangle(g, centre, static_cast<std::uint16_t>(centre + 1 + s), static_cast<std::uint16_t>(centre + 1 + (s + 1) % segments),
                cx, mid, cz);
    }
}

/// A latitude-longitude ball of `bands` bands following one joint.
inline void ball(SkinnedGroup& g, float cx, float cy, float cz, float radius, int bands, int joint)
{
    const double pi = 3.141592653589793;
    const auto first = static_cast<std::uint16_t>(g.vertices.size());
    const int columns = 2 * bands;
    for (int i = 0; i <= bands; ++i) {
        const double lat = pi * i / bands - pi / 2;
        for (int j = 0; j <= columns; ++j) {
            const double lon = 2 * pi * j / columns;
            const double nx = std::cos(lat) * std::cos(lon), ny = std::sin(lat), nz = std::cos(lat) * std::sin(lon);
            const Corner c{static_cast<float>(cx + radius * nx), static_cast<float>(cy + radius * ny), static_cast<float>(cz + radius * nz),
                static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz), static_cast<float>(double(j) / columns),
                static_cast<float>(double(i) / bands)};
            g.vertices.push_back({c, {joint, joint}, {1, 0}});
        }
    }
    for (int i = 0; i < bands; ++i)
        for (int j = 0; j < columns; ++j) {
            const auto a = static_cast<std::uint16_t>(first + i * (columns + 1) + j);
            const auto b = static_cast<std::uint16_t>(a + 1), c = static_cast<std::uint16_t>(a + columns + 1),
                       d = static_cast<std::uint16_t>(c + 1);
            if (i > 0)
                outwardTriangle(g, a, b, c, cx, cy, cz);
            if (i + 1 < bands)
                outwardTriangle(g, b, d, c, cx, cy, cz);
        }
}

/// A box following one joint.
inline void block(SkinnedGroup& g, float cx, float cy, float cz, float hx, float hy, float hz, int joint)
{
    for (int side = 0; side < 6; ++side) {
        const Face face = boxSide(side, cx, cy, cz, hx, hy, hz);
        const auto first = static_cast<std::uint16_t>(g.vertices.size());
        for (const Corner& c : face.corners)
            g.vertices.push_back({c, {joint, joint}, {1, 0}});
        g.indices.insert(g.indices.end(), {first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2), first,
            static_cast<std::uint16_t>(first + 2), static_cast<std::uint16_t>(first + 3)});
    }
}

/// The skinned figure: joints, its two groups (clothes and skin), its clips.
struct Figure {
    std::vector<Joint> joints;
    std::vector<SkinnedGroup> groups;
    std::vector<Clip> clips;

    /// Index of the joint called `name`, or -1.
    int joint(const std::string& name) const
    {
        for (std::size_t i = 0; i < joints.size(); ++i)
            if (joints[i].name == name)
                return static_cast<int>(i);
        return -1;
    }
    /// Where joint `j` stands at rest in the figure's space.
    void restPosition(int j, float& x, float& y, float& z) const
    {
        x = y = z = 0;
        for (; j >= 0; j = joints[static_cast<std::size_t>(j)].parent) {
            x += joints[static_cast<std::size_t>(j)].x;
            y += joints[static_cast<std::size_t>(j)].y;
            z += joints[static_cast<std::size_t>(j)].z;
        }
    }
    /// Triangles over both groups.
    std::size_t triangles() const
    {
        std::size_t n = 0;
        for (const SkinnedGroup& g : groups)
            n += g.indices.size() / 3;
        return n;
    }
};

/// A figure two units tall standing on y = -1, facing +z: hips at the
/// origin, a chest, a head, two arms (upper arm, forearm, hand) and two legs
/// (thigh, shin with its foot). Clips: "walk" (a one-second loop, legs and
/// arms swinging, hips bobbing) and "wave" (the right arm raised, its
/// forearm waving, the head turning in steps).
inline Figure walker()
{
    Figure f;
    f.joints = {
        {"hips", -1, 0, 0, 0}, {"chest", 0, 0, 0.3f, 0}, {"head", 1, 0, 0.35f, 0},
        {"arm.L", 1, 0.3f, 0.28f, 0}, {"forearm.L", 3, 0, -0.32f, 0}, {"hand.L", 4, 0, -0.3f, 0},
        {"arm.R", 1, -0.3f, 0.28f, 0}, {"forearm.R", 6, 0, -0.32f, 0}, {"hand.R", 7, 0, -0.3f, 0},
        {"leg.L", 0, 0.12f, -0.05f, 0}, {"shin.L", 9, 0, -0.45f, 0},
        {"leg.R", 0, -0.12f, -0.05f, 0}, {"shin.R", 11, 0, -0.45f, 0},
    };
    SkinnedGroup clothes{{"clothes", 0.2f, 0.35f, 0.75f, 1.f, ""}, {}, {}};
    SkinnedGroup skin{{"skin", 0.95f, 0.75f, 0.6f, 1.f, ""}, {}, {}};
    const int segments = 20, rings = 14;
    tube(clothes, 0, 0, -0.12f, 0.6f, 0.22f, 0.13f, segments, rings, {1, 0, 0.2f, 0.1f});
    for (int side = 0; side < 2; ++side) {
        const float x = side == 0 ? 0.3f : -0.3f;
        const int arm = side == 0 ? 3 : 6;
        tube(clothes, x, 0, -0.02f, 0.6f, 0.065f, 0.065f, segments, rings, {arm, arm + 1, 0.26f, 0.06f});
        ball(skin, x, -0.1f, 0, 0.08f, 10, arm + 2);
        const float lx = side == 0 ? 0.12f : -0.12f;
        const int leg = side == 0 ? 9 : 11;
        tube(clothes, lx, 0, -0.94f, 0.02f, 0.085f, 0.085f, segments, rings, {leg, leg + 1, -0.5f, 0.07f});
        block(clothes, lx, -0.97f, 0.05f, 0.07f, 0.03f, 0.13f, leg + 1);
    }
    ball(skin, 0, 0.8f, 0, 0.17f, 16, 2);
    f.groups = {clothes, skin};

    const std::vector<float> quarter = {0, 0.25f, 0.5f, 0.75f, 1};
    Clip walk{"walk", {}};
    walk.tracks.push_back({9, "rotation", "LINEAR", quarter, turns({-25, 0, 25, 0, -25}, 1, 0, 0)});
    walk.tracks.push_back({10, "rotation", "LINEAR", quarter, turns({0, 10, 35, 20, 0}, 1, 0, 0)});
    walk.tracks.push_back({11, "rotation", "LINEAR", quarter, turns({25, 0, -25, 0, 25}, 1, 0, 0)});
    walk.tracks.push_back({12, "rotation", "LINEAR", quarter, turns({35, 20, 0, 10, 35}, 1, 0, 0)});
    walk.tracks.push_back({3, "rotation", "LINEAR", quarter, turns({20, 0, -20, 0, 20}, 1, 0, 0)});
    walk.tracks.push_back({6, "rotation", "LINEAR", quarter, turns({-20, 0, 20, 0, -20}, 1, 0, 0)});
    walk.tracks.push_back({0, "translation", "LINEAR", quarter, {0, 0, 0, 0, 0.04f, 0, 0, 0, 0, 0, 0.04f, 0, 0, 0, 0}});
    Clip wave{"wave", {}};
    const std::vector<float> fifths = {0, 0.3f, 0.6f, 0.9f, 1.2f};
    wave.tracks.push_back({6, "rotation", "LINEAR", {0, 1.2f}, turns({-150, -150}, 0, 0, 1)});
    wave.tracks.push_back({7, "rotation", "LINEAR", fifths, turns({-30, 20, -30, 20, -30}, 0, 0, 1)});
    wave.tracks.push_back({2, "rotation", "STEP", fifths, turns({0, 20, 0, -20, 0}, 0, 1, 0)});
    f.clips = {walk, wave};
    return f;
}

/// The beacon: a square base turning a quarter at a time (STEP rotation)
/// with a ball above it that swells flat and back (a morph target) and
/// bobs (a cubic spline). Two meshes on two nodes, one clip "pulse" of two
/// seconds.
struct Beacon {
    std::vector<Joint> nodes;        ///< "beacon" (root), "base" and "bulb" below it
    std::vector<Face> base;          ///< the base's faces, in the base node's space
    SkinnedGroup bulb;               ///< the ball, in the bulb node's space (joints unused)
    std::vector<float> squash;       ///< the morph target: position offsets, three per bulb vertex
    Clip pulse;
};

inline Beacon beacon()
{
    Beacon b;
    b.nodes = {{"beacon", -1, 0, 0, 0}, {"base", 0, 0, -0.45f, 0}, {"bulb", 0, 0, 0.2f, 0}};
    for (int side = 0; side < 6; ++side)
        b.base.push_back(boxSide(side, 0, 0, 0, 0.5f, 0.15f, 0.3f));
    b.bulb.material = {"glass", 1.f, 0.8f, 0.2f, 1.f, ""};
    ball(b.bulb, 0, 0, 0, 0.35f, 12, 0);
    for (const SkinnedCorner& v : b.bulb.vertices)
        b.squash.insert(b.squash.end(), {0.5f * v.c.x, -0.6f * v.c.y, 0.5f * v.c.z});
    b.pulse.name = "pulse";
    b.pulse.tracks.push_back({1, "rotation", "STEP", {0, 0.5f, 1, 1.5f, 2}, turns({0, 90, 180, 270, 360}, 0, 1, 0)});
    b.pulse.tracks.push_back({2, "weights", "LINEAR", {0, 1, 2}, {0, 1, 0}});
    // In-tangent, value, out-tangent per key.
    b.pulse.tracks.push_back({2, "translation", "CUBICSPLINE", {0, 1, 2},
        {0, 0, 0, 0, 0.2f, 0, 0, 0, 0, 0, 0, 0, 0, 0.35f, 0, 0, 0, 0, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0}});
    return b;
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

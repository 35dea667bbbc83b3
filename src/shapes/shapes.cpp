/*
 * Turns a Shape into vertices and indices that a renderer can store or stream, and answers
 * questions about that geometry without building it. Small spheres, the cube and the sky faces
 * live in static storage, model parts are read from their owners, and the other shapes are built
 * in the caller's Scratch. A Geometry therefore only points at memory held elsewhere, and one made
 * in Scratch lasts until that Scratch is used again. The size formulas, the emptiness limits and
 * the last-vertex answers repeat facts of the builders, so a change to a builder's counts or order
 * must be carried into them.
 */
#include "shapes/shapes.h"

#include "anim/pose.h"

#include <brasslark/math3d.h>
#include <brasslark/model_data.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>

namespace shapes {

namespace {

constexpr double kHalfPi = kPi / 2;

// Spheres up to this resolution keep their grid after the first use (at
// most about 1.6 MB each); larger ones are made while they are sent.
constexpr int kMaxKeptResolution = 128;

// Latitude of the edge between bands: the quotient in single precision, the
// product and difference in double, rounded to single.
float latitude(int band, int n)
{
    // Band 0 gives -pi/2 and band n gives pi/2, the two poles; with n = 2, edge 1 has q = 0.5 and
    // lands on the equator at 0. Both the grid and the stream call this, so changing the rounding
    // here moves them together.
    const float q = static_cast<float>(band) / static_cast<float>(n);
    return static_cast<float>(kPi * static_cast<double>(q) - kHalfPi);
}

// Longitude of a segment edge: quotient and doubling in single precision,
// the product in double, rounded to single.
float longitude(long long segment, int n)
{
    // 2 * float(n) is float(2n) exactly, without the int overflow.
    const float q = static_cast<float>(segment) / (2.f * static_cast<float>(n));
    // There are 2n segments to a full turn: with n = 4, segment 2 gives q = 2 / 8 = 0.25 and an
    // angle of pi/2, and segment 8 gives 2 pi.
    return static_cast<float>(kPi * static_cast<double>(2.f * q));
}

// The position is sent as computed, while the normal is divided by the measured length to take out
// the rounding left by the sines and cosines. The two may therefore differ in their last bits and
// should not be merged into one.
SphereVertex sphereVertex(float lat, float lon)
{
    const float x = std::cos(lat) * std::cos(lon);
    const float y = std::sin(lat);
    const float z = std::cos(lat) * std::sin(lon);
    const float length = std::sqrt(x * x + y * y + z * z);
    return {x / length, y / length, z / length, x, y, z};
}

// Appends the six vertices of every cell of one band: triangles A, C, B and B, C, D.
void appendBand(std::vector<SphereVertex>& out, int band, int n)
{
    // A band has 2n cells, so this appends 12n vertices and leaves earlier contents of `out` in
    // place. Corners a and b lie on the lower edge, c and d on the upper one. The final vertex is
    // d of the last cell, which lastSphereVertex computes directly.
    const float lat0 = latitude(band, n);
    const float lat1 = latitude(band + 1, n);
    const long long segments = 2LL * n;
    for (int segment = 0; segment < segments; ++segment) {
        const float lon0 = longitude(segment, n);
        const float lon1 = longitude(segment + 1, n);
        const SphereVertex a = sphereVertex(lat0, lon0);
        const SphereVertex b = sphereVertex(lat0, lon1);
        const SphereVertex c = sphereVertex(lat1, lon0);
        const SphereVertex d = sphereVertex(lat1, lon1);
        out.insert(out.end(), {a, c, b, b, c, d});
    }
}

struct IndexedSphere {
    std::vector<SphereVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// The grid of a sphere small enough to keep, made once per resolution.
const IndexedSphere& keptSphere(int resolution)
{
    // References into a std::map stay valid when other resolutions are inserted, so geometry
    // handed out earlier keeps pointing at live vectors. Entries are not removed; storedGeometry
    // limits the map by asking only for resolutions from 1 to kMaxKeptResolution.
    static std::map<int, IndexedSphere> kept;
    auto found = kept.find(resolution);
    if (found == kept.end()) {
        found = kept.emplace(resolution, IndexedSphere()).first;
        indexedSphere(resolution, found->second.vertices, found->second.indices);
    }
    return found->second;
}

// Offsets are those of the first float of an attribute; the rest follow it directly in the struct.
// Reordering the fields within an attribute would break readers even though these offsets still
// compile.
Layout cubeLayout()
{
    return {sizeof(CubeVertex), offsetof(CubeVertex, nx), offsetof(CubeVertex, x), offsetof(CubeVertex, s)};
}

Layout sphereLayout()
{
    return {sizeof(SphereVertex), offsetof(SphereVertex, nx), offsetof(SphereVertex, x), -1};
}

Layout modelLayout()
{
    using Collections3d::ModelVertex;
    return {sizeof(ModelVertex), offsetof(ModelVertex, nx), offsetof(ModelVertex, x), offsetof(ModelVertex, u)};
}

// Without indices, drawCount() falls back to the 24 vertices, taken four to a face. The pointer
// goes to static storage, so it outlives the call.
Geometry cubeGeometry()
{
    const std::array<CubeVertex, 24>& corners = cubeVertices();
    Geometry g;
    g.primitive = Primitive::Quads;
    g.layout = cubeLayout();
    g.vertices = corners.data();
    g.vertexCount = corners.size();
    return g;
}

// Nothing is copied: the vectors behind both pointers must stay alive and unresized while the
// result is in use. The primitive keeps its default, triangles.
Geometry indexedGeometry(Layout layout, const void* vertices, std::size_t vertexCount, const std::vector<std::uint32_t>& indices)
{
    Geometry g;
    g.layout = layout;
    g.vertices = vertices;
    g.vertexCount = vertexCount;
    g.indices = indices.data();
    g.indexCount = indices.size();
    return g;
}

Geometry partGeometry(const Collections3d::ModelPart& part)
{
    return indexedGeometry(modelLayout(), part.vertices.data(), part.vertices.size(), part.indices);
}

// The pose replaces the vertices but not the triangles, so the posed vertices must stand in the
// same order as the part's own for its indices to fit.
Geometry posedGeometry(const Shape& shape)
{
    const std::vector<Collections3d::ModelVertex>& vertices = shape.posed->vertices;
    return indexedGeometry(modelLayout(), vertices.data(), vertices.size(), shape.part->indices);
}

// The vertex a model part's stream ends with, posed or not.
const Collections3d::ModelVertex& lastPartVertex(const Shape& shape)
{
    const std::vector<Collections3d::ModelVertex>& vertices = shape.kind == Kind::PosedPart ? shape.posed->vertices : shape.part->vertices;
    // The part needs at least one index, since back() on an empty vector is undefined; parts for
    // which empty() is true must not get here.
    return vertices[shape.part->indices.back()];
}

// ---------------------------------------------------------------------------
// Plane: an (n + 1) x (n + 1) grid of corners, row by row from z = -1; per
// cell the triangles C, D, B and C, B, A (A the corner at the cell's lower
// x and z), counter-clockwise seen from above.

CubeVertex planeVertex(int row, int column, int n, float tileU, float tileV)
{
    // With n = 4, column 1 lies at x = 2 * 1 / 4 - 1 = -0.5 and has s = 0.25 * tileU. The t
    // coordinate runs against the rows, from tileV at z = -1 down to 0 at z = 1.
    const float x = static_cast<float>(2.0 * column / n - 1.0);
    const float z = static_cast<float>(2.0 * row / n - 1.0);
    const float s = static_cast<float>(column) / static_cast<float>(n) * tileU;
    const float t = static_cast<float>(n - row) / static_cast<float>(n) * tileV;
    return {0, 1, 0, s, t, x, 0, z};
}

void makePlane(const Shape& shape, Scratch& scratch)
{
    const int n = shape.resolution;
    // One more corner than cells is needed along a side, and neighbouring cells share corners
    // through the indices. This width is also the step from one row to the next in the index
    // arithmetic below.
    const std::uint32_t columns = static_cast<std::uint32_t>(n) + 1;
    scratch.textured.clear();
    scratch.indices.clear();
    scratch.textured.reserve(static_cast<std::size_t>(columns) * columns);
    for (int row = 0; row <= n; ++row)
        for (int column = 0; column <= n; ++column)
            scratch.textured.push_back(planeVertex(row, column, n, shape.tileU, shape.tileV));
    scratch.indices.reserve(static_cast<std::size_t>(6) * n * n);
    for (std::uint32_t row = 0; row < static_cast<std::uint32_t>(n); ++row)
        for (std::uint32_t column = 0; column < static_cast<std::uint32_t>(n); ++column) {
            // With n = 2 there are 3 columns, so the cell at row 1, column 0 has a = 3, b = 4, c =
            // 6, d = 7 and sends 6, 7, 4 and 6, 4, 3. The plane's stream ends on corner a of the
            // last cell, which lastGenerated relies on.
            const std::uint32_t a = row * columns + column, b = a + 1, c = a + columns, d = c + 1;
            scratch.indices.insert(scratch.indices.end(), {c, d, b, c, b, a});
        }
}

// ---------------------------------------------------------------------------
// Cylinder and cone: corners round the y axis at angles 2 pi k / n, counted
// from +x towards +z; the side's image runs right to left in k so that it
// reads upright from outside. A seam column repeats corner 0 with u = 0.

struct Round {
    float c, s;
};

Round around(long long k, int n)
{
    // The remainder brings k = n back to angle 0, so the seam column gets exactly the position of
    // corner 0 and the side closes without a gap. n must not be zero; the builders are entered
    // with at least 3 sides.
    const float angle = static_cast<float>(2 * kPi * static_cast<double>(k % n) / n);
    return {std::cos(angle), std::sin(angle)};
}

// Takes k itself rather than its remainder, so the seam keeps its own u: with n = 4, corner 0 has
// u = 1, corner 1 has 0.75 and the seam has 0.
float sideU(long long k, int n)
{
    return 1.f - static_cast<float>(k) / static_cast<float>(n);
}

// A flat end at height y: the image upright seen from outside the end.
CubeVertex endCorner(Round r, float y)
{
    // The two ends are seen from opposite sides, so t is mirrored: at s = 1 the top gets t = 0 and
    // the bottom t = 1. The height also serves as the normal's y, which is of unit length only
    // because y is 1 or -1.
    const float t = y > 0 ? 0.5f - 0.5f * r.s : 0.5f + 0.5f * r.s;
    return {0, y, 0, 0.5f + 0.5f * r.c, t, r.c, y, r.s};
}

// Appends an end: its centre, then n corners; triangles fan from the centre.
void appendEnd(Scratch& scratch, int n, float y)
{
    // Indices count from what is already in the vector, so an end can follow a side. A cylinder
    // with n = 4 has 10 side vertices, making the top's centre 10 and its corners 11 to 14; the
    // last triangle wraps from 14 back to 11 through the remainder.
    const std::uint32_t centre = static_cast<std::uint32_t>(scratch.textured.size());
    scratch.textured.push_back({0, y, 0, 0.5f, 0.5f, 0, y, 0});
    for (int k = 0; k < n; ++k)
        scratch.textured.push_back(endCorner(around(k, n), y));
    const std::uint32_t count = static_cast<std::uint32_t>(n);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t here = centre + 1 + k, next = centre + 1 + (k + 1) % count;
        // Counter-clockwise seen from above for the top, from below for the bottom.
        if (y > 0)
            scratch.indices.insert(scratch.indices.end(), {centre, next, here});
        else
            scratch.indices.insert(scratch.indices.end(), {centre, here, next});
    }
}

void makeCylinder(int n, Scratch& scratch)
{
    scratch.textured.clear();
    scratch.indices.clear();
    // The side takes 2(n + 1) vertices and the two ends n + 1 each, together 4n + 4; the indices
    // are 6n for the side and 3n per end, together 12n. storageBytes uses the same two formulas.
    scratch.textured.reserve(static_cast<std::size_t>(4) * n + 4);
    scratch.indices.reserve(static_cast<std::size_t>(12) * n);
    for (int k = 0; k <= n; ++k) {
        const Round r = around(k, n);
        const float u = sideU(k, n);
        // Bottom and top corners alternate, so column k sits at 2k and 2k + 1. Their normals point
        // straight outwards, which is why the ends need corners of their own at the same
        // positions.
        scratch.textured.push_back({r.c, 0, r.s, u, 0, r.c, -1, r.s});
        scratch.textured.push_back({r.c, 0, r.s, u, 1, r.c, 1, r.s});
    }
    for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(n); ++k) {
        // Column 0 joins column 1 through the triangles 0, 1, 3 and 0, 3, 2, counter-clockwise
        // seen from outside. The last side uses the seam column n instead of wrapping, so its
        // image does not run backwards.
        const std::uint32_t b0 = 2 * k, t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
        scratch.indices.insert(scratch.indices.end(), {b0, t0, t1, b0, t1, b1});
    }
    appendEnd(scratch, n, 1);
    // The bottom end has to come last, because lastGenerated reports its corner 0 as the end of
    // the stream for both the cylinder and the cone.
    appendEnd(scratch, n, -1);
}

// The cone's side normal at angle (c, s): (2c, 1, 2s) / sqrt(5), for a side
// that rises 2 over a run of 1.
CubeVertex coneSide(Round r, float u, float t, float x, float y, float z)
{
    const float across = 2.f / std::sqrt(5.f), up = 1.f / std::sqrt(5.f);
    return {across * r.c, up, across * r.s, u, t, x, y, z};
}

void makeCone(int n, Scratch& scratch)
{
    scratch.textured.clear();
    scratch.indices.clear();
    // The side has n + 1 base corners and n tips, and the end adds n + 1 vertices, giving 3n + 2;
    // side and end take 3n indices each. storageBytes must agree with these counts.
    scratch.textured.reserve(static_cast<std::size_t>(3) * n + 2);
    scratch.indices.reserve(static_cast<std::size_t>(6) * n);
    for (int k = 0; k <= n; ++k) {
        const Round r = around(k, n);
        scratch.textured.push_back(coneSide(r, sideU(k, n), 0, r.c, -1, r.s));
    }
    // One tip corner per side, with the normal halfway round it.
    const std::uint32_t tips = static_cast<std::uint32_t>(scratch.textured.size());
    for (int k = 0; k < n; ++k) {
        // The tips share the position (0, 1, 0) but not their normal or u, so they cannot be one
        // vertex. With n = 4, the first tip faces 45 degrees and has u = 1 - 0.5 / 4 = 0.875,
        // midway between its two base corners.
        const float angle = static_cast<float>(2 * kPi * (k + 0.5) / n);
        const Round half{std::cos(angle), std::sin(angle)};
        scratch.textured.push_back(coneSide(half, 1.f - (static_cast<float>(k) + 0.5f) / static_cast<float>(n), 1, 0, 1, 0));
    }
    for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(n); ++k)
        scratch.indices.insert(scratch.indices.end(), {k, tips + k, k + 1});
    appendEnd(scratch, n, -1);
}

// ---------------------------------------------------------------------------
// Sky faces: the inside of the box from (-1, -1, -1) to (1, 1, 1), each face
// counter-clockwise seen from inside, its image upright as Sky describes.

const std::array<std::array<CubeVertex, 4>, 6>& skyFaces()
{
    struct Face {
        float normal[3];
        float corners[4][3];
    };
    // The rows follow SkyFaceIndex, whose value is used directly as the index. Corner c of a face
    // takes texCoords[c], so changing the order of the corners turns the image as well as the
    // winding.
    static const Face faces[6] = {
        {{1, 0, 0}, {{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}}},    // left
        {{-1, 0, 0}, {{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}}},       // right
        {{0, -1, 0}, {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}}},       // top
        {{0, 1, 0}, {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}}},    // bottom
        {{0, 0, 1}, {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}}},    // front
        {{0, 0, -1}, {{1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}}},       // back
    };
    static const float texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Built once, on first use, and kept in static storage, so a Geometry may go on pointing into
    // a face after the call.
    static const std::array<std::array<CubeVertex, 4>, 6> made = [] {
        std::array<std::array<CubeVertex, 4>, 6> out{};
        for (int f = 0; f < 6; ++f)
            for (int c = 0; c < 4; ++c) {
                const Face& face = faces[f];
                out[static_cast<std::size_t>(f)][static_cast<std::size_t>(c)] = {face.normal[0], face.normal[1],
                    face.normal[2], texCoords[c][0], texCoords[c][1], face.corners[c][0], face.corners[c][1],
                    face.corners[c][2]};
            }
        return out;
    }();
    return made;
}

// The result borrows the Scratch vectors, so the next shape made in the same Scratch overwrites
// it.
Geometry texturedGeometry(const Scratch& scratch)
{
    Geometry g;
    g.layout = cubeLayout();
    g.vertices = scratch.textured.data();
    g.vertexCount = scratch.textured.size();
    g.indices = scratch.indices.data();
    g.indexCount = scratch.indices.size();
    return g;
}

// The vertex the stream of a generated shape sends last.
CubeVertex lastGenerated(const Shape& shape)
{
    const int n = shape.resolution;
    switch (shape.kind) {
    // The plane's last index is corner a of its last cell, not the far corner: with n = 4 that is
    // row 3, column 3, at x = z = 0.5.
    case Kind::Plane: return planeVertex(n - 1, n - 1, n, shape.tileU, shape.tileV);
    case Kind::Cylinder:
    case Kind::Cone: return endCorner(around(0, n), -1);  // the bottom end's last fan closes on corner 0
    case Kind::SkyFace: return skyFaces()[static_cast<std::size_t>(n)][3];
    default: break;
    }
    return {};
}

std::uint32_t bitsOf(float f)
{
    // Comparing bits keeps the key's ordering strict even for a NaN, which would compare as
    // neither smaller nor larger as a float. It also makes 0 and -0 different keys.
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

Shape plane(int resolution, float tileU, float tileV)
{
    // Only the upper end is limited: 5000 becomes kMostPlaneCells, while zero and negative counts
    // pass through and make empty() answer true. The key and the size formulas then work on the
    // limited value.
    Shape s{Kind::Plane, std::min(resolution, kMostPlaneCells), nullptr};
    s.tileU = tileU;
    s.tileV = tileV;
    return s;
}

Shape cylinder(int resolution)
{
    // Counts below 3 are kept as given; empty() and storedGeometry treat them as a shape that has
    // nothing to draw.
    return {Kind::Cylinder, std::min(resolution, kMostSides), nullptr};
}

Shape cone(int resolution)
{
    return {Kind::Cone, std::min(resolution, kMostSides), nullptr};
}

const std::array<CubeVertex, 24>& cubeVertices()
{
    struct Face {
        float normal[3];
        float corners[4][3];
    };
    // The +x face must stay last and keep its last corner: lastNormal and lastTexCoord state its
    // (1, 0, 0) and (0, 1) as constants rather than reading them from here.
    static const Face faces[6] = {
        {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
        {{0, 0, -1}, {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}},
        {{0, 1, 0}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
        {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
        {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
        {{1, 0, 0}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},
    };
    static const float texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const std::array<CubeVertex, 24> vertices = [] {
        std::array<CubeVertex, 24> out{};
        for (int f = 0; f < 6; ++f)
            for (int c = 0; c < 4; ++c) {
                const Face& face = faces[f];
                // Faces are laid end to end, four slots each, so corner 1 of face 2 goes to slot
                // 9.
                out[static_cast<std::size_t>(f * 4 + c)] = {face.normal[0], face.normal[1], face.normal[2],
                    texCoords[c][0], texCoords[c][1], face.corners[c][0], face.corners[c][1], face.corners[c][2]};
            }
        return out;
    }();
    return vertices;
}

std::vector<SphereVertex> sphereVertices(int resolution)
{
    std::vector<SphereVertex> vertices;
    if (resolution <= 0)
        return vertices;
    // There are n bands of 2n cells with 6 vertices each, 12n² in total, so n = 2 makes 48. The
    // cast comes first so that the product is formed in std::size_t rather than int.
    vertices.reserve(static_cast<std::size_t>(12) * resolution * resolution);
    for (int band = 0; band < resolution; ++band)
        appendBand(vertices, band, resolution);
    return vertices;
}

void indexedSphere(int resolution, std::vector<SphereVertex>& vertices, std::vector<std::uint32_t>& indices)
{
    // Both outputs are emptied before the resolution is checked, so a reused vector does not keep
    // an earlier sphere when there is nothing to make.
    vertices.clear();
    indices.clear();
    if (resolution <= 0)
        return;
    // Every corner comes from the same latitude and longitude edges the
    // stream uses, so equal corners are equal bit for bit.
    const std::uint32_t n = static_cast<std::uint32_t>(resolution);
    // The extra column repeats the seam at longitude 2 pi, whose rounded sine and cosine need not
    // equal those at 0. With n = 2 the grid is 3 rows of 5 corners.
    const std::uint32_t columns = 2 * n + 1;
    vertices.reserve(static_cast<std::size_t>(n + 1) * columns);
    for (std::uint32_t i = 0; i <= n; ++i) {
        const float lat = latitude(static_cast<int>(i), resolution);
        for (std::uint32_t j = 0; j < columns; ++j)
            vertices.push_back(sphereVertex(lat, longitude(static_cast<int>(j), resolution)));
    }
    indices.reserve(static_cast<std::size_t>(12) * n * n);
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = 0; j < 2 * n; ++j) {
            // With n = 2 there are 5 columns, so the cell at i = 1, j = 0 has a = 5, b = 6, c = 10
            // and d = 11. The order of the six indices must match appendBand.
            const std::uint32_t a = i * columns + j, b = a + 1, c = a + columns, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
}

SphereVertex lastSphereVertex(int resolution)
{
    // This is corner d of the last cell in the last band, where both the latitude and the
    // longitude reach their upper end.
    return sphereVertex(latitude(resolution, resolution), longitude(2LL * resolution, resolution));
}

bool sendsTexCoords(const Shape& shape, bool namesImage)
{
    // The kinds that carry a part read it without a check, so `part` must be set for them. For the
    // others the answer comes from the kind and `namesImage` alone.
    switch (shape.kind) {
    case Kind::Cube:
    case Kind::Plane:
    case Kind::Cylinder:
    case Kind::Cone: return namesImage;
    case Kind::Sphere: return false;
    case Kind::ModelPart:
    case Kind::PosedPart:
    case Kind::Arrays: return shape.part->hasTexCoords;
    case Kind::SkyFace: return true;
    }
    return false;
}

bool empty(const Shape& shape)
{
    switch (shape.kind) {
    case Kind::Cube:
    case Kind::SkyFace: return false;
    case Kind::Sphere:
    case Kind::Plane: return shape.resolution <= 0;
    case Kind::Cylinder:
    // Fewer than three corners enclose no area. The same limits stand in storageBytes and
    // storedGeometry and have to change together with these.
    case Kind::Cone: return shape.resolution < 3;
    case Kind::ModelPart:
    case Kind::PosedPart:
    case Kind::Arrays: return shape.part->indices.empty();
    }
    return true;
}

StorageKey storageKey(const Shape& shape)
{
    // Shapes without an owner are told apart by variant and kind: a sphere of 4 bands gives
    // variant 4 with kind 0, a cylinder of 4 sides variant 4 with kind 5. The cube's -1 keeps it
    // clear of sphere resolutions that draw something. Arrays leave `serial` out of the key, so
    // new contents of one mesh keep the same key.
    switch (shape.kind) {
    case Kind::Cube: return {nullptr, -1};
    case Kind::Sphere: return {nullptr, shape.resolution};
    case Kind::ModelPart: return {shape.part, 0};
    case Kind::PosedPart: return {shape.posed, 1};
    case Kind::Plane: return {nullptr, shape.resolution, static_cast<int>(shape.kind), bitsOf(shape.tileU), bitsOf(shape.tileV)};
    case Kind::Cylinder:
    case Kind::Cone:
    case Kind::SkyFace: return {nullptr, shape.resolution, static_cast<int>(shape.kind)};
    case Kind::Arrays: return {shape.owner, 0, static_cast<int>(shape.kind)};
    }
    return {};
}

std::uint64_t stamp(const Shape& shape)
{
    // `posed` is read only for a posed part, since other shapes leave it null. Arrays answer 0
    // here too, so a change in their contents has to be noticed through `serial`.
    return shape.kind == Kind::PosedPart ? shape.posed->stamp : 0;
}

bool bounded(const Shape& shape)
{
    return shape.kind != Kind::Cube && shape.kind != Kind::SkyFace;
}

namespace {

std::size_t bufferBytes(std::size_t vertexCount, std::size_t vertexSize, std::size_t indexCount)
{
    // Up to 65,536 vertices the highest index is 65,535, which still fits 16 bits. A sphere of 8
    // bands has 153 vertices of 24 bytes and 768 indices of 2, so it takes 3672 + 1536 = 5208
    // bytes.
    return vertexCount * vertexSize + indexCount * (vertexCount <= kNarrowVertices ? 2 : 4);
}

} // namespace

std::size_t storageBytes(const Shape& shape)
{
    switch (shape.kind) {
    case Kind::Cube: return sizeof(CubeVertex) * 24;
    case Kind::Sphere: {
        if (shape.resolution <= 0)
            return 0;
        const std::size_t n = static_cast<std::size_t>(shape.resolution);
        // The index width changes between 180 and 181 bands: 181 * 361 = 65,341 vertices still
        // take 16-bit indices, while 182 * 363 = 66,066 need 32-bit ones.
        return bufferBytes((n + 1) * (2 * n + 1), sizeof(SphereVertex), 12 * n * n);
    }
    case Kind::ModelPart:
    case Kind::PosedPart:
    case Kind::Arrays:
        return bufferBytes(shape.part->vertices.size(), sizeof(Collections3d::ModelVertex), shape.part->indices.size());
    case Kind::Plane: {
        if (shape.resolution <= 0)
            return 0;
        const std::size_t n = static_cast<std::size_t>(shape.resolution);
        return bufferBytes((n + 1) * (n + 1), sizeof(CubeVertex), 6 * n * n);
    }
    case Kind::Cylinder:
    case Kind::Cone: {
        if (shape.resolution < 3)
            return 0;
        const std::size_t n = static_cast<std::size_t>(shape.resolution);
        return shape.kind == Kind::Cylinder ? bufferBytes(4 * n + 4, sizeof(CubeVertex), 12 * n)
                                            : bufferBytes(3 * n + 2, sizeof(CubeVertex), 6 * n);
    }
    case Kind::SkyFace: return sizeof(CubeVertex) * 4;
    }
    return 0;
}

Geometry storedGeometry(const Shape& shape, Scratch& scratch)
{
    switch (shape.kind) {
    case Kind::Cube: return cubeGeometry();
    case Kind::Sphere:
        if (shape.resolution <= 0)
            return {};
        // Kept spheres leave `scratch` untouched and their geometry lasts, while a larger one is
        // rebuilt in `scratch` at each call and lasts only until its next use.
        if (shape.resolution <= kMaxKeptResolution) {
            const IndexedSphere& kept = keptSphere(shape.resolution);
            return indexedGeometry(sphereLayout(), kept.vertices.data(), kept.vertices.size(), kept.indices);
        }
        indexedSphere(shape.resolution, scratch.vertices, scratch.indices);
        return indexedGeometry(sphereLayout(), scratch.vertices.data(), scratch.vertices.size(), scratch.indices);
    case Kind::ModelPart:
    case Kind::Arrays: return partGeometry(*shape.part);
    case Kind::PosedPart: return posedGeometry(shape);
    case Kind::Plane:
        if (shape.resolution <= 0)
            return {};
        makePlane(shape, scratch);
        return texturedGeometry(scratch);
    case Kind::Cylinder:
        if (shape.resolution < 3)
            return {};
        makeCylinder(shape.resolution, scratch);
        return texturedGeometry(scratch);
    case Kind::Cone:
        if (shape.resolution < 3)
            return {};
        makeCone(shape.resolution, scratch);
        return texturedGeometry(scratch);
    case Kind::SkyFace: {
        // `resolution` holds the face number here and is not checked, so it must lie between 0 and
        // 5.
        const std::array<CubeVertex, 4>& face = skyFaces()[static_cast<std::size_t>(shape.resolution)];
        Geometry g;
        g.primitive = Primitive::Quads;
        g.layout = cubeLayout();
        g.vertices = face.data();
        g.vertexCount = face.size();
        return g;
    }
    }
    return {};
}

std::size_t streamPieces(const Shape& shape)
{
    if (empty(shape))
        return 0;
    // A sphere of 200 bands comes in 200 pieces, one of 128 bands in a single piece. streamPiece
    // repeats this condition, and the two must agree or bands would be left out or sent twice.
    if (shape.kind == Kind::Sphere && shape.resolution > kMaxKeptResolution)
        return static_cast<std::size_t>(shape.resolution);
    return 1;
}

Geometry streamPiece(const Shape& shape, std::size_t index, Scratch& scratch)
{
    if (shape.kind == Kind::Sphere && shape.resolution > kMaxKeptResolution) {
        // One band at a time: a large sphere is never held whole.
        scratch.vertices.clear();
        // `index` is the band, so it must stay below streamPieces(). The piece has no indices: for
        // 200 bands it is 2400 vertices drawn in order.
        appendBand(scratch.vertices, static_cast<int>(index), shape.resolution);
        Geometry g;
        g.layout = sphereLayout();
        g.vertices = scratch.vertices.data();
        g.vertexCount = scratch.vertices.size();
        return g;
    }
    // Other shapes are a single piece, so `index` is not looked at and the whole indexed geometry
    // is returned.
    return storedGeometry(shape, scratch);
}

std::array<float, 3> lastNormal(const Shape& shape)
{
    switch (shape.kind) {
    case Kind::Cube: return {1, 0, 0};  // the right face's
    case Kind::Sphere: {
        // Computed with the stream's own arithmetic instead of written as (0, 1, 0), because the
        // rounded latitude leaves tiny x and z parts at the pole. The resolution must be above 0,
        // as the latitude divides by it.
        const SphereVertex v = lastSphereVertex(shape.resolution);
        return {v.nx, v.ny, v.nz};
    }
    case Kind::ModelPart:
    case Kind::PosedPart:
    case Kind::Arrays: {
        const Collections3d::ModelVertex& v = lastPartVertex(shape);
        return {v.nx, v.ny, v.nz};
    }
    case Kind::Plane:
    case Kind::Cylinder:
    case Kind::Cone:
    case Kind::SkyFace: {
        const CubeVertex v = lastGenerated(shape);
        return {v.nx, v.ny, v.nz};
    }
    }
    return {0, 0, 1};
}

std::array<float, 2> lastTexCoord(const Shape& shape)
{
    switch (shape.kind) {
    case Kind::Cube: return {0, 1};  // the right face's last corner
    // Spheres carry no texture coordinates, so this value is a filler; sendsTexCoords tells
    // whether the answer applies to a shape.
    case Kind::Sphere: return {0, 0};
    case Kind::ModelPart:
    case Kind::PosedPart:
    case Kind::Arrays: {
        const Collections3d::ModelVertex& v = lastPartVertex(shape);
        return {v.u, v.v};
    }
    case Kind::Plane:
    case Kind::Cylinder:
    case Kind::Cone:
    case Kind::SkyFace: {
        const CubeVertex v = lastGenerated(shape);
        return {v.s, v.t};
    }
    }
    return {0, 0};
}

} // namespace shapes

#include "shapes/shapes.h"

#include "anim/pose.h"

#include <brasslark/model.h>

#include <cmath>
#include <cstddef>
#include <map>

namespace shapes {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// Spheres up to this resolution keep their grid after the first use (at
// most about 1.6 MB each); larger ones are made while they are sent.
constexpr int kMaxKeptResolution = 128;

// Latitude of the edge between bands: the quotient in single precision, the
// product and difference in double, rounded to single.
float latitude(int band, int n)
{
    const float q = static_cast<float>(band) / static_cast<float>(n);
    return static_cast<float>(kPi * static_cast<double>(q) - kHalfPi);
}

// Longitude of a segment edge: quotient and doubling in single precision,
// the product in double, rounded to single.
float longitude(long long segment, int n)
{
    // 2 * float(n) is float(2n) exactly, without the int overflow.
    const float q = static_cast<float>(segment) / (2.f * static_cast<float>(n));
    return static_cast<float>(kPi * static_cast<double>(2.f * q));
}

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
    static std::map<int, IndexedSphere> kept;
    auto found = kept.find(resolution);
    if (found == kept.end()) {
        found = kept.emplace(resolution, IndexedSphere()).first;
        indexedSphere(resolution, found->second.vertices, found->second.indices);
    }
    return found->second;
}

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

Geometry posedGeometry(const Shape& shape)
{
    const std::vector<Collections3d::ModelVertex>& vertices = shape.posed->vertices;
    return indexedGeometry(modelLayout(), vertices.data(), vertices.size(), shape.part->indices);
}

// The vertex a model part's stream ends with, posed or not.
const Collections3d::ModelVertex& lastPartVertex(const Shape& shape)
{
    const std::vector<Collections3d::ModelVertex>& vertices = shape.kind == Kind::PosedPart ? shape.posed->vertices : shape.part->vertices;
    return vertices[shape.part->indices.back()];
}

} // namespace

const std::array<CubeVertex, 24>& cubeVertices()
{
    struct Face {
        float normal[3];
        float corners[4][3];
    };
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
    vertices.reserve(static_cast<std::size_t>(12) * resolution * resolution);
    for (int band = 0; band < resolution; ++band)
        appendBand(vertices, band, resolution);
    return vertices;
}

void indexedSphere(int resolution, std::vector<SphereVertex>& vertices, std::vector<std::uint32_t>& indices)
{
    vertices.clear();
    indices.clear();
    if (resolution <= 0)
        return;
    // Every corner comes from the same latitude and longitude edges the
    // stream uses, so equal corners are equal bit for bit.
    const std::uint32_t n = static_cast<std::uint32_t>(resolution);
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
            const std::uint32_t a = i * columns + j, b = a + 1, c = a + columns, d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
}

SphereVertex lastSphereVertex(int resolution)
{
    return sphereVertex(latitude(resolution, resolution), longitude(2LL * resolution, resolution));
}

bool sendsTexCoords(const Shape& shape, bool namesImage)
{
    switch (shape.kind) {
    case Kind::Cube: return namesImage;
    case Kind::Sphere: return false;
    case Kind::ModelPart:
    case Kind::PosedPart: return shape.part->hasTexCoords;
    }
    return false;
}

bool empty(const Shape& shape)
{
    switch (shape.kind) {
    case Kind::Cube: return false;
    case Kind::Sphere: return shape.resolution <= 0;
    case Kind::ModelPart:
    case Kind::PosedPart: return shape.part->indices.empty();
    }
    return true;
}

StorageKey storageKey(const Shape& shape)
{
    switch (shape.kind) {
    case Kind::Cube: return {nullptr, -1};
    case Kind::Sphere: return {nullptr, shape.resolution};
    case Kind::ModelPart: return {shape.part, 0};
    case Kind::PosedPart: return {shape.posed, 1};
    }
    return {};
}

std::uint64_t stamp(const Shape& shape)
{
    return shape.kind == Kind::PosedPart ? shape.posed->stamp : 0;
}

bool bounded(const Shape& shape)
{
    return shape.kind != Kind::Cube;
}

namespace {

std::size_t bufferBytes(std::size_t vertexCount, std::size_t vertexSize, std::size_t indexCount)
{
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
        return bufferBytes((n + 1) * (2 * n + 1), sizeof(SphereVertex), 12 * n * n);
    }
    case Kind::ModelPart:
    case Kind::PosedPart:
        return bufferBytes(shape.part->vertices.size(), sizeof(Collections3d::ModelVertex), shape.part->indices.size());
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
        if (shape.resolution <= kMaxKeptResolution) {
            const IndexedSphere& kept = keptSphere(shape.resolution);
            return indexedGeometry(sphereLayout(), kept.vertices.data(), kept.vertices.size(), kept.indices);
        }
        indexedSphere(shape.resolution, scratch.vertices, scratch.indices);
        return indexedGeometry(sphereLayout(), scratch.vertices.data(), scratch.vertices.size(), scratch.indices);
    case Kind::ModelPart: return partGeometry(*shape.part);
    case Kind::PosedPart: return posedGeometry(shape);
    }
    return {};
}

std::size_t streamPieces(const Shape& shape)
{
    if (empty(shape))
        return 0;
    if (shape.kind == Kind::Sphere && shape.resolution > kMaxKeptResolution)
        return static_cast<std::size_t>(shape.resolution);
    return 1;
}

Geometry streamPiece(const Shape& shape, std::size_t index, Scratch& scratch)
{
    if (shape.kind == Kind::Sphere && shape.resolution > kMaxKeptResolution) {
        // One band at a time: a large sphere is never held whole.
        scratch.vertices.clear();
        appendBand(scratch.vertices, static_cast<int>(index), shape.resolution);
        Geometry g;
        g.layout = sphereLayout();
        g.vertices = scratch.vertices.data();
        g.vertexCount = scratch.vertices.size();
        return g;
    }
    return storedGeometry(shape, scratch);
}

std::array<float, 3> lastNormal(const Shape& shape)
{
    switch (shape.kind) {
    case Kind::Cube: return {1, 0, 0};  // the right face's
    case Kind::Sphere: {
        const SphereVertex v = lastSphereVertex(shape.resolution);
        return {v.nx, v.ny, v.nz};
    }
    case Kind::ModelPart:
    case Kind::PosedPart: {
        const Collections3d::ModelVertex& v = lastPartVertex(shape);
        return {v.nx, v.ny, v.nz};
    }
    }
    return {0, 0, 1};
}

std::array<float, 2> lastTexCoord(const Shape& shape)
{
    switch (shape.kind) {
    case Kind::Cube: return {0, 1};  // the right face's last corner
    case Kind::Sphere: return {0, 0};
    case Kind::ModelPart:
    case Kind::PosedPart: {
        const Collections3d::ModelVertex& v = lastPartVertex(shape);
        return {v.u, v.v};
    }
    }
    return {0, 0};
}

} // namespace shapes

// The geometry of the mesh kinds, without GL: the cube's table, the
// sphere's grid (as streamed, as indexed, in pieces) and what the renderers
// are told about every shape (texture coordinates, storage, the state the
// stream leaves). The sphere is checked against a formula written out in
// tests/support/reference_sphere.h, bit for bit.
#include "shapes/shapes.h"

#include <brasslark/model.h>

#include <gtest/gtest.h>
#include "tests/support/reference_sphere.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Copies the float's bytes into an integer, so that equality means the same bit pattern. With ==
// on floats, 0.0f and -0.0f would pass as equal although their patterns are 0x00000000 and
// 0x80000000, and a NaN would differ from itself.
std::uint32_t bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Compares the raw bytes of both vertices, normal and position together, so a zero of the other
// sign counts as a difference here too.
bool sameVertex(const shapes::SphereVertex& a, const shapes::SphereVertex& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The vertices a geometry draws, in order, read through its layout.
std::vector<shapes::SphereVertex> drawnSphereVertices(const shapes::Geometry& g)
{
    std::vector<shapes::SphereVertex> out;
    // Stride and attribute offsets are in bytes, hence the byte pointer.
    const unsigned char* base = static_cast<const unsigned char*>(g.vertices);
    for (std::size_t k = 0; k < g.drawCount(); ++k) {
        // Without an index list the vertices are drawn in memory order, so the position in the
        // stream is the index itself.
        const std::size_t index = g.indices ? g.indices[k] : k;
        EXPECT_LT(index, g.vertexCount);
        const unsigned char* v = base + index * g.layout.stride;
        shapes::SphereVertex s;
        // Normal and position are copied through their own offsets, so the result does not depend
        // on which comes first in the source layout. Copying bytes also asks nothing of the
        // alignment.
        std::memcpy(&s.nx, v + g.layout.normal, 3 * sizeof(float));
        std::memcpy(&s.x, v + g.layout.position, 3 * sizeof(float));
        out.push_back(s);
    }
    return out;
}

// Index of the first differing vertex, or -1.
long firstDifference(const std::vector<shapes::SphereVertex>& a, const std::vector<shapes::SphereVertex>& b)
{
    // Stops at the end of the shorter list; a difference in length alone is handled after the
    // loop.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (!sameVertex(a[i], b[i]))
            return static_cast<long>(i);
    // When one list is a prefix of the other, the first difference is where the shorter one ends:
    // lengths 6 and 12 with equal starts give 6.
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// ---------------------------------------------------------------------------
// The sphere

TEST(Sphere, VerticesAreBitIdenticalToTheFormula)
{
    for (int n : {1, 2, 3, 7, 16, 32, 129}) {
        SCOPED_TRACE("resolution " + std::to_string(n));
        const std::vector<shapes::SphereVertex>& actual = shapes::sphereVertices(n);
        const std::vector<shapes::SphereVertex> expected = referenceSphere(n);
        // n bands of 2n cells, two triangles a cell and three vertices a triangle make 12n²
        // vertices; resolution 16 gives 3072. The cast comes first so that the whole product is
        // computed as size_t.
        ASSERT_EQ(actual.size(), static_cast<std::size_t>(12) * n * n);
        ASSERT_EQ(actual.size(), expected.size());
        int mismatches = 0;
        // A wrong formula would fail at nearly every vertex, so reporting ends after about five
        // mismatches. The count is tested between vertices, which means a vertex once begun is
        // compared in full.
        for (std::size_t i = 0; i < actual.size() && mismatches < 5; ++i) {
            const auto& a = actual[i];
            const auto& e = expected[i];
            // Both arrays list the components in the same order, so k in a failure message reads
            // as 0 to 2 for the normal and 3 to 5 for the position.
            const float av[6] = {a.nx, a.ny, a.nz, a.x, a.y, a.z};
            const float ev[6] = {e.nx, e.ny, e.nz, e.x, e.y, e.z};
            for (int k = 0; k < 6; ++k)
                if (bits(av[k]) != bits(ev[k])) {
                    ADD_FAILURE() << "vertex " << i << " component " << k << ": " << av[k] << " != " << ev[k];
                    ++mismatches;
                }
        }
        // Asking again gives the same values.
        EXPECT_EQ(shapes::sphereVertices(n).size(), actual.size());
    }
    // Zero and negative resolutions are valid input and give an empty sphere.
    EXPECT_TRUE(shapes::sphereVertices(0).empty());
    EXPECT_TRUE(shapes::sphereVertices(-3).empty());
}

TEST(Sphere, IndexedGridExpandsToTheStreamBitForBit)
{
    for (int n : {1, 2, 3, 16, 33, 128}) {
        std::vector<shapes::SphereVertex> vertices;
        std::vector<std::uint32_t> indices;
        shapes::indexedSphere(n, vertices, indices);
        const std::vector<shapes::SphereVertex>& stream = shapes::sphereVertices(n);
        // One index per streamed vertex. This is asserted rather than expected because the loop
        // below reads the stream at each index position.
        ASSERT_EQ(indices.size(), stream.size()) << "n = " << n;
        // The grid has n + 1 rows of 2n + 1 corners; the extra column repeats the seam where the
        // sphere closes. Resolution 2 has 15 corners for 48 indices.
        EXPECT_EQ(vertices.size(), static_cast<std::size_t>(n + 1) * (2 * n + 1));
        for (std::size_t k = 0; k < indices.size(); ++k) {
            // The bound has to hold before the next line uses the index to read a corner.
            ASSERT_LT(indices[k], vertices.size());
            ASSERT_EQ(std::memcmp(&vertices[indices[k]], &stream[k], sizeof(shapes::SphereVertex)), 0)
                << "n = " << n << ", vertex " << k;
        }
    }
    // Both vectors start with one element, so the check below shows that an empty sphere clears
    // what the caller passed in instead of leaving it alone.
    std::vector<shapes::SphereVertex> vertices{{}};
    std::vector<std::uint32_t> indices{1};
    shapes::indexedSphere(0, vertices, indices);
    EXPECT_TRUE(vertices.empty() && indices.empty());
}

TEST(Sphere, PiecesAndStoredGeometryGiveTheSameStream)
{
    // 128 and 129 lie on either side of the limit up to which a sphere is streamed in one piece.
    for (int n : {1, 2, 16, 128, 129, 150}) {
        SCOPED_TRACE("resolution " + std::to_string(n));
        const shapes::Shape shape = shapes::sphere(n);
        // This is a copy, so the calls that follow cannot change what their results are compared
        // with.
        const std::vector<shapes::SphereVertex> stream = shapes::sphereVertices(n);
        shapes::Scratch scratch;

        // Spheres too large to keep are streamed band by band.
        EXPECT_EQ(shapes::streamPieces(shape), n > 128 ? static_cast<std::size_t>(n) : 1u);
        std::vector<shapes::SphereVertex> pieces;
        // The pieces are joined in order. For 129 that is 129 bands, which together must equal the
        // one long stream.
        for (std::size_t p = 0; p < shapes::streamPieces(shape); ++p) {
            const shapes::Geometry g = shapes::streamPiece(shape, p, scratch);
            // Separate triangles can be cut between any two of them and joined again without extra
            // vertices, which the joining below relies on.
            EXPECT_EQ(g.primitive, shapes::Primitive::Triangles);
            // A negative offset means that the layout carries no texture coordinates.
            EXPECT_LT(g.layout.texCoord, 0);
            const std::vector<shapes::SphereVertex> piece = drawnSphereVertices(g);
            // The vertices have been copied out of the geometry by now, so the next piece may use
            // the same scratch again.
            pieces.insert(pieces.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(firstDifference(pieces, stream), -1) << "the pieces differ from the stream";

        const shapes::Geometry stored = shapes::storedGeometry(shape, scratch);
        ASSERT_NE(stored.indices, nullptr) << "spheres are stored indexed";
        // Counts stored corners, not drawn vertices: resolution 150 keeps 151 × 301 = 45,451
        // corners and draws 270,000 vertices from them.
        EXPECT_EQ(stored.vertexCount, static_cast<std::size_t>(n + 1) * (2 * n + 1));
        EXPECT_EQ(firstDifference(drawnSphereVertices(stored), stream), -1) << "the stored sphere differs";

        // The last vertex sent, and the normal it leaves current in GL.
        EXPECT_TRUE(sameVertex(shapes::lastSphereVertex(n), stream.back()));
        const std::array<float, 3> normal = shapes::lastNormal(shape);
        EXPECT_EQ(bits(normal[0]), bits(stream.back().nx));
        EXPECT_EQ(bits(normal[1]), bits(stream.back().ny));
        EXPECT_EQ(bits(normal[2]), bits(stream.back().nz));
    }
    // With zero pieces, a loop over the pieces such as the one above does nothing for an empty
    // sphere.
    for (int n : {0, -1, -1000}) {
        EXPECT_TRUE(shapes::empty(shapes::sphere(n))) << n;
        EXPECT_EQ(shapes::streamPieces(shapes::sphere(n)), 0u) << n;
        EXPECT_EQ(shapes::storageBytes(shapes::sphere(n)), 0u) << n;
    }
}

TEST(Sphere, StorageBytesAreKnownBeforeBuildingAndIndicesNarrowWhileTheyFit)
{
    // Resolution 180 has 65,341 corners (16-bit indices), 181 has 66,066.
    for (int n : {1, 16, 100, 180, 181, 200}) {
        SCOPED_TRACE("resolution " + std::to_string(n));
        // Asked before the geometry exists, so the size has to come from the shape alone.
        const std::size_t before = shapes::storageBytes(shapes::sphere(n));
        shapes::Scratch scratch;
        const shapes::Geometry g = shapes::storedGeometry(shapes::sphere(n), scratch);
        // Indices take two bytes while the vertex count is within the narrow limit and four beyond
        // it.
        const std::size_t indexBytes = g.vertexCount <= shapes::kNarrowVertices ? 2 : 4;
        EXPECT_EQ(indexBytes, n <= 180 ? 2u : 4u);
        // The answer given beforehand must equal corners plus indices as built. Resolution 1 has 6
        // corners of one stride each and 12 two-byte indices, so 24 bytes of indices.
        EXPECT_EQ(before, g.vertexCount * g.layout.stride + g.indexCount * indexBytes);
    }
}

// ---------------------------------------------------------------------------
// The cube

struct V {
    float x, y, z;
};

// Keeps the position and drops the normal and texture coordinates, for the edge arithmetic below.
V corner(const shapes::CubeVertex& c)
{
    return {c.x, c.y, c.z};
}

// The result points from b to a, so minus(c[1], c[0]) is the edge leaving corner 0.
V minus(V a, V b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float dotOf(V a, V b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Follows the right-hand rule: for two edges taken counter-clockwise as seen from outside, the
// result points outwards. Swapping the arguments flips the sign.
V crossOf(V a, V b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

TEST(Cube, SixOutwardFacesWoundCounterClockwiseWithUprightImages)
{
    const std::array<shapes::CubeVertex, 24>& table = shapes::cubeVertices();
    // The order of the faces is part of what is tested: front, back, top, bottom, left, right.
    const V normals[6] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}};
    const float texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // A set drops repeats, so the 24 table entries come down to the distinct corners of the cube.
    std::set<std::array<float, 3>> allCorners;
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE("face " + std::to_string(face));
        const V n = normals[face];
        V c[4];
        std::set<std::array<float, 3>> corners;
        for (int k = 0; k < 4; ++k) {
            // Four consecutive entries make a face: corner 3 of face 2 is entry 11.
            const shapes::CubeVertex& v = table[static_cast<std::size_t>(face * 4 + k)];
            EXPECT_EQ(v.nx, n.x);
            EXPECT_EQ(v.ny, n.y);
            EXPECT_EQ(v.nz, n.z);
            // Exact comparison is fine here, since 0, 1 and -1 have exact float values.
            EXPECT_EQ(v.s, texCoords[k][0]) << "corner " << k;
            EXPECT_EQ(v.t, texCoords[k][1]) << "corner " << k;
            c[k] = corner(v);
            for (float p : {c[k].x, c[k].y, c[k].z})
                EXPECT_TRUE(p == 1 || p == -1) << p;
            // On the face: 1 along its normal.
            EXPECT_EQ(dotOf(c[k], n), 1);
            corners.insert({c[k].x, c[k].y, c[k].z});
            allCorners.insert({c[k].x, c[k].y, c[k].z});
        }
        // Four distinct corners; a repeated one would collapse the quad to a triangle.
        EXPECT_EQ(corners.size(), 4u);
        // Both triangles GL splits the quad into face outwards.
        EXPECT_GT(dotOf(crossOf(minus(c[1], c[0]), minus(c[2], c[0])), n), 0);
        // The second triangle is corners 0, 2, 3. On the front face its edges are (2, 2, 0) and
        // (0, 2, 0), whose cross product (0, 0, 4) points along +z.
        EXPECT_GT(dotOf(crossOf(minus(c[2], c[0]), minus(c[3], c[0])), n), 0);
        // s runs from corner 0 to 1, t from 0 to 3; seen from outside the
        // image is not mirrored.
        EXPECT_GT(dotOf(crossOf(minus(c[1], c[0]), minus(c[3], c[0])), n), 0);
    }
    // Each corner is shared by three faces, so 24 entries leave 8.
    EXPECT_EQ(allCorners.size(), 8u);
    // The front (+z) shows the image upright: its bottom-left corner first.
    EXPECT_EQ(table[0].x, -1);
    EXPECT_EQ(table[0].y, -1);
    EXPECT_EQ(table[2].x, 1);
    EXPECT_EQ(table[2].y, 1);
}

TEST(Cube, IsStoredAndStreamedAsTheTableItself)
{
    const std::array<shapes::CubeVertex, 24>& table = shapes::cubeVertices();
    shapes::Scratch scratch;
    // Storing and streaming must give the same geometry, so both results go through the same
    // checks.
    for (const shapes::Geometry& g : {shapes::storedGeometry(shapes::cube(), scratch),
             shapes::streamPiece(shapes::cube(), 0, scratch)}) {
        EXPECT_EQ(g.primitive, shapes::Primitive::Quads);
        // Pointer equality shows that the vertices are neither copied nor placed in the scratch.
        EXPECT_EQ(g.vertices, static_cast<const void*>(table.data()));
        EXPECT_EQ(g.vertexCount, 24u);
        EXPECT_EQ(g.indices, nullptr);
        EXPECT_EQ(g.layout.stride, sizeof(shapes::CubeVertex));
        EXPECT_EQ(g.layout.texCoord, static_cast<std::int32_t>(offsetof(shapes::CubeVertex, s)));
        EXPECT_EQ(g.layout.position, offsetof(shapes::CubeVertex, x));
    }
    EXPECT_EQ(shapes::streamPieces(shapes::cube()), 1u);
    EXPECT_EQ(shapes::storageBytes(shapes::cube()), sizeof(shapes::CubeVertex) * 24);
    const shapes::CubeVertex& last = table.back();
    // The last entry is the right face's corner 3, so the normal left behind is (1, 0, 0) and the
    // texture coordinates are (0, 1).
    EXPECT_EQ(shapes::lastNormal(shapes::cube()), (std::array<float, 3>{last.nx, last.ny, last.nz}));
    EXPECT_EQ(shapes::lastTexCoord(shapes::cube()), (std::array<float, 2>{last.s, last.t}));
}

// ---------------------------------------------------------------------------
// Every kind

Collections3d::ModelPart part(bool texCoords, bool triangles)
{
    Collections3d::ModelPart p;
    // The last vertex has a tilted normal, still of unit length (0.36 + 0.64 = 1), and texture
    // coordinates of its own, so the checks for the last vertex cannot pass by picking another.
    p.vertices = {{0, 0, 0, 0, 0, 1, 0.f, 0.f}, {1, 0, 0, 0, 0, 1, 1.f, 0.f}, {0, 1, 0, 0.6f, 0, 0.8f, 0.25f, 0.75f}};
    if (triangles)
        p.indices = {0, 1, 2};
    // The vertices hold texture coordinates either way; the flag alone decides whether they count.
    p.hasTexCoords = texCoords;
    return p;
}

TEST(Kinds, TexCoordsEmptinessAndStorageKeys)
{
    // The parts are named variables because the shapes refer to them: the stored geometry points
    // straight into a part's vectors, so a part must outlive its shape.
    const Collections3d::ModelPart textured = part(true, true), plain = part(false, true), none = part(true, false);
    struct Case {
        const char* what;
        shapes::Shape shape;
        // The first two are the expected answers of sendsTexCoords with and without an image. A
        // cube sends them for an image only, a sphere in neither case, and a part goes by its own
        // flag.
        bool texCoordsWithImage, texCoordsWithout, empty, bounded;
    };
    const Case cases[] = {
        {"cube", shapes::cube(), true, false, false, false},
        {"sphere", shapes::sphere(8), false, false, false, true},
        {"flat sphere", shapes::sphere(0), false, false, true, true},
        {"part with texture coordinates", shapes::modelPart(textured), true, true, false, true},
        {"part without", shapes::modelPart(plain), false, false, false, true},
        {"part without triangles", shapes::modelPart(none), true, true, true, true},
    };
    std::set<shapes::StorageKey> keys;
    for (const Case& c : cases) {
        EXPECT_EQ(shapes::sendsTexCoords(c.shape, true), c.texCoordsWithImage) << c.what;
        EXPECT_EQ(shapes::sendsTexCoords(c.shape, false), c.texCoordsWithout) << c.what;
        EXPECT_EQ(shapes::empty(c.shape), c.empty) << c.what;
        EXPECT_EQ(shapes::bounded(c.shape), c.bounded) << c.what;
        // insert reports false when the key is already there, so two shapes sharing a key would
        // fail here.
        EXPECT_TRUE(keys.insert(shapes::storageKey(c.shape)).second) << c.what << " shares a key";
    }
    // Equal shapes, equal keys.
    EXPECT_EQ(keys.count(shapes::storageKey(shapes::sphere(8))), 1u);
    // The resolution is part of a sphere's key; otherwise two sizes would share one stored
    // geometry.
    EXPECT_EQ(keys.count(shapes::storageKey(shapes::sphere(9))), 0u);
    EXPECT_EQ(keys.count(shapes::storageKey(shapes::modelPart(textured))), 1u);

    // A part is stored as it is, and leaves its last index's vertex current.
    shapes::Scratch scratch;
    const shapes::Geometry g = shapes::storedGeometry(shapes::modelPart(textured), scratch);
    EXPECT_EQ(g.vertices, static_cast<const void*>(textured.vertices.data()));
    EXPECT_EQ(g.indices, textured.indices.data());
    EXPECT_EQ(g.drawCount(), 3u);
    // Three vertices, and three indices counted at two bytes each, the narrow width that spheres
    // use as well.
    EXPECT_EQ(shapes::storageBytes(shapes::modelPart(textured)), 3 * sizeof(Collections3d::ModelVertex) + 3 * 2);
    EXPECT_EQ(shapes::lastNormal(shapes::modelPart(textured)), (std::array<float, 3>{0.6f, 0, 0.8f}));
    EXPECT_EQ(shapes::lastTexCoord(shapes::modelPart(textured)), (std::array<float, 2>{0.25f, 0.75f}));
}

} // namespace

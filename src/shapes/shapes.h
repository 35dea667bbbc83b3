// The geometry of every mesh kind in object space, exactly as the reference
// immediate-mode stream sends it: the cube's 24 corners, the sphere's
// latitude-longitude grid, a model part's triangles, the plane's grid, the
// cylinder's and cone's sides and ends, the sky box's faces, a game's
// arrays. No GL here: the
// renderers send or store what these functions describe. A new mesh kind
// is added here and in the draw list, once for both renderers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Collections3d {
struct ModelPart;
struct PosedPart;
}

namespace shapes {

/// One cube corner as sent: its face's normal, its texture coordinate, its
/// position. The plane, cylinder, cone and sky faces send vertices of the
/// same form.
struct CubeVertex {
    /// Normal, texture coordinate, position.
    float nx, ny, nz, s, t, x, y, z;
};
/// The 24 corners of the box from (-1, -1, -1) to (1, 1, 1), face by face
/// (+z, -z, +y, -y, -x, +x), four to a face, counter-clockwise seen from
/// outside; texture coordinates (0, 0), (1, 0), (1, 1), (0, 1) on every face.
const std::array<CubeVertex, 24>& cubeVertices();

/// One sphere vertex as sent: the unit normal, then the position.
struct SphereVertex {
    /// Normal, then position.
    float nx, ny, nz, x, y, z;
};
/// The unit sphere of `resolution` bands in the order the stream sends it:
/// per band and segment the triangles A, C, B and B, C, D (six vertices a
/// cell). Empty for a resolution below 1. Computed on every call.
std::vector<SphereVertex> sphereVertices(int resolution);
/// The same sphere as indexed triangles: the (n + 1) x (2n + 1) grid of
/// corners (band edge major) and six indices a cell in stream order;
/// vertices[indices[k]] is sphereVertices(n)[k], bit for bit.
void indexedSphere(int resolution, std::vector<SphereVertex>& vertices, std::vector<std::uint32_t>& indices);
/// The last vertex the stream of a sphere of `resolution` (> 0) sends.
SphereVertex lastSphereVertex(int resolution);

/// How vertices are grouped into faces.
enum class Primitive {
    Quads,      ///< four vertices a face (the cube, so GL splits each face as the stream does)
    Triangles,  ///< three vertices a face
};

/// Where the attributes of one vertex sit, in bytes from its start.
struct Layout {
    std::uint32_t stride = 0;    ///< bytes from one vertex to the next
    std::uint32_t normal = 0;    ///< three floats
    std::uint32_t position = 0;  ///< three floats
    std::int32_t texCoord = -1;  ///< two floats; -1 when the vertices have none
};

/// Vertices to draw, in object space.
struct Geometry {
    Primitive primitive = Primitive::Triangles;  ///< faces
    Layout layout;                               ///< the vertex format
    const void* vertices = nullptr;              ///< vertexCount vertices of layout.stride bytes
    std::size_t vertexCount = 0;                 ///< vertices held
    const std::uint32_t* indices = nullptr;      ///< indexCount indices, or null to draw the vertices in order
    std::size_t indexCount = 0;                  ///< indices held
    /// Vertices drawn.
    std::size_t drawCount() const { return indices ? indexCount : vertexCount; }
};

/// The mesh kinds a renderer draws.
enum class Kind {
    Cube,       ///< the box from (-1, -1, -1) to (1, 1, 1)
    Sphere,     ///< the unit sphere of `resolution` bands
    ModelPart,  ///< one part of a loaded model
    PosedPart,  ///< one part of an animated model in one object's pose: the part's triangles over the object's own vertices
    Plane,      ///< the square from (-1, 0, -1) to (1, 0, 1) facing +y, `resolution` cells a side
    Cylinder,   ///< radius 1 about y from -1 to 1, `resolution` sides, closed
    Cone,       ///< tip at (0, 1, 0), base of radius 1 at y = -1, `resolution` sides
    SkyFace,    ///< face `resolution` (0..5) of the sky box, seen from inside
    Arrays,     ///< the checked copy of a game's arrays (`part`, `owner`, `serial`)
};

/// Sky box faces, in the order of SkyFace resolutions.
enum SkyFaceIndex { kSkyLeft, kSkyRight, kSkyTop, kSkyBottom, kSkyFront, kSkyBack };

/// One shape to draw: a kind and what picks its geometry.
struct Shape {
    Kind kind = Kind::Cube;                          ///< which kind
    int resolution = 0;                              ///< a sphere's bands, a plane's cells, sides round, a sky face
    const Collections3d::ModelPart* part = nullptr;  ///< a model part or checked arrays (alive while drawn)
    const Collections3d::PosedPart* posed = nullptr; ///< the object's posed vertices of `part`, for a posed part
    float tileU = 1;                                 ///< a plane's image repeats along x
    float tileV = 1;                                 ///< a plane's image repeats along z
    const void* owner = nullptr;                     ///< Arrays: the mesh they belong to
    std::uint64_t serial = 0;                        ///< Arrays: identity of their contents
};

/// The cube.
inline Shape cube() { return {Kind::Cube, 0, nullptr}; }
/// Most bands a sphere is drawn with: more would send hundreds of millions
/// of triangles a frame and take a ray through billions of cells.
constexpr int kMostSphereBands = 1024;
/// Most cells along a plane's side.
constexpr int kMostPlaneCells = 1024;
/// Most sides round a cylinder or a cone.
constexpr int kMostSides = 65536;

/// The unit sphere of `resolution` bands (taken as at most kMostSphereBands).
inline Shape sphere(int resolution) { return {Kind::Sphere, resolution < kMostSphereBands ? resolution : kMostSphereBands, nullptr}; }
/// A part of a loaded model.
inline Shape modelPart(const Collections3d::ModelPart& part) { return {Kind::ModelPart, 0, &part, nullptr}; }
/// A part of an animated model as one object poses it.
inline Shape posedPart(const Collections3d::ModelPart& part, const Collections3d::PosedPart& posed)
{
    return {Kind::PosedPart, 0, &part, &posed};
}
/// The plane of `resolution` cells a side (taken as at most kMostPlaneCells) with its image tiled.
Shape plane(int resolution, float tileU, float tileV);
/// The closed cylinder of `resolution` sides (taken as at most kMostSides).
Shape cylinder(int resolution);
/// The cone of `resolution` sides (taken as at most kMostSides).
Shape cone(int resolution);
/// One face of the sky box.
inline Shape skyFace(SkyFaceIndex face) { return {Kind::SkyFace, face, nullptr}; }
/// The checked copy of the arrays of the mesh `owner`, known by `serial`.
inline Shape arrays(const Collections3d::ModelPart& part, const void* owner, std::uint64_t serial)
{
    Shape s{Kind::Arrays, 0, &part};
    s.owner = owner;
    s.serial = serial;
    return s;
}

/// Whether the stream of the shape sends texture coordinates, given whether
/// the object names an image: the cube, plane, cylinder and cone when it
/// does, a model part or arrays when they have them, a sky face always, a
/// sphere never.
bool sendsTexCoords(const Shape& shape, bool namesImage);
/// Whether the shape sends nothing at all (a sphere below resolution 1, a
/// plane below 1, a cylinder or cone below 3, parts without triangles).
bool empty(const Shape& shape);

/// Identity of a shape's stored geometry: equal keys, equal geometry (for
/// arrays, equal keys name the same mesh; the serial tells its contents).
struct StorageKey {
    const void* owner = nullptr;  ///< the model part, posed vertices or the arrays' mesh, or null for the built-in shapes
    int variant = 0;              ///< the sphere's resolution; -1 for the cube; other kinds see `kind`
    int kind = 0;                 ///< 0 for the cube, sphere, model and posed parts; the Kind for the others
    std::uint32_t tileU = 0;      ///< a plane's tiling, bit for bit
    std::uint32_t tileV = 0;      ///< see tileU
    /// Ordered field by field.
    bool operator<(const StorageKey& other) const
    {
        if (owner != other.owner)
            return owner < other.owner;
        if (variant != other.variant)
            return variant < other.variant;
        if (kind != other.kind)
            return kind < other.kind;
        return tileU != other.tileU ? tileU < other.tileU : tileV < other.tileV;
    }
};
/// The key of a shape's geometry.
StorageKey storageKey(const Shape& shape);
/// Which vertices a shape whose geometry changes (a posed part) holds now:
/// a new value whenever they change, never repeated during the run; 0 for
/// shapes whose geometry never changes.
std::uint64_t stamp(const Shape& shape);
/// Whether the shape's storage counts against the storage budget (every
/// kind but the cube and the sky faces, which are tiny and always kept).
bool bounded(const Shape& shape);
/// Bytes the shape's stored geometry takes (vertices plus indices, 16-bit
/// indices up to 65,536 vertices), known before it is built.
std::size_t storageBytes(const Shape& shape);
/// Largest vertex count drawn with 16-bit indices.
constexpr std::size_t kNarrowVertices = 65536;

/// Scratch memory for geometry made on demand.
struct Scratch {
    std::vector<SphereVertex> vertices;   ///< made vertices
    std::vector<std::uint32_t> indices;   ///< made indices
    std::vector<CubeVertex> textured;     ///< made vertices with texture coordinates
};
/// The geometry to store for the shape: indexed where corners repeat.
/// Built into `scratch` when it is not kept elsewhere.
Geometry storedGeometry(const Shape& shape, Scratch& scratch);

/// The stream of the shape comes in this many pieces, sent one after the
/// other (a sphere too big to keep is made band by band).
std::size_t streamPieces(const Shape& shape);
/// Piece `index` of the stream, made into `scratch` when needed.
Geometry streamPiece(const Shape& shape, std::size_t index, Scratch& scratch);

/// The normal the stream of the shape sends last (it stays GL's current one).
std::array<float, 3> lastNormal(const Shape& shape);
/// The texture coordinate the stream sends last, when it sends them.
std::array<float, 2> lastTexCoord(const Shape& shape);

} // namespace shapes

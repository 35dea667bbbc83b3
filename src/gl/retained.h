// Retained geometry: mesh shapes (the cube, spheres by resolution, the parts
// of loaded models) kept in GL buffer objects, built once per shape and drawn
// with one call each, holding exactly the vertex values the immediate-mode
// emitters send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

namespace Collections3d {
struct ModelPart;
}

/// GL storage for mesh shapes, shared by every object that uses the same
/// shape. Needs the window's GL context to be current for every call; buffers
/// live in SFML's shared context group, so they survive a window being
/// recreated. Storage for spheres and model parts is bounded: shapes not
/// drawn in the current pass are released, least recently drawn first, when
/// a new one would exceed `budgetBytes`.
class RetainedGeometry {
public:
    /// Upper bound of the buffer memory kept for spheres and model parts (bytes).
    std::size_t budgetBytes = std::size_t{64} << 20;

    RetainedGeometry() = default;
    RetainedGeometry(const RetainedGeometry&) = delete;
    RetainedGeometry& operator=(const RetainedGeometry&) = delete;

    /// Saves the client vertex-array state and sets up for drawing; call
    /// before the first draw of a pass.
    void beginPass();
    /// Restores the client vertex-array state saved by beginPass().
    void endPass();

    /// Draws the box from (-1, -1, -1) to (1, 1, 1) as six quads, with texture
    /// coordinates when asked.
    void drawCube(bool withTexCoords);
    /// Draws the unit sphere of `resolution` bands as indexed triangles.
    /// False when the shape cannot be kept within the budget; the caller then
    /// emits it in immediate mode.
    bool drawSphere(int resolution);
    /// Draws one part of a loaded model, with its texture coordinates when
    /// asked. The part must stay alive and unchanged while it is stored (the
    /// model cache keeps parsed models for the whole run). False when it
    /// cannot be kept within the budget.
    bool drawModelPart(const Collections3d::ModelPart& part, bool withTexCoords);

    /// Bytes of buffer memory held for spheres and model parts now.
    std::size_t storedBytes() const { return storedBytes_; }
    /// Number of spheres and model parts held now.
    std::size_t storedShapes() const { return shapes_.size(); }

private:
    enum class Layout { Cube, Sphere, Model };
    struct Shape {
        unsigned int vertexBuffer = 0;
        unsigned int indexBuffer = 0;
        int indexCount = 0;
        unsigned int indexType = 0;
        std::size_t bytes = 0;
        std::uint64_t lastPass = 0;
    };
    // A sphere is (nullptr, resolution), a model part (its address, 0).
    using Key = std::pair<const void*, int>;

    Shape* find(const Key& key);
    Shape* store(const Key& key, std::size_t bytes, const void* vertices, std::size_t vertexBytes,
        std::size_t vertexCount, const std::uint32_t* indices, std::size_t indexCount);
    void evictFor(std::size_t bytes);
    void bindArrays(unsigned int vertexBuffer, Layout layout, bool withTexCoords);
    void drawIndexed(const Shape& shape);

    unsigned int cubeBuffer_ = 0;
    std::map<Key, Shape> shapes_;
    std::size_t storedBytes_ = 0;
    std::uint64_t pass_ = 0;
    bool inPass_ = false;
    unsigned int boundBuffer_ = 0;       // array buffer the pointers are set up for, in this pass
    unsigned int boundIndexBuffer_ = 0;  // element buffer bound in this pass
    bool texCoordArray_ = false;
};

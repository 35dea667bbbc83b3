// Retained geometry: the cube and sphere shapes kept in GL buffer objects,
// built once per shape and drawn with one call each, holding exactly the
// vertex values the immediate-mode emitters send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

/// GL storage for mesh shapes, shared by every object that uses the same
/// shape. Needs the window's GL context to be current for every call; buffers
/// live in SFML's shared context group, so they survive a window being
/// recreated. Sphere storage is bounded: shapes not drawn for a while are
/// released when a new one would exceed `budgetBytes`.
class RetainedGeometry {
public:
    /// Upper bound of the buffer memory kept for sphere shapes (bytes).
    std::size_t budgetBytes = 64u << 20;

    RetainedGeometry() = default;
    RetainedGeometry(const RetainedGeometry&) = delete;
    RetainedGeometry& operator=(const RetainedGeometry&) = delete;

    /// Saves the client vertex-array state; call before the first draw of a pass.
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

    /// Bytes of buffer memory held for spheres now.
    std::size_t sphereBytes() const { return sphereBytes_; }
    /// Number of sphere shapes held now.
    std::size_t sphereCount() const { return spheres_.size(); }

private:
    struct SphereShape {
        unsigned int vertexBuffer = 0;
        unsigned int indexBuffer = 0;
        int indexCount = 0;
        unsigned int indexType = 0;
        std::size_t bytes = 0;
        std::uint64_t lastPass = 0;
    };

    void buildSphere(int resolution, SphereShape& shape);
    void evictFor(std::size_t bytes);
    void bindArrays(unsigned int vertexBuffer, bool withTexCoords);

    unsigned int cubeBuffer_ = 0;
    std::map<int, SphereShape> spheres_;
    std::size_t sphereBytes_ = 0;
    std::uint64_t pass_ = 0;
    bool inPass_ = false;
    unsigned int boundBuffer_ = 0;       // array buffer the pointers are set up for, in this pass
    unsigned int boundIndexBuffer_ = 0;  // element buffer bound in this pass
    bool texCoordArray_ = false;
};

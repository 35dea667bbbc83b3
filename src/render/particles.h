// Billboards and particles as a frame draws them: camera-facing squares
// worked out on the CPU into one vertex list, one batch per billboard and
// per emitter, drawn after the scene's objects farthest batch first (and,
// within an alpha-blended emitter, farthest particle first), depth-tested
// against the scene but writing no depth, so that they never cut holes in
// one another. Each square is two triangles, corners 0, 1, 2 and 0, 2, 3.
// Both renderers draw the same list; they differ only in how the vertices
// reach GL.
#pragma once

#include <brasslark/scene3d.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Frustum;

/// One corner of a sprite as sent: colour, texture coordinate, position.
/// Left unset when made: every corner is written before it is drawn.
struct SpriteVertex {
    SpriteVertex() {}
    /// Colour.
    float r, g, b, a;
    /// Texture coordinate.
    float s, t;
    /// World position.
    float x, y, z;
};

/// One billboard or one emitter's particles.
struct SpriteBatch {
    std::uint32_t first = 0;               ///< its corners in SpriteList::vertices
    std::uint32_t count = 0;               ///< how many (four a square); 0 when out of view
    const std::string* image = nullptr;    ///< image to look up; null for none
    unsigned int imageId = 0;              ///< its GL texture once looked up; 0: none or failed
    bool additive = false;                 ///< added rather than blended over
    bool inView = true;                    ///< its bounds reach into the view (always, without a view volume)
    float depth = 0;                       ///< distance of its centre along the view, for ordering
};

/// The frame's billboards and particles.
class SpriteList {
public:
    /// Batches, farthest first.
    std::vector<SpriteBatch> batches;
    /// Their corners.
    std::vector<SpriteVertex> vertices;
    /// The world's fog is on: additive batches are drawn with black fog, so
    /// that they fade out with distance instead of glowing in the fog colour.
    bool fogged = false;
    /// The fog colour other batches take.
    Collections3d::Color fogColor;

    /// Rebuilds from the scene's visible billboards and emitters with live
    /// particles, facing `camera`. With a view volume, batches wholly
    /// outside it get no corners.
    void build(const Collections3d::Scene& scene, const Collections3d::Camera& camera, const Collections3d::Fog& fog,
        const Frustum* view);

private:
    std::vector<std::pair<float, std::uint32_t>> order_;   // particles by distance, reused
};

/// Draws the list in immediate mode (the reference).
void drawSpritesImmediate(const SpriteList& list);

/// GL buffers the retained renderer streams the corners through: one
/// vertex buffer, refilled every frame and grown as needed, and one index
/// buffer of the squares' triangles, made once for as many squares as were
/// ever drawn. Needs the window's GL context for every call.
class SpriteBuffers {
public:
    SpriteBuffers() = default;
    SpriteBuffers(const SpriteBuffers&) = delete;
    SpriteBuffers& operator=(const SpriteBuffers&) = delete;

    /// Draws the list, one call a batch.
    void draw(const SpriteList& list);

private:
    unsigned int vertexBuffer_ = 0;
    unsigned int indexBuffer_ = 0;
    std::size_t vertexBytes_ = 0;   // room in the vertex buffer
    std::size_t squares_ = 0;       // squares the index buffer covers
};

// Billboards and particles as a frame describes them for one view:
// camera-facing squares worked out on the CPU into one vertex list, one
// batch per billboard and per emitter, farthest batch first (and, within an
// alpha-blended emitter, farthest particle first). Each square is two
// triangles, corners 0, 1, 2 and 0, 2, 3.
#pragma once

#include <brasslark/color.h>

#include <cstdint>
#include <string>
#include <vector>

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

/// The view's billboards and particles.
struct SpriteList {
    /// Batches, farthest first.
    std::vector<SpriteBatch> batches;
    /// Their corners.
    std::vector<SpriteVertex> vertices;
    /// The world's fog is on: additive batches are drawn with black fog, so
    /// that they fade out with distance instead of glowing in the fog colour.
    bool fogged = false;
    /// The fog colour other batches take.
    Collections3d::Color fogColor;
};

/// The corners of a square's two triangles.
constexpr std::uint32_t kSquareTriangleCorners[6] = {0, 1, 2, 0, 2, 3};

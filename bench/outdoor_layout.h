// The fog-and-sky scene and the particle scene of the frame-rate programs:
// the one definition both the engine's programs and the Irrlicht peer build
// them from. Plain numbers, no engine types.
#pragma once

namespace outdoor {

// ---------------------------------------------------------------------------
// Fog and sky: a tiled grass plane under a sky box, a 10 x 10 grid of
// spinning cubes and spheres (as in the crowd) fading into linear fog.

/// The sky, one cross image (left, front, right, back across; top, bottom).
constexpr const char* skyImage = "examples/media/outdoor/sky.png";
/// The ground's image.
constexpr const char* grassImage = "examples/media/outdoor/grass.png";
/// The ground: a square this many units across, its image repeated this many times each way.
constexpr float groundSize = 120;
constexpr float groundTiles = 36;
/// Cells along each side of the ground.
constexpr int groundCells = 16;
/// The grid of objects: side x side, this far apart, starting this far in front of the camera.
constexpr int gridSide = 10;
constexpr float gridSpacing = 6;
/// Linear fog from `fogStart` to `fogEnd`, in the colour of the sky's horizon.
constexpr float fogStart = 10;
constexpr float fogEnd = 60;
constexpr float fogColour[3] = {0.78f, 0.84f, 0.9f};
/// Ground-plane position of grid object `index`: rows going away from the camera.
struct Spot {
    float x, z;
};
inline Spot gridSpot(int index)
{
    const float middle = (gridSide - 1) / 2.f;
    return {(static_cast<float>(index % gridSide) - middle) * gridSpacing, -static_cast<float>(index / gridSide) * gridSpacing};
}
/// The camera: at (0, 3, 12), looking along -z, 8 degrees down.
constexpr float cameraHeight = 3;
constexpr float cameraBack = 12;
constexpr float cameraPitch = 8;

// ---------------------------------------------------------------------------
// Particles: one emitter, N alive at once (rate N / lifetime), added flames
// rising from a box on the ground, seen from the side.

/// Seconds each particle lives.
constexpr float lifetime = 2;
/// Half sizes of the box they start in, about the origin.
constexpr float boxHalf[3] = {2, 0.1f, 2};
/// Starting speed straight up, units per second, spread within this many degrees.
constexpr float speed = 1.5f;
constexpr float spread = 30;
/// Size across, world units (the same all their life).
constexpr float size = 0.15f;
/// Colour at birth; they fade to black (which adds nothing) by the end.
constexpr float startColour[3] = {1, 0.6f, 0.2f};
/// Their image.
constexpr const char* image = "examples/media/outdoor/flame.png";
/// The camera: at (0, 2, 9), looking along -z, 5 degrees down.
constexpr float viewHeight = 2;
constexpr float viewBack = 9;
constexpr float viewPitch = 5;

} // namespace outdoor

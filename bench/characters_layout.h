// Where the characters scene's figures stand, how far into their walk each
// one starts, and where the camera looks from: the one definition both the
// engine and the Irrlicht peer program place them by. Plain arithmetic, no
// engine types.
#pragma once

#include <cmath>

namespace characters {

/// Distance between neighbouring figures on the grid, world units.
constexpr float spacing = 1.5f;
/// Seconds of the walk each figure is ahead of the one before it.
constexpr double phaseStep = 0.137;

/// Figures per grid row: the smallest n with n * n >= count.
inline int side(int count)
{
    int n = 0;
    while (n * n < count)
        ++n;
    return n;
}

/// Ground-plane coordinates of figure `index` of `count`, the grid centred on the origin.
struct Spot {
    float x, z;
};
inline Spot spot(int index, int count)
{
    const int n = side(count);
    const float middle = static_cast<float>(n - 1) / 2.f;
    return {(static_cast<float>(index % n) - middle) * spacing, (static_cast<float>(index / n) - middle) * spacing};
}

/// Seconds into the walk figure `index` starts at (within its one-second loop).
inline double phase(int index)
{
    return std::fmod(index * phaseStep, 1.0);
}

/// The camera: straight ahead of the grid (yaw 0), far enough back and up
/// that every figure is in view, pitched down at the grid's centre.
struct Camera {
    float x, y, z, pitch;
};
inline Camera camera(int count)
{
    const float width = static_cast<float>(side(count) - 1) * spacing + 1.5f;
    // Half the view's width is 0.93 of the distance (70 degrees high, 4:3).
    const float distance = width / 2 / 0.93f + width / 2 + 1.5f;
    const float height = 0.3f + 0.35f * width;
    const float pitch = static_cast<float>(std::atan2(height + 0.2, distance) * 180 / 3.141592653589793);
    return {0, height, distance, pitch};
}

} // namespace characters

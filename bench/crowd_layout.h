// Where the crowd scene's objects stand and how they start turned: the one
// definition the engine's crowd, the raw GL limit program and the peer
// programs place their objects by. Plain arithmetic, no engine types.
#pragma once

namespace crowd {

/// Distance between neighbouring objects on the grid, world units.
constexpr float spacing = 3.f;
/// Resolution of every sphere of the crowd (latitude bands).
constexpr int sphereResolution = 16;
/// Image on every cube of the crowd.
constexpr const char* cubeImage = "assets/images/check_uv_map.png";

/// Objects per grid row for a crowd of `count`: the smallest n with n * n >= count.
inline int side(int count)
{
    int n = 0;
    while (n * n < count)
        ++n;
    return n;
}

/// Ground-plane coordinates of object `index` in a crowd of `count`: column
/// index % side along x, row index / side along z, the grid centred on the origin.
struct GridSpot {
    float x, z;
};
inline GridSpot gridSpot(int index, int count)
{
    const int n = side(count);
    const float middle = static_cast<float>(n - 1) / 2.f;
    return {(static_cast<float>(index % n) - middle) * spacing, (static_cast<float>(index / n) - middle) * spacing};
}

/// Starting angle of object `index` about each axis, degrees: the neighbours
/// start out of step so the crowd does not turn as one block.
inline int startAngle(int index)
{
    return index * 13 % 360;
}

/// In the pivots crowd, how far object `index`'s pivot is turned about the
/// vertical axis, degrees. The pivot stands on the grid spot, never turns
/// further, and carries the object at its own origin.
inline int pivotTurn(int index)
{
    return index * 7 % 360;
}

/// Even objects are textured cubes, odd ones blue spheres.
inline bool isCube(int index)
{
    return index % 2 == 0;
}

} // namespace crowd

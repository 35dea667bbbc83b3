// The ray-query benchmark's scene and rays, shared by the engine's program
// (ray_queries) and the Irrlicht peer (peer_irrlicht_queries): the crowd of
// crowd_layout.h with the dense model in the middle of it, and one fixed
// list of rays. Plain arithmetic, no engine types.
#pragma once

#include "bench/crowd_layout.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace queries {

/// How far every ray reaches, world units (Irrlicht's rays are segments).
constexpr float maxDistance = 40.f;
/// Rays in the fixed list; the programs go round it until their time is up.
constexpr int rayCount = 4096;
/// Queries between two turns of the crowd in the moving variant.
constexpr int queriesPerStep = 64;

/// The object of a crowd of `count` that is the dense model instead of a
/// cube or a sphere: the one nearest the middle of the grid.
inline int modelIndex(int count)
{
    const int n = crowd::side(count);
    const int middle = (n / 2) * n + n / 2;
    return middle < count ? middle : count - 1;
}

/// One ray: origin and unit direction, in our (right-handed) world.
struct Ray {
    float ox, oy, oz, dx, dy, dz;
};

/// The rays for a crowd of `count`: from above the grid (height 5), down
/// and sideways into it at random; every eighth one aimed at the model.
inline std::vector<Ray> rays(int count)
{
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.f;  // 0 .. 1
    };
    const float half = static_cast<float>(crowd::side(count)) * crowd::spacing / 2;
    const crowd::GridSpot model = crowd::gridSpot(modelIndex(count), count);
    std::vector<Ray> out;
    for (int i = 0; i < rayCount; ++i) {
        Ray r;
        r.ox = (2 * next() - 1) * half;
        r.oy = 5;
        r.oz = (2 * next() - 1) * half;
        float dx = 2 * next() - 1, dy = -0.25f - 0.75f * next(), dz = 2 * next() - 1;
        if (i % 8 == 0) {
            r.ox = model.x + (2 * next() - 1) * 4;
            r.oz = model.z + (2 * next() - 1) * 4;
            dx = model.x + (2 * next() - 1) * 0.8f - r.ox;
            dy = (2 * next() - 1) * 0.3f - r.oy;
            dz = model.z + (2 * next() - 1) * 0.8f - r.oz;
        }
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        r.dx = dx / length;
        r.dy = dy / length;
        r.dz = dz / length;
        out.push_back(r);
    }
    return out;
}

} // namespace queries

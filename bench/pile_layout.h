// The falling scenes of the physics benchmarks: boxes dropped in a loose
// grid onto a floor, and the crowd (crowd_layout.h) lifted and let fall. The
// one definition the engine's program (physics_steps) and the plain Bullet
// program (peer_bullet) build their bodies from, so that both simulate the
// same world step for step. Plain arithmetic, no engine or Bullet types.
#pragma once

#include "bench/crowd_layout.h"

#include <cmath>

namespace pile {

/// Length of one engine step, seconds, and of one sub-step: two sub-steps a step.
constexpr double step = 1.0 / 60;
constexpr double subStep = 1.0 / 120;
/// Steps run before the timing starts: the bodies are in the air, mostly.
constexpr int warmUpSteps = 30;
/// Steps timed: falling, landing and piling up.
constexpr int countedSteps = 240;

/// World units per second per second, down y.
constexpr float gravity = -9.81f;
/// What every body has.
constexpr float mass = 1;
constexpr float friction = 0.5f;
constexpr float restitution = 0;
constexpr float linearDamping = 0;
constexpr float angularDamping = 0.05f;

/// Half the side of a box of the box scenes (the engine's Cube, which spans
/// -1 to 1, at scale 0.5).
constexpr float boxHalf = 0.5f;
/// Distance between neighbouring boxes' centres, along each axis.
constexpr float boxSpacing = 1.5f;
/// Layers of the box grid.
constexpr int layers = 10;
/// Height of the lowest layer's centres.
constexpr float lowest = 2.f;

/// The crowd's shapes: a cube's half side and a sphere's radius (the
/// engine's meshes at scale 1).
constexpr float crowdCubeHalf = 1;
constexpr float crowdSphereRadius = 1;
/// Height the crowd's objects start at: their grid spots, lifted.
constexpr float crowdHeight = 3;

struct Spot {
    float x, y, z;      ///< centre
    float angle;        ///< degrees, about x, then y, then z, as the engine turns an object
};

/// Boxes per row and column of a layer for `count` boxes.
inline int side(int count)
{
    int n = 1;
    while (n * n * layers < count)
        ++n;
    return n;
}

/// Box `index` of `count`: layer by layer from the bottom, each layer a grid
/// centred on the origin, every other layer shifted by a quarter of the
/// spacing so that boxes land on edges and topple into a pile.
inline Spot box(int index, int count)
{
    const int n = side(count);
    const int layer = index / (n * n);
    const int inLayer = index % (n * n);
    const float middle = static_cast<float>(n - 1) / 2.f;
    const float shift = layer % 2 ? boxSpacing / 4 : 0.f;
    return {(static_cast<float>(inLayer % n) - middle) * boxSpacing + shift,
        lowest + static_cast<float>(layer) * boxSpacing,
        (static_cast<float>(inLayer / n) - middle) * boxSpacing + shift,
        static_cast<float>(crowd::startAngle(index))};
}

/// Object `index` of a crowd of `count` (even: cube, odd: sphere): its grid
/// spot and start angle, `crowdHeight` up.
inline Spot crowdSpot(int index, int count)
{
    const crowd::GridSpot g = crowd::gridSpot(index, count);
    return {g.x, crowdHeight, g.z, static_cast<float>(crowd::startAngle(index))};
}

/// Half the side of the square floor under `count` boxes, or under a crowd
/// of `count` (with room around for what slides or rolls off).
inline float floorHalf(int count, bool ofCrowd)
{
    const float reach = ofCrowd ? static_cast<float>(crowd::side(count)) * crowd::spacing / 2
                                : static_cast<float>(side(count)) * boxSpacing / 2;
    return std::ceil(reach) + 10;
}
/// Half the floor's thickness; its top face is at y = 0.
constexpr float floorHalfHeight = 0.5f;

} // namespace pile

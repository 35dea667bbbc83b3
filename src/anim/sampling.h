// Key tracks sampled at a time, and node placements built from the
// samples: what moves a model's nodes and morph weights. Pure arithmetic,
// no GL, no allocation.
#pragma once

#include <brasslark/animation.h>

#include <cstddef>

namespace anim {

/// A quaternion x, y, z, w.
struct Quat {
    /// Components; the identity by default.
    float x = 0, y = 0, z = 0, w = 1;
};

/// A node's placement relative to its parent, taken apart.
struct LocalPlacement {
    v3f translation;      ///< where its origin is
    Quat rotation;        ///< unit quaternion
    v3f scale{1, 1, 1};   ///< along its own axes, before the rotation
};

/// Where a time falls among a track's keys: between key `key` and the next
/// at `fraction` of the way (0 at or before the first key, and at the last
/// key for any later time), `span` seconds apart.
struct KeySpan {
    std::size_t key = 0;     ///< the key at or before the time
    float fraction = 0;      ///< 0..1 of the way to the next key
    float span = 0;          ///< seconds between the two keys; 0 at the ends
};

/// Finds the keys around `time` (binary search; times never decrease).
KeySpan locate(const Collections3d::KeyTrack& track, float time);

/// The track's value at `time`, `width` floats, into `out`. An empty track
/// leaves `out` as it is.
void sampleValues(const Collections3d::KeyTrack& track, int width, float time, float* out);

/// The track's rotation at `time`: spherical-linear between keys (along
/// the shorter arc), the held key for Step, the Hermite curve for
/// CubicSpline, always of unit length. An empty track leaves `out`.
void sampleRotation(const Collections3d::KeyTrack& track, float time, Quat& out);

/// Spherical-linear interpolation from a to b at t, along the shorter arc,
/// of unit length.
Quat slerp(Quat a, Quat b, float t);

/// The placement as a matrix: translate, rotate, scale (T * R * S).
Mat4 compose(const LocalPlacement& local);

/// A node's rest placement, as channels start from.
LocalPlacement restPlacement(const Collections3d::ModelNode& node);

/// Where time `time` of an animation `duration` long falls: wrapped into
/// [0, duration) when looping, held within [0, duration] otherwise.
double placeTime(double time, float duration, bool loop);

/// Sets `locals` (one per node) to the placements of `animation` at `time`
/// (seconds, already placed in the animation), every node it does not move
/// at rest.
void animationLocals(const Collections3d::ModelRig& rig, const Collections3d::ModelAnimation* animation, float time,
    LocalPlacement* locals);

/// Blends `into` towards `towards` by `weight` (0 keeps `into`): positions
/// and scales along straight lines, rotations spherical-linear.
void blendLocals(LocalPlacement* into, const LocalPlacement* towards, std::size_t count, float weight);

} // namespace anim

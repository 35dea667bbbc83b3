// Conservative bounds of animated poses: how far from the model's origin
// any vertex can get while an animation plays, or while two are blended,
// worked out from the keys' extremes rather than by sampling, so culling
// never drops a pose that would show.
#pragma once

#include <brasslark/animation.h>

#include <vector>

namespace anim {

/// Per joint, the farthest any vertex it moves (with a weight above 0)
/// lies from the joint's origin in its bind space, morph targets left
/// out; -1 for a joint that moves nothing.
std::vector<float> sourceReach(const Collections3d::ModelRig& rig);

/// Fills the bounds of `animation` (nodeReach, nodeStretch, jointReach,
/// radius): translations and scales at their largest over its keys (cubic
/// curves' overshoot included), rotations of unit length, morph weights at
/// their largest. `reach` comes from sourceReach(). The radius may come out
/// infinite for keys of absurd size; the caller refuses such an animation.
void computeBounds(const Collections3d::ModelRig& rig, const std::vector<float>& reach,
    Collections3d::ModelAnimation& animation);

/// The radius of any blend of two animations' poses (the bounds of both,
/// taken node by node and joint by joint). `scratch` is reused memory.
float blendRadius(const Collections3d::ModelRig& rig, const Collections3d::ModelAnimation& a,
    const Collections3d::ModelAnimation& b, std::vector<double>& scratch);

} // namespace anim

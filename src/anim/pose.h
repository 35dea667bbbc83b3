// The pose one object shows: its player's state turned into node
// placements, joint matrices, morph weights and, part by part, posed
// vertices. Kept by the player and made again only when the state
// changes, so objects that stand still, or steps drawn twice, cost nothing
// more. No GL; the renderers take the vertices from here.
#pragma once

#include "anim/sampling.h"
#include "anim/skinning.h"

#include <brasslark/animation.h>
#include <brasslark/model_data.h>

#include <cstdint>
#include <vector>

namespace Collections3d {

/// One part of a model in an object's pose.
struct PosedPart {
    std::vector<ModelVertex> vertices;   ///< the part's vertices as posed (texture coordinates as the part's)
    /// Changes whenever `vertices` are posed anew; never the same for two
    /// different poses or buffers during the run.
    std::uint64_t stamp = 0;
};

/// An object's pose cache (see AnimationPlayer::pose).
struct AnimationPose {
    const ModelData* model = nullptr;      ///< the model it was made for
    // The state the placements below are for.
    bool placed = false;
    int current = -1, previous = -1;
    double currentTime = 0, previousTime = 0;
    float weight = 1;                      // of current, against previous
    bool fading = false;

    std::vector<anim::LocalPlacement> locals;
    std::vector<anim::LocalPlacement> fadingLocals;
    std::vector<Mat4> globals;             ///< per node, in the model's space
    std::vector<anim::JointMatrix> joints;
    std::vector<float> morphWeights;       ///< per morph set, per target
    std::vector<float> morphed;            ///< scratch: a part's sources with morphs added
    std::vector<PosedPart> parts;          ///< per model part
    std::vector<char> partPosed;           ///< per part: every vertex posed for the placements above
    std::vector<double> boundsScratch;
};

} // namespace Collections3d

namespace anim {

/// The animation a playback names in `rig`: its index, or -1 (none, or a name the rig lacks).
int resolve(const Collections3d::AnimationPlayback& playback, const Collections3d::ModelRig& rig);

/// The player's pose cache for `model` (an animated one), made or remade
/// to fit it, with node placements, joints and morph weights for the
/// player's state.
Collections3d::AnimationPose& placeNodes(const Collections3d::AnimationPlayer& player, const Collections3d::ModelData& model);

/// Poses every vertex of part `part` for the placements (once per state).
void poseVertices(Collections3d::AnimationPose& pose, std::size_t part);

/// Poses only the vertex the part's stream ends with (what GL keeps as its
/// current normal), for a part that is not drawn.
void poseLastVertex(Collections3d::AnimationPose& pose, std::size_t part);

/// How far from the model's origin any vertex of the player's pose can be.
float poseRadius(const Collections3d::AnimationPlayer& player, const Collections3d::ModelData& model);

} // namespace anim

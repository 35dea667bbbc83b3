/// \file
/// Animated models: what a model file's animations hold once read (nodes,
/// joints with their vertex weights, morph targets, and the keys that move
/// them), and the player each object has to show a model's animations.
/// Time only moves when the game advances it, by the fixed step, so a
/// replay of the same steps gives the same poses.
#pragma once

#include "math3d.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Collections3d {

struct ModelData;
struct AnimationPose;

/// How a key track's value moves from one key to the next.
enum class Interpolation {
    Step,         ///< holds each key's value until the next key
    Linear,       ///< a straight line; rotations turn along the shorter arc at an even rate (spherical-linear)
    CubicSpline,  ///< a Hermite curve through the keys with the tangents stored beside them
};

/// The keys of one animated property: a node's translation (3 floats a
/// value), rotation (4: x, y, z, w of a unit quaternion) or scale (3), or a
/// morph set's weights (one float per target).
struct KeyTrack {
    /// How the value moves between keys.
    Interpolation interpolation = Interpolation::Linear;
    /// Seconds, never decreasing; empty when the property is not animated.
    std::vector<float> times;
    /// The values, one after the other; with CubicSpline every key holds
    /// in-tangent, value and out-tangent in that order (three values a key).
    std::vector<float> values;
};

/// The keys an animation gives one node; an empty track leaves that
/// property at the node's rest value.
struct NodeChannel {
    int node = 0;           ///< index in ModelRig::nodes
    KeyTrack translation;   ///< 3 floats a value
    KeyTrack rotation;      ///< 4 floats a value: x, y, z, w
    KeyTrack scale;         ///< 3 floats a value
};

/// The weights an animation gives one morph set.
struct MorphChannel {
    int morph = 0;          ///< index in ModelRig::morphs
    KeyTrack weights;       ///< one float per target of the set a value
};

/// One animation of a model.
struct ModelAnimation {
    std::string name;                        ///< as the file names it (may be empty)
    float duration = 0;                      ///< seconds: the time of its last key
    std::vector<NodeChannel> channels;       ///< nodes it moves
    std::vector<MorphChannel> morphChannels; ///< morph sets it weighs
    /// Per node, the farthest its translation takes it from its parent's
    /// origin at any time of the animation (conservative: cubic curves'
    /// overshoot included).
    std::vector<float> nodeReach;
    /// Per node, the largest factor its scale stretches anything by.
    std::vector<float> nodeStretch;
    /// Per joint, the farthest any vertex it moves lies from the joint's
    /// origin in its bind space, morph targets at their largest weights.
    std::vector<float> jointReach;
    /// No vertex of any pose of this animation lies farther than this from
    /// the model's origin (the bound culling uses while it plays).
    float radius = 0;
};

/// One node of the model's hierarchy: what channels move and joints follow.
struct ModelNode {
    std::string name;       ///< as the file names it
    int parent = -1;        ///< index of its parent, -1 at the top; parents come before their children
    Mat4 rest;              ///< placement relative to the parent when nothing moves it
    v3f translation;        ///< rest placement taken apart: translation,
    v4f rotation{0, 0, 0, 1};   ///< rotation (x, y, z, w),
    v3f scale{1, 1, 1};     ///< and scale, the values channels replace
    /// Moved by a channel of some animation: then always placed from its
    /// taken-apart values; a node no channel moves keeps `rest` exactly.
    bool animated = false;
};

/// A node that moves vertices: skinned vertices are taken into its space by
/// `offset` (the inverse bind matrix), then placed as the node is.
struct ModelJoint {
    int node = 0;           ///< index in ModelRig::nodes
    Mat4 offset;            ///< from the vertices' source space into the node's space at bind time
};

/// Up to four joints moving one vertex; the weights are at least 0 and sum to 1.
struct VertexInfluence {
    std::uint16_t joints[4] = {0, 0, 0, 0};   ///< indices in ModelRig::joints
    float weights[4] = {1, 0, 0, 0};          ///< their shares, largest first
};

/// Morph targets of one mesh: offsets added to its vertices, each target
/// times its weight, before the joints move them.
struct MorphSet {
    int node = -1;                      ///< the node that shows the mesh, whose weight channels drive it
    std::uint32_t part = 0;             ///< index of the part its vertices are in
    std::uint32_t first = 0;            ///< its first vertex in that part
    std::uint32_t count = 0;            ///< how many vertices
    std::vector<float> defaultWeights;  ///< per target, used where no channel gives weights
    /// Per target, per vertex, six floats: the position's offset then the
    /// normal's, in the vertices' source space.
    std::vector<float> deltas;
};

/// What skinning needs of one model part: each vertex in its source space
/// and the joints that move it.
struct RiggedPart {
    std::vector<float> source;                  ///< six floats a vertex: position, then normal
    std::vector<VertexInfluence> influences;    ///< one per vertex of the part
};

/// Everything an animated model holds beyond its rest-pose parts.
struct ModelRig {
    std::vector<ModelNode> nodes;             ///< the hierarchy, parents first
    std::vector<ModelJoint> joints;           ///< every joint binding of every mesh (a mesh without a skin is bound to its node)
    std::vector<RiggedPart> parts;            ///< one per ModelData::parts entry
    std::vector<MorphSet> morphs;             ///< meshes with morph targets
    std::vector<ModelAnimation> animations;   ///< in the file's order
    /// The rest pose's bounds, as an animation without channels would have
    /// them: fades from the rest pose are culled with these.
    ModelAnimation rest;

    /// Index of the first animation called `name`, or -1.
    int findAnimation(const std::string& name) const;
    /// Index of the first node (joint or not) called `name`, or -1.
    int findNode(const std::string& name) const;
};

/// Where one animation is being played.
struct AnimationPlayback {
    int index = -1;          ///< the animation in ModelRig::animations; -1 with no name: none (the rest pose)
    std::string name;        ///< asked for by name and not looked up yet (index is then -1)
    double time = 0;         ///< seconds into the animation
    /// How many seconds of animation pass per second of play; negative
    /// plays backwards (a looping one wraps round to its end; seek to the
    /// end to play a once-only one backwards).
    float speed = 1;
    bool loop = true;        ///< starts over past the end; otherwise stops at the end (or at 0 going backwards)

    /// Whether it names an animation (by index, or by a name not looked up yet).
    bool named() const { return index >= 0 || !name.empty(); }
};

/// The animation state of one object. An object whose player plays
/// nothing shows its model's rest pose, shared with every other object;
/// one that plays something gets its own posed copy of the model's
/// vertices, made again only when its pose changes. Names are looked up
/// in the object's model when time advances; a name the model lacks is
/// reported once and dropped.
class AnimationPlayer {
public:
    /// The animation shown (fully once a cross-fade ends).
    AnimationPlayback current;
    /// The animation fading out during a cross-fade (none: fading out of the rest pose).
    AnimationPlayback previous;
    /// Length of the cross-fade under way in seconds; 0 when there is none.
    float fadeSeconds = 0;
    /// Seconds of it gone by: `current` weighs fadeElapsed / fadeSeconds.
    float fadeElapsed = 0;
    /// Time stands still while paused.
    bool paused = false;
    /// The pose last computed for this player (the engine's own cache:
    /// node placements, posed vertices). A copy of the player starts
    /// without one.
    mutable std::shared_ptr<AnimationPose> pose;

    AnimationPlayer() = default;
    /// Copies the state, not the cache.
    AnimationPlayer(const AnimationPlayer& other);
    /// Copies the state, not the cache.
    AnimationPlayer& operator=(const AnimationPlayer& other);
    /// Takes the state and the cache.
    AnimationPlayer(AnimationPlayer&& other) noexcept = default;
    /// Takes the state and the cache.
    AnimationPlayer& operator=(AnimationPlayer&& other) noexcept = default;
    ~AnimationPlayer();

    /// Plays the animation called `name` from its start, at once.
    void play(const std::string& name, float speed = 1, bool loop = true);
    /// Plays the animation at `index` from its start, at once.
    void play(int index, float speed = 1, bool loop = true);
    /// Starts the animation called `name` and fades over to it in
    /// `seconds`, the one shown so far going on meanwhile.
    void crossFade(const std::string& name, float seconds, float speed = 1, bool loop = true);
    /// Like crossFade(name, ...) for the animation at `index`.
    void crossFade(int index, float seconds, float speed = 1, bool loop = true);
    /// Plays nothing: the object shows the rest pose again.
    void stop();
    /// Holds the pose where it is.
    void pause() { paused = true; }
    /// Lets time move again.
    void resume() { paused = false; }
    /// Moves the current animation to `seconds` (kept within it when time next advances).
    void seek(double seconds) { current.time = seconds; }
    /// Seconds into the current animation.
    double time() const { return current.time; }
    /// Whether the object shows a pose of its own (an animation is named or a fade is under way).
    bool posed() const { return current.named() || previous.named() || fadeSeconds > 0; }
    /// Whether a once-only current animation has reached its end.
    bool finished(const ModelData& model) const;

    /// Moves time on by `seconds` for `model`, the model the object shows:
    /// looks up names, ends a cross-fade that is over, wraps looping
    /// animations and stops the others at their ends.
    void advance(float seconds, const ModelData& model);
};

} // namespace Collections3d

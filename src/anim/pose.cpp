/*
 * Turns a player's playback state into placements once, then poses vertices from them only for the
 * parts that are asked for. placeNodes comes first: it samples the current and any fading
 * animation, blends them, and leaves joint matrices and morph weights in the player's pose.
 * poseVertices and poseLastVertex read those results, so they need a pose that placeNodes has
 * brought up to date. The per-part flags in partPosed link the two stages: a new state clears them
 * and a full posing sets them. The morphed buffer is scratch for both stages, so nothing in it
 * outlasts the step that filled it. poseRadius needs no placements.
 */
#include "anim/pose.h"

#include "anim/bounds.h"

#include <algorithm>
#include <cstring>

namespace anim {

namespace c3 = Collections3d;

namespace {

// One counter serves every pose, so stamps differ across objects and parts alike. The first one
// given out is 1, which leaves 0 to a part that was never stamped.
std::uint64_t nextStamp()
{
    static std::uint64_t stamp = 0;
    return ++stamp;
}

const c3::ModelAnimation* animationAt(const c3::ModelRig& rig, int index)
{
    return index >= 0 ? &rig.animations[static_cast<std::size_t>(index)] : nullptr;
}

// No animation gives a constant 0 however far the playback has run, so placeNodes sees an
// unchanged state and keeps its pose.
double timeIn(const c3::ModelRig& rig, int index, const c3::AnimationPlayback& playback)
{
    return index >= 0 ? placeTime(playback.time, rig.animations[static_cast<std::size_t>(index)].duration, playback.loop) : 0;
}

void fit(c3::AnimationPose& pose, const c3::ModelData& model)
{
    const c3::ModelRig& rig = *model.rig;
    pose.model = &model;
    // Makes placeNodes work everything out again, even if the player's state equals the one held
    // for the former model.
    pose.placed = false;
    pose.locals.resize(rig.nodes.size());
    pose.fadingLocals.resize(rig.nodes.size());
    pose.globals.resize(rig.nodes.size());
    pose.joints.resize(rig.joints.size());
    std::size_t weights = 0, largest = 0;
    for (const c3::MorphSet& set : rig.morphs)
        weights += set.defaultWeights.size();
    // All sets' weights lie in one flat array, set after set in rig order; the functions that read
    // it step along by each set's target count.
    pose.morphWeights.assign(weights, 0);
    pose.parts.resize(model.parts.size());
    for (std::size_t p = 0; p < model.parts.size(); ++p) {
        // The copy supplies what skinning never writes, such as texture coordinates.
        pose.parts[p].vertices = model.parts[p].vertices;
        pose.parts[p].stamp = nextStamp();
        largest = std::max(largest, model.parts[p].vertices.size());
    }
    // Six floats per vertex, position then normal, sized for the largest part because the parts
    // take turns in it: parts of 100 and 250 vertices need 1500 floats.
    pose.morphed.assign(rig.morphs.empty() ? 0 : largest * 6, 0);
    pose.partPosed.assign(model.parts.size(), 0);
}

// A morph set's weights in one animation: its channel's, or the defaults.
void morphWeightsOf(const c3::ModelRig& rig, const c3::ModelAnimation* animation, float time, float* out)
{
    float* at = out;
    for (const c3::MorphSet& set : rig.morphs) {
        // The defaults go in first because a set may have no channel, or one with an empty track,
        // which sampleValues leaves untouched.
        std::copy(set.defaultWeights.begin(), set.defaultWeights.end(), at);
        at += set.defaultWeights.size();
    }
    if (animation == nullptr)
        return;
    for (const c3::MorphChannel& channel : animation->morphChannels) {
        // Finds where the channel's set starts in the flat array: with sets of 2, 3 and 1 targets,
        // a channel for set 2 writes from index 5.
        std::size_t first = 0;
        for (int s = 0; s < channel.morph; ++s)
            first += rig.morphs[static_cast<std::size_t>(s)].defaultWeights.size();
        const int width = static_cast<int>(rig.morphs[static_cast<std::size_t>(channel.morph)].defaultWeights.size());
        sampleValues(channel.weights, width, time, out + first);
    }
}

} // namespace

// An index of 0 or more decides alone: one past the end gives -1 even if the name would match. The
// name counts only when the index is negative.
int resolve(const c3::AnimationPlayback& playback, const c3::ModelRig& rig)
{
    if (playback.index >= 0)
        return playback.index < static_cast<int>(rig.animations.size()) ? playback.index : -1;
    return playback.name.empty() ? -1 : rig.findAnimation(playback.name);
}

c3::AnimationPose& placeNodes(const c3::AnimationPlayer& player, const c3::ModelData& model)
{
    if (!player.pose)
        player.pose = std::make_shared<c3::AnimationPose>();
    c3::AnimationPose& pose = *player.pose;
    if (pose.model != &model)
        fit(pose, model);
    const c3::ModelRig& rig = *model.rig;

    const int current = resolve(player.current, rig);
    const bool fading = player.fadeSeconds > 0;
    // -1 stands both for no fade and for a fade from the rest pose, which is why the cached state
    // also records fading itself.
    const int previous = fading ? resolve(player.previous, rig) : -1;
    const double currentTime = timeIn(rig, current, player.current);
    const double previousTime = fading ? timeIn(rig, previous, player.previous) : 0;
    // Share of the current animation: 0.1 s into a fade of 0.4 s gives 0.25. The clamp holds it at
    // 1 if the elapsed time runs past the fade.
    const float weight = fading ? std::min(1.f, std::max(0.f, player.fadeElapsed / player.fadeSeconds)) : 1.f;
    // Exact comparison is enough, since equal state yields equal placements. Returning here also
    // keeps partPosed, so parts already posed are not skinned again.
    if (pose.placed && pose.current == current && pose.previous == previous && pose.currentTime == currentTime
        && pose.previousTime == previousTime && pose.weight == weight && pose.fading == fading)
        return pose;
    pose.placed = true;
    pose.current = current;
    pose.previous = previous;
    pose.currentTime = currentTime;
    pose.previousTime = previousTime;
    pose.weight = weight;
    pose.fading = fading;

    const std::size_t nodes = rig.nodes.size();
    animationLocals(rig, animationAt(rig, current), static_cast<float>(currentTime), pose.locals.data());
    const anim::LocalPlacement* locals = pose.locals.data();
    if (fading) {
        animationLocals(rig, animationAt(rig, previous), static_cast<float>(previousTime), pose.fadingLocals.data());
        // The blend overwrites the fading placements, starting from the previous animation and
        // moving towards the current one, so the matrices must be built from that array.
        blendLocals(pose.fadingLocals.data(), pose.locals.data(), nodes, weight);
        locals = pose.fadingLocals.data();
    }
    nodeMatrices(rig, locals, pose.globals.data());
    jointMatrices(rig, pose.globals.data(), pose.joints.data());

    if (!rig.morphs.empty()) {
        morphWeightsOf(rig, animationAt(rig, current), static_cast<float>(currentTime), pose.morphWeights.data());
        if (fading) {
            // The fading animation's weights go in the scratch, then the blend.
            const std::size_t count = pose.morphWeights.size();
            // The buffer was sized by vertices and can be too short for weights: 40 weights need
            // 80 floats here, while a largest part of 10 vertices gave only 60.
            if (pose.morphed.size() < 2 * count)
                pose.morphed.resize(2 * count);
            float* before = pose.morphed.data() + count;
            morphWeightsOf(rig, animationAt(rig, previous), static_cast<float>(previousTime), before);
            // With 0.2 before, 1 now and a weight of 0.25, the result is 0.4.
            for (std::size_t k = 0; k < count; ++k)
                pose.morphWeights[k] = before[k] + (pose.morphWeights[k] - before[k]) * weight;
        }
    }
    // Vertices of every part now belong to an older state; each part is skinned again when next
    // asked for.
    std::fill(pose.partPosed.begin(), pose.partPosed.end(), 0);
    return pose;
}

namespace {

// The source of part `part` with the morphs that touch it added, or the
// plain source when none does.
const float* morphedSource(c3::AnimationPose& pose, std::size_t part)
{
    const c3::ModelRig& rig = *pose.model->rig;
    const std::vector<float>& source = rig.parts[part].source;
    bool copied = false;
    const float* weights = pose.morphWeights.data();
    for (const c3::MorphSet& set : rig.morphs) {
        const std::size_t targets = set.defaultWeights.size();
        // A set whose weights are all 0 changes nothing, so a part with only such sets is skinned
        // straight from the rig's source without a copy.
        const bool active = std::any_of(weights, weights + targets, [](float w) { return w != 0; });
        if (set.part == part && active) {
            // Copied once only: a second copy would wipe out the morphs that an earlier set on the
            // same part had added.
            if (!copied) {
                std::memcpy(pose.morphed.data(), source.data(), source.size() * sizeof(float));
                copied = true;
            }
            addMorph(set, weights, pose.morphed.data());
        }
        // Steps over the weights of sets for other parts too, or later sets would read the wrong
        // ones.
        weights += targets;
    }
    return copied ? pose.morphed.data() : source.data();
}

} // namespace

void poseVertices(c3::AnimationPose& pose, std::size_t part)
{
    if (pose.partPosed[part])
        return;
    const c3::ModelRig& rig = *pose.model->rig;
    const float* source = morphedSource(pose, part);
    c3::PosedPart& posed = pose.parts[part];
    skinVertices(rig.parts[part], source, pose.joints.data(), 0, posed.vertices.size(), posed.vertices.data());
    posed.stamp = nextStamp();
    pose.partPosed[part] = 1;
}

void poseLastVertex(c3::AnimationPose& pose, std::size_t part)
{
    // A fully posed part already holds this vertex. partPosed stays unset below, so a later
    // poseVertices still does the whole part.
    if (pose.partPosed[part])
        return;
    const c3::ModelData& model = *pose.model;
    const std::vector<std::uint32_t>& indices = model.parts[part].indices;
    if (indices.empty())
        return;
    const std::uint32_t last = indices.back();
    const c3::ModelRig& rig = *model.rig;
    const c3::RiggedPart& rigged = rig.parts[part];
    // Only that vertex's source, with the morphs that cover it.
    float source[6];
    std::memcpy(source, rigged.source.data() + std::size_t{6} * last, sizeof source);
    const float* weights = pose.morphWeights.data();
    for (const c3::MorphSet& set : rig.morphs) {
        const std::size_t targets = set.defaultWeights.size();
        // The lower bound is tested first because the subtraction is only meaningful once last is
        // at least set.first.
        if (set.part == part && last >= set.first && last - set.first < set.count) {
            const std::size_t stride = static_cast<std::size_t>(set.count) * 6;
            for (std::size_t t = 0; t < targets; ++t)
                for (int k = 0; k < 6; ++k)
                    source[k] += weights[t] * set.deltas[t * stride + (last - set.first) * 6 + static_cast<std::size_t>(k)];
        }
        weights += targets;
    }
    skinVertex(rigged.influences[last], source, pose.joints.data(), pose.parts[part].vertices[last]);
}

float poseRadius(const c3::AnimationPlayer& player, const c3::ModelData& model)
{
    const c3::ModelRig& rig = *model.rig;
    const int current = resolve(player.current, rig);
    // Without an animation the bounds are those of the rest pose. Playback times are never read,
    // so the radius holds for the whole animation or fade.
    const c3::ModelAnimation& a = current >= 0 ? rig.animations[static_cast<std::size_t>(current)] : rig.rest;
    if (!(player.fadeSeconds > 0))
        return a.radius;
    const int previous = resolve(player.previous, rig);
    const c3::ModelAnimation& b = previous >= 0 ? rig.animations[static_cast<std::size_t>(previous)] : rig.rest;
    if (!player.pose)
        player.pose = std::make_shared<c3::AnimationPose>();
    return blendRadius(rig, a, b, player.pose->boundsScratch);
}

} // namespace anim

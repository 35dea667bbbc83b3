/*
 * Turns an imported Assimp scene into a rig: nodes, joints, per-vertex influences, morph offsets
 * and animation tracks, then poses the model's vertices at rest with it. RigReader fills one
 * ModelRig in a fixed order. Nodes come first because meshes, bones and channels look them up by
 * pointer or name, and morph sets must exist before animation channels can find them. Input that
 * breaks a limit or is not finite ends the read with a reason. The finished rig is then measured,
 * posed and attached to the model, and an empty string reports success.
 */
#include "model/model_rig.h"

#include "anim/bounds.h"
#include "anim/sampling.h"
#include "anim/skinning.h"
#include "messages.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace Collections3d::modelreader {

namespace {

// Thrown inside the reader with the reason; caught once in readRig.
struct Refusal {
    std::string reason;
};

// Never returns, so code after a guarded call may rely on the condition having been checked.
[[noreturn]] void refuse(std::string reason) { throw Refusal{std::move(reason)}; }

bool finite(const aiMatrix4x4& m)
{
    // Walks the matrix as one run of 16 floats starting at a1, which relies on aiMatrix4x4 storing
    // its elements contiguously, row by row.
    const float* f = &m.a1;
    for (int k = 0; k < 16; ++k)
        if (!std::isfinite(f[k]))
            return false;
    return true;
}

// Node placements and bind matrices are affine: their last row is taken as
// 0 0 0 1 whatever the file says, so a stray projective row (which no
// exporter means) cannot bend the pose past the bounds culling computes.
Mat4 toAffine(const aiMatrix4x4& m)
{
    const float rows[3][4] = {{m.a1, m.a2, m.a3, m.a4}, {m.b1, m.b2, m.b3, m.b4}, {m.c1, m.c2, m.c3, m.c4}};
    // Only the first three rows are written below; the fourth stays as Mat4's default, which
    // therefore has to be 0 0 0 1.
    Mat4 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out.at(r, c) = rows[r][c];
    return out;
}

// For names quoted in messages: at most 64 bytes plus three dots, with control characters blanked
// so a name cannot break up the text.
std::string shortName(const aiString& name)
{
    std::string out(name.C_Str());
    if (out.size() > 64)
        out = out.substr(0, 64) + "...";
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return out;
}

// Holds the lookups that the steps share, and writes into a rig owned by the caller. Call nodes()
// first, then meshes(), morphs() and animations(); each step uses indices made by the ones before
// it.
class RigReader {
public:
    RigReader(const aiScene& scene, const GltfAnimationFacts* facts, ModelRig& rig) : scene_(scene), facts_(facts), rig_(rig) {}

    // Walks the tree with an explicit stack, so a deep hierarchy cannot exhaust the call stack.
    // For a root with children A and B, where A has child C, the order is root, A, C, B.
    void nodes()
    {
        std::vector<std::pair<const aiNode*, int>> pending;
        std::set<const aiNode*> seen;
        if (scene_.mRootNode != nullptr)
            pending.emplace_back(scene_.mRootNode, -1);
        while (!pending.empty()) {
            const auto [node, parent] = pending.back();
            pending.pop_back();
            // A node reached a second time is skipped, which also ends the walk if the links form
            // a loop. Its first place and parent stand.
            if (!seen.insert(node).second)
                continue;
            if (rig_.nodes.size() >= ModelLimits::maxNodes)
                refuse(messages::format(messages::rigTooManyNodes, ModelLimits::maxNodes));
            if (!finite(node->mTransformation))
                refuse(messages::rigNodeTransform);
            ModelNode out;
            out.name = node->mName.C_Str();
            out.parent = parent;
            out.rest = toAffine(node->mTransformation);
            aiVector3D scaling, position;
            aiQuaternion rotation;
            node->mTransformation.Decompose(scaling, rotation, position);
            const float parts[10] = {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, rotation.w,
                scaling.x, scaling.y, scaling.z};
            // The matrix was finite, but its decomposition need not be, so the three parts are
            // used together or not at all. In the other case rotation and scale keep ModelNode's
            // defaults.
            if (std::all_of(parts, parts + 10, [](float f) { return std::isfinite(f); })) {
                out.translation = {position.x, position.y, position.z};
                out.rotation = {rotation.x, rotation.y, rotation.z, rotation.w};
                out.scale = {scaling.x, scaling.y, scaling.z};
            } else {
                // A flattening placement has no rotation to take apart; the
                // channels that move such a node give all three anyway.
                out.translation = {out.rest.at(0, 3), out.rest.at(1, 3), out.rest.at(2, 3)};
            }
            // The position this node is about to take. The lookups are filled before the push
            // because out, and its name with it, is moved away there.
            const int index = static_cast<int>(rig_.nodes.size());
            indexOf_.emplace(node, index);
            byName_.emplace(out.name, index);  // the first of a name, in this order, keeps it
            rig_.nodes.push_back(std::move(out));
            // Children pushed last first, so they come out in order: parents precede children.
            for (unsigned i = node->mNumChildren; i-- > 0;)
                if (node->mChildren[i] != nullptr)
                    pending.emplace_back(node->mChildren[i], index);
        }
    }

    // Gives -1 for a node that the walk from the root did not reach.
    int nodeOf(const aiNode* node) const
    {
        const auto found = indexOf_.find(node);
        return found == indexOf_.end() ? -1 : found->second;
    }

    // Gives -1 for an unknown name. With duplicate names the first node in walk order answers, for
    // bones and for node channels alike.
    int nodeNamed(const std::string& name) const
    {
        const auto found = byName_.find(name);
        return found == byName_.end() ? -1 : found->second;
    }

    // Returns the joint for a node and bind matrix, adding it on first use. Meshes bound to the
    // same node with the same matrix share one joint, which saves room under maxJoints.
    std::uint16_t joint(int node, const Mat4& offset)
    {
        // Compares all 16 elements exactly. Bind matrices are checked for finite values before
        // they get here; a NaN would upset the ordering that the map depends on.
        const auto key = std::make_pair(node, std::vector<float>(offset.m, offset.m + 16));
        const auto found = joints_.find(key);
        if (found != joints_.end())
            return found->second;
        if (rig_.joints.size() >= ModelLimits::maxJoints)
            refuse(messages::format(messages::rigTooManyJoints, ModelLimits::maxJoints));
        // Indices run up to maxJoints - 1, so that limit must not exceed 65536 or this cast would
        // wrap.
        const auto index = static_cast<std::uint16_t>(rig_.joints.size());
        rig_.joints.push_back({node, offset});
        joints_.emplace(key, index);
        return index;
    }

    // Sources, joints and weights of every placed mesh.
    void meshes(const std::vector<PlacedInstance>& placed, const ModelData& model)
    {
        // Rig parts run parallel to the model's parts, vertex for vertex. Each vertex takes six
        // floats in source: position, then normal.
        rig_.parts.resize(model.parts.size());
        for (std::size_t p = 0; p < model.parts.size(); ++p) {
            rig_.parts[p].source.assign(model.parts[p].vertices.size() * 6, 0.f);
            rig_.parts[p].influences.assign(model.parts[p].vertices.size(), VertexInfluence());
        }
        for (const PlacedInstance& instance : placed) {
            const aiMesh& mesh = *scene_.mMeshes[instance.mesh];
            RiggedPart& part = rig_.parts[instance.part];
            const ModelPart& modelPart = model.parts[instance.part];
            for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
                // Several placed meshes may share a part, each starting at its own first vertex.
                // With first = 100 and i = 2 this is vertex 102, whose floats start at 612.
                const std::size_t v = instance.first + i;
                const aiVector3D& p = mesh.mVertices[i];
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                    refuse(messages::modelCoordinates);
                float* s = part.source.data() + 6 * v;
                s[0] = p.x;
                s[1] = p.y;
                s[2] = p.z;
                // The file's normal where it is usable, else the one the
                // still model settled on.
                aiVector3D n(modelPart.vertices[v].nx, modelPart.vertices[v].ny, modelPart.vertices[v].nz);
                if (mesh.mNormals != nullptr) {
                    const aiVector3D& given = mesh.mNormals[i];
                    const float length = given.Length();
                    if (std::isfinite(length) && length > 1e-12f)
                        n = given / length;
                }
                s[3] = n.x;
                s[4] = n.y;
                s[5] = n.z;
            }
            const int node = nodeOf(instance.node);
            if (node < 0)
                refuse(messages::rigMeshOutsideNodes);
            if (mesh.mNumBones == 0) {
                // A mesh without bones becomes a rigid one: a single joint on its own node, with a
                // default bind matrix, carries every vertex at full weight. Posing then needs no
                // separate path for unskinned meshes.
                const std::uint16_t j = joint(node, Mat4());
                for (unsigned i = 0; i < mesh.mNumVertices; ++i)
                    part.influences[instance.first + i] = {{j, 0, 0, 0}, {1, 0, 0, 0}};
                continue;
            }
            skin(mesh, instance, part);
        }
    }

    // Makes one morph set per placed mesh that has targets, so a mesh placed twice gets two sets,
    // each tied to its own node and vertex range.
    void morphs(const std::vector<PlacedInstance>& placed)
    {
        std::size_t total = 0;
        for (const PlacedInstance& instance : placed) {
            const aiMesh& mesh = *scene_.mMeshes[instance.mesh];
            if (mesh.mNumAnimMeshes == 0 || mesh.mAnimMeshes == nullptr)
                continue;
            if (mesh.mNumAnimMeshes > ModelLimits::maxMorphTargets)
                refuse(messages::format(messages::rigTooManyMorphTargets, ModelLimits::maxMorphTargets));
            // Added up over all placed meshes and checked before the allocation below. A mesh of
            // 1000 vertices with 4 targets counts 4000 and needs 24000 floats. The multiplication
            // is done in size_t so it does not wrap at 32 bits.
            total += std::size_t{mesh.mNumAnimMeshes} * mesh.mNumVertices;
            if (total > ModelLimits::maxMorphVertices)
                refuse(messages::format(messages::rigTooManyMorphVertices, ModelLimits::maxMorphVertices));
            MorphSet set;
            set.node = nodeOf(instance.node);
            set.part = static_cast<std::uint32_t>(instance.part);
            set.first = instance.first;
            set.count = mesh.mNumVertices;
            // Starts at zero, so a target that lacks positions or normals simply leaves that half
            // of each offset unchanged.
            set.deltas.assign(std::size_t{mesh.mNumAnimMeshes} * mesh.mNumVertices * 6, 0.f);
            for (unsigned t = 0; t < mesh.mNumAnimMeshes; ++t) {
                const aiAnimMesh* target = mesh.mAnimMeshes[t];
                if (target == nullptr || target->mNumVertices != mesh.mNumVertices)
                    refuse(messages::rigMorphVertexCount);
                if (!std::isfinite(target->mWeight))
                    refuse(messages::rigMorphWeight);
                set.defaultWeights.push_back(target->mWeight);
                // Offsets lie target after target. With 100 vertices, target 2 starts at float
                // 1200.
                float* out = set.deltas.data() + std::size_t{t} * mesh.mNumVertices * 6;
                for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
                    // Targets hold whole positions and normals: the offsets are the differences.
                    if (target->mVertices != nullptr) {
                        const aiVector3D d = target->mVertices[i] - mesh.mVertices[i];
                        out[6 * i] = d.x;
                        out[6 * i + 1] = d.y;
                        out[6 * i + 2] = d.z;
                    }
                    if (target->mNormals != nullptr && mesh.mNormals != nullptr) {
                        const aiVector3D d = target->mNormals[i] - mesh.mNormals[i];
                        out[6 * i + 3] = d.x;
                        out[6 * i + 4] = d.y;
                        out[6 * i + 5] = d.z;
                    }
                }
                // Tests the differences rather than the inputs: this catches bad values in the
                // target and also two finite values whose difference overflows.
                for (std::size_t k = 0; k < std::size_t{mesh.mNumVertices} * 6; ++k)
                    if (!std::isfinite(out[k]))
                        refuse(messages::rigMorphTarget);
            }
            rig_.morphs.push_back(std::move(set));
        }
    }

    // Must follow nodes() and morphs(), since channels refer to both by index. The animation's
    // index goes along with each channel because the glTF facts are looked up by it.
    void animations()
    {
        if (scene_.mNumAnimations > ModelLimits::maxAnimations)
            refuse(messages::format(messages::rigTooManyAnimations, ModelLimits::maxAnimations));
        for (unsigned a = 0; a < scene_.mNumAnimations; ++a) {
            const aiAnimation* source = scene_.mAnimations[a];
            if (source == nullptr)
                refuse(messages::rigEmptyAnimation);
            // glTF keys are in milliseconds; Assimp says so with 1000 ticks a second.
            const double ticks = source->mTicksPerSecond > 0 ? source->mTicksPerSecond : 25.0;
            if (!std::isfinite(ticks))
                refuse(messages::rigAnimationRate);
            ModelAnimation animation;
            animation.name = source->mName.C_Str();
            for (unsigned c = 0; c < source->mNumChannels; ++c)
                nodeChannel(a, *source->mChannels[c], ticks, animation);
            for (unsigned c = 0; c < source->mNumMorphMeshChannels; ++c)
                morphChannel(a, *source->mMorphMeshChannels[c], ticks, animation);
            rig_.animations.push_back(std::move(animation));
        }
    }

private:
    // Reduces the bone weights to four joints per vertex that sum to 1. The mesh's own node plays
    // no part here: the placement comes from the bones' nodes and their bind matrices.
    void skin(const aiMesh& mesh, const PlacedInstance& instance, RiggedPart& part)
    {
        // The four largest weights of each vertex, with their joints.
        struct Weights {
            float w[4] = {0, 0, 0, 0};
            std::uint16_t j[4] = {0, 0, 0, 0};
        };
        // Bones list their vertices, not the other way round, so weights are collected per vertex
        // first and written out once all bones have been seen.
        std::vector<Weights> gathered(mesh.mNumVertices);
        for (unsigned b = 0; b < mesh.mNumBones; ++b) {
            const aiBone* bone = mesh.mBones[b];
            if (bone == nullptr)
                continue;
            const int node = nodeNamed(bone->mName.C_Str());
            if (node < 0)
                refuse(messages::format(messages::rigJointWithoutNode, shortName(bone->mName)));
            if (!finite(bone->mOffsetMatrix))
                refuse(messages::rigBindMatrix);
            const std::uint16_t j = joint(node, toAffine(bone->mOffsetMatrix));
            for (unsigned k = 0; k < bone->mNumWeights; ++k) {
                const aiVertexWeight& weight = bone->mWeights[k];
                // Checked before the number is used as an index into gathered.
                if (weight.mVertexId >= mesh.mNumVertices)
                    refuse(messages::rigWeightPastVertices);
                if (!std::isfinite(weight.mWeight) || weight.mWeight < 0)
                    refuse(messages::rigJointWeight);
                Weights& slot = gathered[weight.mVertexId];
                // Insert keeping the largest four, largest first.
                float w = weight.mWeight;
                std::uint16_t joint = j;
                // A larger weight takes the slot and the displaced one moves on to the next;
                // whatever is left after the fourth is dropped. Weights 0.2, 0.5, 0.3 arriving in
                // that order end as 0.5, 0.3, 0.2, 0. The strict comparison keeps zero weights
                // from taking a slot.
                for (int i = 0; i < 4; ++i)
                    if (w > slot.w[i]) {
                        std::swap(w, slot.w[i]);
                        std::swap(joint, slot.j[i]);
                    }
            }
        }
        for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
            const Weights& g = gathered[i];
            // Summed in double so that four large floats cannot overflow. Dividing by it makes up
            // for dropped weights and for files whose weights do not add up to 1.
            const double sum = double(g.w[0]) + g.w[1] + g.w[2] + g.w[3];
            // A vertex with no weight above zero has nothing to follow and would also mean
            // dividing by zero, so the model is refused.
            if (!(sum > 0) || !std::isfinite(sum))
                refuse(messages::rigVertexUnweighted);
            VertexInfluence& influence = part.influences[instance.first + i];
            for (int k = 0; k < 4; ++k) {
                influence.joints[k] = g.j[k];
                influence.weights[k] = static_cast<float>(g.w[k] / sum);
            }
            // Exactly 1 for a single joint, so the posing takes the quick way.
            if (g.w[1] == 0)
                influence.weights[0] = 1;
        }
    }

    // The total runs over all tracks of all animations, not per track. A morph channel driving
    // three sets counts its keys three times, as each set gets its own copy.
    void countKeys(std::size_t keys)
    {
        keys_ += keys;
        if (keys_ > ModelLimits::maxKeys)
            refuse(messages::format(messages::rigTooManyKeys, ModelLimits::maxKeys));
    }

    // Without glTF facts every track plays as Linear.
    Interpolation interpolationOf(unsigned animation, const std::string& node, const char* path) const
    {
        // Assimp 5.2 hands over a cubic spline's values without their
        // tangents, so such a track can only be played as a line through them.
        const Interpolation mode = facts_ ? facts_->interpolation(animation, node, path) : Interpolation::Linear;
        return mode == Interpolation::CubicSpline ? Interpolation::Linear : mode;
    }

    // Times in seconds from ticks, checked: finite, never decreasing.
    template <class Key>
    void times(const Key* keys, unsigned count, double ticks, KeyTrack& track)
    {
        // Comes before the reserve, so an excessive key count is refused before memory is set
        // aside for it.
        countKeys(count);
        track.times.reserve(count);
        for (unsigned k = 0; k < count; ++k) {
            const double seconds = keys[k].mTime / ticks;
            // Bounds the time before it is narrowed to float. The finite test is needed because
            // NaN would pass both range comparisons.
            if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e7)
                refuse(messages::rigKeyTime);
            if (!track.times.empty() && seconds < track.times.back())
                refuse(messages::rigKeysOutOfOrder);
            track.times.push_back(static_cast<float>(seconds));
        }
    }

    void vectorTrack(const aiVectorKey* keys, unsigned count, double ticks, KeyTrack& track)
    {
        // An absent track is left with no times, which is how nodeChannel tells that it adds
        // nothing to the duration.
        if (count == 0 || keys == nullptr)
            return;
        times(keys, count, ticks, track);
        for (unsigned k = 0; k < count; ++k) {
            const aiVector3D& v = keys[k].mValue;
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                refuse(messages::rigKeyNotFinite);
            // Three values per time: key k starts at 3 * k.
            track.values.insert(track.values.end(), {v.x, v.y, v.z});
        }
    }

    // Turns one node's keys into up to three tracks, which may differ in their number of keys and
    // their times.
    void nodeChannel(unsigned a, const aiNodeAnim& source, double ticks, ModelAnimation& animation)
    {
        const std::string name = source.mNodeName.C_Str();
        NodeChannel channel;
        channel.node = nodeNamed(name);
        if (channel.node < 0)
            refuse(messages::format(messages::rigChannelWithoutNode, shortName(source.mNodeName)));
        channel.translation.interpolation = interpolationOf(a, name, "translation");
        channel.rotation.interpolation = interpolationOf(a, name, "rotation");
        channel.scale.interpolation = interpolationOf(a, name, "scale");
        vectorTrack(source.mPositionKeys, source.mNumPositionKeys, ticks, channel.translation);
        vectorTrack(source.mScalingKeys, source.mNumScalingKeys, ticks, channel.scale);
        if (source.mNumRotationKeys > 0 && source.mRotationKeys != nullptr) {
            times(source.mRotationKeys, source.mNumRotationKeys, ticks, channel.rotation);
            for (unsigned k = 0; k < source.mNumRotationKeys; ++k) {
                const aiQuaternion& q = source.mRotationKeys[k].mValue;
                // Rotations are stored at unit length, as x, y, z, w. A key of (0, 0, 0, 2)
                // becomes (0, 0, 0, 1). One of nearly zero length has no direction to keep and is
                // refused below.
                const double length = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
                if (!std::isfinite(length))
                    refuse(messages::rigKeyNotFinite);
                if (!(length > 1e-6))
                    refuse(messages::rigZeroRotation);
                channel.rotation.values.insert(channel.rotation.values.end(),
                    {float(q.x / length), float(q.y / length), float(q.z / length), float(q.w / length)});
            }
        }
        // Key times are in order, so a track's last time is its latest, and the animation lasts as
        // long as its longest track.
        for (const KeyTrack* track : {&channel.translation, &channel.rotation, &channel.scale})
            if (!track->times.empty())
                animation.duration = std::max(animation.duration, track->times.back());
        rig_.nodes[static_cast<std::size_t>(channel.node)].animated = true;
        animation.channels.push_back(std::move(channel));
    }

    void morphChannel(unsigned a, const aiMeshMorphAnim& source, double ticks, ModelAnimation& animation)
    {
        // Named after the node that shows the morphing meshes: it drives all of them.
        const std::string name = source.mName.C_Str();
        bool any = false;
        // Matches by the name of the set's node rather than through nodeNamed, so sets on
        // different nodes of the same name are all driven.
        for (std::size_t s = 0; s < rig_.morphs.size(); ++s) {
            const MorphSet& set = rig_.morphs[s];
            if (set.node < 0 || rig_.nodes[static_cast<std::size_t>(set.node)].name != name)
                continue;
            any = true;
            const std::size_t targets = set.defaultWeights.size();
            MorphChannel channel;
            channel.morph = static_cast<int>(s);
            channel.weights.interpolation = interpolationOf(a, name, "weights");
            if (source.mNumKeys > 0 && source.mKeys != nullptr) {
                times(source.mKeys, source.mNumKeys, ticks, channel.weights);
                for (unsigned k = 0; k < source.mNumKeys; ++k) {
                    const aiMeshMorphKey& key = source.mKeys[k];
                    // Each key gets a full row of weights, one per target, and targets the key
                    // does not list stay at 0. With 3 targets, key 1 starts at 3; if it gives only
                    // target 2 a weight of 0.5, its row is 0, 0, 0.5.
                    const std::size_t at = channel.weights.values.size();
                    channel.weights.values.resize(at + targets, 0.f);
                    for (unsigned i = 0; i < key.mNumValuesAndWeights; ++i) {
                        // The target number comes from the file and is used as an index, so it
                        // must lie below this set's own target count.
                        if (key.mValues == nullptr || key.mWeights == nullptr || key.mValues[i] >= targets)
                            refuse(messages::rigWeightPastTargets);
                        if (!std::isfinite(key.mWeights[i]) || std::fabs(key.mWeights[i]) > 1e6)
                            refuse(messages::rigKeyNotFinite);
                        channel.weights.values[at + key.mValues[i]] = static_cast<float>(key.mWeights[i]);
                    }
                }
                // There is at least one key here, so back() has an element to return.
                animation.duration = std::max(animation.duration, channel.weights.times.back());
            }
            animation.morphChannels.push_back(std::move(channel));
        }
        if (!any)
            refuse(messages::format(messages::rigMorphChannelNoMesh, shortName(source.mName)));
    }

    // References and a borrowed pointer: the scene, the facts and the rig must outlive the reader.
    const aiScene& scene_;
    const GltfAnimationFacts* facts_;
    ModelRig& rig_;
    std::map<const aiNode*, int> indexOf_;
    std::map<std::string, int> byName_;
    // Keyed by node and the bind matrix's 16 floats; filled and read by joint().
    std::map<std::pair<int, std::vector<float>>, std::uint16_t> joints_;
    std::size_t keys_ = 0;
};

// The rest pose into the parts: every node at rest, morphs at their default weights.
float poseAtRest(const ModelRig& rig, ModelData& model)
{
    // Placements relative to the parent become node matrices, then joint matrices, then skinned
    // vertices; each stage reads the one before it.
    std::vector<anim::LocalPlacement> locals(rig.nodes.size());
    anim::animationLocals(rig, nullptr, 0, locals.data());
    std::vector<Mat4> globals(rig.nodes.size());
    anim::nodeMatrices(rig, locals.data(), globals.data());
    std::vector<anim::JointMatrix> joints(rig.joints.size());
    anim::jointMatrices(rig, globals.data(), joints.data());
    double radius = 0;
    for (std::size_t p = 0; p < model.parts.size(); ++p) {
        // A copy, because the morph offsets are added in place and the rig must keep the unmorphed
        // source.
        std::vector<float> source = rig.parts[p].source;
        for (const MorphSet& set : rig.morphs)
            if (set.part == p)
                anim::addMorph(set, set.defaultWeights.data(), source.data());
        std::vector<ModelVertex>& vertices = model.parts[p].vertices;
        anim::skinVertices(rig.parts[p], source.data(), joints.data(), 0, vertices.size(), vertices.data());
        // The radius is the distance of the farthest vertex from the origin over all parts: a
        // vertex at (3, 4, 0) gives 5. A model without vertices gives 0.
        for (const ModelVertex& v : vertices)
            radius = std::max(radius, std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z));
    }
    return static_cast<float>(radius);
}

} // namespace

// Returns an empty string on success, otherwise the reason for the refusal. The model's radius and
// rig are set only on success.
std::string readRig(const aiScene& scene, const std::vector<PlacedInstance>& placed, const GltfAnimationFacts* facts,
    ModelData& model)
{
    if (facts != nullptr && facts->skinWithoutMesh)
        return messages::rigSkinWithoutMesh;
    // Built apart from the model, so a refusal while reading just drops it and leaves the model as
    // it was.
    auto rig = std::make_shared<ModelRig>();
    try {
        RigReader reader(scene, facts, *rig);
        reader.nodes();
        reader.meshes(placed, model);
        reader.morphs(placed);
        reader.animations();
    } catch (const Refusal& refusal) {
        return refusal.reason;
    }

    const std::vector<float> reach = anim::sourceReach(*rig);
    anim::computeBounds(*rig, reach, rig->rest);
    // Written as a negated comparison so that a NaN radius is refused as well; the two radius
    // checks below do the same.
    if (!(rig->rest.radius <= ModelLimits::maxRadius))
        return messages::rigRestTooLarge;
    for (ModelAnimation& animation : rig->animations) {
        anim::computeBounds(*rig, reach, animation);
        if (!(animation.radius <= ModelLimits::maxRadius))
            return messages::rigAnimationTooFar;
    }
    // Overwrites the model's vertices with the rest pose, so it waits until the bounds of the rest
    // pose and of every animation have been accepted.
    const float radius = poseAtRest(*rig, model);
    if (!(radius <= ModelLimits::maxRadius))
        return messages::rigRestTooLarge;
    model.radius = radius;
    model.rig = std::move(rig);
    return {};
}

} // namespace Collections3d::modelreader

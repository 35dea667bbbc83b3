// Fuzzes the model reader over the formats it accepts: the first byte picks
// OBJ, glTF or GLB, the rest is the file. Every input must come back as a
// model or a reason without a crash, and every model must hold what the
// renderer relies on; an animated one is also played, each animation at a
// few times alone and blended, and every pose must stay finite and within
// the bounds culling uses.
#include <brasslark/model.h>
#include "anim/pose.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Names the broken property before aborting, so a crash report says which.
void fail(int line)
{
    std::fprintf(stderr, "fuzz_model.cpp:%d: check failed\n", line);
    std::abort();
}

#define check(condition) ((condition) ? void() : fail(__LINE__))

void expectDrawable(const Collections3d::ModelData& model)
{
    check(!model.parts.empty());
    check(std::isfinite(model.radius) && model.radius >= 0 && model.radius <= Collections3d::ModelLimits::maxRadius);
    for (const Collections3d::ModelPart& part : model.parts) {
        check(!part.indices.empty() && part.indices.size() % 3 == 0);
        for (uint32_t index : part.indices)
            check(index < part.vertices.size());
        for (const Collections3d::ModelVertex& v : part.vertices) {
            check(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            check(std::isfinite(v.u) && std::isfinite(v.v));
            check(std::fabs(std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz) - 1.f) < 1e-3f);
            const double distance = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
            check(distance <= double(model.radius) * 1.0001 + 1e-6);
        }
        for (float channel : {part.diffuse.r, part.diffuse.g, part.diffuse.b, part.diffuse.a})
            check(channel >= 0 && channel <= 1);
    }
    check(model.triangleCount() <= Collections3d::ModelLimits::maxTriangles);
}

void expectRig(const Collections3d::ModelData& model)
{
    namespace c3 = Collections3d;
    const c3::ModelRig& rig = *model.rig;
    check(rig.parts.size() == model.parts.size());
    check(rig.joints.size() <= c3::ModelLimits::maxJoints);
    for (std::size_t p = 0; p < rig.parts.size(); ++p) {
        check(rig.parts[p].influences.size() == model.parts[p].vertices.size());
        check(rig.parts[p].source.size() == 6 * model.parts[p].vertices.size());
        for (const c3::VertexInfluence& influence : rig.parts[p].influences) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                check(influence.joints[k] < rig.joints.size() && influence.weights[k] >= 0);
                sum += influence.weights[k];
            }
            check(std::fabs(sum - 1) < 1e-4f);
        }
    }
    for (const c3::ModelNode& node : rig.nodes)
        check(node.parent < static_cast<int>(&node - rig.nodes.data()));
}

// Poses every part and checks each vertex against `radius`.
void expectPose(const Collections3d::AnimationPlayer& player, const Collections3d::ModelData& model, float radius)
{
    Collections3d::AnimationPose& pose = anim::placeNodes(player, model);
    for (std::size_t p = 0; p < model.parts.size(); ++p) {
        anim::poseVertices(pose, p);
        for (const Collections3d::ModelVertex& v : pose.parts[p].vertices) {
            check(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            check(std::fabs(std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz) - 1.f) < 1e-3f);
            const double distance = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
            check(distance <= double(radius) * 1.0001 + 1e-6);
        }
    }
}

void playEverything(const Collections3d::ModelData& model)
{
    const Collections3d::ModelRig& rig = *model.rig;
    const std::size_t animations = rig.animations.size() < 8 ? rig.animations.size() : 8;
    for (std::size_t a = 0; a < animations; ++a) {
        check(std::isfinite(rig.animations[a].radius) && rig.animations[a].radius <= Collections3d::ModelLimits::maxRadius);
        Collections3d::AnimationPlayer player;
        player.play(static_cast<int>(a));
        for (double fraction : {0.0, 0.3, 0.5, 0.77, 1.0}) {
            player.seek(fraction * rig.animations[a].duration);
            expectPose(player, model, anim::poseRadius(player, model));
        }
        // Fading from the previous animation (or the rest pose) into this one.
        Collections3d::AnimationPlayer fading;
        if (a > 0)
            fading.play(static_cast<int>(a - 1));
        fading.crossFade(static_cast<int>(a), 1.f);
        fading.advance(0.4f, model);
        expectPose(fading, model, anim::poseRadius(fading, model));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const Collections3d::ModelFormat formats[] = {
        Collections3d::ModelFormat::Obj, Collections3d::ModelFormat::Gltf, Collections3d::ModelFormat::Glb};
    const Collections3d::ModelResult result = Collections3d::parseModel(data + 1, size - 1, formats[data[0] % 3]);
    if (result.model) {
        expectDrawable(*result.model);
        if (result.model->rig) {
            expectRig(*result.model);
            playEverything(*result.model);
        }
    } else
        check(!result.error.empty());
    return 0;
}

/*
 * Carries placements down the node tree, turns them into joint matrices, and applies those to
 * vertices. The order is fixed: nodeMatrices fills the globals that jointMatrices reads, and
 * skinning reads the joints. Sources hold six floats per vertex, position then normal, and
 * addMorph changes them before skinning, so morphs act in bind space. Output arrays belong to the
 * caller and must already have their full size.
 */
#include "anim/skinning.h"

#include <cmath>

namespace anim {

namespace c3 = Collections3d;

void nodeMatrices(const c3::ModelRig& rig, const LocalPlacement* locals, Mat4* globals)
{
    for (std::size_t n = 0; n < rig.nodes.size(); ++n) {
        const c3::ModelNode& node = rig.nodes[n];
        const Mat4 local = node.animated ? compose(locals[n]) : node.rest;
        // Works in one pass only because a parent comes before its children in the rig, so its
        // global is already done. A node that is not animated ignores its entry in locals.
        globals[n] = node.parent >= 0 ? globals[node.parent] * local : local;
    }
}

void jointMatrices(const c3::ModelRig& rig, const Mat4* globals, JointMatrix* joints)
{
    for (std::size_t j = 0; j < rig.joints.size(); ++j) {
        const Mat4 m = globals[rig.joints[j].node] * rig.joints[j].offset;
        JointMatrix& out = joints[j];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                out.p[r * 4 + c] = m.at(r, c);
        // The cofactor matrix: det times the inverse transpose, defined even
        // for a flattening placement; the sign of det keeps it pointing out.
        float cofactor[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // Taking the indices cyclically gives each cofactor its sign without a separate
                // plus and minus pattern.
                const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                cofactor[r][c] = m.at(r1, c1) * m.at(r2, c2) - m.at(r1, c2) * m.at(r2, c1);
            }
        const float det = m.at(0, 0) * cofactor[0][0] + m.at(0, 1) * cofactor[0][1] + m.at(0, 2) * cofactor[0][2];
        // Mirroring x gives cofactors 1, -1, -1 on the diagonal and det -1; with the sign they
        // become -1, 1, 1, so a normal along y still points along y.
        const float sign = det < 0 ? -1.f : 1.f;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out.n[r * 3 + c] = sign * cofactor[r][c];
    }
}

void addMorph(const c3::MorphSet& set, const float* weights, float* source)
{
    const std::size_t targets = set.defaultWeights.size();
    const std::size_t stride = static_cast<std::size_t>(set.count) * 6;
    // Deltas cover only the set's own run of vertices: with first 10 and count 4, the base is
    // float 60 and target 2 starts at delta 48.
    float* base = source + static_cast<std::size_t>(set.first) * 6;
    for (std::size_t t = 0; t < targets; ++t) {
        const float w = weights[t];
        if (w == 0)
            continue;
        const float* delta = set.deltas.data() + t * stride;
        // Adds in place, so several sets can build up on one buffer, which must be a copy and not
        // the rig's own source.
        for (std::size_t k = 0; k < stride; ++k)
            base[k] += w * delta[k];
    }
}

void skinVertex(const c3::VertexInfluence& influence, const float* s, const JointMatrix* joints, c3::ModelVertex& o)
{
    JointMatrix blend;
    const JointMatrix* m = &joints[influence.joints[0]];
    // A first weight of exactly 1 means a single joint moves the vertex; its matrix is used where
    // it lies and the other three entries are ignored.
    if (influence.weights[0] != 1.f) {
        for (int k = 0; k < 12; ++k)
            blend.p[k] = 0;
        for (int k = 0; k < 9; ++k)
            blend.n[k] = 0;
        for (int i = 0; i < 4; ++i) {
            const float w = influence.weights[i];
            if (w == 0)
                continue;
            const JointMatrix& joint = joints[influence.joints[i]];
            // Weights are applied as given: a sum other than 1 would scale the position, while the
            // normal is brought to unit length below.
            for (int k = 0; k < 12; ++k)
                blend.p[k] += w * joint.p[k];
            for (int k = 0; k < 9; ++k)
                blend.n[k] += w * joint.n[k];
        }
        m = &blend;
    }
    o.x = m->p[0] * s[0] + m->p[1] * s[1] + m->p[2] * s[2] + m->p[3];
    o.y = m->p[4] * s[0] + m->p[5] * s[1] + m->p[6] * s[2] + m->p[7];
    o.z = m->p[8] * s[0] + m->p[9] * s[1] + m->p[10] * s[2] + m->p[11];
    const float nx = m->n[0] * s[3] + m->n[1] * s[4] + m->n[2] * s[5];
    const float ny = m->n[3] * s[3] + m->n[4] * s[4] + m->n[5] * s[5];
    const float nz = m->n[6] * s[3] + m->n[7] * s[4] + m->n[8] * s[5];
    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A flattening placement can reduce the normal to zero; a fixed unit vector then replaces it,
    // so no division by zero reaches the vertex.
    if (length > 1e-30f && std::isfinite(length)) {
        o.nx = nx / length;
        o.ny = ny / length;
        o.nz = nz / length;
    } else {
        o.nx = 0;
        o.ny = 1;
        o.nz = 0;
    }
}

void skinVertices(const c3::RiggedPart& part, const float* source, const JointMatrix* joints, std::size_t first,
    std::size_t count, c3::ModelVertex* out)
{
    // Source and output are both indexed from the part's start, not from first: vertex 100 reads
    // from float 600 and writes out[100].
    for (std::size_t v = first; v < first + count; ++v)
        skinVertex(part.influences[v], source + v * 6, joints, out[v]);
}

} // namespace anim

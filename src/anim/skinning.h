// Posing a model's vertices: node placements from their local ones, the
// joints' matrices, morph targets added to the source vertices, and linear
// blend skinning of a part's vertices (up to four joints a vertex). Pure
// arithmetic, no GL, no allocation.
#pragma once

#include "anim/sampling.h"

#include <brasslark/animation.h>
#include <brasslark/model_data.h>

#include <cstddef>

namespace anim {

/// What a joint does now: positions go through the 3 x 4 matrix `p` (row
/// by row), normals through the 3 x 3 matrix `n` (the inverse transpose of
/// the linear part up to a positive factor, so mirrors and flattening
/// scales still give sensible normals).
struct JointMatrix {
    float p[12];   ///< rows of the placement: x' = p[0] x + p[1] y + p[2] z + p[3], ...
    float n[9];    ///< rows of the normal matrix
};

/// The placement of every node in the model: a node's parent's placement
/// times its own (from `locals` for nodes an animation moves, `rest` for
/// the others). `globals` holds one matrix per node.
void nodeMatrices(const Collections3d::ModelRig& rig, const LocalPlacement* locals, Mat4* globals);

/// Each joint's node placement times its offset, as JointMatrix.
void jointMatrices(const Collections3d::ModelRig& rig, const Mat4* globals, JointMatrix* joints);

/// Adds the morph targets of `set` at `weights` (one per target) to the
/// source vertices of its part, six floats a vertex.
void addMorph(const Collections3d::MorphSet& set, const float* weights, float* source);

/// Poses one vertex: `source` (position, normal) through the blend of its
/// joints' matrices into the position and normal of `out`. Normals come
/// out of unit length, (0, 1, 0) where the blend flattens them away.
void skinVertex(const Collections3d::VertexInfluence& influence, const float* source, const JointMatrix* joints,
    Collections3d::ModelVertex& out);

/// Poses vertices `first` .. `first + count - 1` of a part: every vertex
/// of `source` (six floats: position, normal) through the blend of its
/// joints' matrices, into the positions and normals of `out` (indexed as
/// the part's vertices; texture coordinates are left as they are), as
/// skinVertex does.
void skinVertices(const Collections3d::RiggedPart& part, const float* source, const JointMatrix* joints,
    std::size_t first, std::size_t count, Collections3d::ModelVertex* out);

} // namespace anim

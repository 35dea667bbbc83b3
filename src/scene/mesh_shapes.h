// The one description of what each mesh kind sends: the pieces of geometry
// an object's mesh is drawn with (shapes/shapes.h gives their triangles)
// and the bounds they keep within. The frame draws these pieces and the
// queries test these triangles, so a new mesh kind added here is both drawn
// and hit.
#pragma once

#include "shapes/shapes.h"

#include <brasslark/scene3d.h>

#include <vector>

namespace scene {

/// One piece of geometry an object's mesh sends.
struct MeshPiece {
    shapes::Shape shape;                              ///< its geometry
    /// The model part it shows (a file's material: colour, image), or null
    /// for the built-in shapes and a game's arrays.
    const Collections3d::ModelPart* part = nullptr;
};

/// What an object's mesh sends, as it shows now.
struct MeshShapes {
    /// The mesh is of a kind that draws (a cube, a sphere, a plane, a
    /// cylinder, a cone, a loaded model, accepted arrays), even when it sends
    /// no triangles.
    bool drawable = false;
    /// Every vertex lies in the cube from (-1, -1, -1) to (1, 1, 1)...
    bool box = false;
    /// ... or else within this distance of the object's origin.
    double radius = 0;
    /// An animated model in its own pose: the pieces' vertices are posed
    /// on demand (anim::poseVertices).
    Collections3d::AnimationPose* pose = nullptr;
    /// The pieces, in the order they are drawn.
    std::vector<MeshPiece> pieces;
    /// Kinds whose resolution was said to be above what is drawn (sphere,
    /// plane, cylinder, cone): each is said once by each describer.
    bool capSaid[4] = {};
};

/// Fills `out` with what the object's mesh sends now (an animated model in
/// the pose of its player's current state, nodes placed, vertices not yet).
/// A resolution above what is drawn is said once per kind for each `out`
/// (the frame builder keeps one, the query index another).
void describeMesh(const Collections3d::Object& object, MeshShapes& out);

} // namespace scene

// Where a frame's objects are: one node per link of a placement chain, each
// holding its own transform and the node it rides on, and the whole chain
// composed once (in double, with how far GL's float arithmetic can stray
// from it). An object's chain is its node and the nodes above it.
#pragma once

#include <brasslark/math3d.h>

#include <cstdint>

/// One link of a placement chain.
struct PlacementNode {
    /// The link's own transform: translate, scale, rotate about x, y, z
    /// (degrees); with `scaleLast`, translate, rotate, then scale (along the
    /// link's own axes, as a rigid body is).
    v3f position, scale{1, 1, 1}, rotation;
    /// Scaled along its own axes: turned first, then scaled.
    bool scaleLast = false;
    /// The node this one rides on; -1 for the first link (it rides on the view).
    std::int32_t parent = -1;
    /// Links from the first to this one, this one included.
    std::uint32_t depth = 1;
    /// Nodes that ride on this one.
    std::uint32_t riders = 0;
    /// The chain composed, outermost first: p -> linear * p + offset.
    double linear[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    /// See linear.
    double offset[3] = {0, 0, 0};
    /// Rounding GL's float arithmetic adds along the chain, relative to the
    /// magnitudes it rounds (grows with the links and their angles).
    double slack = 0;
    /// How large the numbers GL rounds along the chain can get, for a mesh of size 0.
    double magnitude = 0;
    /// The largest scale the chain applies, an upper bound.
    double scaleSoFar = 1;

    /// Sets this node to ride on `parentNode` (null: on the view) with its
    /// own transform, and composes the chain.
    void compose(const PlacementNode* parentNode, std::int32_t parentIndex, const v3f& ownPosition,
        const v3f& ownScale, const v3f& ownRotation, bool ownScaleLast = false);
    /// The composed placement as a float matrix.
    Mat4 matrix() const;
    /// The transform of this link alone as a matrix.
    Mat4 ownMatrix() const
    {
        if (!scaleLast)
            return Mat4::placement(position, scale, rotation);
        return Mat4::translation(position) * Mat4::rotationX(rotation.x) * Mat4::rotationY(rotation.y)
            * Mat4::rotationZ(rotation.z) * Mat4::scaling(scale);
    }
};

/// The world box of a mesh placed by `node`: centre and half extents along
/// the world axes, padded for GL's rounding. `box`: the mesh fills the cube
/// from (-1, -1, -1) to (1, 1, 1); otherwise it lies within `radius` of its
/// origin.
void placedBounds(const PlacementNode& node, bool box, double radius, double center[3], double extents[3]);
/// How far GL's float arithmetic can put a vertex of such a mesh from where
/// `node`'s double composition puts it.
double placementPad(const PlacementNode& node, bool box, double radius);

// Joints as Bullet constraints: made from where the two bodies stand, then
// given their limits and motor every step.
#pragma once

#include <brasslark/physics.h>

#include <memory>

class btRigidBody;
class btTypedConstraint;

namespace physics {

/// The constraint `joint` asks for between `first` and `second` (null: the
/// world) as they stand now; null when its anchor or axis cannot be used.
std::unique_ptr<btTypedConstraint> makeJoint(const Collections3d::Joint& joint, btRigidBody& first, btRigidBody* second);

/// Gives the constraint the joint's limits and motor; `subStep` turns a
/// motor's strength into the impulse a sub-step may use.
void tuneJoint(const Collections3d::Joint& joint, btTypedConstraint& constraint, double subStep);

/// A hinge's angle (degrees) or a slider's travel, as Joint::position gives them.
float jointPosition(const Collections3d::Joint& joint, btTypedConstraint& constraint);

} // namespace physics

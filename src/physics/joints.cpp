/*
 * Builds Bullet constraints from joint descriptions and translates limits, motors and positions
 * between the two sets of conventions. makeJoint() fixes the frames from where the bodies stand at
 * that moment; tuneJoint() can then run repeatedly without making the constraint anew, and
 * jointPosition() reads the result. Both cast by joint.kind, so the joint passed must be of the
 * kind the constraint was made for.
 */
#include "physics/joints.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

namespace c3 = Collections3d;

namespace physics {

namespace {

// The world frame at the anchor whose `along` axis (0 x, 2 z) is the joint's axis.
btTransform frameAt(v3f anchor, v3f axis, int along)
{
    // btPlaneSpace1 gives two axes square to a unit vector, so the axis is normalised first. The
    // three become the basis's columns (setValue takes rows), in an order that keeps the frame
    // right-handed.
    const btVector3 a = btVector3(axis.x, axis.y, axis.z).normalized();
    btVector3 p, q;
    btPlaneSpace1(a, p, q);
    btMatrix3x3 basis;
    if (along == 2)
        basis.setValue(p.x(), q.x(), a.x(), p.y(), q.y(), a.y(), p.z(), q.z(), a.z());
    else
        basis.setValue(a.x(), p.x(), q.x(), a.y(), p.y(), q.y(), a.z(), p.z(), q.z());
    return btTransform(basis, btVector3(anchor.x, anchor.y, anchor.z));
}

} // namespace

std::unique_ptr<btTypedConstraint> makeJoint(const c3::Joint& joint, btRigidBody& first, btRigidBody* second)
{
    // An axis shorter than about 1e-6 gives no usable direction. The test holds for point joints
    // too, though they use no axis.
    if (!isFinite(joint.anchor) || !isFinite(joint.axis) || lengthSquared(joint.axis) < 1e-12f)
        return nullptr;
    // Held to the world: Bullet's fixed body, which sits at the origin.
    btRigidBody& other = second ? *second : btTypedConstraint::getFixedBody();
    const int along = joint.kind == c3::JointKind::Hinge ? 2 : 0;
    const btTransform frame = frameAt(joint.anchor, joint.axis, along);
    // One world frame seen from each body: as they stand now the two coincide, so the joint starts
    // out satisfied and pulls neither body.
    const btTransform inFirst = first.getWorldTransform().inverse() * frame;
    const btTransform inOther = other.getWorldTransform().inverse() * frame;
    switch (joint.kind) {
    case c3::JointKind::Hinge: return std::make_unique<btHingeConstraint>(first, other, inFirst, inOther);
    case c3::JointKind::Point:
        return std::make_unique<btPoint2PointConstraint>(first, other, inFirst.getOrigin(), inOther.getOrigin());
    case c3::JointKind::Slider: {
        auto slider = std::make_unique<btSliderConstraint>(first, other, inFirst, inOther, true);
        // A slider slides: it does not turn about its axis either.
        slider->setLowerAngLimit(0);
        slider->setUpperAngLimit(0);
        return slider;
    }
    case c3::JointKind::Fixed: return std::make_unique<btFixedConstraint>(first, other, inFirst, inOther);
    }
    return nullptr;
}

void tuneJoint(const c3::Joint& joint, btTypedConstraint& constraint, double subStep)
{
    const bool limited = joint.limited && std::isfinite(joint.lower) && std::isfinite(joint.upper)
        && joint.lower <= joint.upper;
    const bool motor = joint.motor && std::isfinite(joint.motorSpeed) && std::isfinite(joint.motorStrength)
        && joint.motorStrength > 0;
    switch (joint.kind) {
    case c3::JointKind::Hinge: {
        // A lower limit above the upper one is how Bullet is told that a hinge is free.
        auto& hinge = static_cast<btHingeConstraint&>(constraint);
        if (limited)
            hinge.setLimit(radians(joint.lower), radians(joint.upper));
        else
            hinge.setLimit(1, -1);
        // The hinge takes an impulse a sub-step where the slider below takes a force: strength 12
        // at 1/120 s becomes 0.1.
        hinge.enableAngularMotor(motor, motor ? radians(joint.motorSpeed) : 0.f,
            motor ? static_cast<float>(joint.motorStrength * subStep) : 0.f);
        break;
    }
    case c3::JointKind::Slider: {
        auto& slider = static_cast<btSliderConstraint&>(constraint);
        // Bullet measures the first body's travel from the other's frame.
        if (limited) {
            // Turning the sign round also swaps the ends: a travel of 0 to 2 becomes -2 to 0.
            slider.setLowerLinLimit(-joint.upper);
            slider.setUpperLinLimit(-joint.lower);
        } else {
            slider.setLowerLinLimit(1);
            slider.setUpperLinLimit(-1);
        }
        slider.setPoweredLinMotor(motor);
        slider.setTargetLinMotorVelocity(motor ? -joint.motorSpeed : 0.f);
        slider.setMaxLinMotorForce(motor ? joint.motorStrength : 0.f);
        break;
    }
    default: break;
    }
}

float jointPosition(const c3::Joint& joint, btTypedConstraint& constraint)
{
    switch (joint.kind) {
    case c3::JointKind::Hinge: return degrees(static_cast<btHingeConstraint&>(constraint).getHingeAngle());
    case c3::JointKind::Slider: return -static_cast<btSliderConstraint&>(constraint).getLinearPos();
    default: return 0;
    }
}

} // namespace physics

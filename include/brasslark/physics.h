/// \file
/// Rigid-body physics on the scene's objects, through Bullet: a Body on an
/// object makes it fall, bounce, tumble and be pushed; joints hold two
/// bodies together (a door on its hinge); contacts say what touched what.
/// The scene's Physics is moved on by the engine's fixed step
/// (Canvas3D::update() calls Scene::stepPhysics), in fixed sub-steps, so the
/// same steps give the same bodies bit for bit on the same build. Plain
/// records with no Bullet in them.
#pragma once

#include "math3d.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PhysicsWorld;

namespace Collections3d {

/// How a body moves.
enum class BodyKind {
    Static,      ///< never moved by the simulation (floors, walls); follows its object's transform when the game moves it
    Dynamic,     ///< moved by gravity, forces and what it hits; drives its object's transform
    Kinematic,   ///< moved by the game (or an animation): follows its object and pushes dynamic bodies out of its way
};

/// The shape a body collides with.
enum class BodyShape {
    /// Chosen from the mesh: a box for a cube or a plane (a thin slab just
    /// under its face), a sphere for an evenly scaled sphere, a cylinder for
    /// a cylinder round on x and z, a convex hull for anything else, or its
    /// triangles when the body is static.
    Fitted,
    Box,         ///< a box
    Sphere,      ///< a ball
    Capsule,     ///< a cylinder with round ends, upright along the object's y axis
    Cylinder,    ///< a cylinder, upright along the object's y axis
    Hull,        ///< the convex hull of the mesh's vertices as drawn
    Triangles,   ///< the mesh's triangles as drawn (static and kinematic bodies only)
};

/// A rigid body on an object (Object::body). The world takes it at the next
/// step: its shape and mass then are kept until the object's mesh or scale
/// changes. Written by the game and read back after each step: `velocity`,
/// `angularVelocity`; read only: `asleep`.
struct Body {
    /// How it moves.
    BodyKind kind = BodyKind::Dynamic;
    /// Kilograms, for a dynamic body (above 0); the others do not use it.
    float mass = 1;
    /// What it collides as.
    BodyShape shape = BodyShape::Fitted;
    /// Half sizes in world units along the object's own axes: a box's x, y
    /// and z; a ball's radius in x; a capsule's or cylinder's radius in x and
    /// half its height in y. Zero (the default): fitted to the mesh as it is
    /// drawn now, scale included.
    v3f extents;
    /// How much it grips what it slides on (0 ice, 1 rubber); two surfaces
    /// multiply theirs.
    float friction = 0.5f;
    /// How much it bounces (0 none, 1 all of it back); two surfaces multiply theirs.
    float restitution = 0;
    /// The part of its speed it loses each second, 0 to 1.
    float linearDamping = 0;
    /// The part of its spin it loses each second, 0 to 1.
    float angularDamping = 0.05f;
    /// World units per second. Written back after every step; a value the
    /// game writes is taken at the next one.
    v3f velocity;
    /// Degrees per second about the world's x, y and z axes, as `velocity`.
    v3f angularVelocity;
    /// Reports overlaps (Scene::contacts(), Contact::trigger) without pushing
    /// or being pushed: a doorway that notices the player, a goal line.
    bool trigger = false;
    /// The collision groups it belongs to (bits).
    std::uint32_t group = 1;
    /// The groups it collides with (bits): two bodies meet when each one's
    /// group is in the other's mask.
    std::uint32_t mask = 0xffffffffu;
    /// A kinematic body only: a node of its object's parent's animated model
    /// (Scene::jointMatrix) the object rides on. Each step, after the
    /// animations move, the object's transform is set to put it on that node
    /// (its own transform as it was is lost), and the body follows.
    std::string joint;
    /// Written after each step: the body rests and is not simulated until
    /// something touches it or the game pushes it.
    bool asleep = false;

    /// Pushes with `force` (newtons, world axes) through the next step, at
    /// `offset` from the body's centre (world axes; zero: no spin). Wakes it.
    void applyForce(v3f force, v3f offset = {});
    /// Changes its momentum at once by `impulse` (newton seconds, world
    /// axes), at `offset` from its centre. Wakes it.
    void applyImpulse(v3f impulse, v3f offset = {});

    /// A push waiting for the next step (the engine's own).
    struct Push {
        v3f amount;           ///< force or impulse
        v3f offset;           ///< from the centre
        bool impulse = false; ///< an impulse, else a force
    };
    /// Pushes waiting for the next step (the engine's own).
    std::vector<Push> pushes;
    /// What the last step wrote into `velocity` and `angularVelocity`, to
    /// tell the game's writes from its own (the engine's own).
    v3f written[2];
};

/// How a joint holds two bodies.
enum class JointKind {
    Hinge,    ///< turns about `axis` through `anchor` only (a door)
    Point,    ///< turns any way about `anchor` (a ball joint, a rope's links)
    Slider,   ///< slides along `axis` only, without turning (a drawer)
    Fixed,    ///< holds them as they are (welded)
};

/// A joint between the bodies of two objects, or between one and the world
/// (Scene::joints). Made at the next step from the bodies where they are
/// then; changing its kind, objects, anchor or axis makes it again.
struct Joint {
    /// How it holds them.
    JointKind kind = JointKind::Hinge;
    /// The first object (it must have a body).
    std::string first;
    /// The second object; empty: the first is held to the world.
    std::string second;
    /// Where they are joined, in the world, when the joint is made.
    v3f anchor;
    /// A hinge's axis or a slider's direction, in the world, when the joint is made.
    v3f axis{0, 1, 0};
    /// Keep the hinge's angle (degrees) or the slider's travel (world units),
    /// as `position` gives them, between `lower` and `upper`.
    bool limited = false;
    /// See `limited`.
    float lower = 0;
    /// See `limited`.
    float upper = 0;
    /// Drive the hinge or slider at `motorSpeed` (degrees or units per
    /// second) with at most `motorStrength` (newton metres or newtons).
    bool motor = false;
    /// See `motor`.
    float motorSpeed = 0;
    /// See `motor`.
    float motorStrength = 10;
    /// A name for the game's own use.
    std::string name;
    /// Written after each step: a hinge's angle in degrees, growing as the
    /// first body turns about `axis` the way a rotation does (anticlockwise
    /// seen from its tip), or a slider's travel along `axis`, both 0 where
    /// the joint was made; 0 for the other kinds and while it is not made.
    float position = 0;
};

/// Whether a contact began, goes on or ended this step.
enum class ContactPhase {
    Begin,     ///< the two touch now and did not at the step before
    Ongoing,   ///< they touched at the step before too
    End,       ///< they touched at the step before and no longer do
};

/// Two bodies touching (or a trigger overlapping a body) at the last step.
struct Contact {
    std::string first;         ///< one object's name
    std::string second;        ///< the other's
    std::size_t firstIndex = 0;    ///< its place in Scene::objects at that step
    std::size_t secondIndex = 0;   ///< its place in Scene::objects at that step
    v3f point;                 ///< where they touch (world); for End, where they touched last
    v3f normal;                ///< unit, pointing from `second` towards `first`
    /// How hard they met: the impulse the solver applied, newton seconds
    /// (0 for a trigger and for End).
    float impulse = 0;
    ContactPhase phase = ContactPhase::Begin;   ///< began, goes on or ended
    bool trigger = false;      ///< one of the two is a trigger
};

/// The simulation of a scene's bodies (Scene::physics). Copying a scene gives
/// the copy a simulation of its own, made afresh from its objects at its
/// first step.
struct Physics {
    /// World units per second per second.
    v3f gravity{0, -9.81f, 0};
    /// Length of one sub-step in seconds: each step of the engine runs as
    /// many whole sub-steps as fit in it, the rest carried to the next, so
    /// the simulation does not depend on the step's length. Taken as 0.0005
    /// to 0.1.
    double subStep = 1.0 / 120;
    /// How many kilograms the mover of Scene::moveCapsule() and
    /// Scene::moveSphere() pushes dynamic bodies with: a body this heavy or
    /// lighter is pushed at the mover's speed, a heavier one slower.
    float pushMass = 80;
    /// Length in seconds of the last step Scene::stepPhysics() took (0
    /// before the first); written by the engine.
    double lastStep = 0;

    Physics();
    ~Physics();
    /// A simulation with the same settings and nothing in it yet.
    Physics(const Physics& other);
    /// Takes the other's settings and starts afresh.
    Physics& operator=(const Physics& other);
    /// The simulation itself, made on first use. Internal to the engine.
    PhysicsWorld& world() const;
    /// Drops the simulation: the next step makes it afresh from the objects.
    void reset();
    /// Whether the simulation has been made (a step has found a body).
    bool started() const { return world_ != nullptr; }

private:
    mutable std::unique_ptr<PhysicsWorld> world_;
};

} // namespace Collections3d

/*
 * Keeps a Bullet world in step with the scene's bodies and joints. Each step takes in what the
 * game changed, drops bodies no longer found, runs fixed sub-steps, writes places and speeds back
 * and then compares the touching pairs with those of the step before. A Record ties one body to
 * its Bullet counterpart and remembers values last taken or written, so that changes by the game
 * show as differences. A stamp raised each step marks the Records found in the scene. Bullet holds
 * raw pointers to what Records own, so constraints and bodies leave the world before they are
 * freed.
 */
#include "physics/physics_world.h"

#include "messages.h"
#include "physics/body_shapes.h"
#include "physics/joints.h"
#include "scene/scene_index.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace c3 = Collections3d;

namespace {

constexpr float kRadians = radians(1.f);
constexpr float kDegrees = degrees(1.f);
// More sub-steps than this in one step are dropped: a step of seconds
// would otherwise stall the game for minutes.
constexpr int kMostSubSteps = 600;
// Points kept this close are touching: Bullet keeps contacts a little
// apart, and resting bodies sit a hair from what holds them.
constexpr float kTouching = 0.01f;

btVector3 bt(v3f v)
{
    return {v.x, v.y, v.z};
}

v3f ours(const btVector3& v)
{
    return {v.x(), v.y(), v.z()};
}

// Turns about z first, then y, then x, the order build() uses to bring the triangles into the
// body's frame. The two must agree, or the shape would stand twisted against its mesh.
btMatrix3x3 basisOf(v3f rotationDegrees)
{
    const Mat4 r = Mat4::rotationX(rotationDegrees.x) * Mat4::rotationY(rotationDegrees.y)
        * Mat4::rotationZ(rotationDegrees.z);
    return btMatrix3x3(r.at(0, 0), r.at(0, 1), r.at(0, 2), r.at(1, 0), r.at(1, 1), r.at(1, 2), r.at(2, 0), r.at(2, 1),
        r.at(2, 2));
}

v3f rotationOf(const btMatrix3x3& basis)
{
    Mat4 m;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m.at(row, column) = basis[row][column];
    return c3::Transform::fromMatrix(m).rotation;
}

// The transform of a placement that turns, then scales along its own axes,
// as objects with bodies are placed: each column of the linear part is one
// axis turned, as long as its scale. A shear (from a parent scaled unevenly
// and turned) is dropped.
c3::Transform turnedThenScaled(const Mat4& m)
{
    c3::Transform t;
    t.position = m.translationPart();
    v3f axes[3];
    float scales[3];
    for (int j = 0; j < 3; ++j) {
        axes[j] = {m.at(0, j), m.at(1, j), m.at(2, j)};
        scales[j] = length(axes[j]);
    }
    // A negative determinant means a mirrored placement, which no rotation can give, so the mirror
    // is put on x. Scale (1, -1, 1) comes out as (-1, 1, 1) with a half turn about z, which is the
    // same matrix.
    if (dot(axes[0], cross(axes[1], axes[2])) < 0)
        scales[0] = -scales[0];
    Mat4 turn;
    for (int j = 0; j < 3; ++j)
        if (std::fabs(scales[j]) > 1e-30f)
            for (int i = 0; i < 3; ++i)
                turn.at(i, j) = m.at(i, j) / scales[j];
    t.scale = {scales[0], scales[1], scales[2]};
    t.rotation = c3::Transform::fromMatrix(turn).rotation;
    return t;
}

bool sameVector(v3f a, v3f b)
{
    // Exact, with no tolerance: writeBack() keeps copies of what it wrote, so even the smallest
    // change by the game shows. A NaN equals nothing, itself included, so takePlacement() and
    // takeMotion() get to their checks for finite values.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// A kinematic body's motion state: the place it is to reach this sub-step.
struct Target : btMotionState {
    // Bullet asks for this place in each sub-step and works out the body's speed from how far it
    // moved; run() sets it. What Bullet would write back is ignored, as the game moves these
    // bodies.
    btTransform place;
    void getWorldTransform(btTransform& out) const override { out = place; }
    void setWorldTransform(const btTransform&) override {}
};

} // namespace

// One body of the scene in the simulation.
struct PhysicsWorld::Record {
    std::shared_ptr<c3::Body> body;   // held, so that its address is not reused meanwhile
    std::uint32_t serial = 0;
    std::uint64_t stamp = 0;          // the step it was last found in the scene
    std::size_t object = 0;           // its object's place in the scene this step
    std::string name;

    // What the shape and body were made from.
    bool built = false;
    std::shared_ptr<c3::Mesh> mesh;
    std::uint64_t meshVersion = 0;
    v3f scale;
    c3::BodyShape shape = c3::BodyShape::Fitted;
    v3f extents;
    c3::BodyKind kind = c3::BodyKind::Dynamic;
    bool trigger = false;
    std::uint32_t group = 1, mask = ~0u;
    float mass = 1;

    // Declared before target and rigid, so destroyed after them: the Bullet body points at both
    // the shape and the target.
    physics::FittedShape fitted;
    std::unique_ptr<Target> target;
    std::unique_ptr<btRigidBody> rigid;   // null: left out (said once)

    // The object's transform as last taken or written: the game moved it when it differs.
    c3::Transform placed;
    bool parented = false;
    btTransform from, to;                 // a kinematic body's move this step
    btVector3 force{0, 0, 0}, torque{0, 0, 0};   // this step's
    unsigned said = 0;                    // the per-body messages said, by bit
    float surface[4] = {NAN, NAN, NAN, NAN};   // friction, restitution and damping as Bullet has them
    bool slept = false;                   // asleep at the last write-back: nothing moved since

    bool sayOnce(unsigned bit)
    {
        const bool first = (said & bit) == 0;
        said |= bit;
        return first;
    }
};

struct PhysicsWorld::JointRecord {
    c3::Joint made;                       // what the constraint was made from
    std::unique_ptr<btTypedConstraint> constraint;
    // Read while the constraint exists; dropJointsOf() clears them with it before a Record goes.
    const Record* first = nullptr;
    const Record* second = nullptr;
    bool said = false;
};

struct PhysicsWorld::Touch {
    // An ended touch may point at a Record that has left the scene; departed_ keeps it alive until
    // the next step.
    const Record* a = nullptr;
    const Record* b = nullptr;
    std::uint64_t key = 0;
    v3f point, normal;
    float impulse = 0;
    c3::ContactPhase phase = c3::ContactPhase::Begin;
};

namespace {

// Bits kept in Record::said, so that a message about a body comes once. kSaidNotFinite serves
// several: a body reported for its transform is not reported again for its velocity.
enum Said : unsigned {
    kSaidMass = 1, kSaidNotFinite = 2, kSaidExtents = 4, kSaidNothing = 8, kSaidFlat = 16, kSaidTriangles = 32,
    kSaidParent = 64, kSaidShared = 256, kSaidJoint = 512, kSaidPutBack = 1024,
};

std::uint64_t pairKey(std::uint32_t a, std::uint32_t b)
{
    // The smaller serial goes in the high half, so both orders give one key: (7, 3) and (3, 7) are
    // both 3 << 32 | 7.
    return a < b ? (std::uint64_t(a) << 32 | b) : (std::uint64_t(b) << 32 | a);
}

} // namespace

PhysicsWorld::PhysicsWorld()
    : configuration_(std::make_unique<btDefaultCollisionConfiguration>()),
      dispatcher_(std::make_unique<btCollisionDispatcher>(configuration_.get())),
      broadphase_(std::make_unique<btDbvtBroadphase>()),
      solver_(std::make_unique<btSequentialImpulseConstraintSolver>()),
      world_(std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
          configuration_.get()))
{
    gravity_ = ours(world_->getGravity());
}

PhysicsWorld::~PhysicsWorld()
{
    // Constraints go first, as each holds references to its bodies; both go before the members
    // that own them are destroyed.
    for (auto& j : joints_)
        if (j->constraint)
            world_->removeConstraint(j->constraint.get());
    for (auto& r : records_)
        if (r->rigid)
            world_->removeRigidBody(r->rigid.get());
}

std::size_t PhysicsWorld::bodyCount() const
{
    return static_cast<std::size_t>(world_->getNumCollisionObjects());
}

std::size_t PhysicsWorld::jointCount() const
{
    return static_cast<std::size_t>(world_->getNumConstraints());
}

void PhysicsWorld::step(c3::Scene& scene, double seconds)
{
    // Zero is allowed: the scene is still taken in and written back. A refused step leaves
    // everything as it was, the contacts of the last one included.
    if (!std::isfinite(seconds) || seconds < 0) {
        messages::sayOnce(messages::physicsBadTime, seconds);
        return;
    }
    c3::Physics& settings = scene.physics;
    double subStep = settings.subStep;
    if (!std::isfinite(subStep)) {
        messages::sayOnce(messages::physicsBadSetting, "Physics::subStep", 1.0 / 120);
        subStep = 1.0 / 120;
    }
    subStep = std::min(0.1, std::max(0.0005, subStep));
    v3f gravity = settings.gravity;
    if (!isFinite(gravity)) {
        messages::sayOnce(messages::physicsBadSetting, "Physics::gravity", "no gravity");
        gravity = {};
    }
    // Bullet gives the new gravity to every body: only when it changes.
    if (!sameVector(gravity, gravity_)) {
        gravity_ = gravity;
        world_->setGravity(bt(gravity));
    }

    departed_.clear();
    ++stamp_;
    index_ = nullptr;
    // The order matters: takeBodies() stamps the bodies found, takeJoints() lets go of constraints
    // whose bodies lack the stamp, and sweep() then removes those bodies before anything is
    // simulated.
    takeBodies(scene);
    takeJoints(scene);
    sweep();

    carried_ += seconds;
    // The time left over is carried to the next step. With sub-steps of 1/120 s, steps of 0.02 s
    // come to 2.4, then 2.8, then 3.2, so 2, 2 and 3 sub-steps are run.
    double whole = std::floor(carried_ / subStep);
    carried_ -= whole * subStep;
    // At 1/120 s a sub-step the limit is 5 s: a step of 10 s runs 600 of its 1200, and the
    // fraction left over is let go too.
    if (whole > kMostSubSteps) {
        messages::sayOnce(messages::physicsSubStepsDropped, seconds, kMostSubSteps);
        whole = kMostSubSteps;
        carried_ = 0;
    }
    run(static_cast<int>(whole), subStep);
    settings.lastStep = seconds;
    writeBack(scene);
    for (std::size_t i = 0; i < joints_.size(); ++i) {
        c3::Joint& joint = scene.joints[i];
        joint.position = joints_[i]->constraint ? physics::jointPosition(joint, *joints_[i]->constraint) : 0.f;
    }
    gatherTouches();
}

// Every object with a body, in the scene's order: new bodies are made, and
// the others take what the game changed.
void PhysicsWorld::takeBodies(c3::Scene& scene)
{
    moving_.clear();
    forced_.clear();
    slots_.resize(scene.objects.size(), nullptr);
    for (std::size_t i = 0; i < scene.objects.size(); ++i) {
        c3::Object& o = scene.objects[i];
        if (!o.body) {
            slots_[i] = nullptr;
            continue;
        }
        // Mostly the same body in the same place as at the step before.
        Record* r = slots_[i];
        if (!r || r->body != o.body) {
            auto found = byBody_.find(o.body.get());
            if (found == byBody_.end()) {
                records_.push_back(std::make_unique<Record>());
                r = records_.back().get();
                r->body = o.body;
                r->serial = ++serials_;
                byBody_.emplace(o.body.get(), r);
            } else {
                r = found->second;
            }
            slots_[i] = r;
        }
        // Stamped already means that an earlier object has the same body. The first in the scene's
        // order keeps it, and this one is passed over.
        if (r->stamp == stamp_) {
            if (r->sayOnce(kSaidShared))
                messages::say(messages::bodyShared, o.name);
            continue;
        }
        r->stamp = stamp_;
        r->object = i;
        if (r->name != o.name)
            r->name = o.name;
        c3::Body& b = *o.body;

        if (b.kind == c3::BodyKind::Kinematic && !b.joint.empty()) {
            Mat4 node;
            const c3::Object* parent = o.parent.empty() ? nullptr : scene.find(o.parent);
            if (parent && scene.jointMatrix(o.parent, b.joint, node)) {
                // An object's transform is relative to its parent, so the joint's matrix is
                // brought from the world into the parent's space. It is written before the
                // placement is taken below, so the body follows in the same step.
                const Mat4 local = scene.worldMatrix(*parent).inverse() * node;
                const c3::Transform t = turnedThenScaled(local);
                if (isFinite(t.position) && isFinite(t.scale) && isFinite(t.rotation))
                    o.transform = t;
            } else if (r->sayOnce(kSaidJoint)) {
                messages::say(messages::bodyNoJoint, o.name, o.parent, b.joint);
            }
        }

        // Each of these goes into the shape or decides what kind of shape and body to make. Moves,
        // mass and the other settings are taken below without making the body again.
        const bool rebuild = !r->built || r->mesh != o.mesh || r->meshVersion != scene_query::meshVersion(o.mesh.get())
            || !sameVector(r->scale, o.transform.scale) || r->shape != b.shape || !sameVector(r->extents, b.extents)
            || r->kind != b.kind;
        if (rebuild)
            build(scene, i, *r);
        if (!r->rigid)
            continue;
        takeSettings(*r);
        takePlacement(scene, *r);
        if (r->kind == c3::BodyKind::Dynamic)
            takeMotion(*r);
    }
}

// Makes (or makes again) the body's shape and Bullet body from its object as
// it is now.
void PhysicsWorld::build(c3::Scene& scene, std::size_t index, Record& r)
{
    c3::Object& o = scene.objects[index];
    c3::Body& b = *o.body;
    // The old body leaves before its shape is replaced. Its joints go with it, and takeJoints()
    // makes them again later in this step against the new one.
    if (r.rigid) {
        dropJointsOf(r);
        world_->removeRigidBody(r.rigid.get());
        r.rigid.reset();
    }
    // Noted before anything below can fail, so a body with nothing to fit is not tried again until
    // one of these changes.
    r.built = true;
    r.mesh = o.mesh;
    r.meshVersion = scene_query::meshVersion(o.mesh.get());
    r.scale = o.transform.scale;
    r.shape = b.shape;
    r.extents = b.extents;
    r.kind = b.kind;

    // The object's place in the world; a dynamic body leaves its parent there.
    c3::Transform world = o.transform;
    r.parented = !o.parent.empty();
    Mat4 placement = scene.worldMatrix(o);
    if (r.parented) {
        world = turnedThenScaled(placement);
        if (b.kind == c3::BodyKind::Dynamic) {
            if (r.sayOnce(kSaidParent))
                messages::say(messages::bodyLeavesParent, o.name, o.parent);
            o.parent.clear();
            o.transform = world;
            r.parented = false;
            r.scale = o.transform.scale;
            // Drawn from now on without the shear an unevenly scaled, turned
            // parent gave it: the shape is fitted to that.
            placement = scene.worldMatrix(o);
        }
    }
    if (!isFinite(world.position) || !isFinite(world.rotation) || !isFinite(world.scale)) {
        if (r.sayOnce(kSaidNotFinite))
            messages::say(messages::bodyNotFinite, o.name, "its object's transform is");
        // Not marked as built, so the next step tries again, until the transform is finite.
        r.built = false;
        return;
    }

    // The triangles as drawn, in the body's frame: from the object's origin,
    // turned with it.
    c3::Body fitting = b;
    if (!isFinite(b.extents) || b.extents.x < 0 || b.extents.y < 0 || b.extents.z < 0) {
        if (r.sayOnce(kSaidExtents))
            messages::say(messages::bodyBadExtents, o.name);
        // Zero sizes mean a fit to the mesh. The change is made on a copy, so the game's own
        // values stay as given.
        fitting.extents = {};
    }
    std::vector<v3f> triangles;
    c3::MeshKind kind = c3::MeshKind::Unknown;
    if (o.mesh) {
        kind = o.mesh->meshKind();
        // Once a step however many bodies are made: only the meshes' own
        // triangles are read, which what this step writes does not change.
        if (!index_)
            index_ = &scene.index.ready(scene);
        const SceneIndex::Entry& e = index_->entries[index];
        if (e.triangles) {
            // The whole placement followed by the inverse of the move and turn leaves the scale
            // in: with scale 2, a mesh point at (1, 0, 0) comes out at (2, 0, 0) however the
            // object is turned.
            const Mat4 toBody = (Mat4::translation(world.position) * Mat4::rotationX(world.rotation.x)
                * Mat4::rotationY(world.rotation.y) * Mat4::rotationZ(world.rotation.z)).inverse() * placement;
            scene_query::Aabb everything;
            for (int k = 0; k < 3; ++k) {
                everything.min[k] = -1e30f;
                everything.max[k] = 1e30f;
            }
            e.triangles->triangles(everything, [&](v3f p, v3f q, v3f s) {
                triangles.push_back(toBody.transformPoint(p));
                triangles.push_back(toBody.transformPoint(q));
                triangles.push_back(toBody.transformPoint(s));
            });
        }
    }
    switch (physics::fitShape(fitting, kind, triangles, r.fitted)) {
    case physics::FitProblem::None: break;
    case physics::FitProblem::NothingToFit:
        if (r.sayOnce(kSaidNothing))
            messages::say(messages::bodyNothingToFit, o.name);
        return;
    case physics::FitProblem::FlatHull:
        if (r.sayOnce(kSaidFlat))
            messages::say(messages::bodyFlatHull, o.name);
        break;
    case physics::FitProblem::TrianglesOnDynamic:
        if (r.sayOnce(kSaidTriangles))
            messages::say(messages::bodyTrianglesDynamic, o.name);
        break;
    }

    // emplace() keeps an equal shape that is already there; the body then uses that one and its
    // own is freed. Shapes with a kind of 0 are made of the mesh's points and stay the body's own.
    if (r.fitted.key[0] != 0) {
        auto [kept, made] = shapes_.emplace(r.fitted.key, r.fitted.shape);
        if (!made)
            r.fitted.shape = kept->second;
        else if (shapes_.size() > shapesKept_) {
            // A count of 1 means the map alone still holds the shape. The new limit is twice what
            // is left (100 left gives 200) and at least 64, so the map is not walked for each new
            // shape.
            for (auto it = shapes_.begin(); it != shapes_.end();)
                it = it->second.use_count() == 1 ? shapes_.erase(it) : std::next(it);
            shapesKept_ = std::max<std::size_t>(64, 2 * shapes_.size());
        }
    }

    float mass = 0;
    btVector3 inertia(0, 0, 0);
    if (b.kind == c3::BodyKind::Dynamic) {
        mass = b.mass;
        if (!(mass > 0) || !std::isfinite(mass)) {
            if (r.sayOnce(kSaidMass))
                messages::say(messages::bodyBadMass, o.name, b.mass);
            mass = 1;
        }
        r.fitted.shape->calculateLocalInertia(mass, inertia);
    }
    r.mass = b.mass;
    const btMatrix3x3 basis = basisOf(world.rotation);
    // Bullet places a body by its centre of mass, so the shape's centre is turned with the object
    // and added: an object at (0, 1, 0) with centre (0, 0.5, 0) puts it at (0, 1.5, 0), or at (0,
    // 0.5, 0) when turned 180 degrees about x. writeBack() takes it off again.
    const btTransform start(basis, bt(world.position) + basis * bt(r.fitted.centre));
    btMotionState* motion = nullptr;
    if (b.kind == c3::BodyKind::Kinematic) {
        r.target = std::make_unique<Target>();
        r.target->place = start;
        motion = r.target.get();
    } else {
        r.target.reset();
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, motion, r.fitted.shape.get(), inertia);
    info.m_startWorldTransform = start;
    r.rigid = std::make_unique<btRigidBody>(info);
    // gatherTouches() finds the Record again through this. Records are held by pointer, so the
    // address stays good when records_ grows or closes up.
    r.rigid->setUserPointer(&r);
    if (b.kind == c3::BodyKind::Kinematic) {
        r.rigid->setCollisionFlags(r.rigid->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        // Bullet does not ask a sleeping kinematic body where it is, so it is kept awake.
        r.rigid->setActivationState(DISABLE_DEACTIVATION);
    }
    r.trigger = b.trigger;
    if (r.trigger)
        r.rigid->setCollisionFlags(r.rigid->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    r.group = b.group;
    r.mask = b.mask;
    world_->addRigidBody(r.rigid.get(), static_cast<int>(r.group), static_cast<int>(r.mask));
    r.placed = world;
    r.from = r.to = start;
    if (b.kind == c3::BodyKind::Dynamic) {
        // What the game gave is taken in takeMotion().
        b.written[0] = {};
        b.written[1] = {};
    }
}

void PhysicsWorld::takeSettings(Record& r)
{
    const c3::Body& b = *r.body;
    btRigidBody& rigid = *r.rigid;
    auto usable = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
    const float surface[4] = {b.friction, b.restitution, b.linearDamping, b.angularDamping};
    if (std::memcmp(surface, r.surface, sizeof surface) != 0) {
        std::memcpy(r.surface, surface, sizeof surface);
        rigid.setFriction(std::max(0.f, usable(b.friction, 0.5f)));
        rigid.setRestitution(std::max(0.f, usable(b.restitution, 0.f)));
        rigid.setDamping(usable(b.linearDamping, 0.f), usable(b.angularDamping, 0.05f));
    }
    if (b.trigger != r.trigger) {
        r.trigger = b.trigger;
        const int flags = rigid.getCollisionFlags();
        rigid.setCollisionFlags(r.trigger ? flags | btCollisionObject::CF_NO_CONTACT_RESPONSE
                                          : flags & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    if (b.group != r.group || b.mask != r.mask) {
        r.group = b.group;
        r.mask = b.mask;
        // Bullet takes group and mask when a body is added, so a change needs it out and in again.
        // The body itself, with its speed, stays.
        world_->removeRigidBody(&rigid);
        world_->addRigidBody(&rigid, static_cast<int>(r.group), static_cast<int>(r.mask));
    }
    // Compared bit for bit: a NaN mass, said once, must not wake the body every step.
    if (r.kind == c3::BodyKind::Dynamic && std::memcmp(&b.mass, &r.mass, sizeof r.mass) != 0) {
        r.mass = b.mass;
        float mass = b.mass;
        if (!(mass > 0) || !std::isfinite(mass)) {
            if (r.sayOnce(kSaidMass))
                messages::say(messages::bodyBadMass, r.name, b.mass);
            mass = 1;
        }
        btVector3 inertia;
        r.fitted.shape->calculateLocalInertia(mass, inertia);
        rigid.setMassProps(mass, inertia);
        rigid.updateInertiaTensor();
        rigid.activate();
    }
}

// Where the object is now, for a body the game or its parent moved.
void PhysicsWorld::takePlacement(c3::Scene& scene, Record& r)
{
    c3::Object& o = scene.objects[r.object];
    btRigidBody& rigid = *r.rigid;
    const bool chained = !o.parent.empty() && r.kind != c3::BodyKind::Dynamic;
    const c3::Transform now = chained ? turnedThenScaled(scene.worldMatrix(o)) : o.transform;
    // writeBack() stores in placed exactly what it wrote, so the simulation's own moves do not
    // count here. Scale is not looked at: a change of the object's scale builds the body anew.
    if (sameVector(now.position, r.placed.position) && sameVector(now.rotation, r.placed.rotation))
        return;
    if (!isFinite(now.position) || !isFinite(now.rotation)) {
        if (r.sayOnce(kSaidNotFinite))
            messages::say(messages::bodyNotFinite, o.name, "its object's position or rotation is");
        // The last good place goes back into the object. For a chained one that place is in the
        // world, not relative to the parent, so it cannot be written there.
        if (!chained) {
            o.transform.position = r.placed.position;
            o.transform.rotation = r.placed.rotation;
        }
        return;
    }
    r.placed.position = now.position;
    r.placed.rotation = now.rotation;
    const btMatrix3x3 basis = basisOf(now.rotation);
    const btTransform place(basis, bt(now.position) + basis * bt(r.fitted.centre));
    if (r.kind == c3::BodyKind::Kinematic) {
        // Not moved yet: run() takes it there in equal parts, so that it pushes what it meets
        // instead of jumping into it.
        r.from = rigid.getWorldTransform();
        r.to = place;
        moving_.push_back(&r);
        return;
    }
    // Put there by the game: no sweep through what lies between.
    rigid.setWorldTransform(place);
    rigid.setInterpolationWorldTransform(place);
    world_->updateSingleAabb(&rigid);
    rigid.activate();
}

// The game's velocities and pushes on a dynamic body.
void PhysicsWorld::takeMotion(Record& r)
{
    c3::Body& b = *r.body;
    btRigidBody& rigid = *r.rigid;
    auto bad = [&](const char* what) {
        if (r.sayOnce(kSaidNotFinite))
            messages::say(messages::bodyNotFinite, r.name, what);
    };
    // written holds what writeBack() last gave the game. A difference is a speed the game has set;
    // without one Bullet's own goes on, and a sleeping body is not woken.
    if (!sameVector(b.velocity, b.written[0])) {
        if (isFinite(b.velocity)) {
            rigid.setLinearVelocity(bt(b.velocity));
            rigid.activate();
        } else {
            bad("its velocity is");
            b.velocity = b.written[0];
        }
    }
    if (!sameVector(b.angularVelocity, b.written[1])) {
        if (isFinite(b.angularVelocity)) {
            rigid.setAngularVelocity(bt(b.angularVelocity * kRadians));
            rigid.activate();
        } else {
            bad("its angular velocity is");
            b.angularVelocity = b.written[1];
        }
    }
    if (b.pushes.empty())
        return;
    btVector3 force(0, 0, 0), torque(0, 0, 0);
    for (const c3::Body::Push& push : b.pushes) {
        if (!isFinite(push.amount) || !isFinite(push.offset)) {
            bad(push.impulse ? "an impulse is" : "a force is");
            continue;
        }
        if (push.impulse) {
            // An impulse changes the speed at once and counts once. Forces are summed instead, for
            // run() to give in each sub-step: 2 along y at offset (1, 0, 0) adds a torque of 2
            // about z.
            rigid.applyImpulse(bt(push.amount), bt(push.offset));
        } else {
            force += bt(push.amount);
            torque += bt(push.offset).cross(bt(push.amount));
        }
        rigid.activate();
    }
    b.pushes.clear();
    if (!force.isZero() || !torque.isZero()) {
        r.force = force;
        r.torque = torque;
        forced_.push_back(&r);
    }
}

void PhysicsWorld::takeJoints(c3::Scene& scene)
{
    // Records match the scene's joints by index, and the surplus goes from the end. A joint taken
    // out of the middle shifts the later ones, which the comparison below finds out.
    while (joints_.size() > scene.joints.size()) {
        if (joints_.back()->constraint)
            world_->removeConstraint(joints_.back()->constraint.get());
        joints_.pop_back();
    }
    while (joints_.size() < scene.joints.size())
        joints_.push_back(std::make_unique<JointRecord>());
    auto bodyOf = [&](const std::string& name) -> Record* {
        const c3::Object* o = scene.find(name);
        if (!o || !o->body)
            return nullptr;
        auto found = byBody_.find(o->body.get());
        // A Record without this step's stamp belongs to a body gone from the scene that sweep()
        // has not removed yet; one without rigid was left out by build().
        if (found == byBody_.end() || found->second->stamp != stamp_ || !found->second->rigid)
            return nullptr;
        return found->second;
    };
    const double subStep = std::min(0.1, std::max(0.0005, std::isfinite(scene.physics.subStep) ? scene.physics.subStep : 1.0 / 120));
    for (std::size_t i = 0; i < scene.joints.size(); ++i) {
        const c3::Joint& joint = scene.joints[i];
        JointRecord& j = *joints_[i];
        // Limits and motor are not compared, as tuneJoint() gives them anew each step. The
        // constraint is tested first: without one, first may be null.
        const bool same = j.constraint && j.made.kind == joint.kind && j.made.first == joint.first
            && j.made.second == joint.second && sameVector(j.made.anchor, joint.anchor)
            && sameVector(j.made.axis, joint.axis) && j.first->stamp == stamp_
            && (!j.second || j.second->stamp == stamp_);
        if (!same) {
            if (j.constraint) {
                world_->removeConstraint(j.constraint.get());
                j.constraint.reset();
            }
            Record* first = bodyOf(joint.first);
            Record* second = joint.second.empty() ? nullptr : bodyOf(joint.second);
            const std::string label = joint.name.empty() ? "#" + std::to_string(i) : joint.name;
            if (!first || (!second && !joint.second.empty())) {
                if (!j.said)
                    messages::say(messages::jointMissingBody, label, first ? joint.second : joint.first);
                // Tried again each step without another message, so the joint comes to life once
                // its bodies are there.
                j.said = true;
                continue;
            }
            j.constraint = physics::makeJoint(joint, *first->rigid, second ? second->rigid.get() : nullptr);
            if (!j.constraint) {
                if (!j.said)
                    messages::say(messages::jointBadGeometry, label);
                j.said = true;
                j.made = joint;
                continue;
            }
            j.made = joint;
            j.first = first;
            j.second = second;
            // true stops the two joined bodies from colliding with each other, as they may overlap
            // at the joint.
            world_->addConstraint(j.constraint.get(), true);
            first->rigid->activate();
            if (second)
                second->rigid->activate();
        }
        physics::tuneJoint(joint, *j.constraint, subStep);
    }
}

void PhysicsWorld::dropJointsOf(const Record& r)
{
    for (auto& j : joints_)
        if (j->constraint && (j->first == &r || j->second == &r)) {
            world_->removeConstraint(j->constraint.get());
            j->constraint.reset();
            j->first = j->second = nullptr;
        }
}

// Bodies whose objects went (or lost them) leave the simulation, in the
// order they came, so that the same steps give the same world.
void PhysicsWorld::sweep()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        Record& r = *records_[i];
        if (r.stamp == stamp_) {
            // Just the owning pointers move, so the addresses kept in byBody_, slots_ and Bullet's
            // user pointers stay good. Before the first gap a pointer is moved onto itself, which
            // unique_ptr allows.
            records_[kept++] = std::move(records_[i]);
            continue;
        }
        dropJointsOf(r);
        if (r.rigid)
            world_->removeRigidBody(r.rigid.get());
        byBody_.erase(r.body.get());
        if (r.object < slots_.size() && slots_[r.object] == &r)
            slots_[r.object] = nullptr;
        // Kept for gatherTouches() and contacts(), which still have to report the end of its
        // touches by name.
        departed_.push_back(std::move(records_[i]));
    }
    records_.resize(kept);
}

void PhysicsWorld::run(int subSteps, double subStep)
{
    const float dt = static_cast<float>(subStep);
    for (int k = 0; k < subSteps; ++k) {
        // Runs up to exactly 1: four sub-steps give 0.25, 0.5, 0.75 and 1, so the body ends on its
        // object's place.
        const btScalar along = btScalar(k + 1) / btScalar(subSteps);
        for (Record* r : moving_) {
            btTransform& place = r->target->place;
            place.setOrigin(r->from.getOrigin().lerp(r->to.getOrigin(), along));
            place.setRotation(r->from.getRotation().slerp(r->to.getRotation(), along));
        }
        // Bullet clears forces at the end of stepSimulation(), so a force meant for the whole step
        // is given again each time.
        for (Record* r : forced_) {
            r->rigid->applyCentralForce(r->force);
            r->rigid->applyTorque(r->torque);
        }
        // With 0 as its most sub-steps, Bullet takes a single step of exactly dt; the division
        // into sub-steps is step()'s own.
        world_->stepSimulation(dt, 0, dt);
        ++this->subSteps;
    }
    if (subSteps == 0)
        // Too short a step for a sub-step: kinematic bodies are put where
        // their objects are, to move on from there.
        for (Record* r : moving_) {
            // Both transforms are set, so the next sub-step does not take the jump for speed.
            r->target->place = r->to;
            r->rigid->setWorldTransform(r->to);
            r->rigid->setInterpolationWorldTransform(r->to);
            world_->updateSingleAabb(r->rigid.get());
        }
}

// The dynamic bodies' places and speeds into their objects and bodies.
void PhysicsWorld::writeBack(c3::Scene& scene)
{
    for (auto& owned : records_) {
        Record& r = *owned;
        if (!r.rigid)
            continue;
        c3::Body& b = *r.body;
        b.asleep = !r.rigid->isActive();
        if (r.kind != c3::BodyKind::Dynamic)
            continue;
        // A body that fell asleep during the step moved before it did; one
        // asleep since the step before has not moved.
        const bool still = b.asleep && r.slept;
        r.slept = b.asleep;
        if (still)
            continue;
        c3::Object& o = scene.objects[r.object];
        const btTransform& place = r.rigid->getWorldTransform();
        const btMatrix3x3& basis = place.getBasis();
        const v3f position = ours(place.getOrigin() - basis * bt(r.fitted.centre));
        const v3f velocity = ours(r.rigid->getLinearVelocity());
        const v3f spin = ours(r.rigid->getAngularVelocity()) * kDegrees;
        if (!isFinite(position) || !isFinite(velocity) || !isFinite(spin)) {
            // Whatever brought it here stays here: it goes back to where it
            // was, at rest, before it reaches anything else.
            if (r.sayOnce(kSaidPutBack))
                messages::say(messages::bodyPutBack, r.name);
            const btMatrix3x3 back = basisOf(r.placed.rotation);
            const btTransform was(back, bt(r.placed.position) + back * bt(r.fitted.centre));
            r.rigid->setWorldTransform(was);
            r.rigid->setInterpolationWorldTransform(was);
            r.rigid->setLinearVelocity({0, 0, 0});
            r.rigid->setAngularVelocity({0, 0, 0});
            r.rigid->clearForces();
            o.transform.position = r.placed.position;
            o.transform.rotation = r.placed.rotation;
            b.velocity = b.written[0] = {};
            b.angularVelocity = b.written[1] = {};
            continue;
        }
        o.transform.position = position;
        o.transform.rotation = rotationOf(basis);
        // Copied from the object after writing, so takePlacement() sees no move unless the game
        // makes one.
        r.placed.position = o.transform.position;
        r.placed.rotation = o.transform.rotation;
        b.velocity = b.written[0] = velocity;
        b.angularVelocity = b.written[1] = spin;
    }
}

// Which pairs touch after the step, and how that differs from the step
// before: both lists sorted by pair, walked side by side.
void PhysicsWorld::gatherTouches()
{
    current_.clear();
    const int manifolds = dispatcher_->getNumManifolds();
    for (int m = 0; m < manifolds; ++m) {
        const btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(m);
        const int points = manifold->getNumContacts();
        if (points == 0)
            continue;
        int deepest = -1;
        float impulse = 0;
        // The impulse is summed over all points, those too far apart to count as touching
        // included. A distance below zero is an overlap, so the smallest one is the deepest.
        for (int p = 0; p < points; ++p) {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            impulse += point.getAppliedImpulse();
            if (point.getDistance() <= kTouching
                && (deepest < 0 || point.getDistance() < manifold->getContactPoint(deepest).getDistance()))
                deepest = p;
        }
        if (deepest < 0)
            continue;
        const auto* a = static_cast<const Record*>(manifold->getBody0()->getUserPointer());
        const auto* b = static_cast<const Record*>(manifold->getBody1()->getUserPointer());
        if (!a || !b)
            continue;
        const btManifoldPoint& point = manifold->getContactPoint(deepest);
        Touch t;
        t.a = a;
        t.b = b;
        t.key = pairKey(a->serial, b->serial);
        t.point = ours((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * btScalar(0.5));
        // Bullet's normal points from the second body towards the first.
        t.normal = ours(point.m_normalWorldOnB);
        t.impulse = impulse;
        current_.push_back(t);
    }
    const auto byKey = [](const Touch& x, const Touch& y) { return x.key < y.key; };
    // Sorted by pair for the walk below, which needs each key once; a pair with several manifolds
    // keeps one of them.
    std::sort(current_.begin(), current_.end(), byKey);
    current_.erase(std::unique(current_.begin(), current_.end(),
                       [](const Touch& x, const Touch& y) { return x.key == y.key; }),
        current_.end());
    touches_.clear();
    std::size_t j = 0;
    auto end = [&](const Touch& gone) {
        Touch t = gone;
        t.phase = c3::ContactPhase::End;
        t.impulse = 0;
        previousEnded_.push_back(t);
    };
    previousEnded_.clear();
    // With pairs 1, 2, 4 before and 2, 3, 4 now, 1 ends, 2 and 4 go on and 3 begins. An ended
    // touch keeps its last point and normal, with no impulse.
    for (Touch& t : current_) {
        while (j < previous_.size() && previous_[j].key < t.key)
            end(previous_[j++]);
        const bool before = j < previous_.size() && previous_[j].key == t.key;
        j += before;
        t.phase = before ? c3::ContactPhase::Ongoing : c3::ContactPhase::Begin;
        touches_.push_back(t);
    }
    while (j < previous_.size())
        end(previous_[j++]);
    touches_.insert(touches_.end(), previousEnded_.begin(), previousEnded_.end());
    // Ended touches stay out of previous_, so each end is told once.
    previous_.swap(current_);
    contactsBuilt_ = false;
}

const std::vector<c3::Contact>& PhysicsWorld::contacts() const
{
    // The list is made when first asked for after a step, so names are not copied for a game that
    // does not ask. It is reused: a reference held over a step shows the new contacts after the
    // next call.
    if (contactsBuilt_)
        return contacts_;
    contacts_.clear();
    contacts_.reserve(touches_.size());
    for (const Touch& t : touches_) {
        c3::Contact c;
        c.first = t.a->name;
        c.second = t.b->name;
        // For a body that has left, this is its object's place in the last step it was found.
        c.firstIndex = t.a->object;
        c.secondIndex = t.b->object;
        c.point = t.point;
        c.normal = t.normal;
        c.impulse = t.impulse;
        c.phase = t.phase;
        c.trigger = t.a->trigger || t.b->trigger;
        contacts_.push_back(std::move(c));
    }
    contactsBuilt_ = true;
    return contacts_;
}

// The scene's side of the physics: its settings record, the calls a game
// makes on it and on bodies, handed to the simulation (physics_world.h).
#include "physics/physics_world.h"

#include <brasslark/scene3d.h>

namespace Collections3d {

Physics::Physics() = default;
Physics::~Physics() = default;

Physics::Physics(const Physics& other)
    : gravity(other.gravity), subStep(other.subStep), pushMass(other.pushMass), lastStep(other.lastStep)
{
}

Physics& Physics::operator=(const Physics& other)
{
    if (this != &other) {
        gravity = other.gravity;
        subStep = other.subStep;
        pushMass = other.pushMass;
        lastStep = other.lastStep;
        world_.reset();
    }
    return *this;
}

PhysicsWorld& Physics::world() const
{
    if (!world_)
        world_ = std::make_unique<PhysicsWorld>();
    return *world_;
}

void Physics::reset()
{
    world_.reset();
    lastStep = 0;
}

void Body::applyForce(v3f force, v3f offset)
{
    pushes.push_back({force, offset, false});
}

void Body::applyImpulse(v3f impulse, v3f offset)
{
    pushes.push_back({impulse, offset, true});
}

void Scene::stepPhysics(double seconds)
{
    bool bodies = physics.started();
    for (std::size_t i = 0; !bodies && i < objects.size(); ++i)
        bodies = objects[i].body != nullptr;
    // A scene without bodies costs one look at its objects a step.
    if (bodies)
        physics.world().step(*this, seconds);
}

const std::vector<Contact>& Scene::contacts() const
{
    static const std::vector<Contact> none;
    return physics.started() ? physics.world().contacts() : none;
}

} // namespace Collections3d

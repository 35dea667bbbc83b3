// The yardstick for physics_steps: the same falling scenes (pile_layout.h)
// built straight in Bullet, with no engine code, stepped the same way (two
// sub-steps of 1/120 s a step, stepSimulation(dt, 0, dt)) and timed the same
// way. Same command line and same result line as physics_steps:
//   peer_bullet boxes N | crowd N
#include "bench/pile_layout.h"
#include "bench/process_usage.h"

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A 4 x 4 matrix multiplied as the engine multiplies its own, so that a
// body starts turned to the last bit as the engine's does.
struct M4 {
    // Indexed as row, then column. It starts as the identity, so planeRotation has to write just
    // four entries.
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    M4 operator*(const M4& o) const
    {
        M4 p;
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row) {
                // Adds up in float from k = 0 upwards; a wider type or another order could round
                // differently and lose the exact match with the engine.
                float sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += m[row][k] * o.m[k][column];
                p.m[row][column] = sum;
            }
        return p;
    }
};

// Turns axis a towards axis b, so the order of the pair sets the direction: (1, 2) is about x, (2,
// 0) about y and (0, 1) about z. For example, (0, 1) with 90 degrees takes +x to +y.
M4 planeRotation(int a, int b, float degrees)
{
    // Angle, sine and cosine are worked out in double and rounded to float once, at the end.
    const double radians = static_cast<double>(degrees) * (3.141592653589793 / 180);
    const float c = static_cast<float>(std::cos(radians));
    const float s = static_cast<float>(std::sin(radians));
    M4 r;
    r.m[a][a] = c;
    r.m[a][b] = -s;
    r.m[b][a] = s;
    r.m[b][b] = c;
    return r;
}

// Turned about x, then y, then z.
btMatrix3x3 basisOf(float degrees)
{
    // Applied to a column vector, the rightmost factor, the turn about z, acts first.
    const M4 r = planeRotation(1, 2, degrees) * planeRotation(2, 0, degrees) * planeRotation(0, 1, degrees);
    return btMatrix3x3(r.m[0][0], r.m[0][1], r.m[0][2], r.m[1][0], r.m[1][1], r.m[1][2], r.m[2][0], r.m[2][1],
        r.m[2][2]);
}

// Owns a Bullet world and all that it points to. The member order matters: dynamics is built from
// the four members above it, so it must come after them, and bodies come after shapes so that they
// are destroyed before the shapes they use.
struct World {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld dynamics{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    // Members are destroyed in reverse order, so the bodies would go while dynamics still listed
    // them; they are taken out here first.
    ~World()
    {
        for (auto& b : bodies)
            dynamics.removeRigidBody(b.get());
    }

    // Does not take ownership of the shape: the caller must see that it outlives the body. Mass 0
    // makes a static body, as for the floor, and its inertia stays zero.
    void add(btCollisionShape* shape, float mass, float x, float y, float z, float angle)
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        const btMatrix3x3 basis = basisOf(angle);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        // No motion state is passed, so the body starts from this transform, and main later reads
        // positions from the body itself.
        info.m_startWorldTransform = btTransform(basis, btVector3(x, y, z) + basis * btVector3(0, 0, 0));
        info.m_friction = pile::friction;
        info.m_restitution = pile::restitution;
        info.m_linearDamping = pile::linearDamping;
        info.m_angularDamping = pile::angularDamping;
        // The body gets its owner before dynamics receives the raw pointer. When the vector grows
        // it moves the owners, not the bodies, so earlier pointers stay valid.
        bodies.push_back(std::make_unique<btRigidBody>(info));
        // Group 1, every mask bit: as the engine adds every body by default.
        dynamics.addRigidBody(bodies.back().get(), 1, -1);
    }
};

void build(World& world, bool ofCrowd, int count)
{
    world.dynamics.setGravity(btVector3(0, pile::gravity, 0));
    const float half = pile::floorHalf(count, ofCrowd);
    world.shapes.push_back(std::make_unique<btBoxShape>(btVector3(half, pile::floorHalfHeight, half)));
    // Centred half its height below zero, so its top is at y = 0. It must be added first, because
    // main takes body 0 to be the floor.
    world.add(world.shapes.back().get(), 0, 0, -pile::floorHalfHeight, 0, 0);

    // One shape for each kind, shared by the bodies of that kind.
    auto box = std::make_unique<btBoxShape>(btVector3(pile::boxHalf, pile::boxHalf, pile::boxHalf));
    auto cube = std::make_unique<btBoxShape>(btVector3(pile::crowdCubeHalf, pile::crowdCubeHalf, pile::crowdCubeHalf));
    auto ball = std::make_unique<btSphereShape>(pile::crowdSphereRadius);
    for (int i = 0; i < count; ++i) {
        const pile::Spot s = ofCrowd ? pile::crowdSpot(i, count) : pile::box(i, count);
        btCollisionShape* shape = !ofCrowd ? box.get() : crowd::isCube(i) ? static_cast<btCollisionShape*>(cube.get()) : ball.get();
        world.add(shape, pile::mass, s.x, s.y, s.z, s.angle);
    }
    // The bodies already hold these addresses; moving a unique_ptr hands over ownership without
    // moving the shape.
    world.shapes.push_back(std::move(box));
    world.shapes.push_back(std::move(cube));
    world.shapes.push_back(std::move(ball));
}

// With a maximum of 0 sub-steps Bullet advances by exactly dt in a call instead of saving up time
// for fixed steps, so one step here is two solves.
void step(World& world)
{
    const btScalar dt = static_cast<btScalar>(pile::subStep);
    for (int k = 0; k < 2; ++k)
        world.dynamics.stepSimulation(dt, 0, dt);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: peer_bullet boxes N | crowd N\n");
        return 2;
    }
    const std::string scene = argv[1];
    const int count = std::atoi(argv[2]);
    // atoi gives 0 for text that is not a number, which the lower bound refuses.
    if ((scene != "boxes" && scene != "crowd") || count < 1 || count > 1000000) {
        std::fprintf(stderr, "usage: peer_bullet boxes N | crowd N\n");
        return 2;
    }
    World world;
    build(world, scene == "crowd", count);
    // Run before the clock starts, so these steps count in neither the wall time nor the processor
    // time.
    for (int i = 0; i < pile::warmUpSteps; ++i)
        step(world);
    // Processor time is read before the clock starts and again after it stops, so that neither
    // reading adds to the wall time.
    const ProcessUsage used = ProcessUsage::now();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < pile::countedSteps; ++i)
        step(world);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = ProcessUsage::now().cpuSeconds - used.cpuSeconds;
    int awake = 0;
    double sum = 0;
    // Starts at 1 to leave out the floor, so awake and the checksum cover the falling bodies
    // alone.
    for (std::size_t i = 1; i < world.bodies.size(); ++i) {
        const btRigidBody& b = *world.bodies[i];
        awake += b.isActive() ? 1 : 0;
        const btVector3& p = b.getWorldTransform().getOrigin();
        // Casting the first term makes the whole sum double. It is printed with 17 significant
        // digits, enough to tell any two different doubles apart, so runs can be compared exactly.
        sum += static_cast<double>(p.x()) + p.y() + p.z();
    }
    std::printf("steps_per_s=%.2f steps=%d seconds=%.4f cpu_ms_per_step=%.3f bodies=%d awake=%d checksum=%.17g\n",
        pile::countedSteps / elapsed, pile::countedSteps, elapsed, cpu * 1000 / pile::countedSteps, count, awake, sum);
    return 0;
}

// A scene's simulation: Bullet's world with a rigid body for each object
// that carries a Body and a constraint for each Joint. Each step it takes
// the scene as it is (new bodies, removed ones, moved static and kinematic
// objects, the game's velocities and pushes), runs fixed sub-steps, writes
// the dynamic bodies' places back into their objects and works out which
// pairs began, went on or ended touching.
#pragma once

#include <brasslark/scene3d.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;
class btCollisionShape;
class SceneIndex;

class PhysicsWorld {
public:
    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    /// One step of the engine: see Scene::stepPhysics.
    void step(Collections3d::Scene& scene, double seconds);
    /// The contacts of the last step.
    const std::vector<Collections3d::Contact>& contacts() const;

    /// Rigid bodies in Bullet's world now.
    std::size_t bodyCount() const;
    /// Constraints in Bullet's world now.
    std::size_t jointCount() const;
    /// Sub-steps run so far.
    std::uint64_t subSteps = 0;
    /// Bullet's world, for tests that look inside.
    btDiscreteDynamicsWorld& dynamics() { return *world_; }

private:
    struct Record;
    struct JointRecord;
    struct Touch;

    void takeBodies(Collections3d::Scene& scene);
    void build(Collections3d::Scene& scene, std::size_t index, Record& r);
    void takeSettings(Record& r);
    void takePlacement(Collections3d::Scene& scene, Record& r);
    void takeMotion(Record& r);
    void takeJoints(Collections3d::Scene& scene);
    void dropJointsOf(const Record& r);
    void destroy(Record& r);
    void sweep();
    void run(int subSteps, double subStep);
    void writeBack(Collections3d::Scene& scene);
    void gatherTouches();

    std::unique_ptr<btDefaultCollisionConfiguration> configuration_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btBroadphaseInterface> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;

    std::unordered_map<const Collections3d::Body*, Record*> byBody_;
    std::vector<std::unique_ptr<Record>> records_;    // in the order they were made
    std::vector<std::unique_ptr<Record>> departed_;   // removed at the last step, named by its contacts
    std::vector<std::unique_ptr<JointRecord>> joints_;   // one per Scene::joints entry
    std::vector<Record*> moving_;                     // kinematic bodies this step
    std::vector<Record*> forced_;                     // bodies with a force this step
    std::uint64_t stamp_ = 0;
    SceneIndex* index_ = nullptr;              // the scene's, brought up to date once a step when a body is made
    std::uint32_t serials_ = 0;
    double carried_ = 0;

    // Boxes, balls, capsules and cylinders by size, shared by the bodies of
    // that size: one shape's data in the cache for a pile of boxes.
    std::map<std::array<float, 4>, std::shared_ptr<btCollisionShape>> shapes_;
    std::size_t shapesKept_ = 64;                     // the cache's size that makes it drop unused shapes
    std::vector<Record*> slots_;                      // by the object's place at the last step: a look-up without hashing
    v3f gravity_;                                     // as Bullet's world has it
    std::vector<Touch> touches_;                      // this step's: the pairs touching by key, then those parted
    std::vector<Touch> current_, previous_;           // pairs touching now and at the step before, by key
    std::vector<Touch> previousEnded_;                // pairs parted this step
    mutable std::vector<Collections3d::Contact> contacts_;
    mutable bool contactsBuilt_ = true;
};

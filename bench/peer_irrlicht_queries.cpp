// The yardstick for ray queries: the scene and rays of ray_queries built
// with Irrlicht 1.8 and answered by its collision manager through triangle
// selectors (one per object, an octree selector for the dense model, all in
// one meta selector), Irrlicht's own way of asking what a ray hits. Same
// command line and output line as ray_queries:
//   peer_irrlicht_queries crowd N SECONDS MODEL.obj [moving]
// ("held" is accepted and means nothing here: selectors read the nodes'
// placements at every query.)
// No window: the null driver is enough for the scene and its collisions.
//
// Our world is right-handed, Irrlicht's left-handed: our point (x, y, z) is
// Irrlicht's (x, y, -z), rotations carried through that mirror (as in
// peer_irrlicht.cpp).
#include "bench/query_layout.h"

#include <irrlicht.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace irr;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double pi = 3.141592653589793;
// createSphereMesh(1, 23, 23) has 1,058 triangles against our 1,024 at resolution 16.
constexpr u32 spherePolys = 23;

core::vector3df mirrored(double x, double y, double z)
{
    return core::vector3df(static_cast<f32>(x), static_cast<f32>(y), static_cast<f32>(-z));
}

// Irrlicht's Euler angles for our rotation (a, a, a): our Rx Ry Rz seen in
// the mirror, S R S with S = diag(1, 1, -1), taken apart by Irrlicht.
core::vector3df irrlichtRotation(double a)
{
    const double c = std::cos(a * pi / 180), s = std::sin(a * pi / 180);
    const double rx[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
    const double ry[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    const double rz[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    double xy[3][3] = {}, r[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                xy[i][j] += rx[i][k] * ry[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += xy[i][k] * rz[k][j];
    const double sign[3] = {1, 1, -1};
    core::matrix4 matrix;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            matrix[column * 4 + row] = static_cast<f32>(sign[row] * r[row][column] * sign[column]);
    return matrix.getRotationDegrees();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || std::strcmp(argv[1], "crowd") != 0) {
        std::fprintf(stderr, "usage: %s crowd N SECONDS MODEL.obj [moving]\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    bool moving = false;
    for (int i = 5; i < argc; ++i)
        moving = moving || std::strcmp(argv[i], "moving") == 0;
    if (count < 1 || !(seconds > 0)) {
        std::fprintf(stderr, "N and SECONDS must be positive\n");
        return 2;
    }

    IrrlichtDevice* device = createDevice(video::EDT_NULL);
    if (!device)
        return 1;
    device->getLogger()->setLogLevel(ELL_ERROR);
    scene::ISceneManager* smgr = device->getSceneManager();
    scene::IMesh* cube = smgr->getGeometryCreator()->createCubeMesh(core::vector3df(2, 2, 2));
    scene::IMesh* sphere = smgr->getGeometryCreator()->createSphereMesh(1.f, spherePolys, spherePolys);
    scene::IAnimatedMesh* model = smgr->getMesh(argv[4]);
    if (!model) {
        std::fprintf(stderr, "cannot load %s\n", argv[4]);
        return 1;
    }
    std::vector<core::vector3df> spin;
    for (int a = 0; a < 360; ++a)
        spin.push_back(irrlichtRotation(a));

    const int modelAt = queries::modelIndex(count);
    scene::IMetaTriangleSelector* all = smgr->createMetaTriangleSelector();
    std::vector<scene::ISceneNode*> nodes;
    for (int i = 0; i < count; ++i) {
        scene::IMesh* mesh = i == modelAt ? model->getMesh(0) : crowd::isCube(i) ? cube : sphere;
        scene::IMeshSceneNode* node = smgr->addMeshSceneNode(mesh);
        const crowd::GridSpot spot = crowd::gridSpot(i, count);
        node->setPosition(mirrored(spot.x, 0, spot.z));
        node->setRotation(spin[static_cast<std::size_t>(crowd::startAngle(i))]);
        node->updateAbsolutePosition();
        scene::ITriangleSelector* selector =
            i == modelAt ? smgr->createOctreeTriangleSelector(mesh, node, 128) : smgr->createTriangleSelector(mesh, node);
        node->setTriangleSelector(selector);
        all->addTriangleSelector(selector);
        selector->drop();
        nodes.push_back(node);
    }
    scene::ISceneCollisionManager* collisions = smgr->getSceneCollisionManager();
    const std::vector<queries::Ray> rays = queries::rays(count);
    auto cast = [&](const queries::Ray& r, f32& distance) {
        const core::vector3df from = mirrored(r.ox, r.oy, r.oz);
        const core::line3df line(from, mirrored(r.ox + r.dx * queries::maxDistance, r.oy + r.dy * queries::maxDistance,
                                           r.oz + r.dz * queries::maxDistance));
        core::vector3df point;
        core::triangle3df triangle;
        scene::ISceneNode* hit = nullptr;
        if (!collisions->getCollisionPoint(line, all, point, triangle, hit))
            return false;
        distance = point.getDistanceFrom(from);
        return true;
    };

    int hits = 0;
    double distances = 0;
    const Clock::time_point first = Clock::now();
    for (const queries::Ray& r : rays) {
        f32 d = 0;
        if (cast(r, d)) {
            ++hits;
            distances += d;
        }
    }
    const double passMs = std::chrono::duration<double, std::milli>(Clock::now() - first).count();

    long long done = 0;
    int step = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    volatile float sink = 0;
    while (elapsed < seconds) {
        for (int k = 0; k < queries::queriesPerStep; ++k) {
            f32 d = 0;
            if (cast(rays[static_cast<std::size_t>(done % queries::rayCount)], d))
                sink = sink + d;
            ++done;
        }
        if (moving) {
            ++step;
            for (int i = 0; i < count; ++i) {
                nodes[static_cast<std::size_t>(i)]->setRotation(spin[static_cast<std::size_t>((crowd::startAngle(i) + step) % 360)]);
                nodes[static_cast<std::size_t>(i)]->updateAbsolutePosition();
            }
        }
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::printf("qps=%.1f queries=%lld seconds=%.2f index_ms=%.1f hits=%d mean_distance=%.4f\n",
        static_cast<double>(done) / elapsed, done, elapsed, passMs / queries::rayCount, hits,
        hits ? distances / hits : 0.0);
    all->drop();
    cube->drop();
    sphere->drop();
    device->drop();
    return 0;
}

// Ray queries against a crowd, the engine's side of scripts/bench-queries:
//   ray_queries crowd N SECONDS MODEL.obj [moving] [held]
// Builds the crowd of query_layout.h (cubes, spheres at resolution 16, the
// dense model in the middle), casts the fixed rays round and round for
// SECONDS and prints one line:
//   qps=... queries=... seconds=... index_ms=... hits=... mean_distance=...
// index_ms is the first query (the index built from nothing); hits and
// mean_distance are over one pass of the fixed rays on the unmoved crowd,
// for comparing answers with the peer. "moving" turns every object one
// degree about each axis every 64 queries, so that the index's upkeep is
// measured too. "held" turns the index's autoUpdate off and brings it up
// to date once per step of 64 queries (Scene::updateIndex()), as a game
// asking many questions between moves would. Needs an X display (the
// engine's library checks for one).
#include "bench/query_layout.h"

#include <brasslark/engine.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace c3 = Collections3d;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    if (argc < 5 || std::strcmp(argv[1], "crowd") != 0) {
        std::fprintf(stderr, "usage: %s crowd N SECONDS MODEL.obj [moving] [held]\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const std::string modelPath = argv[4];
    bool moving = false, held = false;
    for (int i = 5; i < argc; ++i) {
        moving = moving || std::strcmp(argv[i], "moving") == 0;
        held = held || std::strcmp(argv[i], "held") == 0;
    }
    if (count < 1 || !(seconds > 0)) {
        std::fprintf(stderr, "N and SECONDS must be positive\n");
        return 2;
    }

    c3::Scene scene;
    auto cube = std::make_shared<c3::Cube>();
    auto sphere = std::make_shared<c3::Sphere>();
    sphere->setResolution(crowd::sphereResolution);
    auto model = std::make_shared<c3::Model>();
    model->path = modelPath;
    if (!model->data())
        return 1;
    const int modelAt = queries::modelIndex(count);
    scene.objects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        c3::Object object;
        object.name = "crowd" + std::to_string(i);
        object.mesh = i == modelAt ? std::shared_ptr<c3::Mesh>(model)
                                   : crowd::isCube(i) ? std::shared_ptr<c3::Mesh>(cube) : sphere;
        const crowd::GridSpot spot = crowd::gridSpot(i, count);
        object.transform.position = {spot.x, 0.f, spot.z};
        const float angle = static_cast<float>(crowd::startAngle(i));
        object.transform.rotation = {angle, angle, angle};
        scene.add(std::move(object));
    }
    scene.index.autoUpdate = !held;
    const std::vector<queries::Ray> rays = queries::rays(count);
    auto cast = [&](const queries::Ray& r) {
        return scene.raycast({r.ox, r.oy, r.oz}, {r.dx, r.dy, r.dz}, queries::maxDistance);
    };

    const Clock::time_point built = Clock::now();
    cast(rays[0]);
    const double indexMs = std::chrono::duration<double, std::milli>(Clock::now() - built).count();
    int hits = 0;
    double distances = 0;
    for (const queries::Ray& r : rays)
        if (const std::optional<c3::RayHit> hit = cast(r)) {
            ++hits;
            distances += hit->distance;
        }

    long long done = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    volatile float sink = 0;
    while (elapsed < seconds) {
        for (int k = 0; k < queries::queriesPerStep; ++k) {
            if (const std::optional<c3::RayHit> hit = cast(rays[static_cast<std::size_t>(done % queries::rayCount)]))
                sink = sink + hit->distance;
            ++done;
        }
        if (moving)
            for (c3::Object& object : scene.objects) {
                object.transform.rotation.x += 1.f;
                object.transform.rotation.y += 1.f;
                object.transform.rotation.z += 1.f;
            }
        if (held)
            scene.updateIndex();
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::printf("qps=%.1f queries=%lld seconds=%.2f index_ms=%.1f hits=%d mean_distance=%.4f\n",
        static_cast<double>(done) / elapsed, done, elapsed, indexMs, hits, hits ? distances / hits : 0.0);
    return 0;
}

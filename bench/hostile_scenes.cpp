// Scenes made to be slow: how long the engine takes over them, in wall
// time, one case a run. Each case prints one line per measurement.
//   hostile_scenes chain N        N objects each riding on the one before
//                                 (every 16th a cube): two frames, two rays,
//                                 the deepest object's world position
//   hostile_scenes remove N       N objects, removed by name one by one from
//                                 the first, a ray every N / 10 removals;
//                                 then N objects removed at once (removeIf)
//   hostile_scenes name MIB       an object with a name of MIB mebibytes and a
//                                 missing parent: ten frames
//   hostile_scenes sphere RES     a ray into a sphere of resolution RES
// Run under X; the window is 800 x 600.
#include <brasslark/engine.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace c3 = Collections3d;
using Clock = std::chrono::steady_clock;

double timed(const std::function<void()>& work)
{
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void say(const char* what, double seconds)
{
    std::printf("%-40s %10.4f s\n", what, seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: hostile_scenes chain|remove|name|sphere N\n");
        return 2;
    }
    const std::string what = argv[1];
    const long n = std::atol(argv[2]);
    sf::RenderWindow window(sf::VideoMode(800, 600), "hostile scenes", sf::Style::Titlebar,
        sf::ContextSettings(24, 8, 0, 4, 5));
    window.setActive(true);
    Canvas3D canvas;
    c3::Scene& scene = canvas.world.scene;
    canvas.world.camera.position = {0, 0, 30};
    canvas.world.camera.pitch = 0;
    canvas.world.camera.yaw = 0;
    auto frame = [&] { canvas.apply(window, 800, 600, false); };
    auto cube = std::make_shared<c3::Cube>();

    if (what == "chain") {
        scene.objects.reserve(static_cast<std::size_t>(n));
        for (long k = 0; k < n; ++k) {
            c3::Object o;
            o.name = "link" + std::to_string(k);
            o.parent = k ? "link" + std::to_string(k - 1) : "";
            o.transform.position = {0.001f, 0.0005f, 0};
            o.transform.rotation = {0, 0, 0.01f};
            if (k % 16 == 0)
                o.mesh = cube;
            scene.add(o);
        }
        say("first frame", timed(frame));
        say("second frame", timed(frame));
        say("first ray (builds the index)", timed([&] { scene.raycast({0, 0, 30}, {0, 0, -1}); }));
        say("second ray", timed([&] { scene.raycast({0.5f, 0, 30}, {0, 0, -1}); }));
        say("world position of the deepest",
            timed([&] { scene.worldPosition("link" + std::to_string(n - 1)); }));
    } else if (what == "remove") {
        scene.objects.reserve(static_cast<std::size_t>(n));
        for (long k = 0; k < n; ++k) {
            c3::Object o;
            o.name = "o" + std::to_string(k);
            o.mesh = cube;
            o.transform.position = {static_cast<float>(k % 100), static_cast<float>(k / 100 % 100), 0};
            scene.add(o);
        }
        scene.raycast({0, 0, 30}, {0, 0, -1});
        const long every = std::max(1L, n / 10);
        say("removing every object by name", timed([&] {
            for (long k = 0; k < n; ++k) {
                scene.remove("o" + std::to_string(k));
                if (k % every == 0)
                    scene.raycast({0, 0, 30}, {0, 0, -1});
            }
        }));
        for (long k = 0; k < n; ++k) {
            c3::Object o;
            o.name = "o" + std::to_string(k);
            o.mesh = cube;
            scene.add(o);
        }
        scene.raycast({0, 0, 30}, {0, 0, -1});
        say("removing every object at once",
            timed([&] { scene.removeIf([](const c3::Object& o) { return o.name[0] == 'o'; }); }));
    } else if (what == "name") {
        c3::Object o;
        o.name.assign(static_cast<std::size_t>(n) << 20, 'x');
        o.parent = "nobody";
        o.mesh = cube;
        scene.add(o);
        std::freopen("/dev/null", "w", stdout);
        const double seconds = timed([&] {
            for (int f = 0; f < 10; ++f)
                frame();
        });
        std::freopen("/dev/tty", "w", stdout);
        std::fprintf(stderr, "%-40s %10.4f s\n", "ten frames", seconds);
    } else if (what == "sphere") {
        auto ball = std::make_shared<c3::Sphere>();
        ball->resolution = static_cast<int>(n);
        c3::Object o;
        o.mesh = ball;
        o.transform.scale = {5, 5, 5};
        scene.add(o);
        say("first ray", timed([&] { scene.raycast({0.3f, 0.2f, 30}, {0, 0, -1}); }));
        say("second ray", timed([&] { scene.raycast({-0.7f, 1.1f, 30}, {0.01f, 0, -1}); }));
    } else {
        std::fprintf(stderr, "unknown case %s\n", what.c_str());
        return 2;
    }
    return 0;
}

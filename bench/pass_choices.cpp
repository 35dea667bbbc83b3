// What each of the retained pass's choices buys, measured inside one
// process so that every variant sees the same machine: frames of the crowd
// with everything on, in list order, and without flushes, taken in turn,
// then the median frame time of each.
//   pass_choices crowd N SECONDS | pivots N SECONDS
// Prints, per variant, the median wall time of a frame and the mean
// processor time (all threads) and page faults of a frame, and the ratios
// of the medians to the first. Run from the repository root under X. (The third choice,
// keeping driver memory resident, is process-wide and set once; compare
// runs with and without it through scripts/bench-peer and glibc tunables.)
#include "bench/crowd.h"
#include "bench/process_usage.h"
#include "bench/scene_args.h"
#include "canvas3d/canvas3d_internals.h"
#include "game.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const sceneargs::Args args = sceneargs::parse(argc, argv);
    if (args.error.empty() && args.scene != sceneargs::Scene::crowd && args.scene != sceneargs::Scene::pivots)
        return std::fprintf(stderr, "pass_choices: only the crowd scenes\n"), 2;
    if (!args.error.empty())
        return std::fprintf(stderr, "pass_choices: %s\n%s", args.error.c_str(), sceneargs::usage()), 2;

    Engine::width = 800;
    Engine::height = 600;
    Engine::fullscreen = false;
    Engine::windowName = "Brasslark pass_choices";
    engine.setStep(16);
    engine.start();
    engine.nextStep();
    if (args.scene == sceneargs::Scene::crowd)
        crowd::setUp(args.count);
    else
        crowd::setUpOnPivots(args.count);

    RetainedRenderer& renderer = canvasInternals(Engine::c3d).retained;
    const bool reorder = renderer.reorder;
    const int flushes = renderer.flushes;
    std::vector<double> times[3];
    double cpu[3] = {0, 0, 0};
    long faults[3] = {0, 0, 0};
    const char* names[3] = {"all", "list_order", "no_flushes"};
    const Clock::time_point start = Clock::now();
    for (long frame = 0; !engine.quit(); ++frame) {
        const int variant = static_cast<int>(frame % 3);
        renderer.reorder = variant == 1 ? false : reorder;
        renderer.flushes = variant == 2 ? 1 : flushes;
        if (variant == 0) {
            engine.pollEvents();
            crowd::step();
        }
        const ProcessUsage used = ProcessUsage::now();
        const Clock::time_point before = Clock::now();
        Engine::display();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
        const ProcessUsage after = ProcessUsage::now();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed > sceneargs::warmUpSeconds) {
            times[variant].push_back(ms);
            cpu[variant] += (after.cpuSeconds - used.cpuSeconds) * 1000.0;
            faults[variant] += after.minorFaults - used.minorFaults;
        }
        if (elapsed > sceneargs::warmUpSeconds + args.seconds && variant == 2)
            break;
    }
    const double all = median(times[0]);
    for (int v = 0; v < 3; ++v) {
        const double n = times[v].empty() ? 1.0 : static_cast<double>(times[v].size());
        std::printf("%s_ms=%.3f %s_cpu_ms=%.3f %s_faults=%.1f ", names[v], median(times[v]), names[v], cpu[v] / n,
                    names[v], static_cast<double>(faults[v]) / n);
    }
    std::printf("list_order_ratio=%.3f no_flushes_ratio=%.3f frames=%zu\n", median(times[1]) / all,
                median(times[2]) / all, times[0].size());
    engine.exit();
    return 0;
}

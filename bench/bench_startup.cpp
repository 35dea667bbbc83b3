// Start-up: time from process start to the first presented frame, and the
// peak resident memory by then, for the game and for an empty SFML window
// program built beside it. Each run is a fresh process in a fresh folder.
#include "tools/xdriver.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Both programs draw red in the window's top-left corner in their first
// frame: the game its FPS text, the empty program its whole window.
bool redInCorner(const sf::Image& corner)
{
    const sf::Vector2u size = corner.getSize();
    for (unsigned y = 0; y < size.y; ++y)
        for (unsigned x = 0; x < size.x; ++x) {
            const sf::Color p = corner.getPixel(x, y);
            if (p.r > 150 && p.g < 60 && p.b < 60)
                return true;
        }
    return false;
}

void timeStartUp(benchmark::State& state, const std::string& program, const std::string& title)
{
    xdriver::Display x;
    if (!x.ok()) {
        state.SkipWithError("no X display");
        return;
    }
    double totalMiB = 0;
    for (auto _ : state) {
        xdriver::GameDir dir(BRASSLARK_SOURCE_DIR);
        const Clock::time_point start = Clock::now();
        xdriver::Process process(program, dir.path());
        unsigned long window = 0;
        bool shown = false;
        while (!shown && Clock::now() - start < 20s) {
            if (!window)
                window = x.findWindow(title, 0ms, process.pid());
            if (window)
                shown = redInCorner(x.capture(window, 0, 0, 60, 16));
            if (!shown)
                xdriver::sleepFor(1ms);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!shown) {
            state.SkipWithError("no frame appeared");
            return;
        }
        state.SetIterationTime(seconds);
        totalMiB += xdriver::statusMiB(process.pid(), "VmHWM");
        x.requestClose(window);
        process.wait(10s);
    }
    state.counters["peak_MiB"] = totalMiB / static_cast<double>(state.iterations());
}

void BM_GameStartUp(benchmark::State& state)
{
    timeStartUp(state, BRASSLARK_GAME, "Brasslark - V0.0");
}

void BM_EmptyWindowStartUp(benchmark::State& state)
{
    timeStartUp(state, BRASSLARK_EMPTY_WINDOW, "Empty window");
}

} // namespace

BENCHMARK(BM_GameStartUp)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyWindowStartUp)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

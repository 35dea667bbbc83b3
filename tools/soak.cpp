// Plays the walk scene with random keys and mouse movement for a while and
// samples the game's resident memory every 10 s:
//   soak GAME SOURCE_ROOT [MINUTES]
// Prints one line per sample and the growth after the first minute; fails if
// the game dies or does not leave on Escape.
#include "tools/xdriver.h"

#include <cstdio>
#include <random>
#include <string>

using namespace std::chrono_literals;

// Each round holds one random key while the pointer jumps about the window, then takes a memory
// sample if one is due. Exit status 2 means bad usage; 1 means the game failed to start, died or
// ended with a nonzero status.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s GAME SOURCE_ROOT [MINUTES]\n", argv[0]);
        return 2;
    }
    const double minutes = argc > 3 ? std::stod(argv[3]) : 10.0;
    xdriver::GameSession session(argv[1], argv[2]);
    if (!session.window)
        return 1;
    xdriver::Display& x = session.x;
    xdriver::Process& game = session.process;
    const xdriver::Display::Geometry& g = session.geometry;
    x.movePointer(g.x + g.width / 2, g.y + g.height / 2);
    xdriver::sleepFor(11s);  // the intro
    std::printf("walk scene reached; playing for %.1f minutes\n", minutes);

    // The fixed seed gives the same sequence of keys and positions on every run; only the number
    // of rounds depends on timing.
    std::mt19937 random(12345);
    const char* keys[] = {"w", "a", "s", "d", "space", "Shift_L"};
    const auto start = std::chrono::steady_clock::now();
    // A floating-point minute type keeps fractions: 1.5 minutes ends the loop after 90 s.
    const auto end = start + std::chrono::duration<double, std::ratio<60>>(minutes);
    auto nextSample = start;
    double firstMinute = 0, last = 0, peak = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (!game.running()) {
            std::fprintf(stderr, "the game stopped during the soak\n%s", game.stderrText().c_str());
            return 1;
        }
        const char* key = keys[random() % 6];
        x.keyDown(key);
        // Five pauses of 20 to 79 ms keep the key down for at least 100 ms, long enough for a
        // program that polls key state.
        for (int i = 0; i < 5; ++i) {
            x.movePointer(g.x + static_cast<int>(random() % static_cast<unsigned>(g.width)),
                g.y + static_cast<int>(random() % static_cast<unsigned>(g.height)));
            xdriver::sleepFor(std::chrono::milliseconds(20 + random() % 60));
        }
        x.keyUp(key);
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextSample) {
            const double seconds = std::chrono::duration<double>(now - start).count();
            last = xdriver::statusMiB(game.pid(), "VmRSS");
            peak = std::max(peak, last);
            // Zero means not yet taken, so a run without a sample at 60 s or later reports a
            // growth of 0.
            if (seconds >= 60 && firstMinute == 0)
                firstMinute = last;
            std::printf("%6.0f s  %8.1f MiB\n", seconds, last);
            std::fflush(stdout);
            // Stepping from the planned time rather than from now stops delays adding up: a sample
            // at 10.2 s still leaves the next due at 20 s.
            nextSample += 10s;
        }
    }
    x.tapKey("Escape");
    const int status = game.wait(10s);
    std::printf("peak %.1f MiB; after the first minute %.1f MiB, at the end %.1f MiB: growth %.1f MiB\n", peak, firstMinute,
        last, firstMinute > 0 ? last - firstMinute : 0.0);
    if (status != 0) {
        std::fprintf(stderr, "the game ended with %d\n", status);
        return 1;
    }
    return 0;
}

// Plays the game under X like a player and saves its pictures for docs/:
//   screenshots GAME SOURCE_ROOT OUT_DIR
// intro.png (the title fading in), intro-logos.png (the two logos) and
// walk.png (the walk scene, turned towards the objects).
#include "tools/xdriver.h"

#include <cstdio>
#include <string>

using namespace std::chrono_literals;

namespace {

bool save(xdriver::Display& x, unsigned long window, const std::string& path)
{
    const sf::Image shot = x.capture(window);
    if (!shot.saveToFile(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s GAME SOURCE_ROOT OUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string out = argv[3];
    xdriver::GameSession session(argv[1], argv[2]);
    if (!session.window)
        return 1;
    xdriver::Display& x = session.x;
    const unsigned long window = session.window;
    const xdriver::Display::Geometry& g = session.geometry;
    // Rest the pointer on the window so the walk scene's first turn is known.
    x.movePointer(g.x + 10, g.y + 10);

    bool ok = true;
    xdriver::sleepFor(1700ms); // about step 100: the credit line at full white
    ok = save(x, window, out + "/intro.png") && ok;
    xdriver::sleepFor(6000ms); // about step 480: both logos
    ok = save(x, window, out + "/intro-logos.png") && ok;
    xdriver::sleepFor(3000ms); // the walk scene has started

    // The turn follows the pointer: yaw 30 + dx, pitch 60 + dy (mod 360),
    // measured from where it rested. Aim for yaw 180, pitch 10.
    x.movePointer(g.x + 10 + 150, g.y + 10 + 310);
    xdriver::sleepFor(700ms);
    ok = save(x, window, out + "/walk.png") && ok;

    x.tapKey("Escape");
    const int status = session.process.wait(5s);
    if (status != 0) {
        std::fprintf(stderr, "the game ended with %d\n%s", status, session.process.stderrText().c_str());
        return 1;
    }
    return ok ? 0 : 1;
}

#include "engine/x_display.h"

// The two Xlib calls needed, declared as <X11/Xlib.h> does: that header
// cannot be included here, its type names (Font, Window) clash with the
// engine's and SFML's.
extern "C" {
struct _XDisplay;
_XDisplay* XOpenDisplay(const char* name);
int XCloseDisplay(_XDisplay* display);
}

namespace x_display {

namespace {
_XDisplay* held = nullptr;
}

bool hold()
{
    if (!held)
        held = XOpenDisplay(nullptr);
    return held != nullptr;
}

void release()
{
    if (held)
        XCloseDisplay(held);
    held = nullptr;
}

} // namespace x_display

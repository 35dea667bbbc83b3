// The X connection the engine holds from start-up until the window library
// has its own, and the check that a display can be reached at all.
#pragma once

namespace x_display {

// Connects to the display DISPLAY names and keeps the connection; nothing
// when one is held already. False when no display can be reached.
bool hold();
// Closes the held connection, if any.
void release();

} // namespace x_display

// What engine.cpp asks of the record, replay and script machinery
// (engine_replay.cpp): the poll's input, the live queries, the clocks.
#pragma once

#include <brasslark/engine.h>

namespace replay_session {

// A replay or a script feeds the input instead of the devices.
bool feeding();
// The steps own the clocks (a replay or a script runs).
bool stepClocked();

// At the start of pollEvents(): a step just complete is seen to, the
// recording's or replay's poll boundary passes.
void pollStarts();
// At the start of display(): a step just complete is seen to, the frame's
// clocks are set.
void frameStarts();
// Drains the window's events into `engine` (handleEvent), or drops them and
// gives the fed ones; records what is taken.
void takeEvents(Engine& engine);
// The cursor in the window as a poll samples it.
sf::Vector2i cursor();
// Fills the gamepads (from the devices or the feed) and records changes.
void takeGamepads(Input& input);
// The live queries.
bool key(sf::Keyboard::Key key);
sf::Vector2i mouse();
// Moves the virtual cursor; false when the real one is to be moved.
bool moveCursor(int x, int y);

// isStepped() and nextStep() while the steps own the clocks.
bool stepDue();
void stepTaken();
// The step clock: steps x period.
Engine::Clock::duration stepClock();

// At exit(): the recording is finished, the replay's last state compared.
void close();
// At start(): the random sequence restarts and the environment is read.
void started();

} // namespace replay_session

// Scripted input: a small text file of inputs by step, written by hand.
//
//   # comments and blank lines are skipped
//   at 10 press W            (sf::Keyboard::Key names: A, Num1, Space, LShift, F1, ...)
//   at 40 release W
//   at 12 press mouse Left   (Left, Right, Middle, XButton1, XButton2)
//   at 13 release mouse Left
//   at 50 move 320 240       (cursor to a window position)
//   at 51 nudge 30 0         (cursor moved by, for mouse-look)
//   at 60 wheel 1
//   at 70 text "abc"         (UTF-8; \" and \\ inside)
//   at 80 focus lost | at 80 focus gained
//   at 90 resize 800 600
//   at 100 close
//   at 5 pad 0 connect | disconnect | press 1 | release 1 | axis X 100
#pragma once

#include <SFML/Window/Joystick.hpp>
#include <SFML/Window/Keyboard.hpp>
#include <SFML/Window/Mouse.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace input_script {

enum class Action {
    Press, Release, MousePress, MouseRelease, Move, Nudge, Wheel, Text, FocusLost, FocusGained, Resize, Close,
    PadConnect, PadDisconnect, PadPress, PadRelease, PadAxis,
};

// One line of a script.
struct Line {
    std::uint64_t step = 0;
    Action action = Action::Press;
    sf::Keyboard::Key key = sf::Keyboard::Unknown;
    sf::Mouse::Button button = sf::Mouse::Left;
    int x = 0, y = 0;          // Move, Nudge, Resize
    float amount = 0;          // Wheel; PadAxis: the position, -100 .. 100
    std::u32string text;       // Text
    unsigned pad = 0;          // Pad*
    unsigned padButton = 0;    // PadPress, PadRelease
    sf::Joystick::Axis axis = sf::Joystick::X;
    int number = 0;            // the line's number in the file
};

struct Parsed {
    std::vector<Line> lines;   // in step order (lines of one step in file order)
    int errorLine = 0;         // 0: no error
    std::string error;
};

// Reads a script's text.
Parsed parse(const std::string& text);

// The key named as sf::Keyboard::Key's enumerator (none for an unknown name).
std::optional<sf::Keyboard::Key> keyNamed(const std::string& name);

} // namespace input_script

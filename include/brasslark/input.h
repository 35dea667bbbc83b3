/// \file
/// The input a game reads each step beyond the engine's first fields: keys
/// held and released, mouse buttons held, pressed and released, the cursor
/// and its movement, text typed, window focus and gamepads. Engine::input
/// holds it; Engine::pollEvents() fills it.
#pragma once

#include <SFML/Window/Event.hpp>
#include <SFML/Window/Joystick.hpp>
#include <SFML/Window/Keyboard.hpp>
#include <SFML/Window/Mouse.hpp>
#include <SFML/System/Vector2.hpp>

#include <array>
#include <string>
#include <unordered_set>

/// One gamepad, as SFML's joystick support sees it.
struct Gamepad {
    /// Plugged in.
    bool connected = false;
    /// Buttons held (0 .. sf::Joystick::ButtonCount - 1).
    std::unordered_set<unsigned int> held;
    /// Buttons pressed during the last poll.
    std::unordered_set<unsigned int> pressed;
    /// Buttons released during the last poll.
    std::unordered_set<unsigned int> released;
    /// Raw axis positions, -100 .. 100 as SFML gives them, per sf::Joystick::Axis.
    std::array<float, sf::Joystick::AxisCount> axes{};
};

/// The input state of the last poll. Sets named "...Pressed" and
/// "...Released" hold what happened during that poll; the rest is the state
/// at its end.
///
/// The way to read keys and mouse buttons, once per step after
/// Engine::pollEvents(), is pressed(), held() and released(): pressed in
/// this step, held now, released in this step. A key the system repeats
/// while it is held down is pressed once, when it goes down. (The engine's
/// first calls keep their own rules: Engine::getKeyDown() counts the
/// repeats as presses, Engine::getKey() asks the keyboard itself.)
/// Positions are in pixels of the window.
class Input {
public:
    /// Keys held: pressed and not yet released (all let go when the window loses focus).
    std::unordered_set<sf::Keyboard::Key> keysHeld;
    /// Keys released during the last poll.
    std::unordered_set<sf::Keyboard::Key> keysReleased;
    /// Mouse buttons held (all let go when the window loses focus).
    std::unordered_set<sf::Mouse::Button> buttonsHeld;
    /// Mouse buttons pressed during the last poll.
    std::unordered_set<sf::Mouse::Button> buttonsPressed;
    /// Mouse buttons released during the last poll.
    std::unordered_set<sf::Mouse::Button> buttonsReleased;
    /// Text typed during the last poll, as Unicode code points; control
    /// characters (backspace, return, tab, escape, delete) are left out:
    /// read those as keys.
    std::u32string text;
    /// The cursor in window coordinates ((0, 0) the top-left pixel) at the end of the last poll.
    sf::Vector2i mouse;
    /// How far the cursor moved during the last poll, in pixels; 0 while the
    /// window has no focus, in the poll that gives it back, and for the
    /// engine's own re-centring of a grabbed cursor.
    sf::Vector2i mouseDelta;
    /// Wheel notches of the last poll (vertical wheel; up is positive).
    float wheel = 0;
    /// The window lost the keyboard focus during the last poll (a game may pause).
    bool focusLost = false;
    /// The window got the keyboard focus back during the last poll.
    bool focusGained = false;
    /// The window has the keyboard focus.
    bool hasFocus = true;
    /// Gamepads by SFML joystick number.
    std::array<Gamepad, sf::Joystick::Count> gamepads;
    /// Axis positions within this fraction of full travel read as 0.
    float deadZone = 0.15f;
    /// Keys that went down during the last poll; a key the system repeats
    /// while it is held is not pressed again.
    std::unordered_set<sf::Keyboard::Key> keysPressed;

    /// Forgets what happened during the last poll (presses, releases, text,
    /// wheel, movement, focus changes); held state stays.
    void beginPoll();
    /// Takes one window event.
    void apply(const sf::Event& event);

    /// Whether the key went down during the last poll (repeats not counted).
    bool pressed(sf::Keyboard::Key key) const { return keysPressed.count(key) != 0; }
    /// Whether the key is held.
    bool held(sf::Keyboard::Key key) const { return keysHeld.count(key) != 0; }
    /// Whether the key was released during the last poll.
    bool released(sf::Keyboard::Key key) const { return keysReleased.count(key) != 0; }
    /// Whether the mouse button was pressed during the last poll.
    bool pressed(sf::Mouse::Button button) const { return buttonsPressed.count(button) != 0; }
    /// Whether the mouse button is held.
    bool held(sf::Mouse::Button button) const { return buttonsHeld.count(button) != 0; }
    /// Whether the mouse button was released during the last poll.
    bool released(sf::Mouse::Button button) const { return buttonsReleased.count(button) != 0; }

    /// Whether the key is held.
    bool keyHeld(sf::Keyboard::Key key) const { return keysHeld.count(key) != 0; }
    /// Whether the key was released during the last poll.
    bool keyReleased(sf::Keyboard::Key key) const { return keysReleased.count(key) != 0; }
    /// Whether the button is held.
    bool buttonHeld(sf::Mouse::Button button) const { return buttonsHeld.count(button) != 0; }
    /// Whether the button was pressed during the last poll.
    bool buttonPressed(sf::Mouse::Button button) const { return buttonsPressed.count(button) != 0; }
    /// Whether the button was released during the last poll.
    bool buttonReleased(sf::Mouse::Button button) const { return buttonsReleased.count(button) != 0; }
    /// The text of the last poll in UTF-8.
    std::string textUtf8() const;

    /// Whether gamepad `pad` is plugged in; false for a number out of range.
    bool gamepadConnected(unsigned int pad) const;
    /// Whether the gamepad's button is held.
    bool gamepadButton(unsigned int pad, unsigned int button) const;
    /// Whether the gamepad's button was pressed during the last poll.
    bool gamepadPressed(unsigned int pad, unsigned int button) const;
    /// The axis in -1 .. 1 with the dead zone taken out (0 inside it, then
    /// rising evenly to 1 at full travel); 0 for a pad or axis out of range.
    float gamepadAxis(unsigned int pad, sf::Joystick::Axis axis) const;
    /// A raw SFML axis position (-100 .. 100) in -1 .. 1 with `deadZone` taken
    /// out; a dead zone outside 0 .. 1 counts as the nearest end, NaN as 0.
    static float withDeadZone(float raw, float deadZone);
    /// Reads connection, buttons and axes of every gamepad from SFML's
    /// joystick state (which the window's event polling updates).
    void readGamepads();
};

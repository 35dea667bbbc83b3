/*
 * Turns window events into two kinds of state: what happened during one poll (presses, releases,
 * text, wheel, focus changes) and what lasts (keys, buttons and pads held, axes). beginPoll()
 * empties the first kind and must run before the poll's events go through apply(), or they are
 * lost. readGamepads() instead rebuilds the lasting pad state from SFML directly. The pad queries
 * answer false or 0 for a pad number out of range.
 */
#include <brasslark/input.h>

#include <cmath>

void Input::beginPoll()
{
    keysPressed.clear();
    keysReleased.clear();
    buttonsPressed.clear();
    buttonsReleased.clear();
    text.clear();
    mouseDelta = {0, 0};
    wheel = 0;
    focusLost = false;
    focusGained = false;
    for (Gamepad& pad : gamepads) {
        pad.pressed.clear();
        pad.released.clear();
    }
}

void Input::apply(const sf::Event& event)
{
    switch (event.type) {
    case sf::Event::KeyPressed:
        // A key already held is the system repeating it, not a new press.
        if (event.key.code != sf::Keyboard::Unknown && keysHeld.insert(event.key.code).second)
            keysPressed.insert(event.key.code);
        break;
    case sf::Event::KeyReleased:
        // The release is recorded even when the key is no longer held, as after a loss of focus.
        keysHeld.erase(event.key.code);
        keysReleased.insert(event.key.code);
        break;
    case sf::Event::MouseButtonPressed:
        buttonsHeld.insert(event.mouseButton.button);
        buttonsPressed.insert(event.mouseButton.button);
        break;
    case sf::Event::MouseButtonReleased:
        buttonsHeld.erase(event.mouseButton.button);
        buttonsReleased.insert(event.mouseButton.button);
        break;
    case sf::Event::MouseWheelScrolled:
        if (event.mouseWheelScroll.wheel == sf::Mouse::VerticalWheel)
            wheel += event.mouseWheelScroll.delta;
        break;
    case sf::Event::TextEntered: {
        const sf::Uint32 c = event.text.unicode;
        // Control characters come as keys; surrogates and values past
        // Unicode are not characters.
        if (c >= 32 && c != 127 && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF)
            text.push_back(static_cast<char32_t>(c));
        break;
    }
    case sf::Event::LostFocus:
        // Releases made elsewhere never come back to this window.
        focusLost = true;
        hasFocus = false;
        // No release entries are made for what is dropped here, so code waiting for a release must
        // also watch focusLost.
        keysHeld.clear();
        buttonsHeld.clear();
        break;
    case sf::Event::GainedFocus:
        focusGained = true;
        hasFocus = true;
        break;
    case sf::Event::JoystickConnected:
        if (event.joystickConnect.joystickId < gamepads.size())
            gamepads[event.joystickConnect.joystickId].connected = true;
        break;
    case sf::Event::JoystickDisconnected:
        if (event.joystickConnect.joystickId < gamepads.size()) {
            Gamepad& pad = gamepads[event.joystickConnect.joystickId];
            pad.connected = false;
            // An unplugged pad sends no more releases, so its buttons and axes are reset here or
            // they would stay stuck.
            pad.held.clear();
            pad.axes.fill(0);
        }
        break;
    case sf::Event::JoystickButtonPressed:
        if (event.joystickButton.joystickId < gamepads.size()) {
            Gamepad& pad = gamepads[event.joystickButton.joystickId];
            pad.held.insert(event.joystickButton.button);
            pad.pressed.insert(event.joystickButton.button);
        }
        break;
    case sf::Event::JoystickButtonReleased:
        if (event.joystickButton.joystickId < gamepads.size()) {
            Gamepad& pad = gamepads[event.joystickButton.joystickId];
            pad.held.erase(event.joystickButton.button);
            pad.released.insert(event.joystickButton.button);
        }
        break;
    case sf::Event::JoystickMoved:
        if (event.joystickMove.joystickId < gamepads.size() && event.joystickMove.axis >= 0
            && static_cast<int>(event.joystickMove.axis) < static_cast<int>(sf::Joystick::AxisCount))
            gamepads[event.joystickMove.joystickId].axes[event.joystickMove.axis] = event.joystickMove.position;
        break;
    default: break;
    }
}

// Each character takes one to four bytes by its size: U+20AC falls in the three-byte range and
// becomes E2 82 AC. apply() has already kept out surrogates and values past 0x10FFFF.
std::string Input::textUtf8() const
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool Input::gamepadConnected(unsigned int pad) const
{
    return pad < gamepads.size() && gamepads[pad].connected;
}

bool Input::gamepadButton(unsigned int pad, unsigned int button) const
{
    return pad < gamepads.size() && gamepads[pad].held.count(button) != 0;
}

bool Input::gamepadPressed(unsigned int pad, unsigned int button) const
{
    return pad < gamepads.size() && gamepads[pad].pressed.count(button) != 0;
}

float Input::gamepadAxis(unsigned int pad, sf::Joystick::Axis axis) const
{
    if (pad >= gamepads.size() || static_cast<int>(axis) < 0 || static_cast<int>(axis) >= static_cast<int>(sf::Joystick::AxisCount))
        return 0;
    return withDeadZone(gamepads[pad].axes[axis], deadZone);
}

// Maps SFML's -100..100 to -1..1 and stretches what lies beyond the dead zone, so output starts
// from 0 at its edge instead of jumping. Raw -60 with a zone of 0.2 gives (0.6 - 0.2) / 0.8, so
// -0.5.
float Input::withDeadZone(float raw, float zone)
{
    // Only NaN differs from itself. It must go first, because fmax() would drop it and return -1,
    // a full push.
    if (!(raw == raw))
        return 0;
    const float dead = zone == zone ? std::fmin(1.f, std::fmax(0.f, zone)) : 0.f;
    const float value = std::fmin(1.f, std::fmax(-1.f, raw / 100.f));
    const float magnitude = std::fabs(value);
    // A zone of 1 leaves here, before the division by 1 - dead.
    if (magnitude <= dead || dead >= 1)
        return 0;
    const float scaled = (magnitude - dead) / (1 - dead);
    return value < 0 ? -scaled : scaled;
}

// Leaves the pressed and released sets alone, so a button already down shows as held without a
// press.
void Input::readGamepads()
{
    for (unsigned int i = 0; i < gamepads.size(); ++i) {
        Gamepad& pad = gamepads[i];
        pad.connected = sf::Joystick::isConnected(i);
        // Cleared before the connection test, so an absent pad keeps no old state.
        pad.held.clear();
        pad.axes.fill(0);
        if (!pad.connected)
            continue;
        const unsigned int buttons = sf::Joystick::getButtonCount(i);
        for (unsigned int b = 0; b < buttons; ++b)
            if (sf::Joystick::isButtonPressed(i, b))
                pad.held.insert(b);
        for (int a = 0; a < sf::Joystick::AxisCount; ++a) {
            const auto axis = static_cast<sf::Joystick::Axis>(a);
            if (sf::Joystick::hasAxis(i, axis))
                pad.axes[static_cast<std::size_t>(a)] = sf::Joystick::getAxisPosition(i, axis);
        }
    }
}

// Engine core: the window, the fixed-step clock, input polling, frame
// composition, and the settings file.
#pragma once

#include "canvas2d.h"
#include "canvas3d.h"
#include "media.h"
#include "menu.h"

#include <SFML/Graphics.hpp>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_set>

/// Two ints with component-wise subtraction.
struct Vec2i {
    int32_t x, y;
    Vec2i(int32_t x, int32_t y) : x(x), y(y) {}
    Vec2i operator-(const Vec2i& other) const { return Vec2i(x - other.x, y - other.y); }
};

/// The settings record. The file order is width, height, fullscreen,
/// showFPS, spare; the record declares spare before the flags.
struct Configs {
    int32_t width = 800;
    int32_t height = 600;
    int32_t spare = 10;
    bool fullscreen = false;
    bool showFPS = true;

    bool operator==(const Configs& other) const
    {
        return width == other.width && height == other.height && fullscreen == other.fullscreen
            && showFPS == other.showFPS && spare == other.spare;
    }
    bool operator!=(const Configs& other) const { return !(*this == other); }
};

/// Reads and writes "config.txt" in the working directory.
class Loader {
public:
    /// The settings in "config.txt"; defaults wherever the file gives nothing.
    Configs loadConfig();
    /// Writes "config.txt"; 0 after writing, 1 when it cannot be opened.
    int saveConfig(Configs configs);

    /// The reading rules applied to any stream: five whitespace-separated
    /// integers; a non-number reads 0 and ends the reading, an out-of-range
    /// number saturates and ends it, a flag other than 0/1 reads true and ends it.
    static Configs readConfig(std::istream& in);
    /// The file's exact text: five values, one per line.
    static std::string formatConfig(const Configs& configs);
};

/// The hub: one window, the fixed step, input and frame composition. Long-lived
/// services are static; the one instance carries the input of the last poll.
class Engine {
public:
    using Clock = std::chrono::steady_clock;

    static std::string windowName;
    static Canvas c2d;
    static Canvas3D c3d;
    static AudioManager audio;
    static VideoManager video;
    static sf::RenderWindow window;

    static int32_t width;
    static int32_t height;
    static bool fullscreen;
    static bool showFPS;
    static std::chrono::milliseconds fixedStep;
    static Clock::time_point last;   ///< frame start at which the last step was taken
    static Clock::time_point now;    ///< start of the last displayed frame
    static bool quitForce;

    std::unordered_set<sf::Keyboard::Key> keysDown;
    std::unordered_set<sf::Mouse::Button> buttonsDown;
    sf::Vector2i mousePosition;
    float wheelDelta = 0;

    /// Opens the window (windowed at width x height, or full-screen at the
    /// desktop mode), loads the default font and starts the clock.
    void start();
    void setStep(int milliseconds);
    /// True when at least one step period has passed between the last step
    /// and the start of the last displayed frame.
    bool isStepped();
    void nextStep();
    /// Drains the window's events into the input state.
    void pollEvents();
    /// Applies one event to the input state; pollEvents() calls it for each event.
    void handleEvent(const sf::Event& event);
    /// Clears the per-poll input state; pollEvents() calls it first.
    void clearInput();
    bool getKeyDown(sf::Keyboard::Key key);
    bool getKey(sf::Keyboard::Key key);
    /// Composes and presents one frame: 3D, 2D, video.
    static void display();
    static void reshape(int width, int height);
    bool quit();
    void exit();
    /// Moves the system cursor to (width x fx, height x fy) in desktop coordinates.
    void setMousePosition(float fx, float fy);
    void mouseVisible(bool visible);

    /// Window sizes the window system accepts; others open at 800 x 600.
    static constexpr int32_t maxWindowSide = 16384;
};

/// \file
/// Engine core: the window, the fixed-step clock, input polling, frame
/// composition, and the settings file.
#pragma once

#include "canvas2d.h"
#include "canvas3d.h"
#include "media.h"
#include "model.h"
#include "menu.h"

#include <SFML/Graphics.hpp>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_set>

/// Two ints with component-wise subtraction.
struct Vec2i {
    int32_t x;  ///< first component
    int32_t y;  ///< second component
    /// The vector (x, y).
    Vec2i(int32_t x, int32_t y) : x(x), y(y) {}
    /// Component-wise difference.
    Vec2i operator-(const Vec2i& other) const { return Vec2i(x - other.x, y - other.y); }
};

/// The settings record. The file order is width, height, fullscreen,
/// showFPS, spare; the record declares spare before the flags.
struct Configs {
    int32_t width = 800;       ///< window width in pixels
    int32_t height = 600;      ///< window height in pixels
    int32_t spare = 10;        ///< kept as read, used by nothing
    bool fullscreen = false;   ///< full screen at the desktop's size instead of a window
    bool showFPS = true;       ///< draw the frames-per-second counter

    /// All five values equal.
    bool operator==(const Configs& other) const
    {
        return width == other.width && height == other.height && fullscreen == other.fullscreen
            && showFPS == other.showFPS && spare == other.spare;
    }
    /// Some value differs.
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
///
/// A game sets the window's name, size and flags, calls setStep(), start() and
/// nextStep(), then runs its scenes. Each scene loops: while !quit(), when
/// isStepped() it calls pollEvents(), does one step of its logic, nextStep(),
/// then `c2d.update()` and `c3d.update()`; on every turn it calls display().
///
/// A program that links the engine and has no X display to reach writes
/// "No X display: cannot open a window (is DISPLAY set?)" on standard error
/// and exits with status 1 before main() runs: the window object itself needs
/// the display.
class Engine {
public:
    /// The monotonic clock the step is measured with.
    using Clock = std::chrono::steady_clock;

    static std::string windowName;   ///< the window's title, read by start()
    static Canvas c2d;               ///< the 2D layer, drawn over the 3D one
    static Canvas3D c3d;             ///< the 3D layer, drawn first
    static AudioManager audio;       ///< sounds and songs
    static VideoManager video;       ///< videos; the one named "intro" is drawn over both canvases
    static sf::RenderWindow window;  ///< the only window; opened by start(), closed by exit()

    static int32_t width;            ///< window width in pixels; set before start(), follows resizes
    static int32_t height;           ///< window height in pixels; set before start(), follows resizes
    static bool fullscreen;          ///< start() opens full screen at the desktop's size
    static bool showFPS;             ///< the 2D canvas draws the frames-per-second counter
    static std::chrono::milliseconds fixedStep;  ///< the step period, set by setStep()
    static Clock::time_point last;   ///< frame start at which the last step was taken
    static Clock::time_point now;    ///< start of the last displayed frame
    static bool quitForce;           ///< set by a close request; never cleared

    std::unordered_set<sf::Keyboard::Key> keysDown;      ///< keys pressed during the last poll
    std::unordered_set<sf::Mouse::Button> buttonsDown;   ///< buttons pressed during the last poll
    sf::Vector2i mousePosition;      ///< window position of the last mouse move seen
    float wheelDelta = 0;            ///< sum of the wheel scrolls of the last poll

    /// Opens the window (windowed at width x height, or full-screen at the
    /// desktop mode), loads the default font "fonts/arial.ttf" (from the
    /// working directory, else from the engine's data folder: see
    /// DataFolders) and starts the clock.
    void start();
    /// Sets the step period in milliseconds (16 gives 62.5 steps a second at most).
    void setStep(int milliseconds);
    /// True when at least one step period has passed between the last step
    /// and the start of the last displayed frame.
    bool isStepped();
    /// Marks the step as taken at the start of the last displayed frame.
    void nextStep();
    /// Drains the window's events into the input state.
    void pollEvents();
    /// Applies one event to the input state; pollEvents() calls it for each event.
    void handleEvent(const sf::Event& event);
    /// Clears the per-poll input state; pollEvents() calls it first.
    void clearInput();
    /// Whether the key was pressed (or repeated) during the last poll.
    bool getKeyDown(sf::Keyboard::Key key);
    /// Whether the key is held right now.
    bool getKey(sf::Keyboard::Key key);
    /// Composes and presents one frame: 3D, 2D, video.
    static void display();
    /// Stores a new window size; called for resize events.
    static void reshape(int width, int height);
    /// True once the window was asked to close, or when it is not open.
    bool quit();
    /// Closes the window.
    void exit();
    /// Moves the system cursor to (width x fx, height x fy) in desktop coordinates.
    void setMousePosition(float fx, float fy);
    /// Shows or hides the cursor over the window.
    void mouseVisible(bool visible);

    /// Window sizes the window system accepts; others open at 800 x 600.
    static constexpr int32_t maxWindowSide = 16384;
};

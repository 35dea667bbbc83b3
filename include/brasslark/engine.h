/// \file
/// Engine core: the window, the fixed-step clock, input polling, frame
/// composition, and the settings file.
#pragma once

#include "camera_controllers.h"
#include "canvas2d.h"
#include "canvas3d.h"
#include "collision.h"
#include "input.h"
#include "log.h"
#include "media.h"
#include "model.h"
#include "menu.h"
#include "window.h"

#include <SFML/Graphics.hpp>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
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
    int32_t spare = 10;        ///< read from the file and written back as it was; read by nothing else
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

/// Where a replay first went its own way: the step after which the state
/// differed from the recording's, and the first entry that differed.
struct ReplayDivergence {
    std::uint64_t step = 0;  ///< the value of Engine::steps when the difference was seen
    /// The first entry that differs: "camera", a 3D object's name, an
    /// emitter's name or a 2D object's name ("steps" when the replay polls at
    /// another step than the recording did, "state" when no single entry shows it).
    std::string name;
};

/// The hub: one window, the fixed step, input and frame composition. Long-lived
/// services are static; the one instance carries the input of the last poll.
///
/// A game sets the window's name, size and flags, calls setStep(), start() and
/// nextStep(), then runs its scenes. Each scene loops: while !quit(), when
/// isStepped() it calls pollEvents(), does one step of its logic, nextStep(),
/// then `c2d.update()` and `c3d.update()`; on every turn it calls display().
/// With maxCatchUpSteps set, "when isStepped()" becomes "while isStepped()",
/// so that a slow frame is followed by as many steps as real time asks.
///
/// A program that links the engine and has no X display to reach writes
/// "No X display: cannot open a window (is DISPLAY set?)" on standard error
/// and exits with status 1 when it first needs the window (start(), or a
/// call on `window` that needs the window system), unless it is headless.
///
/// Headless (see `headless`), nothing reaches an X server: start() opens an
/// off-screen frame of width x height instead of a window, display()
/// composes each frame into it, screenshot() and screenshotImage() read it
/// (the same pixels as in a window under Xvfb with Mesa's software
/// renderer), quit() is false until exit() or a close request, and input
/// comes only from what the game is fed: the window gives no events, no
/// keys are held and the mouse stays at (0, 0).
class Engine {
public:
    /// The monotonic clock the step is measured with.
    using Clock = std::chrono::steady_clock;

    static std::string windowName;   ///< the window's title, read by start()
    static Canvas c2d;               ///< the 2D layer, drawn over the 3D one
    static Canvas3D c3d;             ///< the 3D layer, drawn first
    static AudioManager audio;       ///< sounds and songs
    static VideoManager video;       ///< videos; the one named "intro" is drawn over both canvases
    /// The only window; opened by start(), closed by exit(). Headless, the
    /// off-screen frame: see EngineWindow.
    static EngineWindow window;
    /// Run with no window system: frames are drawn off screen (Mesa's
    /// surfaceless EGL, llvmpipe). Set before start(); the environment
    /// variable BRASSLARK_HEADLESS=1 sets it before main() runs.
    static bool headless;

    static int32_t width;            ///< window width in pixels; set before start(), follows resizes
    static int32_t height;           ///< window height in pixels; set before start(), follows resizes
    static bool fullscreen;          ///< start() opens full screen at the desktop's size
    static bool showFPS;             ///< the 2D canvas draws the frames-per-second counter
    static std::chrono::milliseconds fixedStep;  ///< the step period, set by setStep()
    /// Most steps one displayed frame may take to keep game time with real
    /// time. 0 (the default): at most one step a frame, each taken at the
    /// frame's start, so slow frames slow the game down. N > 0: each step
    /// moves the clock on by one step period and `while (isStepped())` runs
    /// up to N steps a frame; time that would need more is dropped. A run
    /// whose frames keep dropping time (three of them) says so once, in one
    /// line on standard error.
    static int maxCatchUpSteps;
    /// When the last step was taken: a frame's start, or with catch-up one
    /// step period after the step before it.
    static Clock::time_point last;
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
    /// True when at least one step period (in whole milliseconds) has passed
    /// between the last step and the start of the last displayed frame, and,
    /// with maxCatchUpSteps set, this frame has not taken that many steps yet.
    /// Reads no clock: only display() samples it.
    bool isStepped();
    /// Counts a step. With maxCatchUpSteps at 0 it marks the step as taken at
    /// the start of the last displayed frame. Otherwise it moves the clock on
    /// by one step period; the first step of a run (before any frame since
    /// start(), or while the last step is from before start(), as the
    /// start-up call leaves it) is taken at the frame's start instead, and
    /// the frame's last allowed step drops whatever whole steps are still
    /// owed.
    void nextStep();
    /// Drains the window's events into the input state.
    void pollEvents();
    /// Applies one event to the input state; pollEvents() calls it for each event.
    void handleEvent(const sf::Event& event);
    /// Clears the per-poll input state; pollEvents() calls it first.
    void clearInput();
    /// Whether the key was pressed (or repeated) during the last poll.
    /// Input::pressed() is the same without the system's repeats.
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
    /// Moves the system cursor to (width x fx, height x fy) in desktop
    /// coordinates: `fx` and `fy` are fractions of the window's size. The
    /// engine's one call that takes a position in fractions; every other
    /// (setMouseInWindow(), Input::mouse) is in pixels of the window.
    void setMousePosition(float fx, float fy);
    /// Shows or hides the cursor over the window.
    void mouseVisible(bool visible);

    /// Everything else the last poll saw: keys held and released, mouse
    /// buttons held, pressed and released, the cursor in the window and its
    /// movement, text, focus, gamepads. Filled beside the fields above,
    /// which keep their own rules. The way to read keys and buttons is
    /// `input.pressed(key)`, `input.held(key)` and `input.released(key)`
    /// (the same for mouse buttons): see Input.
    Input input;
    /// Whether the key was released during the last poll.
    bool getKeyUp(sf::Keyboard::Key key);
    /// Whether the mouse button is held (pressed in the window, not yet released).
    bool getButton(sf::Mouse::Button button);
    /// Whether the mouse button was pressed during the last poll.
    bool getButtonDown(sf::Mouse::Button button);
    /// Whether the mouse button was released during the last poll.
    bool getButtonUp(sf::Mouse::Button button);
    /// The cursor now, in window coordinates ((0, 0) the top-left pixel;
    /// outside the window it goes below 0 or past the size).
    sf::Vector2i mouseInWindow();
    /// Moves the cursor to (x, y) in window coordinates, windowed or full
    /// screen. The move does not count in Input::mouseDelta.
    void setMouseInWindow(int x, int y);
    /// Mouse-look on or off. On: the cursor is hidden, kept inside the
    /// window and put back in its middle after every poll, so that
    /// Input::mouseDelta keeps measuring however far the mouse travels.
    /// Off: the cursor is shown and free again.
    void grabMouse(bool grab);
    /// Whether grabMouse(true) is in force.
    bool mouseGrabbed() const { return mouseGrabbed_; }

    static std::uint64_t steps;          ///< nextStep() calls since start()
    static Clock::time_point started;    ///< when start() ran
    static Clock::duration frameTime;    ///< real time between the starts of the last two displayed frames
    /// The step period in seconds (0.016 for setStep(16)).
    static float stepSeconds();
    /// frameTime in seconds: how long the last frame took, for animating by time.
    static float frameSeconds();
    /// Real time since the start of the last displayed frame, in seconds.
    static float secondsSinceFrame();
    /// Real time since start(), in seconds; 0 before it.
    static double secondsSinceStart();
    /// The step period in seconds, as a double (0.016 for setStep(16)).
    /// Every newer call gives time in seconds as a double; stepSeconds(),
    /// frameSeconds() and secondsSinceFrame() keep their floats.
    static double stepTime();
    /// frameTime in seconds, as a double: how long the last frame took.
    static double lastFrameTime();
    /// Real time since the start of the last displayed frame, in seconds
    /// (0 before the first frame).
    static double timeSinceFrame();

    /// Names the folder the saved values go in, under the user's data
    /// folder ($XDG_DATA_HOME, else ~/.local/share). Empty (the default):
    /// the window's name. Either way only letters, digits, '.', '_' and '-'
    /// are kept, any run of other characters becoming one '-' (so
    /// "Space Game: 2" saves in "Space-Game-2"); a name left with nothing
    /// saves in "brasslark-game".
    static std::string saveFolder;
    /// The file save() and load() use: "saves.txt" in the game's folder
    /// (see saveFolder); empty when neither XDG_DATA_HOME (an absolute path)
    /// nor HOME is set.
    static std::string saveFile();
    /// Keeps `value` under `key` in saveFile(), replacing what the key held;
    /// both may hold any bytes. The file is written whole beside the old one
    /// and then put in its place, so the values saved before survive a
    /// failed write, or a crash in the middle of one. False, with one line
    /// through Log ("Cannot save <key>: <why>"), when the file cannot be
    /// written.
    static bool save(const std::string& key, const std::string& value);
    /// The value saved under `key`; none when there is none, or no file yet
    /// or one that cannot be read. Prints nothing.
    static std::optional<std::string> load(const std::string& key);

    /// Writes the current frame to a PNG file at `path`, which must end in
    /// ".png": the frame is composed as display() composes it (3D, 2D, the
    /// intro video) from the state at the call, without presenting it. False,
    /// with a one-line error through the Log, when there is no window, the
    /// name holds a NUL byte (the file would get a shorter name) or the file
    /// cannot be written.
    static bool screenshot(const std::string& path);
    /// The current frame as an image of the window's size, composed like
    /// screenshot(); an empty image (and a message) when there is no open window.
    static sf::Image screenshotImage();

    /// \name Record and replay, scripted input, golden frames
    ///
    /// Steps: Engine::steps counts nextStep() calls, the start-up call right
    /// after start() being step 1, so a game's first own step is step 2.
    /// "Step N is complete" once the nextStep() that makes `steps` N has been
    /// called and the canvases updated after it: at the next pollEvents() or
    /// display(), whichever comes first. The input a pollEvents() takes
    /// belongs to the step it starts, step `steps + 1`.
    ///
    /// Start-up settings from the environment, read at the end of start()
    /// (a bad value says one line and is ignored): BRASSLARK_SEED=n (seed),
    /// BRASSLARK_FAST=1 (fastReplay), BRASSLARK_STEPS=N (stopAfterSteps),
    /// BRASSLARK_REPLAY=path (replay()), BRASSLARK_SCRIPT=path (runScript()),
    /// BRASSLARK_RECORD=path (record(); an existing file is kept),
    /// BRASSLARK_CAPTURE_DIR=dir with BRASSLARK_CAPTURE=name\@step,name\@step
    /// (captureFrame() of dir/name.png at each step).
    ///@{

    /// From the next poll on, writes to `path` everything that reaches the
    /// game from outside, poll by poll: the window events pollEvents() takes,
    /// the cursor position it samples, the gamepads (when they change), the
    /// answers of getKey() and mouseInWindow(), and the seed; with the state
    /// checksum of every step and its entries' hashes. Finished (end marker
    /// written, file closed) at exit() and at the program's end. False, with
    /// one line, when `path` exists and `replace` is false, or when it cannot
    /// be created; false while recording already.
    static bool record(const std::string& path, bool replace = false);
    /// Reads and checks the whole recording at `path` (signature, version,
    /// framing, content checksum, end marker); on a damaged or foreign file
    /// says "Cannot replay <path>: <why>" and returns false. Otherwise, from
    /// the next poll on, the recording stands in for the devices: the
    /// window's own events are drained and dropped, getKey() and
    /// mouseInWindow() answer as recorded, the cursor is a virtual one that
    /// setMouseInWindow() and grabMouse() move instead of the real one, and
    /// the gamepads are the recorded ones. Restores the recorded seed. Each
    /// poll compares the state with the recording's; the first difference
    /// is said once ("Replay diverges after step N: "NAME" differs") and kept
    /// in replayDivergence(). When the recording runs out it says at which
    /// step the replay ended and sets quitForce. The clocks are the steps'
    /// (see fastReplay).
    static bool replay(const std::string& path);
    /// Feeds the input written in the text file at `path` (see
    /// docs/guide.md, "Record and replay") by step, the same way a replay
    /// does, without checksums: a line "at N ..." is given by the poll of
    /// step N (the poll made while `steps` is N - 1, or the first poll made
    /// after that). False, with one line naming the file and the line, for
    /// a line that does not read; false while a replay runs. When the
    /// script has no more lines the game gets no input.
    static bool runScript(const std::string& path);
    /// Whether a recording is being written.
    static bool recording();
    /// Whether a replay feeds the input (also after it ran out).
    static bool replaying();
    /// The first difference a replay found; none while it matches.
    static std::optional<ReplayDivergence> replayDivergence();
    /// A hash of the simulation state over exact bit patterns, the same on
    /// every machine: the 3D camera; every 3D object (name, transform,
    /// visible, drawn, surface colour, animation players' times and fades,
    /// the body's velocities and sleep); every emitter's live particles;
    /// every 2D object (name, position, colour, text). The same steps give
    /// the same value.
    static std::uint64_t stateChecksum();

    /// The engine's random seed: random() starts from it at start() and
    /// when a replay starts (which takes the recorded one), std::srand() is
    /// given it at start(), and a seed other than 0 is mixed into every
    /// particle emitter's state when it first lets particles out (0, the
    /// default, leaves emitters as they always were).
    static std::uint32_t seed;
    /// The next number of the engine's random sequence (xorshift32 started from `seed`).
    static std::uint32_t random();
    /// While a replay or a script runs: true, steps do not wait for real
    /// time, isStepped() being true once per displayed frame; false (the
    /// default), steps keep real pace. Either way the clocks a game can
    /// read are the steps' while a replay or a script runs: now and
    /// secondsSinceStart() are steps x period, frameTime one period,
    /// timeSinceFrame() 0, the FPS counter and videos go by them.
    static bool fastReplay;
    /// Above 0: once step N is complete, close is requested (quitForce).
    static std::uint64_t stopAfterSteps;
    /// Once step `step` is complete, writes the frame, composed as
    /// screenshot() composes it, to `path` (a .png).
    static void captureFrame(std::uint64_t step, const std::string& path);
    ///@}

    /// Window sizes the window system accepts; others open at 800 x 600.
    static constexpr int32_t maxWindowSide = 16384;

private:
    // Measures the cursor's movement at the end of a poll and re-centres a grabbed cursor.
    void followMouse();
    bool mouseGrabbed_ = false;
    bool mouseKnown_ = false;       // mouseLast_ holds a position measured in this window
    bool focusAtLastPoll_ = true;   // the window had the focus at the end of the last poll
    sf::Vector2i mouseLast_;        // where the cursor was left at the last poll
};

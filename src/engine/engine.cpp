#include <brasslark/engine.h>

#include "engine/replay_session.h"
#include "engine/x_display.h"
#include "messages.h"

#include <SFML/System/Err.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <locale>
#include <mutex>
#include <streambuf>
#include <sys/stat.h>

namespace {

// SFML's error stream, taken into the log: each line becomes an error,
// except the one SFML writes of every window on a display without swap
// control. Its sound thread may write too, hence the lock.
class SfmlErrors : public std::streambuf {
public:
    // Hands on what is left of a line written without its end.
    void finish()
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!line_.empty())
            emit();
    }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char character = traits_type::to_char_type(c);
        xsputn(&character, 1);
        return c;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (std::streamsize i = 0; i < count; ++i) {
            if (text[i] == '\n')
                emit();
            else
                line_ += text[i];
        }
        return count;
    }

private:
    void emit()
    {
        if (line_ != messages::sfmlVerticalSync)
            messages::say(messages::sfmlLine, line_);
        line_.clear();
    }

    std::mutex lock_;
    std::string line_;
};

// BRASSLARK_HEADLESS=1 in the environment: headless from before main().
bool headlessAsked()
{
    const char* value = std::getenv("BRASSLARK_HEADLESS");
    return value && std::string(value) == "1";
}

// What has to be in place before the engine's services are built, and stay
// until after they are gone. Definitions in one file are constructed in
// order and destroyed in reverse, so this one, defined first, does both.
struct Groundwork {
    Groundwork()
    {
        // The window is built when first needed, and building it connects to
        // the X server. An X server started without -noreset, as xvfb-run
        // starts it, resets when its last client leaves and drops whoever
        // connects meanwhile, and the window library aborts the program when
        // its connection fails: so a connection is held from here until the
        // window library has its own. Headless, nothing connects; without a
        // display the window says so when it is needed.
        if (!headlessAsked())
            x_display::hold();

        // SFML's error stream is built at its first use. First used after
        // the services are built, it would be destroyed before them at exit,
        // and anything a service's destructor made the libraries report would
        // be written into freed memory. Built now, it outlives them. Its
        // lines go through the log while the engine is there.
        sfmlDefault = sf::err().rdbuf(&sfmlErrors);
    }
    ~Groundwork()
    {
        x_display::release();
        sfmlErrors.finish();
        sf::err().rdbuf(sfmlDefault);
    }
    Groundwork(const Groundwork&) = delete;
    Groundwork& operator=(const Groundwork&) = delete;

    SfmlErrors sfmlErrors;
    std::streambuf* sfmlDefault = nullptr;
};
Groundwork groundwork;

} // namespace

// Construction order matters: the window goes first at exit, so everything
// holding textures is released without it.
std::string Engine::windowName = "Test";
Canvas Engine::c2d;
Canvas3D Engine::c3d;
AudioManager Engine::audio;
VideoManager Engine::video;
EngineWindow Engine::window;
bool Engine::headless = headlessAsked();

int32_t Engine::width = 100;
int32_t Engine::height = 100;
bool Engine::fullscreen = false;
bool Engine::showFPS = false;
std::chrono::milliseconds Engine::fixedStep{0};
int Engine::maxCatchUpSteps = 0;
Engine::Clock::time_point Engine::last{};
Engine::Clock::time_point Engine::now{};
bool Engine::quitForce = false;
std::uint64_t Engine::steps = 0;
Engine::Clock::time_point Engine::started{};
Engine::Clock::duration Engine::frameTime{0};

// ---------------------------------------------------------------------------
// Settings file

namespace {

const char* const kConfigFile = "config.txt";

// The settings live in a regular file (or a link to one). Anything else at
// that name counts as unreadable and is never written: opening a FIFO waits
// for a partner that never comes, so the game would hang before its window.
enum class FileKind { Missing, Regular, Other };

FileKind kindOf(const char* path)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return FileKind::Missing;
    return S_ISREG(status.st_mode) ? FileKind::Regular : FileKind::Other;
}

enum class ReadResult { Value, End, NotNumber, OutOfRange };

bool isSeparator(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One whitespace-separated decimal integer with an optional sign. Stops in
// front of the first character that is not part of the number, so the next
// read starts there.
ReadResult readInt(std::istream& in, int32_t& value)
{
    while (isSeparator(in.peek()))
        in.get();
    int c = in.peek();
    if (c == std::char_traits<char>::eof())
        return ReadResult::End;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        in.get();
        c = in.peek();
    }
    if (c < '0' || c > '9') {
        value = 0;
        return ReadResult::NotNumber;
    }
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    uint64_t magnitude = 0;
    bool overflow = false;
    while (c >= '0' && c <= '9') {
        if (!overflow) {
            magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
            overflow = magnitude > limit;
        }
        in.get();
        c = in.peek();
    }
    if (overflow) {
        value = negative ? INT32_MIN : INT32_MAX;
        return ReadResult::OutOfRange;
    }
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return ReadResult::Value;
}

// Reads one number into `field`; false when the reading has to end.
bool readNumber(std::istream& in, int32_t& field)
{
    int32_t value = 0;
    const ReadResult result = readInt(in, value);
    if (result == ReadResult::End)
        return false;
    field = value;
    return result == ReadResult::Value;
}

// A flag is read as a number: 0 is false, 1 true, anything else true and
// the end of the reading.
bool readFlag(std::istream& in, bool& field)
{
    int32_t value = 0;
    const ReadResult result = readInt(in, value);
    if (result == ReadResult::End)
        return false;
    field = value != 0;
    return result == ReadResult::Value && (value == 0 || value == 1);
}

} // namespace

Configs Loader::readConfig(std::istream& in)
{
    Configs configs;
    readNumber(in, configs.width) && readNumber(in, configs.height) && readFlag(in, configs.fullscreen)
        && readFlag(in, configs.showFPS) && readNumber(in, configs.spare);
    return configs;
}

std::string Loader::formatConfig(const Configs& configs)
{
    return std::to_string(configs.width) + "\n" + std::to_string(configs.height) + "\n" + (configs.fullscreen ? "1" : "0")
        + "\n" + (configs.showFPS ? "1" : "0") + "\n" + std::to_string(configs.spare) + "\n";
}

Configs Loader::loadConfig()
{
    if (kindOf(kConfigFile) != FileKind::Regular)
        return Configs();
    std::ifstream in(kConfigFile, std::ios::binary);
    if (!in)
        return Configs();
    return readConfig(in);
}

int Loader::saveConfig(Configs configs)
{
    if (kindOf(kConfigFile) == FileKind::Other)
        return 1;
    std::ofstream out(kConfigFile, std::ios::binary | std::ios::trunc);
    if (!out)
        return 1;
    out << formatConfig(configs);
    return 0;
}

// ---------------------------------------------------------------------------
// Window and frame

void Engine::start()
{
    const sf::ContextSettings settings(24, 8, 0, 4, 5, sf::ContextSettings::Default, false);
    const sf::String title(windowName, std::locale());
    // Reaching the display comes first (the desktop's size needs it too), so
    // that a program without one says so in one line.
    if (!headless)
        window.sfml();
    if (headless) {
        // The frame has the configured size, full screen or not: there is no
        // desktop to take a size from.
        if (width < 1 || width > maxWindowSide || height < 1 || height > maxWindowSide) {
            messages::say(messages::windowSizeOutOfRange, width, height, maxWindowSide);
            width = 800;
            height = 600;
        }
        x_display::release();
        window.create(sf::VideoMode(static_cast<unsigned>(width), static_cast<unsigned>(height), 32), title,
            sf::Style::Default, settings);
    } else if (fullscreen) {
        const sf::VideoMode desktop = sf::VideoMode::getDesktopMode();
        width = static_cast<int32_t>(desktop.width);
        height = static_cast<int32_t>(desktop.height);
        window.create(desktop, title, sf::Style::Fullscreen, settings);
    } else {
        // The window system fails hard on sizes it cannot make (0 kills the
        // process with BadValue, huge ones hang): open a usable window instead.
        if (width < 1 || width > maxWindowSide || height < 1 || height > maxWindowSide) {
            messages::say(messages::windowSizeOutOfRange, width, height, maxWindowSide);
            width = 800;
            height = 600;
        }
        window.create(sf::VideoMode(static_cast<unsigned>(width), static_cast<unsigned>(height), 32), title,
            sf::Style::Default, settings);
    }
    c2d.loadFont("fonts/arial.ttf");
    c3d.viewWidth = width;
    c3d.viewHeight = height;
    last = Clock::now();
    started = last;
    steps = 0;
    replay_session::started();
}

void Engine::setStep(int milliseconds)
{
    fixedStep = std::chrono::milliseconds(milliseconds);
    // Animations and particles move by the same step the game's logic takes.
    if (milliseconds > 0)
        c3d.stepSeconds = static_cast<float>(milliseconds) / 1000.f;
}

namespace {

// Steps taken in the frame that started at `countedFrame`. A frame is known
// by its start, Engine::now, which only display() changes: a new value
// starts a new count.
Engine::Clock::time_point countedFrame{};
int stepsInFrame = 0;

// Dropped time is reported once a run, when frames keep dropping it: one
// long frame (loading at a scene's start) is no news. A run is known by its
// start.
constexpr int kDroppingFramesReported = 3;
bool dropReported = false;
Engine::Clock::time_point dropRun{};
int droppingFrames = 0;
Engine::Clock::duration dropped{};

// Most steps a frame takes with catch-up on. A step of no length would
// never end a catch-up loop: such steps come one a frame.
int catchUpLimit()
{
    return Engine::fixedStep > std::chrono::milliseconds::zero() ? Engine::maxCatchUpSteps : 1;
}

} // namespace

bool Engine::isStepped()
{
    if (replay_session::stepClocked())
        return replay_session::stepDue();
    if (maxCatchUpSteps > 0 && countedFrame == now && stepsInFrame >= catchUpLimit())
        return false;
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - last) >= fixedStep;
}

void Engine::nextStep()
{
    ++steps;
    if (replay_session::stepClocked()) {
        replay_session::stepTaken();
        last = started + replay_session::stepClock();
        return;
    }
    if (countedFrame != now) {
        countedFrame = now;
        stepsInFrame = 0;
    }
    ++stepsInFrame;
    // Without catch-up, or with nothing to catch up from, the step is taken
    // at the frame's start. Nothing to catch up from: no frame since start()
    // (the start-up call), or the last step is older than start() (still the
    // clock's zero that call leaves): counting steps from there would owe
    // hours of them.
    if (maxCatchUpSteps <= 0 || fixedStep <= std::chrono::milliseconds::zero() || now <= started || last <= started) {
        last = now;
        return;
    }
    last += fixedStep;
    if (stepsInFrame < maxCatchUpSteps || now - last < fixedStep)
        return;
    // The frame's last allowed step and still whole steps owed: drop them, or
    // every frame after a stall would start further behind.
    const auto owed = (now - last) / fixedStep;
    last += owed * fixedStep;
    if (dropRun != started) {
        dropRun = started;
        dropReported = false;
        droppingFrames = 0;
        dropped = {};
    }
    ++droppingFrames;
    dropped += owed * fixedStep;
    if (dropReported || droppingFrames < kDroppingFramesReported)
        return;
    dropReported = true;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", std::chrono::duration<double>(dropped).count());
    messages::say(messages::gameTimeDropped, seconds, droppingFrames, maxCatchUpSteps);
}

void Engine::clearInput()
{
    keysDown.clear();
    buttonsDown.clear();
    wheelDelta = 0;
    input.beginPoll();
}

void Engine::pollEvents()
{
    replay_session::pollStarts();
    clearInput();
    replay_session::takeEvents(*this);
    followMouse();
    replay_session::takeGamepads(input);
}

void Engine::handleEvent(const sf::Event& event)
{
    input.apply(event);
    switch (event.type) {
    case sf::Event::Closed: quitForce = true; break;
    case sf::Event::KeyPressed: keysDown.insert(event.key.code); break;
    case sf::Event::MouseButtonPressed: buttonsDown.insert(event.mouseButton.button); break;
    case sf::Event::MouseMoved: mousePosition = sf::Vector2i(event.mouseMove.x, event.mouseMove.y); break;
    case sf::Event::MouseWheelScrolled: wheelDelta += event.mouseWheelScroll.delta; break;
    case sf::Event::Resized:
        reshape(static_cast<int>(event.size.width), static_cast<int>(event.size.height));
        break;
    default: break;
    }
}

bool Engine::getKeyDown(sf::Keyboard::Key key)
{
    return keysDown.count(key) != 0;
}

bool Engine::getKey(sf::Keyboard::Key key)
{
    return replay_session::key(key);
}

void Engine::display()
{
    replay_session::frameStarts();
    const Clock::time_point previous = now;
    if (replay_session::stepClocked()) {
        // The step's clock: frames depend on steps only, never on real time.
        now = started + replay_session::stepClock();
        frameTime = fixedStep;
    } else {
        now = Clock::now();
        const Clock::time_point from = previous > started ? previous : started;
        frameTime = from == Clock::time_point{} ? Clock::duration{0} : now - from;
    }
    if (headless) {
        // The same layers into the off-screen frame, which keeps the picture.
        if (!window.setActive(true))
            return;
        c3d.apply(width, height);
        window.resetGLStates();
        c2d.apply(width, height, showFPS);
        video.update();
        video.draw("intro", 0.f, 0.f, 1.f, 1.f);
        return;
    }
    c3d.apply(window, width, height, showFPS);
    window.resetGLStates();
    c2d.apply(window, width, height, showFPS);
    video.update();
    video.draw(window, "intro", 0.f, 0.f, 1.f, 1.f);
    window.display();
}

void Engine::reshape(int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
    c3d.viewWidth = newWidth;
    c3d.viewHeight = newHeight;
}

bool Engine::quit()
{
    return quitForce || !window.isOpen();
}

void Engine::exit()
{
    replay_session::close();
    window.close();
}

void Engine::setMousePosition(float fx, float fy)
{
    // A replay's or script's cursor is in the window; the desktop's is left
    // alone. Headless there is no desktop.
    if (replay_session::feeding() || headless)
        return;
    // Truncation toward zero, saturating where the product leaves int's range.
    auto toInt = [](float v) {
        if (!(v > -2147483648.f))
            return v == v ? INT32_MIN : 0;
        return v < 2147483647.f ? static_cast<int32_t>(v) : INT32_MAX;
    };
    sf::Mouse::setPosition(sf::Vector2i(toInt(static_cast<float>(width) * fx), toInt(static_cast<float>(height) * fy)));
}

void Engine::mouseVisible(bool visible)
{
    window.setMouseCursorVisible(visible);
}

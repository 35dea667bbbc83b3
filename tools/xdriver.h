// Drives a real program under X the way a player and a window manager
// would: finds its window, sends XTest keys and pointer motion, asks it to
// close, and reads its pixels. Used by the end-to-end tests and by the
// screenshot tool.
#pragma once

#include <SFML/Graphics/Image.hpp>

#include <chrono>
#include <string>
#include <vector>

struct _XDisplay;

namespace xdriver {

/// A program started in its own working directory, with its output kept in files.
class Process {
public:
    /// Starts `program` in `workdir`; standard output and error go to files there.
    Process(const std::string& program, const std::string& workdir);
    /// Starts `command` (program and arguments, e.g. behind a wrapper such as setpriv) in `workdir`.
    Process(const std::vector<std::string>& command, const std::string& workdir);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int pid() const { return pid_; }
    bool running();
    /// Waits for the exit; the exit status, or -1 on a timeout (the process is
    /// then killed), or 128 + signal when a signal ended it.
    int wait(std::chrono::milliseconds timeout);
    std::string stdoutText() const;
    std::string stderrText() const;

private:
    int pid_ = -1;
    int status_ = -1;
    bool exited_ = false;
    std::string workdir_;
};

/// What an X server does when its last client leaves.
enum class Reset {
    Never,                ///< -noreset: it keeps going as it is
    WhenLastClientLeaves  ///< Xvfb's default, and so xvfb-run's: it resets, dropping whoever connects meanwhile
};

/// A private Xvfb for one test, so that pointer and keyboard belong to it
/// alone. Sets DISPLAY for this process and the programs it starts. Like
/// xvfb-run, it waits for the server's signal that it accepts clients, so
/// the first program started after it is the server's first client.
class Server {
public:
    /// Starts `Xvfb :N -screen 0 WIDTHxHEIGHTx24`, with "-nolisten tcp -noreset"
    /// unless `reset` is Reset::WhenLastClientLeaves (then exactly that command).
    explicit Server(int width = 1280, int height = 1024, Reset reset = Reset::Never);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    bool ok() const { return pid_ > 0; }
    const std::string& name() const { return name_; }
    /// How often the server has reset since it accepted clients: each time
    /// its last client left, unless it runs with Reset::Never. Counted for
    /// the server started last in this process.
    int resets() const;

private:
    int pid_ = -1;
    std::string name_;
    std::string previous_;
};

/// A connection to the X display named by DISPLAY.
class Display {
public:
    Display();
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return display_ != nullptr; }

    /// The top-level window of `pid` titled `title` (0 for any process),
    /// waiting up to `timeout` for it to be mapped; 0 if none appeared.
    unsigned long findWindow(const std::string& title, std::chrono::milliseconds timeout, int pid = 0);
    /// The window's title (_NET_WM_NAME, else WM_NAME).
    std::string title(unsigned long window);
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    /// Size and position in root coordinates.
    Geometry geometry(unsigned long window);
    /// The window's pixels as they are on screen now.
    sf::Image capture(unsigned long window);
    /// A rectangle of them, in window coordinates.
    sf::Image capture(unsigned long window, int x, int y, int width, int height);

    /// Gives the window the keyboard focus, as a window manager does on a click.
    void focus(unsigned long window);
    /// What a window manager sends when the close button is clicked.
    void requestClose(unsigned long window);
    void resize(unsigned long window, int width, int height);
    /// Moves the window's top-left corner to a point of the root window.
    void move(unsigned long window, int rootX, int rootY);
    void unmap(unsigned long window);
    void map(unsigned long window);

    /// XTest input, as from a real keyboard and mouse. Keys are X keysym names ("w", "Escape").
    /// Each returns once the server has processed the event, so it is queued for the window
    /// with the focus; when the program reads it is the program's business.
    void keyDown(const std::string& keysym);
    void keyUp(const std::string& keysym);
    /// A press and its release, back to back: a program that reads key events sees one
    /// press; one that only asks whether the key is held may miss it (hold it with
    /// keyDown() and keyUp() instead).
    void tapKey(const std::string& keysym);
    void movePointer(int rootX, int rootY);
    void pointerPosition(int& rootX, int& rootY);
    /// Presses or lets go of a mouse button (1 left, 2 middle, 3 right).
    void button(unsigned int number, bool down);
    /// Presses a mouse button and lets go of it at once (see tapKey()).
    void click(unsigned int number);
    void flush();

private:
    ::_XDisplay* display_ = nullptr;
};

/// A fresh temporary directory holding copies of the repository's fonts/ and
/// assets/, removed with the object.
class GameDir {
public:
    explicit GameDir(const std::string& sourceRoot, bool withAssets = true);
    ~GameDir();
    GameDir(const GameDir&) = delete;
    GameDir& operator=(const GameDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }
    std::string read(const std::string& relative) const;
    void write(const std::string& relative, const std::string& contents) const;

private:
    std::string path_;
};

/// A connection to the display, and the game started in a fresh GameDir
/// with its window found and given the keyboard. `window` is 0 (and a line
/// is on standard error) when there is no display or no window appeared
/// within `timeout`.
struct GameSession {
    GameSession(const std::string& game, const std::string& sourceRoot,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    Display x;
    GameDir dir;
    Process process;
    unsigned long window = 0;
    Display::Geometry geometry;
};

/// A field of /proc/PID/status given in kB ("VmRSS", "VmHWM"), in MiB; 0 when unknown.
double statusMiB(int pid, const std::string& field);

void sleepFor(std::chrono::milliseconds duration);

} // namespace xdriver

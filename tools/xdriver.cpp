/*
 * Runs a program under an X server, feeds it synthetic input and reads back its windows, output
 * and memory use. A Server, where one is used, has to be built before any Display or Process,
 * because it sets the DISPLAY variable that XOpenDisplay reads and child processes inherit.
 * GameSession joins the other parts: it connects, prepares a temporary directory, starts the
 * program there, then finds and focuses its window so that key events reach it. Window lookups and
 * captures report failure as zero or an empty image. The signal counter and the X error handler
 * are shared by the whole process.
 */
#include "tools/xdriver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace xdriver {

void sleepFor(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does, so callers
// cannot tell the two apart.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// ---------------------------------------------------------------------------
// Process

Process::Process(const std::string& program, const std::string& workdir) : Process(std::vector<std::string>{program}, workdir) {}

// The child reports trouble only through its exit status: 126 when the directory or an output file
// cannot be opened, 127 when the program cannot be executed. If the fork itself fails, pid_ is -1
// and running() is false from the start.
Process::Process(const std::vector<std::string>& command, const std::string& workdir) : workdir_(workdir)
{
    // Built before the fork: the child only execs.
    std::vector<char*> argv;
    // The pointers refer to the strings inside command, which outlives the fork and exec. The cast
    // only satisfies execvp's signature.
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const std::string out = workdir + "/stdout.txt";
    const std::string err = workdir + "/stderr.txt";
    pid_ = fork();
    if (pid_ == 0) {
        if (chdir(workdir.c_str()) != 0)
            _exit(126);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFd < 0 || errFd < 0)
            _exit(126);
        // Descriptors 1 and 2 stay open across the exec, so the program writes to the files
        // without any cooperation.
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (!command.empty())
            execvp(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would
        // run and flush a second time.
        _exit(127);
    }
}

// Kills a program that is still running and reaps it, so no zombie is left. The exited_ test
// matters because a reaped pid may already belong to another process.
Process::~Process()
{
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Process::running()
{
    if (exited_ || pid_ <= 0)
        return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended. That
    // result can be collected only once, so it is stored here for wait(); a child killed by
    // SIGKILL (9) gives 128 + 9 = 137.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

// Polls running() every 20 ms instead of blocking, which is what makes the timeout possible. If
// the process has already ended, the stored status comes back at once.
int Process::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            exited_ = true;
            return -1;
        }
        sleepFor(std::chrono::milliseconds(20));
    }
    return status_;
}

std::string Process::stdoutText() const
{
    return readFile(workdir_ + "/stdout.txt");
}

std::string Process::stderrText() const
{
    return readFile(workdir_ + "/stderr.txt");
}

// ---------------------------------------------------------------------------
// Server

namespace {

// Xvfb sends SIGUSR1 to the process that started it once it accepts
// clients, if that signal was ignored when it started, and again after each
// reset. The signals of the server started last are counted; the handler
// stays for the servers' later signals.
volatile sig_atomic_t watchedServer = 0;
// sig_atomic_t and volatile let the handler change the count while the waiting loop in Server
// reads it.
volatile sig_atomic_t watchedSignals = 0;

// Comparing the sender's pid keeps late signals from an earlier server out of the current server's
// count.
void countServerSignal(int, siginfo_t* info, void*)
{
    if (info->si_pid == watchedServer)
        watchedSignals = watchedSignals + 1;
}

// Installs the handler once per process, through the initialisation of a static. It has to happen
// before a server starts, since the default action of SIGUSR1 would end this process.
void listenToServers()
{
    static const bool installed = [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = countServerSignal;
        // SA_SIGINFO supplies the sender's pid; SA_RESTART lets system calls such as reads resume
        // after the signal instead of failing.
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGUSR1, &action, nullptr) == 0;
    }();
    (void)installed;
}

} // namespace

// Tries display numbers upwards until a server accepts clients; if none does, pid_ stays -1 and
// DISPLAY is left alone.
Server::Server(int width, int height, Reset reset)
{
    if (const char* current = std::getenv("DISPLAY"))
        previous_ = current;
    listenToServers();
    // Starting from the pid spreads parallel test processes over different numbers: pid 1234
    // starts at 100 + 34 = 134. The search ends at 999.
    for (int n = 100 + getpid() % 400; n < 1000 && pid_ < 0; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        // A socket or lock file means that the number is taken, or was left behind by a server
        // that crashed; either way it is skipped.
        if (access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0)
            continue;
        const std::string display = ":" + std::to_string(n);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::vector<const char*> argv = {"Xvfb", display.c_str(), "-screen", "0", screen.c_str()};
        if (reset == Reset::Never) {
            // Otherwise the server resets whenever its last client leaves,
            // and a test's next connection could fall into that moment.
            for (const char* option : {"-nolisten", "tcp", "-noreset"})
                argv.push_back(option);
        }
        argv.push_back(nullptr);
        // Cleared before the fork so that signals counted for an earlier server cannot pass for
        // this one's readiness.
        watchedSignals = 0;
        const int pid = fork();
        watchedServer = pid;
        if (pid == 0) {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            // An ignored signal stays ignored across execvp, whereas the handler inherited from
            // the parent would be reset to the default action.
            signal(SIGUSR1, SIG_IGN);  // asks the server to signal when it is ready
            execvp("Xvfb", const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        // Wait for the signal; a server that lost the race for the number exits.
        for (int tries = 0; tries < 500; ++tries) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            if (watchedSignals > 0 && access(socket.c_str(), F_OK) == 0) {
                pid_ = pid;
                name_ = display;
                break;
            }
            sleepFor(std::chrono::milliseconds(10));
        }
        if (pid_ < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    if (pid_ > 0)
        setenv("DISPLAY", name_.c_str(), 1);
}

int Server::resets() const
{
    // The first signal announces readiness and is not a reset, so three signals mean two resets.
    // Once another server has been started, the count is no longer this one's and the answer is 0.
    return pid_ > 0 && watchedServer == pid_ ? watchedSignals - 1 : 0;
}

// SIGTERM, unlike SIGKILL, lets Xvfb remove its socket and lock file, and waiting for the exit
// means that they are gone before DISPLAY is restored.
Server::~Server()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (previous_.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", previous_.c_str(), 1);
}

// ---------------------------------------------------------------------------
// Display

namespace {

// A window can vanish between two requests (the program under test exits):
// Xlib's default handler would end this process for that.
int ignoreXErrors(::Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

Display::Display() : display_(XOpenDisplay(nullptr))
{
    // Xlib keeps one error handler per process, so this applies to every connection, and failed
    // requests show up only through return values.
    XSetErrorHandler(ignoreXErrors);
}

Display::~Display()
{
    if (display_)
        XCloseDisplay(display_);
}

namespace {

// Returns 0 when the window does not name its process. Passing True to XInternAtom avoids creating
// the atom: if it does not exist, no window can carry the property.
int windowPid(::Display* display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    int pid = 0;
    // Xlib hands back 32-bit properties as an array of longs, even where a long has 64 bits, hence
    // the read through unsigned long.
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data && count == 1)
        pid = static_cast<int>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

} // namespace

std::string Display::title(unsigned long window)
{
    const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string result;
    // The length is given in 32-bit units, so up to 4096 bytes of title are read. A window without
    // this property falls through to WM_NAME below.
    if (XGetWindowProperty(display_, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data)
        result.assign(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    if (result.empty()) {
        char* name = nullptr;
        if (XFetchName(display_, window, &name) && name) {
            result = name;
            XFree(name);
        }
    }
    return result;
}

// Repeats the search every 50 ms, looking only at direct children of the root. The loop tests the
// deadline last, so a timeout of zero still makes one full pass.
unsigned long Display::findWindow(const std::string& wanted, std::chrono::milliseconds timeout, int pid)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            Window found = 0;
            for (unsigned int i = 0; i < count && !found; ++i) {
                XWindowAttributes attributes;
                if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
                    continue;
                if (title(children[i]) != wanted)
                    continue;
                // SFML sets no _NET_WM_PID; only a window that names another process is skipped.
                const int owner = windowPid(display_, children[i]);
                if (pid == 0 || owner == 0 || owner == pid)
                    found = children[i];
            }
            if (children)
                XFree(children);
            if (found)
                return found;
        }
        sleepFor(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

Display::Geometry Display::geometry(unsigned long window)
{
    Geometry g;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes)) {
        Window child;
        // The attributes give a position relative to the parent window; translating the window's
        // own origin (0, 0) yields root coordinates, which movePointer() needs.
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child);
        g.width = attributes.width;
        g.height = attributes.height;
    }
    return g;
}

sf::Image Display::capture(unsigned long window)
{
    const Geometry g = geometry(window);
    return capture(window, 0, 0, g.width, g.height);
}

// An empty image stands for failure: a size of zero, as geometry() reports for a vanished window,
// or a rectangle the server refuses, such as one reaching outside the window.
sf::Image Display::capture(unsigned long window, int left, int top, int width, int height)
{
    sf::Image image;
    if (width <= 0 || height <= 0)
        return image;
    XImage* x = XGetImage(display_, window, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!x)
        return image;
    image.create(static_cast<unsigned>(width), static_cast<unsigned>(height));
    for (int yy = 0; yy < height; ++yy)
        for (int xx = 0; xx < width; ++xx) {
            // The shifts expect red in the high byte, as on the 24-bit screens Server starts:
            // 0x336699 becomes (51, 102, 153). XGetPixel has already dealt with the image's byte
            // order.
            const unsigned long p = XGetPixel(x, xx, yy);
            image.setPixel(static_cast<unsigned>(xx), static_cast<unsigned>(yy),
                sf::Color(static_cast<sf::Uint8>((p >> 16) & 0xff), static_cast<sf::Uint8>((p >> 8) & 0xff), static_cast<sf::Uint8>(p & 0xff)));
        }
    XDestroyImage(x);
    return image;
}

void Display::focus(unsigned long window)
{
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    // Waits until the server has handled the focus change, so that a key sent next goes to this
    // window.
    XSync(display_, False);
}

void Display::requestClose(unsigned long window)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window. The window is not destroyed here; closing is left to the program.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

void Display::resize(unsigned long window, int width, int height)
{
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display_);
}

void Display::move(unsigned long window, int rootX, int rootY)
{
    XMoveWindow(display_, window, rootX, rootY);
    XFlush(display_);
}

void Display::unmap(unsigned long window)
{
    XUnmapWindow(display_, window);
    XFlush(display_);
}

void Display::map(unsigned long window)
{
    XMapWindow(display_, window);
    XFlush(display_);
}

namespace {

// Each fake event returns once the server has taken it, so the focused
// window has it queued before anything this process does next.
void sendKey(::Display* display, const std::string& keysym, bool press)
{
    const KeySym sym = XStringToKeysym(keysym.c_str());
    // A keycode names a physical key without its shift state, so "A" presses the same key as "a".
    // Unknown names and keys missing from the keyboard give 0 and send nothing.
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0)
        return;
    XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
    XSync(display, False);
}

} // namespace

void Display::keyDown(const std::string& keysym)
{
    sendKey(display_, keysym, true);
}

void Display::keyUp(const std::string& keysym)
{
    sendKey(display_, keysym, false);
}

void Display::tapKey(const std::string& keysym)
{
    keyDown(keysym);
    keyUp(keysym);
}

void Display::movePointer(int rootX, int rootY)
{
    XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
    XSync(display_, False);
}

void Display::button(unsigned int number, bool down)
{
    XTestFakeButtonEvent(display_, number, down ? True : False, CurrentTime);
    XSync(display_, False);
}

void Display::click(unsigned int number)
{
    button(number, true);
    button(number, false);
}

void Display::pointerPosition(int& rootX, int& rootY)
{
    Window root, child;
    int winX, winY;
    unsigned int mask;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
}

void Display::flush()
{
    // XSync also waits for the server to process the requests, where XFlush would merely send
    // them.
    XSync(display_, False);
}

// ---------------------------------------------------------------------------
// Game directory and pixels

GameDir::GameDir(const std::string& sourceRoot, bool withAssets)
{
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array. On
    // failure path_ stays empty, which the destructor checks before it deletes anything.
    char pattern[] = "/tmp/brasslark-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "";
    if (!made || !withAssets)
        return;
    // These copies throw if a source folder is missing.
    fs::copy(sourceRoot + "/fonts", path_ + "/fonts", fs::copy_options::recursive);
    fs::copy(sourceRoot + "/assets", path_ + "/assets", fs::copy_options::recursive);
}

GameDir::~GameDir()
{
    if (path_.empty())
        return;
    // Errors go into this object because an exception leaving a destructor would end the process.
    std::error_code ignored;
    // Tests may leave read-only folders behind; give them back before removal.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator(); it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string GameDir::read(const std::string& relative) const
{
    return readFile(file(relative));
}

void GameDir::write(const std::string& relative, const std::string& contents) const
{
    std::ofstream out(file(relative), std::ios::binary | std::ios::trunc);
    out << contents;
}

// Members are built in the order x, dir, process, so the connection exists before the game starts.
// They are destroyed in reverse: the game is killed before its directory is removed.
GameSession::GameSession(const std::string& game, const std::string& sourceRoot, std::chrono::milliseconds timeout)
    : dir(sourceRoot), process(game, dir.path())
{
    if (!x.ok()) {
        std::fprintf(stderr, "no X display\n");
        return;
    }
    window = x.findWindow("Brasslark - V0.0", timeout, process.pid());
    if (!window) {
        std::fprintf(stderr, "the game window did not appear\n");
        return;
    }
    x.focus(window);
    geometry = x.geometry(window);
}

// Finds the line that starts with the field name and its colon, so a longer name with the same
// beginning does not match. For "VmRSS: 20480 kB", stod skips the blanks, stops at the unit, and
// the result is 20480 / 1024 = 20.
double statusMiB(int pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string key = field + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size())) / 1024.0;
    return 0;
}

} // namespace xdriver

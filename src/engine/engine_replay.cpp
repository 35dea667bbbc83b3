// Record and replay, scripted input, the steps' clocks and frames captured
// by step: the engine's side of replay_file, input_script and state_checksum.
#include "engine/replay_session.h"

#include "engine/input_script.h"
#include "engine/replay_file.h"
#include "engine/state_checksum.h"
#include "messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

// record() stores it in the file, replay() replaces it with the recording's. Assigning it does not
// restart a sequence already running: random() reads it only while its state is still 0.
std::uint32_t Engine::seed = 0;
// With it set, stepDue() ignores real time and grants one step a frame.
bool Engine::fastReplay = false;
// 0 means no limit, which is why started() refuses a 0 from the environment.
std::uint64_t Engine::stopAfterSteps = 0;

namespace {

using replay_file::PadState;
using Pads = std::array<PadState, sf::Joystick::Count>;

// One source at a time: replay() refuses while a script feeds, runScript() refuses while a replay
// does.
enum class Feed { None, Replay, Script };

// Every state carries its own slot number, just as takeGamepads() fills the states it compares
// with these.
Pads noPads()
{
    Pads pads{};
    for (std::size_t i = 0; i < pads.size(); ++i)
        pads[i].pad = static_cast<std::uint8_t>(i);
    return pads;
}

// Recording and feeding are independent halves of the one session, so a replay or a script can
// itself be recorded while it runs.
struct Session {
    // The engine's random sequence.
    std::uint32_t randomState = 0;

    // Recording.
    replay_file::Writer writer;
    std::string recordPath;
    // True while `pending` is still being filled. Events, cursor, pads and queries arrive after
    // pollStarts(), so a poll is written only when the next one starts or the recording finishes.
    bool pendingPoll = false;
    replay_file::Poll pending;
    // The last state recorded for each pad; a poll holds only the pads that differ from it.
    Pads recordedPads = noPads();
    bool finishRegistered = false;

    // What feeds the input.
    Feed feed = Feed::None;
    std::vector<sf::Event> fed;
    sf::Vector2i cursor;
    Pads pads = noPads();

    // Replay.
    std::string replayPath;
    replay_file::Recording recording;
    std::size_t nextPoll = 0;
    // Points into recording.polls, so it must not outlive them: beginFeed() clears it after
    // replay() swaps the recording.
    const replay_file::Poll* current = nullptr;
    std::size_t nextQuery = 0;
    bool ended = false;
    bool finalCompared = false;
    std::optional<ReplayDivergence> divergence;

    // Script.
    std::vector<input_script::Line> script;
    std::size_t nextLine = 0;
    // Keys the script holds down, so that key() agrees with the press and release events already
    // delivered.
    std::set<sf::Keyboard::Key> keysDown;

    // The steps' clocks.
    bool steppedThisFrame = false;
    int stepsInFrame = 0;
    std::uint64_t feedSteps = 0;                 // steps when the feed began
    // stepDue() moves this forward to forget time it will not catch up on.
    Engine::Clock::time_point feedReal{};        // real time when it began
    Engine::Clock::time_point frameReal{};       // real time at the start of the last frame
    std::uint64_t stepsAtFrame = 0;              // steps at the last frame

    // Captures and the stop.
    std::vector<std::pair<std::uint64_t, std::string>> captures;
    // The step count stepComplete() last handled. The maximum stands for none yet, so that step 0
    // is handled too.
    std::uint64_t seenSteps = UINT64_MAX;
};

Session& session()
{
    // Built on first use, so other static objects may call in early. Having been built before
    // atexit() registers atProgramEnd(), it is also destroyed after that handler has run.
    static Session s;
    return s;
}

std::uint32_t restartedRandom(std::uint32_t seed)
{
    // xorshift32 stays at 0 forever: seed 0 starts from a fixed odd word.
    return seed != 0 ? seed : 0x2545f491u;
}

// Three generators start from the one seed: the engine's own, the emitters' and the C library's
// rand(). Leaving one out would let a replay drift from its recording.
void restartRandom()
{
    session().randomState = restartedRandom(Engine::seed);
    Collections3d::Emitter::engineSeed = Engine::seed;
    std::srand(Engine::seed);
}

replay_file::Check checkNow()
{
    const state_checksum::Digest d = state_checksum::digest(Engine::c3d.world, Engine::c2d.gui);
    replay_file::Check check;
    check.step = Engine::steps;
    check.total = d.total;
    check.hashes.reserve(d.entries.size());
    // The names of the last step are shared while they stay the same.
    static replay_file::Names last;
    // With no names yet `same` is false, so the first call builds the list.
    bool same = last && last->size() == d.entries.size();
    for (std::size_t i = 0; same && i < d.entries.size(); ++i)
        same = (*last)[i] == d.entries[i].name;
    if (!same) {
        auto names = std::make_shared<std::vector<std::string>>();
        names->reserve(d.entries.size());
        for (const state_checksum::Entry& entry : d.entries)
            names->push_back(entry.name);
        // A changed list becomes a new vector and the old one is left alone, because earlier
        // checks may still share it.
        last = std::move(names);
    }
    check.names = last;
    // Entries keep only the low 32 bits of their hash, while the total is taken over as the digest
    // gives it.
    for (const state_checksum::Entry& entry : d.entries)
        check.hashes.push_back(static_cast<std::uint32_t>(entry.hash));
    return check;
}

// The first entry in which two checks differ; none when they agree.
std::optional<std::string> firstDifference(const replay_file::Check& now, const replay_file::Check& recorded)
{
    if (now.step != recorded.step)
        return std::string("steps");
    // Equal totals settle it; the entries are searched only to name what differs.
    if (now.total == recorded.total)
        return std::nullopt;
    const std::size_t common = std::min(now.hashes.size(), recorded.hashes.size());
    // Names count as well as hashes. With a, b, c now and a, c recorded, index 1 holds b against
    // c, so "b" is returned.
    for (std::size_t i = 0; i < common; ++i)
        if (now.name(i) != recorded.name(i) || now.hashes[i] != recorded.hashes[i])
            return now.name(i);
    if (now.hashes.size() > common)
        return now.name(common);
    if (recorded.hashes.size() > common)
        return recorded.name(common);
    // The totals differ but no entry does, as when a difference lies only in hash bits that
    // checkNow() cut off.
    return std::string("state");
}

// Only the first divergence is kept and reported. Everything after it would probably differ too,
// so later checks return before computing a digest.
void compare(const replay_file::Check& recorded)
{
    Session& s = session();
    if (s.divergence)
        return;
    if (const std::optional<std::string> name = firstDifference(checkNow(), recorded)) {
        s.divergence = ReplayDivergence{Engine::steps, *name};
        messages::say(messages::replayDiverges, Engine::steps, *name);
    }
}

// Reached both when the polls run out and at the program's end, hence the flag. A replay stopped
// at another step than the recording's last is not compared, since the two states would belong to
// different moments.
void compareFinal()
{
    Session& s = session();
    if (s.finalCompared || !s.recording.final || Engine::steps != s.recording.final->step)
        return;
    s.finalCompared = true;
    compare(*s.recording.final);
}

// A step just completed: captures due and the stop.
void stepComplete()
{
    Session& s = session();
    // pollStarts() and frameStarts() both come here; the second call at the same step count does
    // nothing.
    if (s.seenSteps == Engine::steps)
        return;
    s.seenSteps = Engine::steps;
    for (auto it = s.captures.begin(); it != s.captures.end();) {
        // Not an equality test: a capture asked for step 5 is still taken if the count goes from 4
        // to 6 between two calls.
        if (it->first <= Engine::steps) {
            Engine::screenshot(it->second);
            it = s.captures.erase(it);
        } else {
            ++it;
        }
    }
    if (Engine::stopAfterSteps > 0 && Engine::steps >= Engine::stopAfterSteps)
        Engine::quitForce = true;
}

// The last poll is still pending here and has to be written before the closing check.
void finishRecording()
{
    Session& s = session();
    if (!s.writer.isOpen())
        return;
    if (s.pendingPoll)
        s.writer.poll(s.pending);
    s.pendingPoll = false;
    if (!s.writer.finish(checkNow()))
        messages::say(messages::recordNotWritten, s.recordPath);
}

// Runs from close() and again at exit. The final comparison needs the feed still set to Replay;
// once close() has cleared it, the run at exit skips that part.
void atProgramEnd()
{
    if (session().feed == Feed::Replay)
        compareFinal();
    finishRecording();
}

// Takes the present step count and real time as the zero point. A feed begun at step 100 therefore
// owes nothing for the 100 steps before it.
void beginFeed(Feed feed)
{
    Session& s = session();
    s.feed = feed;
    s.fed.clear();
    s.pads = noPads();
    s.current = nullptr;
    s.steppedThisFrame = false;
    s.stepsInFrame = 0;
    s.feedSteps = Engine::steps;
    s.feedReal = Engine::Clock::now();
    s.frameReal = s.feedReal;
    s.stepsAtFrame = Engine::steps;
    // The FPS counter starts counting on the step clock.
    Canvas::totalFrames = 0;
    Canvas::last = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(replay_session::stepClock()));
}

sf::Event event(sf::Event::EventType type)
{
    sf::Event e;
    // sf::Event keeps its details in a union; zeroing it all leaves no stray bytes in members a
    // case below does not set.
    std::memset(&e, 0, sizeof e);
    e.type = type;
    return e;
}

// The script's lines due at this poll, as events and device state.
void scriptLines()
{
    Session& s = session();
    using input_script::Action;
    // Engine::steps counts completed steps, so the poll before step N delivers the lines for N: at
    // 0 completed, lines for steps 0 and 1 are due. The loop stops at the first line not yet due
    // and so relies on the lines being in step order.
    while (s.nextLine < s.script.size() && s.script[s.nextLine].step <= Engine::steps + 1) {
        const input_script::Line& line = s.script[s.nextLine++];
        sf::Event e = event(sf::Event::Closed);
        switch (line.action) {
        case Action::Press:
        case Action::Release:
            e.type = line.action == Action::Press ? sf::Event::KeyPressed : sf::Event::KeyReleased;
            e.key.code = line.key;
            if (line.action == Action::Press)
                s.keysDown.insert(line.key);
            else
                s.keysDown.erase(line.key);
            break;
        case Action::MousePress:
        case Action::MouseRelease:
            e.type = line.action == Action::MousePress ? sf::Event::MouseButtonPressed : sf::Event::MouseButtonReleased;
            e.mouseButton.button = line.button;
            // Clicks and wheel turns happen where the script's earlier moves left the cursor.
            e.mouseButton.x = s.cursor.x;
            e.mouseButton.y = s.cursor.y;
            break;
        case Action::Move:
        case Action::Nudge:
            // Move is absolute, Nudge relative: from (400, 300) a nudge of (-10, 5) gives (390,
            // 305).
            s.cursor = line.action == Action::Move ? sf::Vector2i(line.x, line.y) : s.cursor + sf::Vector2i(line.x, line.y);
            e.type = sf::Event::MouseMoved;
            e.mouseMove.x = s.cursor.x;
            e.mouseMove.y = s.cursor.y;
            break;
        case Action::Wheel:
            e.type = sf::Event::MouseWheelScrolled;
            e.mouseWheelScroll.wheel = sf::Mouse::VerticalWheel;
            e.mouseWheelScroll.delta = line.amount;
            e.mouseWheelScroll.x = s.cursor.x;
            e.mouseWheelScroll.y = s.cursor.y;
            break;
        case Action::Text:
            for (char32_t c : line.text) {
                sf::Event t = event(sf::Event::TextEntered);
                t.text.unicode = static_cast<sf::Uint32>(c);
                s.fed.push_back(t);
            }
            // The characters are already queued, one event each. Going on to the push below would
            // add `e`, which is still a Closed event.
            continue;
        case Action::FocusLost: e.type = sf::Event::LostFocus; break;
        case Action::FocusGained: e.type = sf::Event::GainedFocus; break;
        case Action::Resize:
            e.type = sf::Event::Resized;
            e.size.width = static_cast<unsigned>(line.x);
            e.size.height = static_cast<unsigned>(line.y);
            break;
        case Action::Close: e.type = sf::Event::Closed; break;
        case Action::PadConnect:
        case Action::PadDisconnect:
            e.type = line.action == Action::PadConnect ? sf::Event::JoystickConnected : sf::Event::JoystickDisconnected;
            e.joystickConnect.joystickId = line.pad;
            s.pads[line.pad].connected = line.action == Action::PadConnect;
            // Buttons and axes return to rest, so a pad connected again later does not start with
            // old input.
            if (line.action == Action::PadDisconnect) {
                s.pads[line.pad].held = 0;
                s.pads[line.pad].axes.fill(0);
            }
            break;
        case Action::PadPress:
        case Action::PadRelease:
            e.type = line.action == Action::PadPress ? sf::Event::JoystickButtonPressed : sf::Event::JoystickButtonReleased;
            e.joystickButton.joystickId = line.pad;
            e.joystickButton.button = line.padButton;
            // One bit for each button, numbered 0 to 31: button 3 sets or clears the value 8.
            if (line.action == Action::PadPress)
                s.pads[line.pad].held |= 1u << line.padButton;
            else
                s.pads[line.pad].held &= ~(1u << line.padButton);
            break;
        case Action::PadAxis:
            e.type = sf::Event::JoystickMoved;
            e.joystickMove.joystickId = line.pad;
            e.joystickMove.axis = line.axis;
            e.joystickMove.position = line.amount;
            s.pads[line.pad].axes[static_cast<std::size_t>(line.axis)] = line.amount;
            break;
        }
        s.fed.push_back(e);
    }
}

// The recording's next poll, compared with the state and taken as the input.
void replayPoll()
{
    Session& s = session();
    s.fed.clear();
    s.current = nullptr;
    s.nextQuery = 0;
    if (s.ended)
        return;
    // Past the last poll the final state is compared once and the engine is told to quit. `ended`
    // leaves any further poll without events.
    if (s.nextPoll >= s.recording.polls.size()) {
        compareFinal();
        s.ended = true;
        messages::say(messages::replayEnded, s.replayPath, Engine::steps);
        Engine::quitForce = true;
        return;
    }
    s.current = &s.recording.polls[s.nextPoll++];
    // Compared before the poll's input is applied, because pollStarts() took the recorded check at
    // that same point.
    compare(s.current->check);
    s.fed = s.current->events;
    s.cursor = s.current->cursor;
    // Only pads that changed are in the poll; the others keep the state of earlier polls.
    for (const PadState& pad : s.current->pads)
        s.pads[pad.pad] = pad;
}

// The next recorded answer when it is of this kind (and for this key).
const replay_file::Query* recordedAnswer(replay_file::QueryKind kind, std::int32_t key)
{
    Session& s = session();
    // Answers are handed out strictly in recorded order. A question that does not match gets none
    // and leaves the position alone: if W was recorded next and S is asked, S gets nothing and W's
    // answer still waits.
    if (!s.current || s.nextQuery >= s.current->queries.size())
        return nullptr;
    const replay_file::Query& q = s.current->queries[s.nextQuery];
    if (q.kind != kind || (kind == replay_file::QueryKind::Key && q.a != key))
        return nullptr;
    ++s.nextQuery;
    return &q;
}

std::string readWhole(const std::string& path, std::string& why)
{
    // A failed open need not set errno, so it is cleared first to keep an older error out of the
    // message.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = errno != 0 ? std::strerror(errno) : "cannot open it";
        return {};
    }
    // `why` stays untouched on success; that is how the caller tells an empty file from one that
    // could not be read.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// ---------------------------------------------------------------------------
// What engine.cpp asks

namespace replay_session {

bool feeding()
{
    return session().feed != Feed::None;
}

bool stepClocked()
{
    return feeding();
}

// The order matters: finish the step, write the previous poll, take the check, and only then bring
// in new input. The check must describe the state before this poll's events.
void pollStarts()
{
    stepComplete();
    Session& s = session();
    if (s.writer.isOpen()) {
        if (s.pendingPoll)
            s.writer.poll(s.pending);
        s.pending = replay_file::Poll();
        s.pending.check = checkNow();
        s.pendingPoll = true;
    }
    if (s.feed == Feed::Replay) {
        replayPoll();
    } else if (s.feed == Feed::Script) {
        s.fed.clear();
        scriptLines();
    }
}

void frameStarts()
{
    stepComplete();
    Session& s = session();
    // Without a feed both overrides are cleared, so no value from an earlier feed lingers.
    if (!stepClocked()) {
        Canvas::frameClock.reset();
        Engine::video.stepSeconds.reset();
        return;
    }
    s.steppedThisFrame = false;
    s.stepsInFrame = 0;
    s.frameReal = Engine::Clock::now();
    Canvas::frameClock = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(stepClock()));
    // Game time since the last frame: 3 steps of 10 ms give 0.03, however long the frame really
    // took.
    Engine::video.stepSeconds = std::chrono::duration<double>(Engine::fixedStep).count()
        * static_cast<double>(Engine::steps - s.stepsAtFrame);
    s.stepsAtFrame = Engine::steps;
}

void takeEvents(Engine& engine)
{
    Session& s = session();
    const bool fromFeed = feeding();
    sf::Event e;
    // The window's queue is emptied even during a feed, but those events are dropped and not
    // recorded.
    while (Engine::window.pollEvent(e)) {
        if (fromFeed)
            continue;  // the recording or the script stands in for the devices
        if (s.pendingPoll)
            s.pending.events.push_back(e);
        engine.handleEvent(e);
    }
    if (!fromFeed)
        return;
    for (const sf::Event& fedEvent : s.fed) {
        if (s.pendingPoll)
            s.pending.events.push_back(fedEvent);
        engine.handleEvent(fedEvent);
    }
}

// The cursor where the devices are live. Headless there is none: it stays
// at the window's corner.
sf::Vector2i liveCursor()
{
    return Engine::headless ? sf::Vector2i() : sf::Mouse::getPosition(Engine::window);
}

sf::Vector2i cursor()
{
    Session& s = session();
    const sf::Vector2i at = feeding() ? s.cursor : liveCursor();
    // Kept once per poll, not as a query; a later call in the same poll overwrites it.
    if (s.pendingPoll)
        s.pending.cursor = at;
    return at;
}

void takeGamepads(Input& input)
{
    Session& s = session();
    if (!feeding()) {
        input.readGamepads();
    } else {
        for (std::size_t i = 0; i < input.gamepads.size(); ++i) {
            Gamepad& pad = input.gamepads[i];
            pad.connected = s.pads[i].connected;
            // Rebuilt from the mask at every poll, so a button released in the feed does not stay
            // held.
            pad.held.clear();
            if (pad.connected)
                for (unsigned b = 0; b < 32; ++b)
                    if (s.pads[i].held & (1u << b))
                        pad.held.insert(b);
            for (std::size_t a = 0; a < pad.axes.size(); ++a)
                pad.axes[a] = pad.connected ? s.pads[i].axes[a] : 0.f;
        }
    }
    if (!s.pendingPoll)
        return;
    for (std::size_t i = 0; i < input.gamepads.size(); ++i) {
        const Gamepad& pad = input.gamepads[i];
        PadState now;
        now.pad = static_cast<std::uint8_t>(i);
        now.connected = pad.connected;
        // The recorded mask has 32 bits; buttons numbered higher are left out.
        for (unsigned b : pad.held)
            if (b < 32)
                now.held |= 1u << b;
        for (std::size_t a = 0; a < now.axes.size(); ++a)
            now.axes[a] = pad.axes[a];
        // Only changes go into the poll. A pad at rest since the recording began takes no space.
        if (now != s.recordedPads[i]) {
            s.pending.pads.push_back(now);
            s.recordedPads[i] = now;
        }
    }
}

bool key(sf::Keyboard::Key key)
{
    Session& s = session();
    bool down = false;
    if (s.feed == Feed::Replay) {
        const replay_file::Query* q = recordedAnswer(replay_file::QueryKind::Key, key);
        down = q && q->b != 0;
    } else if (s.feed == Feed::Script) {
        down = s.keysDown.count(key) != 0;
    } else {
        // Asking the keyboard reaches the X server, which headless has not.
        down = !Engine::headless && sf::Keyboard::isKeyPressed(key);
    }
    // The answer given is recorded whatever its source, in the order asked, which is the order
    // recordedAnswer() expects.
    if (s.pendingPoll)
        s.pending.queries.push_back({replay_file::QueryKind::Key, key, down ? 1 : 0});
    return down;
}

sf::Vector2i mouse()
{
    Session& s = session();
    sf::Vector2i at;
    if (s.feed == Feed::Replay) {
        const replay_file::Query* q = recordedAnswer(replay_file::QueryKind::Mouse, 0);
        // Without a matching answer the poll's cursor position stands in.
        at = q ? sf::Vector2i(q->a, q->b) : s.cursor;
    } else if (s.feed == Feed::Script) {
        at = s.cursor;
    } else {
        at = liveCursor();
    }
    if (s.pendingPoll)
        s.pending.queries.push_back({replay_file::QueryKind::Mouse, at.x, at.y});
    return at;
}

// False tells setMouseInWindow() that the real cursor has to be moved instead. During a replay the
// position set here lasts until the next poll brings its own.
bool moveCursor(int x, int y)
{
    if (!feeding())
        return false;
    session().cursor = sf::Vector2i(x, y);
    return true;
}

bool stepDue()
{
    Session& s = session();
    // One step a frame. A zero step length must also leave here, since real time is divided by it
    // below.
    if (Engine::fastReplay || Engine::fixedStep <= std::chrono::milliseconds::zero())
        return !s.steppedThisFrame;
    // Real pace: the steps real time owes since the feed began, a few a
    // frame at most; time owed beyond that is dropped.
    const int most = std::max(1, Engine::maxCatchUpSteps);
    if (s.stepsInFrame >= most)
        return false;
    // Whole steps that fit the elapsed time, less those done: 55 ms at 10 ms a step with 3 done
    // gives 5 - 3 = 2. Time is read at the frame's start, so the debt does not grow while steps
    // run.
    const auto owed = (s.frameReal - s.feedReal) / Engine::fixedStep - static_cast<std::int64_t>(Engine::steps - s.feedSteps);
    if (owed > most - s.stepsInFrame) {
        // With 12 owed and 5 allowed, the start moves 7 steps later and exactly 5 remain owed.
        // Without this a long stall would be made up over many frames.
        s.feedReal += (owed - (most - s.stepsInFrame)) * Engine::fixedStep;
        return true;
    }
    return owed > 0;
}

// To be called after every step granted by stepDue(); otherwise the once-a-frame rule and the
// catch-up limit do not take hold.
void stepTaken()
{
    Session& s = session();
    s.steppedThisFrame = true;
    ++s.stepsInFrame;
}

// Depends on the step count alone: 250 steps of 10 ms read 2.5 s on any machine.
Engine::Clock::duration stepClock()
{
    return Engine::fixedStep * static_cast<std::int64_t>(Engine::steps);
}

void close()
{
    // Must come before the feed is cleared, or the replay's final state would not be compared.
    atProgramEnd();
    // The window closes: whatever fed it ends with it (what a replay found stays).
    Session& s = session();
    s.feed = Feed::None;
    s.fed.clear();
    s.current = nullptr;
    s.script.clear();
    s.keysDown.clear();
}

// The order of the settings matters: the seed first, then the replay, which may replace it, then
// the script, which gives way to a replay, and the recording last, so that it stores the seed in
// force.
void started()
{
    Session& s = session();
    // A new run may start at the very count last seen; forgetting it lets that step be handled
    // again.
    s.seenSteps = UINT64_MAX;
    auto value = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v || !*v)
            return std::nullopt;
        return std::string(v);
    };
    auto number = [](const std::string& text, std::uint64_t most, std::uint64_t& out) {
        // strtoull() alone would accept spaces and signs and wrap "-1" to a huge number. Twenty
        // digits is the length of the largest 64-bit value; one too large at that length is caught
        // through errno.
        if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        errno = 0;
        const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
        if (errno != 0 || v > most)
            return false;
        out = v;
        return true;
    };
    if (const auto v = value("BRASSLARK_SEED")) {
        std::uint64_t n = 0;
        if (number(*v, UINT32_MAX, n))
            Engine::seed = static_cast<std::uint32_t>(n);
        else
            messages::say(messages::settingBadValue, "BRASSLARK_SEED", *v, "not a whole number from 0 to 4294967295");
    }
    restartRandom();
    if (const auto v = value("BRASSLARK_FAST")) {
        if (*v == "1" || *v == "0")
            Engine::fastReplay = *v == "1";
        else
            messages::say(messages::settingBadValue, "BRASSLARK_FAST", *v, "1 or 0 expected");
    }
    if (const auto v = value("BRASSLARK_STEPS")) {
        std::uint64_t n = 0;
        if (number(*v, UINT64_MAX, n) && n > 0)
            Engine::stopAfterSteps = n;
        else
            messages::say(messages::settingBadValue, "BRASSLARK_STEPS", *v, "not a whole number above 0");
    }
    const auto captures = value("BRASSLARK_CAPTURE");
    const auto folder = value("BRASSLARK_CAPTURE_DIR");
    if (captures && !folder)
        messages::say(messages::settingIgnored, "BRASSLARK_CAPTURE", "no BRASSLARK_CAPTURE_DIR names the folder");
    if (captures && folder) {
        std::vector<std::pair<std::uint64_t, std::string>> wanted;
        std::string why;
        std::stringstream list(*captures);
        std::string item;
        while (why.empty() && std::getline(list, item, ',')) {
            // The last '@' splits the item, so a name may contain one: "a@b@30" is the name "a@b"
            // at step 30.
            const std::size_t at = item.rfind('@');
            std::uint64_t step = 0;
            if (at == std::string::npos || at == 0 || !number(item.substr(at + 1), UINT64_MAX, step))
                why = "\"" + item + "\" is not name@step";
            else if (item.find('/') != std::string::npos)
                why = "\"" + item + "\": a name without '/'";
            else
                wanted.emplace_back(step, *folder + "/" + item.substr(0, at) + ".png");
        }
        if (why.empty() && wanted.empty())
            why = "no name@step in it";
        // All or nothing: one bad item and no capture of the list is registered.
        if (!why.empty())
            messages::say(messages::settingBadValue, "BRASSLARK_CAPTURE", *captures, why);
        else
            for (const auto& w : wanted)
                Engine::captureFrame(w.first, w.second);
    }
    if (const auto v = value("BRASSLARK_REPLAY"))
        Engine::replay(*v);
    if (const auto v = value("BRASSLARK_SCRIPT")) {
        // Asks whether a replay is really running: if its file could not be read, the script still
        // gets its turn.
        if (Engine::replaying())
            messages::say(messages::settingIgnored, "BRASSLARK_SCRIPT", "a replay feeds the input");
        else
            Engine::runScript(*v);
    }
    if (const auto v = value("BRASSLARK_RECORD"))
        Engine::record(*v);
}

} // namespace replay_session

// ---------------------------------------------------------------------------
// The public calls

bool Engine::record(const std::string& path, bool replace)
{
    Session& s = session();
    if (s.writer.isOpen()) {
        messages::say(messages::recordNotStarted, path, "already recording to " + s.recordPath);
        return false;
    }
    const std::string why = s.writer.open(path, replace, seed, static_cast<std::uint32_t>(fixedStep.count()));
    if (!why.empty()) {
        messages::say(messages::recordNotStarted, path, why);
        return false;
    }
    s.recordPath = path;
    s.pendingPoll = false;
    // The file starts knowing no pads, so the first poll must note each one that is already
    // connected.
    s.recordedPads = noPads();
    // One registration serves every later recording and replay; the handler finds out by itself
    // what is left to finish.
    if (!s.finishRegistered) {
        s.finishRegistered = true;
        std::atexit(atProgramEnd);
    }
    return true;
}

bool Engine::replay(const std::string& path)
{
    Session& s = session();
    if (s.feed == Feed::Script) {
        messages::say(messages::replayNotStarted, path, "a script feeds the input");
        return false;
    }
    std::string why;
    // Read in full before the session is touched, so a bad file leaves a running replay as it was.
    std::optional<replay_file::Recording> recording = replay_file::readFile(path, why);
    if (!recording) {
        messages::say(messages::replayNotStarted, path, why);
        return false;
    }
    s.replayPath = path;
    s.recording = std::move(*recording);
    s.nextPoll = 0;
    s.ended = false;
    s.finalCompared = false;
    s.divergence.reset();
    // Together with the restart this puts the random sequences where the recording began; a seed
    // set earlier is overwritten.
    seed = s.recording.seed;
    restartRandom();
    beginFeed(Feed::Replay);
    if (!s.finishRegistered) {
        s.finishRegistered = true;
        std::atexit(atProgramEnd);
    }
    return true;
}

bool Engine::runScript(const std::string& path)
{
    Session& s = session();
    if (s.feed == Feed::Replay) {
        messages::say(messages::scriptNotRead, path, "a replay feeds the input");
        return false;
    }
    std::string why;
    const std::string text = readWhole(path, why);
    if (!why.empty()) {
        messages::say(messages::scriptNotRead, path, why);
        return false;
    }
    input_script::Parsed parsed = input_script::parse(text);
    // Lines are numbered from 1 here, 0 meaning no error. Nothing in the session has changed yet,
    // so a bad script leaves a running one alone.
    if (parsed.errorLine != 0) {
        messages::say(messages::scriptBadLine, path, parsed.errorLine, parsed.error);
        return false;
    }
    s.script = std::move(parsed.lines);
    // Line steps are counted from the engine's first step, not from this call: started at step 50,
    // the script delivers all lines up to step 51 at the first poll.
    s.nextLine = 0;
    s.keysDown.clear();
    s.cursor = sf::Vector2i(width / 2, height / 2);
    beginFeed(Feed::Script);
    return true;
}

bool Engine::recording()
{
    return session().writer.isOpen();
}

bool Engine::replaying()
{
    return session().feed == Feed::Replay;
}

// Still readable after close(); only the next replay that loads clears it.
std::optional<ReplayDivergence> Engine::replayDivergence()
{
    return session().divergence;
}

std::uint64_t Engine::stateChecksum()
{
    return state_checksum::total(c3d.world, c2d.gui);
}

// Each call advances the shared sequence, so an extra call in one run shifts all later numbers.
// From state 1 the shifts give 8193, 8193 again and then 270369, which is returned.
std::uint32_t Engine::random()
{
    std::uint32_t& x = session().randomState;
    if (x == 0)
        x = restartedRandom(seed);
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Only queued here; stepComplete() takes the picture. A step already past is captured when the
// next new step completes.
void Engine::captureFrame(std::uint64_t step, const std::string& path)
{
    session().captures.emplace_back(step, path);
}

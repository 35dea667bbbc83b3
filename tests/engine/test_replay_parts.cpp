// The parts of record and replay that need no window: the replay file's
// writer and reader, the script reader and the state checksum.
#include "engine/input_script.h"
#include "engine/replay_file.h"
#include "engine/state_checksum.h"

#include <brasslark/physics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace replay_file;

// Zeroing the whole event first gives fixed values to everything not set here, such as the alt,
// control and system flags. Without it those fields would hold whatever was on the stack, and a
// comparison after reading back could depend on it.
sf::Event keyEvent(sf::Event::EventType type, sf::Keyboard::Key code, bool shift = false)
{
    sf::Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.key.code = code;
    e.key.shift = shift;
    return e;
}

// Builds the events that carry something other than a key. The caller's lambda fills the part of
// the event that belongs to the type. Kinds without data, such as Closed, pass no lambda, and the
// test of fill below is needed because calling an empty std::function throws.
sf::Event anEvent(sf::Event::EventType type, const std::function<void(sf::Event&)>& fill = {})
{
    sf::Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    if (fill)
        fill(e);
    return e;
}

// The total is made from the step, not from the hashes: step 1 gives 0x0123456789abcdee and step 2
// gives 0x0123456789abcded, so a total attached to the wrong poll shows. Callers pass one hash for
// each name. Each call makes a new names list, so two checks with equal names still hold different
// pointers.
Check aCheck(std::uint64_t step, std::vector<std::string> names, std::vector<std::uint32_t> hashes)
{
    Check c;
    c.step = step;
    c.total = 0x0123456789abcdefull ^ step;
    c.names = std::make_shared<std::vector<std::string>>(std::move(names));
    c.hashes = std::move(hashes);
    return c;
}

// A small recording with every kind of content: each event kind, a cursor
// that moves and one that stays, gamepads, queries, entry names that change.
Recording sample()
{
    Recording r;
    r.seed = 77;
    r.stepMilliseconds = 16;
    Poll a;
    a.check = aCheck(1, {"camera", "box"}, {1, 2});
    a.cursor = {320, 240};
    // The order matters: the round-trip test looks at events[20], the SensorChanged at the end,
    // for its -0.f. Values sit at the edges where narrowing or a lost sign would show, such as a
    // code point above 16 bits, button 31, and both ends of int. The lowest int is written as
    // -2147483647 - 1 because 2147483648 does not fit an int literal.
    a.events = {
        anEvent(sf::Event::Closed),
        anEvent(sf::Event::Resized, [](sf::Event& e) { e.size = {800, 600}; }),
        anEvent(sf::Event::LostFocus),
        anEvent(sf::Event::GainedFocus),
        anEvent(sf::Event::TextEntered, [](sf::Event& e) { e.text.unicode = 0x1F600; }),
        keyEvent(sf::Event::KeyPressed, sf::Keyboard::W, true),
        keyEvent(sf::Event::KeyReleased, sf::Keyboard::Unknown),
        anEvent(sf::Event::MouseWheelMoved, [](sf::Event& e) { e.mouseWheel = {-2, 5, -7}; }),
        anEvent(sf::Event::MouseWheelScrolled, [](sf::Event& e) { e.mouseWheelScroll = {sf::Mouse::HorizontalWheel, -1.5f, 3, 4}; }),
        anEvent(sf::Event::MouseButtonPressed, [](sf::Event& e) { e.mouseButton = {sf::Mouse::XButton2, -1, 2000}; }),
        anEvent(sf::Event::MouseButtonReleased, [](sf::Event& e) { e.mouseButton = {sf::Mouse::Left, 0, 0}; }),
        anEvent(sf::Event::MouseMoved, [](sf::Event& e) { e.mouseMove = {-2147483647 - 1, 2147483647}; }),
        anEvent(sf::Event::MouseEntered),
        anEvent(sf::Event::MouseLeft),
        anEvent(sf::Event::JoystickButtonPressed, [](sf::Event& e) { e.joystickButton = {3, 31}; }),
        anEvent(sf::Event::JoystickButtonReleased, [](sf::Event& e) { e.joystickButton = {0, 0}; }),
        anEvent(sf::Event::JoystickMoved, [](sf::Event& e) { e.joystickMove = {1, sf::Joystick::PovY, -100.f}; }),
        anEvent(sf::Event::JoystickConnected, [](sf::Event& e) { e.joystickConnect = {7}; }),
        anEvent(sf::Event::JoystickDisconnected, [](sf::Event& e) { e.joystickConnect = {7}; }),
        anEvent(sf::Event::TouchBegan, [](sf::Event& e) { e.touch = {2, 10, 20}; }),
        anEvent(sf::Event::SensorChanged, [](sf::Event& e) { e.sensor = {sf::Sensor::Gyroscope, 1.f, -0.f, 1e30f}; }),
    };
    PadState pad;
    pad.pad = 2;
    pad.connected = true;
    // Bits 0 and 31, the two ends of the 32-bit mask, so a narrower or signed store would lose
    // something.
    pad.held = 0x80000001u;
    pad.axes = {100, -100, 0.5f, 0, 0, 0, 0, -0.25f};
    a.pads = {pad};
    a.queries = {{QueryKind::Key, sf::Keyboard::W, 1}, {QueryKind::Mouse, -3, 4}};
    Poll b;
    b.check = aCheck(2, {"camera", "box"}, {3, 4});
    b.cursor = {320, 240};  // did not move
    Poll c;
    // The added "spark" makes this names list differ from the one before it, so the writer has to
    // put names in the file a second time.
    c.check = aCheck(3, {"camera", "box", "spark"}, {5, 6, 7});
    c.cursor = {1, 1};
    r.polls = {a, b, c};
    r.final = aCheck(4, {"camera", "box", "spark"}, {8, 9, 10});
    return r;
}

// The calls follow the order a Writer is used in: open, one poll per step, finish, and then the
// bytes. The expectation on finish() cannot be an ASSERT, since those return without a value and
// this function returns a string. A recording without a final check passes an empty optional
// through.
std::string written(const Recording& r)
{
    Writer w;
    w.openInMemory(r.seed, r.stepMilliseconds);
    for (const Poll& p : r.polls)
        w.poll(p);
    EXPECT_TRUE(w.finish(r.final));
    return w.bytes();
}

// The ASSERT guards the two dereferences below it. It leaves just this helper when it fails, so
// the calling test carries on with its next poll.
void expectSameCheck(const Check& a, const Check& b, const std::string& where)
{
    EXPECT_EQ(a.step, b.step) << where;
    EXPECT_EQ(a.total, b.total) << where;
    ASSERT_TRUE(a.names && b.names) << where;
    EXPECT_EQ(*a.names, *b.names) << where;
    EXPECT_EQ(a.hashes, b.hashes) << where;
}

} // namespace

// ---------------------------------------------------------------------------
// The file

TEST(ReplayFile, WhatIsWrittenReadsBackFieldForField)
{
    const Recording r = sample();
    std::string why;
    const std::optional<Recording> back = read(written(r), why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->seed, 77u);
    EXPECT_EQ(back->stepMilliseconds, 16u);
    // Sizes are asserted, here and for the lists inside each poll, before anything is indexed by
    // the original's length. A short result then ends the test instead of reading past a vector's
    // end.
    ASSERT_EQ(back->polls.size(), r.polls.size());
    for (std::size_t i = 0; i < r.polls.size(); ++i) {
        const std::string where = "poll " + std::to_string(i);
        const Poll& in = r.polls[i];
        const Poll& out = back->polls[i];
        expectSameCheck(out.check, in.check, where);
        EXPECT_EQ(out.cursor, in.cursor) << where;
        ASSERT_EQ(out.events.size(), in.events.size()) << where;
        // sf::Event has no operator==, so sameEvent() does the comparing, and the message adds the
        // event's index and type to tell which kind was lost.
        for (std::size_t k = 0; k < in.events.size(); ++k)
            EXPECT_TRUE(sameEvent(out.events[k], in.events[k])) << where << ", event " << k << " of type " << in.events[k].type;
        ASSERT_EQ(out.pads.size(), in.pads.size()) << where;
        for (std::size_t k = 0; k < in.pads.size(); ++k)
            EXPECT_TRUE(out.pads[k] == in.pads[k]) << where;
        ASSERT_EQ(out.queries.size(), in.queries.size()) << where;
        for (std::size_t k = 0; k < in.queries.size(); ++k)
            EXPECT_TRUE(out.queries[k] == in.queries[k]) << where;
    }
    ASSERT_TRUE(back->final);
    expectSameCheck(*back->final, *r.final, "final");
    // Names written once stand for the steps after them, shared, not copied.
    EXPECT_EQ(back->polls[1].check.names, back->polls[0].check.names);
    // These two checks compare the shared pointers, not the lists. Polls 0 and 1 were recorded
    // with separate but equal lists and must come back sharing one; poll 2 has a third name and so
    // needs its own.
    EXPECT_NE(back->polls[2].check.names, back->polls[1].check.names);
    // The floats come back bit for bit, signs of zero included.
    EXPECT_TRUE(std::signbit(back->polls[0].events[20].sensor.y));
}

TEST(ReplayFile, APollWithNothingNewCostsAFewBytes)
{
    Recording r;
    Poll p;
    p.check = aCheck(1, {"camera", "a", "b", "c"}, {1, 2, 3, 4});
    // Both polls are copies of one, sharing its names list, and differ just in the step set on the
    // next line. Nothing else about the second is new to the writer.
    r.polls.assign(2, p);
    r.polls[1].check.step = 2;
    // The same recording with one poll fewer. What the files have in common cancels out in the
    // subtraction, which leaves the cost of the second poll: 33 bytes, 8 of them the 64-bit total
    // and 16 the four 32-bit hashes.
    const std::string one = written(Recording{0, 16, {r.polls[0]}, std::nullopt});
    const std::string two = written(r);
    // The second poll: the record's head, step, total, count, flags and four hashes; no names again.
    EXPECT_EQ(two.size() - one.size(), 5u + 1 + 8 + 1 + 1 + 16 + 1);
}

TEST(ReplayFile, EveryDamageIsOneReasonAndNoRecording)
{
    const std::string good = written(sample());
    struct Case {
        std::string what;
        std::string bytes;
        std::string reason;  // a part of the reason
    };
    // Damage whose reason is known in advance. The PNG head is given with its length, 16, because
    // it contains zero bytes at which a plain string literal would end.
    std::vector<Case> cases = {
        {"empty file", "", "empty file"},
        {"a text file", "hello, this is not a recording at all", "not a replay file"},
        {"a PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "not a replay file"},
        {"bytes after the end", good + "x", "after the end marker"},
        {"the end twice", good + good.substr(good.size() - 21), "after the end marker"},
    };
    std::string newer = good;
    // The byte at offset 8 holds the version. A file from a later version must be reported as
    // such, with both numbers, rather than as a damaged one.
    newer[8] = 2;
    cases.push_back({"a later version", newer, "version 2, this engine reads version 1"});
    // Cuts at each length from 1 to one byte short of the whole; length 0 is the empty file above.
    // The reason stays blank here because these cases are recognised by their name further down.
    for (std::size_t length = 1; length < good.size(); ++length)
        cases.push_back({"cut to " + std::to_string(length) + " bytes", good.substr(0, length), ""});
    // Flips one bit in each byte in turn, so no byte of the file may go unchecked by the reader.
    // Which reason comes out depends on the byte, so any will do. Each case holds and reads a full
    // copy, so the work grows with the square of the sample's size.
    for (std::size_t at = 0; at < good.size(); ++at) {
        std::string flipped = good;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
        cases.push_back({"byte " + std::to_string(at) + " flipped", flipped, ""});
    }
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(read(c.bytes, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        // The reason has to fit on one line.
        EXPECT_EQ(why.find('\n'), std::string::npos) << c.what;
        if (!c.reason.empty()) {
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        }
        // A test for "starts with". It ties this check to the wording of the case names built
        // above: rename those and the truncation check silently stops running.
        if (c.what.rfind("cut to", 0) == 0) {
            EXPECT_NE(why.find("truncated"), std::string::npos) << c.what << ": " << why;
        }
    }
}

TEST(ReplayFile, AWriterKeepsAnExistingFileUnlessToldToReplaceIt)
{
    // A writable array, since mkstemp() replaces the six X's in place with the name it chose. It
    // also creates the file, which gives the first writer below something to find.
    char name[] = "/tmp/brasslark-replay-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ::write(fd, "mine", 4);
    ::close(fd);
    Writer keep;
    // open() returns the reason as text, and an empty string means success. The second argument is
    // the permission to replace: false here must refuse and leave the writer closed, while true
    // below opens the same path.
    EXPECT_NE(keep.open(name, false, 0, 16).find("exists"), std::string::npos);
    EXPECT_FALSE(keep.isOpen());
    std::string why;
    Writer over;
    ASSERT_EQ(over.open(name, true, 5, 16), "");
    over.poll(sample().polls[0]);
    // Finishing without a final check is allowed, and the reader must then give an empty final
    // rather than an invented one.
    ASSERT_TRUE(over.finish(std::nullopt));
    const std::optional<Recording> back = readFile(name, why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->seed, 5u);
    EXPECT_EQ(back->polls.size(), 1u);
    EXPECT_FALSE(back->final);
    std::remove(name);
    Writer nowhere;
    EXPECT_NE(nowhere.open("/no/such/folder/r.rec", false, 0, 16), "");
    Writer folder;
    // Permission to replace does not extend to a folder, which is refused with its own reason.
    EXPECT_EQ(folder.open("/tmp", true, 0, 16), "not a regular file");
    EXPECT_FALSE(readFile("/no/such/folder/r.rec", why));
    EXPECT_FALSE(why.empty());
}

// ---------------------------------------------------------------------------
// Scripts

TEST(InputScript, ReadsEveryActionInStepOrder)
{
    // The actions are deliberately out of step order, and the text mixes in a comment line, a
    // blank line, a trailing comment, a leading tab, a CR LF ending, escaped quotes, a two-byte
    // UTF-8 letter and a last line without a newline.
    const std::string text =
        "# walk, look, click\n"
        "\n"
        "at 10 press W   # forward\n"
        "at 40 release W\n"
        "at 12 press mouse Left\n"
        "at 13 release mouse XButton2\n"
        "at 50 move 320 240\n"
        "at 51 nudge -30 0\n"
        "at 60 wheel -1.5\n"
        "at 70 text \"a \\\"b\\\" \xc3\xa9\"\n"
        "at 80 focus lost\n"
        "\tat 81 focus gained\r\n"
        "at 90 resize 800 600\n"
        "at 100 close\n"
        "at 5 pad 0 connect\n"
        "at 6 pad 7 press 31\n"
        "at 6 pad 7 release 0\n"
        "at 7 pad 1 axis PovY -100\n"
        "at 8 pad 1 disconnect\n"
        "at 0 press F15";
    const input_script::Parsed p = input_script::parse(text);
    // Lines are counted from 1, which leaves 0 free to mean that there was no error.
    ASSERT_EQ(p.errorLine, 0) << p.error;
    using A = input_script::Action;
    struct Want {
        std::uint64_t step;
        A action;
        int line;
    };
    const Want want[] = {{0, A::Press, 20}, {5, A::PadConnect, 15}, {6, A::PadPress, 16}, {6, A::PadRelease, 17},
        {7, A::PadAxis, 18}, {8, A::PadDisconnect, 19}, {10, A::Press, 3}, {12, A::MousePress, 5},
        {13, A::MouseRelease, 6}, {40, A::Release, 4}, {50, A::Move, 7}, {51, A::Nudge, 8}, {60, A::Wheel, 9},
        {70, A::Text, 10}, {80, A::FocusLost, 11}, {81, A::FocusGained, 12}, {90, A::Resize, 13}, {100, A::Close, 14}};
    ASSERT_EQ(p.lines.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(p.lines[i].step, want[i].step) << i;
        EXPECT_EQ(p.lines[i].action, want[i].action) << i;
        EXPECT_EQ(p.lines[i].number, want[i].line) << i;
    }
    EXPECT_EQ(p.lines[0].key, sf::Keyboard::F15);
    EXPECT_EQ(p.lines[2].padButton, 31u);
    EXPECT_EQ(p.lines[2].pad, 7u);
    EXPECT_EQ(p.lines[4].axis, sf::Joystick::PovY);
    EXPECT_EQ(p.lines[4].amount, -100.f);
    EXPECT_EQ(p.lines[8].button, sf::Mouse::XButton2);
    EXPECT_EQ(p.lines[11].x, -30);
    EXPECT_EQ(p.lines[12].amount, -1.5f);
    EXPECT_EQ(p.lines[13].text, U"a \"b\" \u00e9");
    EXPECT_EQ(p.lines[16].x, 800);
    EXPECT_EQ(p.lines[16].y, 600);
}

TEST(InputScript, ABadLineNamesItsNumberAndGivesNoScript)
{
    struct Case {
        const char* line;
        const char* reason;
    };
    // Each reason is a part of the expected message. Several cases look almost right: key names
    // mind their case, 99999999999999999999 is beyond 64 bits, 999999 is a whole number but still
    // refused, "nan" is something the usual float conversions accept, and pad 8 and button 32 are
    // one past the last.
    const Case cases[] = {
        {"press W", "at STEP ACTION"},
        {"at", "at STEP ACTION"},
        {"at 10", "at STEP ACTION"},
        {"at ten press W", "not a step number"},
        {"at -1 press W", "not a step number"},
        {"at 99999999999999999999 press W", "not a step number"},
        {"at 1 press w", "no key named \"w\""},
        {"at 1 press Numpad", "no key named"},
        {"at 1 press", "takes a key name"},
        {"at 1 press W X", "takes a key name"},
        {"at 1 press mouse Centre", "no mouse button"},
        {"at 1 move 1", "two whole numbers"},
        {"at 1 move 1 2.5", "two whole numbers"},
        {"at 1 nudge 1 999999", "two whole numbers"},
        {"at 1 resize 0 600", "from 1"},
        {"at 1 wheel up", "notches"},
        {"at 1 wheel nan", "notches"},
        {"at 1 text abc", "quoted"},
        {"at 1 text \"abc", "closing quote"},
        {"at 1 text \"\xff\"", "not UTF-8"},
        {"at 1 focus away", "lost\" or \"gained"},
        {"at 1 close now", "nothing after it"},
        {"at 1 pad 8 connect", "gamepad number"},
        {"at 1 pad 0 press 32", "from 0 to 31"},
        {"at 1 pad 0 axis W 1", "no gamepad axis"},
        {"at 1 pad 0 axis X 101", "from -100 to 100"},
        {"at 1 pad 0 shake", "connect, disconnect"},
        {"at 1 jump", "unknown action \"jump\""},
    };
    for (const Case& c : cases) {
        // The bad line is put third, between good ones. That proves the count includes the comment
        // line, and that the good actions around it are not handed back as half a script.
        const input_script::Parsed p = input_script::parse("# fine\nat 1 press A\n" + std::string(c.line) + "\nat 2 release A\n");
        EXPECT_EQ(p.errorLine, 3) << c.line;
        EXPECT_NE(p.error.find(c.reason), std::string::npos) << c.line << ": " << p.error;
        EXPECT_TRUE(p.lines.empty()) << c.line;
    }
    // The length of 13 keeps the zero byte after the twelve visible characters. Without it the
    // string would end at the A and be a valid script.
    EXPECT_EQ(input_script::parse(std::string("at 1 press A\0", 13)).errorLine, 1);
}

// ---------------------------------------------------------------------------
// The state checksum

namespace {

namespace c3 = Collections3d;

// The starting state each checksum case changes. The cases reach into it by position and by name:
// objects[0] is the box, objects[1] the ball, emitters[0] the sparks, and "score" the 2D text.
// Reordering what the constructor adds breaks them.
struct Scene {
    c3::World world;
    Collections2d::Gui gui;

    Scene()
    {
        c3::Object box;
        box.name = "box";
        // The box needs a surface and the ball a body because cases below write through these
        // pointers.
        box.texture = std::make_shared<c3::Texture>();
        world.scene.add(box);
        c3::Object ball;
        ball.name = "ball";
        ball.body = std::make_shared<c3::Body>();
        world.scene.add(ball);
        c3::Emitter sparks;
        sparks.name = "sparks";
        world.scene.emitters.push_back(sparks);
        // Done on the emitter in the scene, after the copy went in. Five particles are enough for
        // the case that moves particles[3].
        world.scene.emitters[0].burst(5);
        Collections2d::Object score;
        score.name = "score";
        auto text = std::make_shared<Collections2d::Text>();
        text->text = "0";
        score.mesh = text;
        gui.addObj(score);
    }
};

} // namespace

TEST(StateChecksum, SameStateSameValueAndEachChangeNamesItsEntry)
{
    struct Case {
        const char* what;
        std::function<void(Scene&)> change;
        const char* entry;
    };
    // Each change touches one thing, and entry names the first digest entry that must differ. The
    // changes of 1e-30 and of 0 to -0 are there because a rounded value, or a comparison with ==,
    // would miss them. A renamed object is expected under its new name, as the name is taken from
    // the digest after the change.
    const Case cases[] = {
        {"camera turned", [](Scene& s) { s.world.camera.yaw += 1; }, "camera"},
        {"box moved", [](Scene& s) { s.world.scene.objects[0].transform.position.x = 1e-30f; }, "box"},
        {"box turned", [](Scene& s) { s.world.scene.objects[0].transform.rotation.y = 90; }, "box"},
        {"box hidden", [](Scene& s) { s.world.scene.objects[0].visible = false; }, "box"},
        {"box recoloured", [](Scene& s) { s.world.scene.objects[0].texture->color.g = 0.5f; }, "box"},
        {"box's animation time", [](Scene& s) { s.world.scene.objects[0].animation.seek(0.25); }, "box"},
        {"box's fade", [](Scene& s) { s.world.scene.objects[0].animation.fadeElapsed = 0.1f; }, "box"},
        {"box's position at -0", [](Scene& s) { s.world.scene.objects[0].transform.position.z = -0.f; }, "box"},
        {"ball's body speed", [](Scene& s) { s.world.scene.objects[1].body->velocity.y = -9.8f; }, "ball"},
        {"ball's body spin", [](Scene& s) { s.world.scene.objects[1].body->angularVelocity.x = 1; }, "ball"},
        {"ball asleep", [](Scene& s) { s.world.scene.objects[1].body->asleep = true; }, "ball"},
        {"ball renamed", [](Scene& s) { s.world.scene.objects[1].name = "bell"; }, "bell"},
        {"a particle moved", [](Scene& s) { s.world.scene.emitters[0].particles[3].position.y += 0.001f; }, "sparks"},
        {"a particle more", [](Scene& s) { s.world.scene.emitters[0].burst(1); }, "sparks"},
        {"the particles stepped", [](Scene& s) { s.world.scene.emitters[0].step(0.016f); }, "sparks"},
        {"the score's text", [](Scene& s) { Collections2d::Text* t = s.gui.textOf("score"); t->text = "1"; }, "score"},
        {"the score moved", [](Scene& s) { s.gui.objects[0].transform.position.x = 0.5f; }, "score"},
        {"the score faded", [](Scene& s) { s.gui.objects[0].texture.color.a = 0.5f; }, "score"},
        {"a 2D object more", [](Scene& s) { Collections2d::Object o; o.name = "late"; s.gui.addObj(o); }, "late"},
    };
    const Scene reference;
    const state_checksum::Digest before = state_checksum::digest(reference.world, reference.gui);
    // Scenes built separately must agree, so nothing that varies between them, such as the address
    // of a mesh or texture, may enter the hash.
    EXPECT_EQ(state_checksum::digest(Scene().world, Scene().gui).total, before.total);
    // total() gives the value without the entries, and has to match digest() here and after each
    // change, or the two could disagree about the same state.
    EXPECT_EQ(state_checksum::total(reference.world, reference.gui), before.total);
    ASSERT_EQ(before.entries.size(), 5u);
    EXPECT_EQ(before.entries[0].name, "camera");
    EXPECT_EQ(before.entries[3].name, "sparks");
    for (const Case& c : cases) {
        Scene changed;
        c.change(changed);
        const state_checksum::Digest after = state_checksum::digest(changed.world, changed.gui);
        EXPECT_NE(after.total, before.total) << c.what;
        EXPECT_EQ(state_checksum::total(changed.world, changed.gui), after.total) << c.what;
        std::string first;
        // Finds the first entry that differs in name or hash and then stops. An index past the old
        // list counts as a difference, which is how the added object "late" is found after the
        // original five. An entry that changed along with a later one would be reported in its
        // place, so this also checks that changes do not spill into earlier entries.
        for (std::size_t i = 0; i < after.entries.size() && first.empty(); ++i)
            if (i >= before.entries.size() || after.entries[i].name != before.entries[i].name
                || after.entries[i].hash != before.entries[i].hash)
                first = after.entries[i].name;
        EXPECT_EQ(first, c.entry) << c.what;
    }
}

TEST(StateChecksum, TheValueIsFixedAcrossMachines)
{
    // Pinned: a hash that changes with the machine, the compiler or the
    // standard library would make recordings unreadable elsewhere.
    state_checksum::Hasher h;
    // An integer, a float, a double and text go in, in this order. Editing any of these calls
    // calls for a new pinned value.
    h.word(1);
    h.number(0.5f);
    h.number(0.25);
    h.text("camera");
    EXPECT_EQ(h.value(), 0x9beed93bb627037bull);
}

TEST(StateChecksum, AnEngineSeedOtherThanZeroStartsEmittersElsewhere)
{
    // Returns four numbers for each of four particles, to compare whole bursts at once. The box
    // shape and the spread let the random numbers reach both the positions and the velocities.
    // engineSeed is shared by all emitters, so it goes back to 0 before returning; otherwise later
    // cases would start from it.
    auto firstParticles = [](std::uint32_t engineSeed, bool alreadyTaken) {
        c3::Emitter::engineSeed = engineSeed;
        c3::Emitter e;
        e.spread = 90;
        e.shape = c3::EmitterShape::Box;
        // Set beforehand, this makes the emitter skip the engine's seed, which gives the baseline
        // to compare against.
        e.seedTaken = alreadyTaken;
        e.burst(4);
        c3::Emitter::engineSeed = 0;
        std::vector<float> xs;
        for (const c3::Particle& p : e.particles)
            xs.insert(xs.end(), {p.position.x, p.position.y, p.velocity.x, p.velocity.z});
        return xs;
    };
    // Seed 0 mixes nothing: the particles of an emitter that never takes the seed.
    const std::vector<float> plain = firstParticles(0, true);
    EXPECT_EQ(firstParticles(0, false), plain);
    EXPECT_NE(firstParticles(1, false), plain);
    EXPECT_NE(firstParticles(2, false), firstParticles(1, false));
    EXPECT_EQ(firstParticles(2, false), firstParticles(2, false));
    // Taken once: a second burst goes on from the state, not mixed again.
    c3::Emitter::engineSeed = 7;
    c3::Emitter once;
    once.burst(1);
    // The emitter's state between its two bursts, with the engine's seed already mixed in. A
    // second emitter started from it, and marked as having taken the seed, must produce the same
    // next particle and end in the same state. If the second burst mixed again, the two would
    // part.
    const std::uint32_t after = once.seed;
    once.burst(1);
    c3::Emitter::engineSeed = 0;
    c3::Emitter same;
    same.seed = after;
    same.seedTaken = true;
    same.burst(1);
    EXPECT_EQ(once.particles[1].position.x, same.particles[0].position.x);
    EXPECT_EQ(once.seed, same.seed);
    // An emitter seed that the mix cancels out still gives particles apart.
    std::uint32_t mix = 7u * 0x9e3779b1u;
    // Worked through: 7 times the constant wraps around 32 bits to 0x538453d7, shifted right by 15
    // that is 0xa708, and the exclusive or gives 0x5384f4df. This has to follow the emitter's own
    // mixing and use the same engine seed, 7, as set below; if either changes alone, the seeds no
    // longer cancel and the case tests nothing special.
    mix ^= mix >> 15;
    c3::Emitter::engineSeed = 7;
    c3::Emitter cancelled;
    cancelled.seed = mix;
    cancelled.shape = c3::EmitterShape::Box;
    cancelled.burst(2);
    c3::Emitter::engineSeed = 0;
    // A generator left stuck on one value would put both particles at the same place in the box.
    EXPECT_NE(cancelled.particles[0].position.x, cancelled.particles[1].position.x);
}

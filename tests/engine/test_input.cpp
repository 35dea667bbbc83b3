// The engine's input beyond its first fields (held and released keys and
// buttons, text, focus, gamepads, the cursor in the window and mouse-look)
// and its clocks in seconds.
#include <brasslark/engine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Builds a key event by hand. sf::Event keeps its payloads in a union selected by type, so the
// type and the matching member have to be set together. The four false values are the modifier
// flags, so no test here presses a key with Alt, Control, Shift or System.
sf::Event key(sf::Event::EventType type, sf::Keyboard::Key code)
{
    sf::Event e;
    e.type = type;
    e.key = sf::Event::KeyEvent{code, false, false, false, false};
    return e;
}

// The click position is fixed at (3, 4) because the tests that use this check only which button is
// down, never where.
sf::Event button(sf::Event::EventType type, sf::Mouse::Button which)
{
    sf::Event e;
    e.type = type;
    e.mouseButton = sf::Event::MouseButtonEvent{which, 3, 4};
    return e;
}

sf::Event typed(sf::Uint32 unicode)
{
    sf::Event e;
    e.type = sf::Event::TextEntered;
    e.text.unicode = unicode;
    return e;
}

// For event types without a payload, here the focus changes. The union is left unset, so don't use
// this for a type whose handler reads data.
sf::Event plain(sf::Event::EventType type)
{
    sf::Event e;
    e.type = type;
    return e;
}

// Joystick button and connection events use different union members, so the type decides which one
// is filled. buttonNumber is ignored for connecting and disconnecting.
sf::Event pad(sf::Event::EventType type, unsigned int id, unsigned int buttonNumber = 0)
{
    sf::Event e;
    e.type = type;
    if (type == sf::Event::JoystickButtonPressed || type == sf::Event::JoystickButtonReleased)
        e.joystickButton = sf::Event::JoystickButtonEvent{id, buttonNumber};
    else
        e.joystickConnect = sf::Event::JoystickConnectEvent{id};
    return e;
}

// position is in SFML's own units, -100 to 100, not the -1 to 1 that gamepadAxis returns.
sf::Event stick(unsigned int id, sf::Joystick::Axis axis, float position)
{
    sf::Event e;
    e.type = sf::Event::JoystickMoved;
    e.joystickMove = sf::Event::JoystickMoveEvent{id, axis, position};
    return e;
}

TEST(Input, HeldPressedAndReleasedAcrossPolls)
{
    using K = sf::Keyboard;
    using M = sf::Mouse;
    Engine e;
    // clearInput marks the start of a poll; the events handled up to the next call count as one
    // poll.
    e.clearInput();
    e.handleEvent(key(sf::Event::KeyPressed, K::W));
    e.handleEvent(key(sf::Event::KeyPressed, K::A));
    e.handleEvent(key(sf::Event::KeyReleased, K::A));
    e.handleEvent(button(sf::Event::MouseButtonPressed, M::Left));
    e.handleEvent(button(sf::Event::MouseButtonPressed, M::Right));
    e.handleEvent(button(sf::Event::MouseButtonReleased, M::Right));

    // W stays down while A goes down and up within the poll. A must therefore read as not held but
    // still as released, so that a tap shorter than a poll isn't lost. The left and right buttons
    // repeat the same pair of cases.
    EXPECT_TRUE(e.input.keyHeld(K::W));
    EXPECT_FALSE(e.input.keyHeld(K::A)) << "released in the same poll";
    EXPECT_TRUE(e.getKeyUp(K::A));
    EXPECT_FALSE(e.getKeyUp(K::W));
    EXPECT_TRUE(e.getButton(M::Left));
    EXPECT_TRUE(e.getButtonDown(M::Left));
    EXPECT_FALSE(e.getButton(M::Right));
    EXPECT_TRUE(e.getButtonDown(M::Right));
    EXPECT_TRUE(e.getButtonUp(M::Right));
    // The first fields keep their rules beside the new ones.
    EXPECT_EQ(e.keysDown, (std::unordered_set<K::Key>{K::W, K::A}));
    // The down sets record that a press happened in this poll, so A and the right button stay in
    // them even after their release.
    EXPECT_EQ(e.buttonsDown, (std::unordered_set<M::Button>{M::Left, M::Right}));

    // Next poll: held state carries over, the poll's events do not.
    e.clearInput();
    EXPECT_TRUE(e.input.keyHeld(K::W));
    EXPECT_TRUE(e.getButton(M::Left));
    EXPECT_FALSE(e.getButtonDown(M::Left));
    EXPECT_FALSE(e.getKeyUp(K::A));
    EXPECT_FALSE(e.getButtonUp(M::Right));
    // The releases arrive a poll later than the presses, so this covers an up that has no matching
    // down in its own poll.
    e.handleEvent(key(sf::Event::KeyReleased, K::W));
    e.handleEvent(button(sf::Event::MouseButtonReleased, M::Left));
    EXPECT_FALSE(e.input.keyHeld(K::W));
    EXPECT_TRUE(e.getKeyUp(K::W));
    EXPECT_FALSE(e.getButton(M::Left));
    EXPECT_TRUE(e.getButtonUp(M::Left));
}

// One poll of events and what the vocabulary says of key W and the left
// button after it.
struct PollCase {
    const char* what;
    std::vector<sf::Event> events;
    bool pressed, held, released;
    bool keyDown;  // Engine::getKeyDown, which counts the system's repeats
};

TEST(Input, PressedHeldReleasedPerPollWithRepeatsNotPressed)
{
    using K = sf::Keyboard;
    using M = sf::Mouse;
    // The rows form one sequence, so their order matters. Row two expects pressed to be false only
    // because row one left W held, and the last row needs W still held from the row before it so
    // that its up is a real release. Reordering or inserting rows changes the starting state of
    // those that follow.
    const sf::Event down = key(sf::Event::KeyPressed, K::W), up = key(sf::Event::KeyReleased, K::W);
    // Polls in order: each starts from what the one before left held.
    const PollCase polls[] = {
        {"pressed, then repeated in the same poll", {down, down, down}, true, true, false, true},
        {"only repeats while held", {down, down}, false, true, false, true},
        {"nothing while held", {}, false, true, false, false},
        {"released", {up}, false, false, true, false},
        {"pressed and released in one poll", {down, up}, true, false, true, true},
        {"pressed again after a quick tap", {down}, true, true, false, true},
        {"let go and pressed again", {up, down}, true, true, true, true},
    };
    Engine e;
    e.clearInput();
    for (const PollCase& poll : polls) {
        SCOPED_TRACE(poll.what);
        // Ends the previous row's poll: pressed and released start empty, while what is held
        // carries over.
        e.clearInput();
        for (const sf::Event& event : poll.events) {
            // The key event goes first, then its mouse counterpart. A button press is sent only if
            // the left button isn't held, so {down, down, down} becomes a single press, while {up,
            // down} gives a release and then a new press.
            e.handleEvent(event);
            // The same story told by the left mouse button, which has no repeats.
            if (event.type == sf::Event::KeyPressed && !e.input.held(M::Left))
                e.handleEvent(button(sf::Event::MouseButtonPressed, M::Left));
            if (event.type == sf::Event::KeyReleased)
                e.handleEvent(button(sf::Event::MouseButtonReleased, M::Left));
        }
        EXPECT_EQ(e.input.pressed(K::W), poll.pressed);
        EXPECT_EQ(e.input.held(K::W), poll.held);
        EXPECT_EQ(e.input.released(K::W), poll.released);
        EXPECT_EQ(e.getKeyDown(K::W), poll.keyDown);
        EXPECT_EQ(e.input.pressed(M::Left), poll.pressed);
        EXPECT_EQ(e.input.held(M::Left), poll.held);
        EXPECT_EQ(e.input.released(M::Left), poll.released);
        // Beside the older names, which say the same.
        EXPECT_EQ(e.input.held(K::W), e.input.keyHeld(K::W));
        EXPECT_EQ(e.input.released(K::W), e.getKeyUp(K::W));
        EXPECT_EQ(e.input.pressed(M::Left), e.getButtonDown(M::Left));
    }
    // A key SFML cannot name is never pressed.
    e.clearInput();
    e.handleEvent(key(sf::Event::KeyPressed, K::Unknown));
    EXPECT_TRUE(e.input.keysPressed.empty());
}

TEST(Input, TextIsUnicodeWithoutControlCharacters)
{
    Engine e;
    e.clearInput();
    // Twelve code points go in and five come out. Backspace, return, tab, escape and delete are
    // dropped as control characters, 0xD800 because it is a lone surrogate, and 0x110000 because
    // it lies past the last Unicode code point, 0x10FFFF.
    for (sf::Uint32 c : {0x4Eu, 0xE3u, 0x8u, 0xDu, 0x9u, 0x1Bu, 0x7Fu, 0x20u, 0x20ACu, 0xD800u, 0x1F600u, 0x110000u})
        e.handleEvent(typed(c));
    EXPECT_EQ(e.input.text, std::u32string(U"N\u00E3 \u20AC\U0001F600"));
    // The five characters cover every UTF-8 length: N and the space take one byte each, U+00E3
    // two, U+20AC three and U+1F600 four.
    EXPECT_EQ(e.input.textUtf8(), "N\xC3\xA3 \xE2\x82\xAC\xF0\x9F\x98\x80");
    e.clearInput();
    EXPECT_TRUE(e.input.text.empty());
}

TEST(Input, LosingTheFocusLetsGoOfEverythingHeld)
{
    Engine e;
    e.clearInput();
    e.handleEvent(key(sf::Event::KeyPressed, sf::Keyboard::W));
    e.handleEvent(button(sf::Event::MouseButtonPressed, sf::Mouse::Left));
    e.handleEvent(plain(sf::Event::LostFocus));
    EXPECT_TRUE(e.input.focusLost);
    EXPECT_FALSE(e.input.hasFocus);
    EXPECT_TRUE(e.input.keysHeld.empty()) << "its release goes to another window";
    EXPECT_TRUE(e.input.buttonsHeld.empty());
    // focusLost is an event of one poll and is cleared here, while hasFocus is a state that lasts
    // until GainedFocus arrives.
    e.clearInput();
    EXPECT_FALSE(e.input.focusLost);
    EXPECT_FALSE(e.input.hasFocus);
    e.handleEvent(plain(sf::Event::GainedFocus));
    EXPECT_TRUE(e.input.focusGained);
    EXPECT_TRUE(e.input.hasFocus);
}

TEST(Input, GamepadsThroughEventsWithADeadZone)
{
    Engine e;
    e.clearInput();
    EXPECT_FALSE(e.input.gamepadConnected(0));
    e.handleEvent(pad(sf::Event::JoystickConnected, 1));
    e.handleEvent(pad(sf::Event::JoystickButtonPressed, 1, 3));
    e.handleEvent(stick(1, sf::Joystick::X, 60));
    e.handleEvent(stick(1, sf::Joystick::Y, -10));
    e.handleEvent(pad(sf::Event::JoystickButtonPressed, 99, 3));  // no such pad: ignored
    EXPECT_TRUE(e.input.gamepadConnected(1));
    EXPECT_TRUE(e.input.gamepadButton(1, 3));
    EXPECT_TRUE(e.input.gamepadPressed(1, 3));
    // The range outside the dead zone is stretched back to 0 to 1, so the axis doesn't jump at the
    // zone's edge. A raw 60 is 0.6, and (0.6 - 0.15) / 0.85 is about 0.53.
    EXPECT_NEAR(e.input.gamepadAxis(1, sf::Joystick::X), (0.6f - 0.15f) / 0.85f, 1e-6);
    EXPECT_EQ(e.input.gamepadAxis(1, sf::Joystick::Y), 0.f) << "inside the dead zone";
    EXPECT_FALSE(e.input.gamepadConnected(99));
    EXPECT_EQ(e.input.gamepadAxis(99, sf::Joystick::X), 0.f);

    e.clearInput();
    EXPECT_TRUE(e.input.gamepadButton(1, 3));
    EXPECT_FALSE(e.input.gamepadPressed(1, 3));
    e.handleEvent(pad(sf::Event::JoystickButtonReleased, 1, 3));
    EXPECT_FALSE(e.input.gamepadButton(1, 3));
    EXPECT_EQ(e.input.gamepads[1].released.count(3), 1u);
    e.handleEvent(pad(sf::Event::JoystickDisconnected, 1));
    EXPECT_FALSE(e.input.gamepadConnected(1));
    // X was last reported at 60, so a zero here shows that disconnecting doesn't leave a stick
    // stuck at its last position.
    EXPECT_EQ(e.input.gamepadAxis(1, sf::Joystick::X), 0.f);

    // raw is in SFML's percent, zone a fraction of the full range. 57.5 with zone 0.15 gives
    // (0.575 - 0.15) / 0.85 = 0.5. Readings past 100 are clamped to 1 or -1, a negative or NaN
    // zone acts as no zone, a zone of 1 or more silences the axis, and a NaN reading gives 0.
    const struct {
        float raw, zone, expected;
    } zones[] = {
        {0, 0.15f, 0}, {15, 0.15f, 0}, {-15, 0.15f, 0}, {100, 0.15f, 1}, {-100, 0.15f, -1}, {57.5f, 0.15f, 0.5f},
        {150, 0.15f, 1}, {-250, 0, -1}, {50, 0, 0.5f}, {50, -1, 0.5f}, {99, 1, 0}, {99, 2, 0},
        {std::nanf(""), 0.1f, 0}, {50, std::nanf(""), 0.5f},
    };
    for (const auto& z : zones)
        EXPECT_NEAR(Input::withDeadZone(z.raw, z.zone), z.expected, 1e-6) << z.raw << " with dead zone " << z.zone;
}

// ---------------------------------------------------------------------------
// The cursor in the window, mouse-look, time: with the window open

class OpenWindow : public ::testing::Test {
protected:
    // Size, title and mode are static and are set before start(), which opens the window. The
    // window is moved away from the desktop's corner so that window and desktop coordinates differ
    // and a mix-up between them shows. If the assertion fails, the test body is skipped but
    // TearDown still runs.
    void SetUp() override
    {
        Engine::fullscreen = false;
        Engine::width = 400;
        Engine::height = 300;
        Engine::windowName = "input";
        engine.start();
        engine.setStep(16);
        ASSERT_TRUE(Engine::window.isOpen());
        Engine::window.setPosition({100, 80});
        settle();
    }
    void TearDown() override { engine.exit(); }

    // Lets the X server catch up with a move, then polls.
    void settle()
    {
        std::this_thread::sleep_for(30ms);
        engine.pollEvents();
    }
    void moveTo(int x, int y)
    {
        sf::Mouse::setPosition({x, y}, Engine::window);
        settle();
    }

    Engine engine;
};

TEST_F(OpenWindow, TheCursorInWindowCoordinatesAndItsMovementPerPoll)
{
    // This first move sets a known starting point. Its own delta depends on where the pointer was
    // before, so it isn't checked.
    moveTo(50, 60);
    EXPECT_EQ(engine.input.mouse, sf::Vector2i(50, 60));
    EXPECT_EQ(engine.mouseInWindow(), sf::Vector2i(50, 60));
    moveTo(80, 40);
    EXPECT_EQ(engine.input.mouseDelta, sf::Vector2i(30, -20));
    settle();
    EXPECT_EQ(engine.input.mouseDelta, sf::Vector2i(0, 0)) << "no movement, no delta";

    // Placed by the game: no movement of the player's.
    engine.setMouseInWindow(300, 200);
    settle();
    EXPECT_EQ(engine.input.mouse, sf::Vector2i(300, 200));
    EXPECT_EQ(engine.input.mouseDelta, sf::Vector2i(0, 0));

    // The desktop call keeps its own rule: width x fx, height x fy on the desktop.
    engine.setMousePosition(0.5f, 0.5f);
    settle();
    // Half of 400 x 300, counted from the desktop's corner; the window's position plays no part.
    EXPECT_EQ(sf::Mouse::getPosition(), sf::Vector2i(200, 150));
}

TEST_F(OpenWindow, MouseLookRecentresWithoutJumpsAndPausesWithoutFocus)
{
    engine.grabMouse(true);
    EXPECT_TRUE(engine.mouseGrabbed());
    settle();
    EXPECT_EQ(engine.input.mouseDelta, sf::Vector2i(0, 0)) << "grabbing puts the cursor in the middle unmeasured";
    EXPECT_EQ(engine.mouseInWindow(), sf::Vector2i(200, 150));

    // The player moves the mouse; the engine measures it and re-centres.
    for (int turn = 0; turn < 3; ++turn) {
        // Moves relative to where the cursor is, as a real mouse does. It starts from the centre
        // each turn, so the same step has to give the same delta three times.
        sf::Mouse::setPosition(sf::Mouse::getPosition() + sf::Vector2i(25, -8));
        settle();
        EXPECT_EQ(engine.input.mouseDelta, sf::Vector2i(25, -8)) << "turn " << turn;
        EXPECT_EQ(engine.mouseInWindow(), sf::Vector2i(200, 150)) << "turn " << turn;
        settle();
        EXPECT_EQ(engine.input.mouseDelta, sf::Vector2i(0, 0)) << "the re-centring is no movement; turn " << turn;
    }

    // Without the focus nothing is measured or re-centred; coming back is no jump.
    engine.handleEvent(plain(sf::Event::LostFocus));
    // The cursor stays at (10, 10) through the poll, which shows that a grab without focus doesn't
    // pull it back.
    moveTo(10, 10);
    EXPECT_EQ(engine.input.mouseDelta, sf::Vector2i(0, 0));
    EXPECT_EQ(engine.mouseInWindow(), sf::Vector2i(10, 10)) << "the cursor is the desktop's meanwhile";
    engine.handleEvent(plain(sf::Event::GainedFocus));
    // Measured from the centre this would be a delta of (180, 140), enough to swing the view, so
    // the first poll after regaining focus only re-centres.
    moveTo(380, 290);
    EXPECT_EQ(engine.input.mouseDelta, sf::Vector2i(0, 0)) << "wherever it comes back, no jump";
    EXPECT_EQ(engine.mouseInWindow(), sf::Vector2i(200, 150)) << "re-centred again";
    sf::Mouse::setPosition(sf::Mouse::getPosition() + sf::Vector2i(-5, 6));
    settle();
    EXPECT_EQ(engine.input.mouseDelta, sf::Vector2i(-5, 6));

    engine.grabMouse(false);
    EXPECT_FALSE(engine.mouseGrabbed());
    moveTo(20, 30);
    EXPECT_EQ(engine.mouseInWindow(), sf::Vector2i(20, 30)) << "free again";
}

TEST_F(OpenWindow, ClocksInStepsAndSeconds)
{
    EXPECT_EQ(Engine::steps, 0u);
    EXPECT_FLOAT_EQ(Engine::stepSeconds(), 0.016f);
    for (int i = 0; i < 3; ++i)
        engine.nextStep();
    EXPECT_EQ(Engine::steps, 3u);

    // The two display calls bracket the sleep, making it the length of the last frame. Lower
    // bounds are tight because sleep_for never wakes early; upper bounds are loose because a busy
    // machine may wake late.
    Engine::display();
    std::this_thread::sleep_for(40ms);
    Engine::display();
    EXPECT_GE(Engine::frameSeconds(), 0.04f);
    EXPECT_LT(Engine::frameSeconds(), 10.f);
    std::this_thread::sleep_for(20ms);
    EXPECT_GE(Engine::secondsSinceFrame(), 0.02f);
    // The two sleeps since start, 40 ms and 20 ms, add up to this bound.
    EXPECT_GE(Engine::secondsSinceStart(), 0.06);

    // A new start starts the count again.
    engine.exit();
    // steps and the start time are static, so start() has to reset them. TearDown then exits this
    // second run.
    engine.start();
    EXPECT_EQ(Engine::steps, 0u);
    EXPECT_LT(Engine::secondsSinceStart(), 5.0);
}

TEST_F(OpenWindow, NewerClocksGiveSecondsAsDoubles)
{
    // Worked out in float, a 16 ms step is 0.016000001.
    EXPECT_EQ(Engine::stepTime(), 0.016);
    // Integer division makes this 16, so the step is 0.016 s and not a sixtieth of a second.
    engine.setStep(1000 / 60);
    EXPECT_EQ(Engine::stepTime(), 0.016);
    engine.setStep(33);
    EXPECT_EQ(Engine::stepTime(), 0.033);
    EXPECT_FLOAT_EQ(static_cast<float>(Engine::stepTime()), Engine::stepSeconds());

    Engine::display();
    std::this_thread::sleep_for(30ms);
    Engine::display();
    // Exact equality works because frameTime is the same stored value until the next display call.
    EXPECT_EQ(Engine::lastFrameTime(), std::chrono::duration<double>(Engine::frameTime).count());
    EXPECT_GE(Engine::lastFrameTime(), 0.03);
    std::this_thread::sleep_for(20ms);
    EXPECT_GE(Engine::timeSinceFrame(), 0.02);
    EXPECT_LT(Engine::timeSinceFrame(), 10.0);
}

// The desktop call keeps its rule on a display of its own, where no other
// test moves the pointer in between.
TEST(DesktopCursor, IsPlacedInDesktopCoordinatesByTruncation)
{
    // The engine is never started here: the placement needs only the static width and height, not
    // a window.
    Engine e;
    struct Case {
        int width, height;
        float fx, fy;
        sf::Vector2i expected;
    };
    // 801 x 0.5 is 400.5 and must become 400, where rounding up would give 401. The last case
    // depends on float arithmetic: 0.9f is slightly below 0.9, and 600 x 0.9f rounds to 540 as a
    // float, while the same product in double would truncate to 539.
    const Case cases[] = {{800, 600, 0.5f, 0.5f, {400, 300}}, {801, 600, 0.5f, 0.5f, {400, 300}}, {800, 600, 0.1f, 0.9f, {80, 540}}};
    for (const Case& c : cases) {
        Engine::width = c.width;
        Engine::height = c.height;
        e.setMousePosition(c.fx, c.fy);
        EXPECT_EQ(sf::Mouse::getPosition(), c.expected) << c.width << " x " << c.fx;
    }
}

} // namespace

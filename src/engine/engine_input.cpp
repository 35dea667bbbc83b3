// The engine's input beyond its first fields (Engine::input, mouse-look)
// and its clocks in seconds.
#include <brasslark/engine.h>

#include "engine/replay_session.h"

bool Engine::getKeyUp(sf::Keyboard::Key key)
{
    return input.keyReleased(key);
}

bool Engine::getButton(sf::Mouse::Button button)
{
    return input.buttonHeld(button);
}

bool Engine::getButtonDown(sf::Mouse::Button button)
{
    return input.buttonPressed(button);
}

bool Engine::getButtonUp(sf::Mouse::Button button)
{
    return input.buttonReleased(button);
}

sf::Vector2i Engine::mouseInWindow()
{
    return replay_session::mouse();
}

void Engine::setMouseInWindow(int x, int y)
{
    if (!replay_session::moveCursor(x, y)) {
        // Headless there is no cursor to move: it stays where mouseInWindow() says.
        if (headless)
            return;
        sf::Mouse::setPosition(sf::Vector2i(x, y), window);
    }
    mouseLast_ = sf::Vector2i(x, y);
    mouseKnown_ = true;
}

void Engine::grabMouse(bool grab)
{
    mouseGrabbed_ = grab;
    if (!replay_session::feeding())
        window.setMouseCursorGrabbed(grab);
    window.setMouseCursorVisible(!grab);
    if (grab)
        setMouseInWindow(width / 2, height / 2);
}

void Engine::followMouse()
{
    // Measured from the cursor itself, not from motion events: the events
    // of a re-centring and of the player's own movement arrive mixed.
    const sf::Vector2i at = replay_session::cursor();
    input.mouse = at;
    // Without the focus the cursor belongs to other windows; coming back,
    // it may be anywhere, which is no movement of the player's. Only a poll
    // that ends in focus after one that did too measures.
    if (mouseKnown_ && input.hasFocus && focusAtLastPoll_)
        input.mouseDelta = at - mouseLast_;
    focusAtLastPoll_ = input.hasFocus;
    mouseLast_ = at;
    mouseKnown_ = true;
    if (mouseGrabbed_ && input.hasFocus) {
        const sf::Vector2i middle(width / 2, height / 2);
        if (at != middle)
            setMouseInWindow(middle.x, middle.y);
    }
}

float Engine::stepSeconds()
{
    return std::chrono::duration<float>(fixedStep).count();
}

float Engine::frameSeconds()
{
    return std::chrono::duration<float>(frameTime).count();
}

float Engine::secondsSinceFrame()
{
    if (now == Clock::time_point{} || replay_session::stepClocked())
        return 0;
    return std::chrono::duration<float>(Clock::now() - now).count();
}

double Engine::stepTime()
{
    return std::chrono::duration<double>(fixedStep).count();
}

double Engine::lastFrameTime()
{
    return std::chrono::duration<double>(frameTime).count();
}

double Engine::timeSinceFrame()
{
    if (now == Clock::time_point{} || replay_session::stepClocked())
        return 0;
    return std::chrono::duration<double>(Clock::now() - now).count();
}

double Engine::secondsSinceStart()
{
    if (started == Clock::time_point{})
        return 0;
    if (replay_session::stepClocked())
        return std::chrono::duration<double>(replay_session::stepClock()).count();
    return std::chrono::duration<double>(Clock::now() - started).count();
}

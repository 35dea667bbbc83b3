/*
 * Gives the engine one window object with two possible backings: a real SFML window, or in
 * headless mode an offscreen GL frame that has a size and can be cleared. create() picks between
 * them by Engine::headless, and sfml() builds the SFML window on first need. The other methods
 * look at which backing exists and cope with neither. Where both are consulted for size,
 * activation, clearing or GL states, an open frame comes first.
 */
#include <brasslark/window.h>
#include <brasslark/engine.h>

#include "engine/x_display.h"
#include "gl/offscreen_context.h"
#include "messages.h"
#include "render/flat_drawing.h"

#include <cstdlib>

// Adds nothing to the offscreen context; as a nested type it can be declared in the class without
// that context's header.
struct EngineWindow::Frame : offscreen::Context {};

EngineWindow::EngineWindow() = default;

// Defined here, where Frame is a complete type, because destroying the owned frame needs its full
// definition.
EngineWindow::~EngineWindow() = default;

// Returns the SFML window, making it on the first call. It does not return on failure: in headless
// mode, or with no display to reach, it prints a message and ends the process.
sf::RenderWindow& EngineWindow::sfml()
{
    if (window_)
        return *window_;
    if (Engine::headless) {
        messages::say(messages::headlessNoSfmlWindow);
        std::exit(1);
    }
    // Constructing the SFML window makes its shared GL context on the X
    // server, and SFML aborts the program when there is none.
    if (!x_display::hold()) {
        messages::say(messages::noDisplay);
        std::exit(1);
    }
    // The order matters: the held connection is given up only after the SFML window has been
    // constructed.
    window_ = std::make_unique<sf::RenderWindow>();
    // The window library holds a connection of its own now.
    x_display::release();
    return *window_;
}

void EngineWindow::create(sf::VideoMode mode, const sf::String& title, sf::Uint32 style,
    const sf::ContextSettings& settings)
{
    if (!Engine::headless) {
        sfml().create(mode, title, style, settings);
        return;
    }
    // A later create() reuses the same frame object and opens it again at the new size.
    if (!frame_)
        frame_ = std::make_unique<Frame>();
    std::string why;
    // Failure is only reported, not returned, so callers learn of it from isOpen().
    if (!frame_->open(static_cast<int>(mode.width), static_cast<int>(mode.height), why))
        messages::say(messages::headlessNoFrame, mode.width, mode.height, why);
    // One view unit per pixel with the origin at the top left: an 800 by 600 mode gives a view
    // from (0, 0) to (800, 600).
    view_ = sf::View(sf::FloatRect(0.f, 0.f, static_cast<float>(mode.width), static_cast<float>(mode.height)));
}

bool EngineWindow::isOpen() const
{
    if (window_ && window_->isOpen())
        return true;
    return frame_ && frame_->isOpen();
}

void EngineWindow::close()
{
    if (window_)
        window_->close();
    if (frame_)
        frame_->close();
}

sf::Vector2u EngineWindow::getSize() const
{
    if (frame_ && frame_->isOpen())
        return {static_cast<unsigned int>(frame_->width()), static_cast<unsigned int>(frame_->height())};
    return window_ ? window_->getSize() : sf::Vector2u();
}

void EngineWindow::setSize(const sf::Vector2u& size)
{
    if (window_)
        window_->setSize(size);
    // The frame is resized by opening it again through create(), which also resets the view to the
    // whole new size, dropping one set earlier. A zero width or height leaves the frame as it was.
    // The title is empty because the headless path does not use it.
    if (frame_ && frame_->isOpen() && size.x > 0 && size.y > 0)
        create(sf::VideoMode(size.x, size.y), sf::String());
}

void EngineWindow::setTitle(const sf::String& title)
{
    if (window_)
        window_->setTitle(title);
}

sf::Vector2i EngineWindow::getPosition() const
{
    return window_ ? window_->getPosition() : sf::Vector2i();
}

void EngineWindow::setPosition(const sf::Vector2i& position)
{
    if (window_)
        window_->setPosition(position);
}

bool EngineWindow::setActive(bool active)
{
    // Deactivating the frame does nothing and reports success; its context stays current.
    if (frame_ && frame_->isOpen())
        return active ? frame_->makeCurrent() : true;
    return window_ ? window_->setActive(active) : false;
}

void EngineWindow::display()
{
    if (window_)
        window_->display();
}

void EngineWindow::clear(const sf::Color& color)
{
    if (frame_ && frame_->isOpen()) {
        // GL calls act on whichever context is current, so the frame's must be made current first.
        // If that fails, the clear is skipped.
        if (frame_->makeCurrent())
            flat_drawing::clear(color);
        return;
    }
    if (window_)
        window_->clear(color);
}

void EngineWindow::draw(const sf::Drawable& drawable, const sf::RenderStates& states)
{
    if (window_)
        window_->draw(drawable, states);
}

void EngineWindow::draw(const sf::Vertex* vertices, std::size_t count, sf::PrimitiveType type,
    const sf::RenderStates& states)
{
    if (window_)
        window_->draw(vertices, count, type, states);
}

void EngineWindow::resetGLStates()
{
    if (frame_ && frame_->isOpen()) {
        if (frame_->makeCurrent())
            flat_drawing::resetStates();
        return;
    }
    if (window_)
        window_->resetGLStates();
}

void EngineWindow::setView(const sf::View& view)
{
    view_ = view;
    if (window_)
        window_->setView(view);
}

const sf::View& EngineWindow::getView() const
{
    // Once there is an SFML window it is asked directly, since creating it resets its view without
    // touching view_.
    return window_ && !Engine::headless ? window_->getView() : view_;
}

bool EngineWindow::pollEvent(sf::Event& event)
{
    return window_ && window_->pollEvent(event);
}

bool EngineWindow::waitEvent(sf::Event& event)
{
    // Without a window this returns false at once instead of blocking, and the event is left
    // untouched.
    return window_ && window_->waitEvent(event);
}

void EngineWindow::setMouseCursorVisible(bool visible)
{
    // With no window the setting is dropped, not kept for one made later; the setters below do the
    // same.
    if (window_)
        window_->setMouseCursorVisible(visible);
}

void EngineWindow::setMouseCursorGrabbed(bool grabbed)
{
    if (window_)
        window_->setMouseCursorGrabbed(grabbed);
}

void EngineWindow::setVerticalSyncEnabled(bool enabled)
{
    if (window_)
        window_->setVerticalSyncEnabled(enabled);
}

void EngineWindow::setFramerateLimit(unsigned int limit)
{
    if (window_)
        window_->setFramerateLimit(limit);
}

void EngineWindow::setKeyRepeatEnabled(bool enabled)
{
    if (window_)
        window_->setKeyRepeatEnabled(enabled);
}

void EngineWindow::setVisible(bool visible)
{
    if (window_)
        window_->setVisible(visible);
}

bool EngineWindow::hasFocus() const
{
    // With no window to lose focus, the answer is true, so a caller that idles when unfocused
    // keeps running.
    return window_ ? window_->hasFocus() : true;
}

sf::WindowHandle EngineWindow::getSystemHandle() const
{
    return window_ ? window_->getSystemHandle() : sf::WindowHandle();
}

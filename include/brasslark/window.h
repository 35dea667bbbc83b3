/// \file
/// The engine's one window, or in headless mode the off-screen frame that
/// stands in for it.
#pragma once

#include <SFML/Graphics.hpp>

#include <memory>

/// Engine::window: the calls games make on an sf::RenderWindow, passed on to
/// one that is built when first needed (by Engine::start(), create() or any
/// call that needs a window system), so a program that never opens a window
/// never reaches the X server. In headless mode (Engine::headless) no SFML
/// window is ever built: the calls act on the off-screen frame instead,
/// event calls find no events, and SFML drawables are not drawn (the
/// engine's own layers draw themselves).
class EngineWindow {
public:
    EngineWindow();
    ~EngineWindow();
    EngineWindow(const EngineWindow&) = delete;
    EngineWindow& operator=(const EngineWindow&) = delete;

    /// The SFML window, built now if it was not yet. A program with no X
    /// display writes "No X display: cannot open a window (is DISPLAY set?)"
    /// and exits with status 1 here; so does a headless one, which has no
    /// SFML window to give.
    sf::RenderWindow& sfml();
    /// The SFML window, as sfml() gives it: for calls that take an sf::RenderWindow.
    operator sf::RenderWindow&() { return sfml(); }
    /// The SFML window when it has been built, else null; builds nothing.
    sf::RenderWindow* built() { return window_.get(); }

    /// Opens the window (headless: the off-screen frame of the mode's size).
    void create(sf::VideoMode mode, const sf::String& title, sf::Uint32 style = sf::Style::Default,
        const sf::ContextSettings& settings = sf::ContextSettings());
    /// Whether the window (or the off-screen frame) is open.
    bool isOpen() const;
    /// Closes the window (or the off-screen frame).
    void close();
    /// The size of what is drawn into, in pixels; (0, 0) when nothing is open.
    sf::Vector2u getSize() const;
    /// Resizes the window; headless, the frame is made again at that size.
    void setSize(const sf::Vector2u& size);
    /// Sets the title; nothing headless.
    void setTitle(const sf::String& title);
    /// The window's position on the desktop; (0, 0) headless.
    sf::Vector2i getPosition() const;
    /// Moves the window on the desktop; nothing headless.
    void setPosition(const sf::Vector2i& position);
    /// Makes (or stops making) its GL context current; false when that fails.
    bool setActive(bool active = true);
    /// Shows what was drawn; headless, the frame just keeps it.
    void display();
    /// Fills the frame with a colour.
    void clear(const sf::Color& color = sf::Color(0, 0, 0, 255));
    /// Draws an SFML drawable; nothing headless.
    void draw(const sf::Drawable& drawable, const sf::RenderStates& states = sf::RenderStates::Default);
    /// Draws SFML vertices; nothing headless.
    void draw(const sf::Vertex* vertices, std::size_t count, sf::PrimitiveType type,
        const sf::RenderStates& states = sf::RenderStates::Default);
    /// Puts GL back in the state SFML's 2D drawing starts from (headless:
    /// the same state, set by the engine's own 2D drawing).
    void resetGLStates();
    /// Sets the 2D view SFML draws with.
    void setView(const sf::View& view);
    /// The 2D view SFML draws with.
    const sf::View& getView() const;
    /// The next pending event; false when there is none (always headless).
    bool pollEvent(sf::Event& event);
    /// Waits for an event; false headless, where none ever comes.
    bool waitEvent(sf::Event& event);
    /// Shows or hides the cursor over the window; nothing headless.
    void setMouseCursorVisible(bool visible);
    /// Keeps the cursor inside the window; nothing headless.
    void setMouseCursorGrabbed(bool grabbed);
    /// Turns vertical sync on or off; nothing headless.
    void setVerticalSyncEnabled(bool enabled);
    /// Caps the frame rate (0: no cap); nothing headless.
    void setFramerateLimit(unsigned int limit);
    /// Whether a held key repeats its press; nothing headless.
    void setKeyRepeatEnabled(bool enabled);
    /// Shows or hides the window; nothing headless.
    void setVisible(bool visible);
    /// Whether the window has the keyboard focus; true headless.
    bool hasFocus() const;
    /// The window system's handle of the window; 0 headless or before it is open.
    sf::WindowHandle getSystemHandle() const;

private:
    std::unique_ptr<sf::RenderWindow> window_;
    struct Frame;                  // the off-screen frame, in the engine's source
    std::unique_ptr<Frame> frame_;
    sf::View view_;  // the view headless drawing keeps
};

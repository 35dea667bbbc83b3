// The window a drawing test draws into: titlebar only, a 24-bit depth and
// 8-bit stencil buffer, no antialiasing (so pixels compare exactly), GL 4.5
// asked for as the game asks; its context current and GL's error flags
// cleared of whatever came before, so a case sees only its own.
#pragma once

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include "gl/offscreen_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace gl_window {

inline ::testing::AssertionResult open(sf::RenderWindow& window, int width, int height, const std::string& title)
{
    window.create(sf::VideoMode(static_cast<unsigned>(width), static_cast<unsigned>(height)), title, sf::Style::Titlebar,
        sf::ContextSettings(24, 8, 0, 4, 5));
    if (!window.isOpen())
        return ::testing::AssertionFailure() << "cannot open the " << width << " x " << height << " window";
    if (!window.setActive(true))
        return ::testing::AssertionFailure() << "cannot make the window's GL context current";
    while (glGetError() != GL_NO_ERROR) {
    }
    return ::testing::AssertionSuccess();
}

// Whether drawing tests run headless: asked for (BRASSLARK_HEADLESS=1), or
// no X display to open a window on.
inline bool headless()
{
    const char* asked = std::getenv("BRASSLARK_HEADLESS");
    const char* display = std::getenv("DISPLAY");
    return (asked && std::string(asked) == "1") || !display || !*display;
}

// What a drawing test draws into: the window above, or headless an
// off-screen frame of the same size and buffers, with no X server.
class Surface {
public:
    ::testing::AssertionResult open(int width, int height, const std::string& title)
    {
        if (!headless()) {
            if (!window_)
                window_ = std::make_unique<sf::RenderWindow>();
            return gl_window::open(*window_, width, height, title);
        }
        std::string why;
        if (!frame_.open(width, height, why))
            return ::testing::AssertionFailure() << "cannot open the " << width << " x " << height
                                                 << " off-screen frame: " << why;
        while (glGetError() != GL_NO_ERROR) {
        }
        return ::testing::AssertionSuccess();
    }
    void close()
    {
        if (window_)
            window_->close();
        frame_.close();
    }
    bool isOpen() const { return frame_.isOpen() || (window_ && window_->isOpen()); }
    bool setActive(bool active = true)
    {
        if (frame_.isOpen())
            return !active || frame_.makeCurrent();
        return window_ && window_->setActive(active);
    }

private:
    std::unique_ptr<sf::RenderWindow> window_;
    offscreen::Context frame_;
};

} // namespace gl_window

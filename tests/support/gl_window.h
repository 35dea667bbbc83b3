// The window a drawing test draws into: titlebar only, a 24-bit depth and
// 8-bit stencil buffer, no antialiasing (so pixels compare exactly), GL 4.5
// asked for as the game asks; its context current and GL's error flags
// cleared of whatever came before, so a case sees only its own.
#pragma once

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>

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

} // namespace gl_window

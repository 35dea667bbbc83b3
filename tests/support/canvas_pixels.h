// Pixel tests: a frame's picture read back, one pixel of
// it, and colours compared within a tolerance and printed.
#pragma once

#include <brasslark/canvas3d.h>

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace canvas_pixels {

// The back buffer's width x height pixels from the bottom-left corner: RGBA,
// bottom row first.
inline std::vector<std::uint8_t> read(int width, int height)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Draws two frames (the clear colour shows one frame late) and reads the
// back buffer.
inline std::vector<std::uint8_t> twoFrames(Canvas3D& canvas, sf::RenderWindow& window, int width, int height)
{
    canvas.apply(window, width, height, false);
    canvas.apply(window, width, height, false);
    return read(width, height);
}

// The same into whatever context is current (a window's or a headless frame's).
inline std::vector<std::uint8_t> twoFrames(Canvas3D& canvas, int width, int height)
{
    canvas.apply(width, height);
    canvas.apply(width, height);
    return read(width, height);
}

// The pixel at (x, y), y counted from the bottom.
inline sf::Color at(const std::vector<std::uint8_t>& pixels, int width, int x, int y)
{
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return sf::Color(pixels[i], pixels[i + 1], pixels[i + 2]);
}

inline bool near(sf::Color a, sf::Color b, int tolerance = 2)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline std::string text(sf::Color c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

} // namespace canvas_pixels

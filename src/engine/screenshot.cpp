// Screenshots. After display() has swapped the buffers, what the back buffer
// holds is up to the driver, and reading the front buffer (the window on
// screen) gives nothing under some of them. So the frame is composed once
// more into the back buffer, exactly as display() composes it but without
// advancing videos or presenting it, and read from there; the next frame
// clears it as always.
#include <brasslark/engine.h>

#include "gl/read_back.h"
#include "messages.h"

#include <SFML/System/Err.hpp>

#include <cctype>
#include <vector>

namespace {

bool endsInPng(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

} // namespace

sf::Image Engine::screenshotImage()
{
    sf::Image image;
    if (!window.isOpen()) {
        messages::say(messages::screenshotNoWindow);
        return image;
    }
    const sf::Vector2u size = window.getSize();
    if (size.x == 0 || size.y == 0 || !window.setActive(true)) {
        messages::say(messages::screenshotNoImage);
        return image;
    }
    if (headless) {
        c3d.apply(width, height);
        window.resetGLStates();
        c2d.apply(width, height, showFPS);
        video.draw("intro", 0.f, 0.f, 1.f, 1.f);
    } else {
        c3d.apply(window, width, height, showFPS);
        window.resetGLStates();
        c2d.apply(window, width, height, showFPS);
        video.draw(window, "intro", 0.f, 0.f, 1.f, 1.f);
        // SFML leaves its own pixel state; GL's read state is left as it was found.
        window.setActive(true);
    }
    const std::vector<std::uint8_t> rgba = read_back::backBuffer(size.x, size.y);

    // GL reads bottom row first; an image starts at the top. The window
    // is opaque whatever alpha the frame left.
    std::vector<sf::Uint8> flipped(rgba.size());
    const std::size_t row = static_cast<std::size_t>(size.x) * 4;
    for (std::size_t y = 0; y < size.y; ++y) {
        const sf::Uint8* from = &rgba[(size.y - 1 - y) * row];
        sf::Uint8* to = &flipped[y * row];
        for (std::size_t k = 0; k < row; ++k)
            to[k] = (k % 4 == 3) ? 255 : from[k];
    }
    image.create(size.x, size.y, flipped.data());
    return image;
}

bool Engine::screenshot(const std::string& path)
{
    // The file system takes the name up to a NUL byte only: the file would
    // be written under another name than the one asked for.
    const std::size_t nul = path.find('\0');
    if (nul != std::string::npos) {
        messages::say(messages::screenshotNulInName, path.substr(0, nul));
        return false;
    }
    if (!endsInPng(path)) {
        messages::say(messages::screenshotNotPng, path);
        return false;
    }
    const sf::Image image = screenshotImage();
    if (image.getSize().x == 0)
        return false;
    // SFML explains its own failures in English on its error stream; the
    // engine's one line says it instead.
    std::streambuf* sfmlErrors = sf::err().rdbuf(nullptr);
    const bool saved = image.saveToFile(path);
    sf::err().rdbuf(sfmlErrors);
    sf::err().clear();
    if (!saved) {
        messages::say(messages::screenshotNotSaved, path);
        return false;
    }
    return true;
}

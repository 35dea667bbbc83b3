// Screenshots: the frame on screen read back from the window.
#include <brasslark/engine.h>

#include <SFML/OpenGL.hpp>
#include <SFML/System/Err.hpp>

#include <cctype>
#include <iostream>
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
        std::cout << "Captura de tela impossível: a janela não está aberta\n";
        return image;
    }
    const sf::Vector2u size = window.getSize();
    if (size.x == 0 || size.y == 0 || !window.setActive(true)) {
        std::cout << "Captura de tela impossível: a janela não tem imagem\n";
        return image;
    }
    // The front buffer holds what display() last showed; the back buffer is
    // undefined after the swap. GL's read state is left as it was found.
    std::vector<sf::Uint8> rgba(static_cast<std::size_t>(size.x) * size.y * 4);
    GLint readBuffer = GL_BACK, alignment = 4;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_FRONT);
    glReadPixels(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glReadBuffer(static_cast<GLenum>(readBuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);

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
    if (!endsInPng(path)) {
        std::cout << "Captura de tela não salva: " << path << ": o nome precisa terminar em .png\n";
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
        std::cout << "Erro ao salvar captura de tela: " << path << "\n";
        return false;
    }
    return true;
}

/*
 * Copies the back buffer into memory with one glReadPixels call, made between saving and restoring
 * the read buffer and pack alignment.
 */
#include "gl/read_back.h"

#include <SFML/OpenGL.hpp>

namespace read_back {

std::vector<std::uint8_t> backBuffer(unsigned int width, unsigned int height)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    GLint readBuffer = GL_BACK, alignment = 4;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // Under an alignment of 8, a 3-pixel row (12 bytes) would take 16 and overrun the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glReadBuffer(static_cast<GLenum>(readBuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    return rgba;
}

} // namespace read_back

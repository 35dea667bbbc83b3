#include "gl/textures.h"

#include <SFML/OpenGL.hpp>

namespace gl_textures {

unsigned int upload(const unsigned char* pixels, unsigned int width, unsigned int height, bool clamp, int& error)
{
    const GLint wrap = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
        GL_UNSIGNED_BYTE, pixels);
    error = static_cast<int>(glGetError());
    return id;
}

void clampBound()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void bind(unsigned int id)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, id);
}

void disable()
{
    glDisable(GL_TEXTURE_2D);
}

} // namespace gl_textures

/*
 * Wraps the GL calls for 2D textures; they act on the current context and its active texture unit,
 * so making a texture replaces the one bound there.
 */
#include "gl/textures.h"

#include <SFML/OpenGL.hpp>

namespace gl_textures {

unsigned int create(int internalFormat, unsigned int format, unsigned int type, int width, int height,
    const void* pixels, bool clamp, bool linear)
{
    const GLint wrap = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps; without this
    // line the texture would be incomplete and not sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, pixels);
    return id;
}

unsigned int upload(const unsigned char* pixels, unsigned int width, unsigned int height, bool clamp, int& error)
{
    const GLuint id = create(GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
        pixels, clamp, true);
    // The id is returned even when an error is reported, so the caller still has a texture name to
    // delete.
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

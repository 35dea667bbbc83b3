/*
 * Makes, binds, copies and frees the framebuffers drawn into offscreen: pictures with colour and
 * optional depth, and square depth-only shadow maps. Each make frees what the object held,
 * attaches new storage, checks completeness and puts the earlier framebuffer back, returning 0 or
 * GL's status. Calls need a current context, and contextId lets a caller tell which one that is.
 */
#define GL_GLEXT_PROTOTYPES
#include "gl/framebuffers.h"
#include "gl/offscreen_context.h"

#include "gl/textures.h"

#include <SFML/OpenGL.hpp>
#include <SFML/Window/Context.hpp>

#include <GL/glext.h>

namespace gl_framebuffers {

namespace {

// A texture to draw into, clamped, leaving the bound texture as it was.
GLuint texture(GLint internalFormat, GLenum format, GLenum type, int width, int height, bool linear)
{
    GLint before = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &before);
    const GLuint id = gl_textures::create(internalFormat, format, type, width, height, nullptr, true, linear);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(before));
    return id;
}

} // namespace

std::uint64_t contextId()
{
    // SFML numbers its contexts from 1; headless frames are numbered apart,
    // in the top half.
    const std::uint64_t sfml = sf::Context::getActiveContextId();
    if (sfml != 0)
        return sfml;
    const std::uint64_t offscreen = offscreen::Context::currentId();
    // The top bit keeps the two numberings apart: offscreen context 3 becomes 2^63 + 3. With
    // neither kind current the result is 0.
    return offscreen != 0 ? (std::uint64_t{1} << 63) | offscreen : 0;
}

unsigned int make(Picture& picture, int width, int height, bool depth, bool depthTexture)
{
    // Passing true means the context that made the old framebuffer must be the current one here.
    release(picture, true);
    const GLuint previous = bound();
    picture.width = width;
    picture.height = height;
    // Records what kind of object `depth` will name, which release needs; it stays false when no
    // depth is wanted at all.
    picture.depthTexture = depth && depthTexture;
    picture.color = texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, width, height, true);
    glGenFramebuffers(1, &picture.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, picture.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture.color, 0);
    if (picture.depthTexture) {
        picture.depth = texture(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, width, height, false);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, picture.depth, 0);
    } else if (depth) {
        glGenRenderbuffers(1, &picture.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, picture.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, picture.depth);
    }
    // Checks whatever is bound, so it has to come before the earlier framebuffer is put back.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, previous);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        // Frees the partial objects and resets the fields, so a failed picture holds no names.
        release(picture, true);
        return status;
    }
    return 0;
}

void release(Picture& picture, bool sameContext)
{
    // Framebuffer names belong to a single context, and in another the same number may be a
    // different framebuffer. Textures and renderbuffers can be shared between contexts, so they
    // are deleted either way.
    if (picture.framebuffer != 0 && sameContext)
        glDeleteFramebuffers(1, &picture.framebuffer);
    if (picture.color != 0)
        glDeleteTextures(1, &picture.color);
    if (picture.depth != 0) {
        // One field holds either a texture or a renderbuffer name, and the two are numbered
        // separately: the wrong delete call could free an unrelated object.
        if (picture.depthTexture)
            glDeleteTextures(1, &picture.depth);
        else
            glDeleteRenderbuffers(1, &picture.depth);
    }
    // Zeroed names make a second release do nothing.
    picture = Picture{};
}

unsigned int make(DepthMap& map, int size)
{
    release(map, true);
    const GLuint previous = bound();
    map.size = size;
    // Read as plain depths, texel by texel: the shader compares distances,
    // which a spot light's perspective depth is not.
    map.texture = texture(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, size, size, false);
    glGenFramebuffers(1, &map.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, map.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, map.texture, 0);
    // There is no colour attachment, and older GL calls a framebuffer incomplete while its draw or
    // read buffer names a missing one. Both settings are stored in the framebuffer, so once is
    // enough.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, previous);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        release(map, true);
        return status;
    }
    return 0;
}

void release(DepthMap& map, bool sameContext)
{
    if (map.framebuffer != 0 && sameContext)
        glDeleteFramebuffers(1, &map.framebuffer);
    if (map.texture != 0)
        glDeleteTextures(1, &map.texture);
    map = DepthMap{};
}

void bind(unsigned int framebuffer)
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

void copy(unsigned int from, unsigned int to, int width, int height)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    // Source and target rectangles match, so pixels are copied one to one; depth and stencil are
    // not copied.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Leaves `to` bound for reading as well as drawing, so later draws and reads both use the
    // copy.
    glBindFramebuffer(GL_FRAMEBUFFER, to);
}

unsigned int bound()
{
    GLint id = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &id);
    return static_cast<unsigned int>(id);
}

} // namespace gl_framebuffers

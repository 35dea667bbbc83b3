// Framebuffer objects: pictures drawn into textures (a colour texture with
// a depth buffer or depth texture) and depth-only shadow maps. Framebuffers
// belong to the GL context they were made in (textures are shared, they
// are not): the owner makes them again when the context changes.
#pragma once

#include <cstdint>

namespace gl_framebuffers {

/// A colour picture with, optionally, depth.
struct Picture {
    unsigned int framebuffer = 0;
    unsigned int color = 0;         ///< RGBA8 texture, linear filtered, clamped
    unsigned int depth = 0;         ///< depth texture (`depthTexture`) or renderbuffer; 0 for none
    bool depthTexture = false;
    int width = 0, height = 0;
};

/// A depth-only picture for shadow maps, read as depths (no comparison).
struct DepthMap {
    unsigned int framebuffer = 0;
    unsigned int texture = 0;
    int size = 0;
};

/// An id for the current GL context, to tell when framebuffers must be made again.
std::uint64_t contextId();

/// Makes `picture` (releasing what it held); 0 on success, else GL's
/// framebuffer status.
unsigned int make(Picture& picture, int width, int height, bool depth, bool depthTexture);
/// Releases it (its framebuffer only when `sameContext`).
void release(Picture& picture, bool sameContext);
/// Makes a shadow map of `size` x `size`; 0 on success, else GL's status.
unsigned int make(DepthMap& map, int size);
/// Releases it.
void release(DepthMap& map, bool sameContext);

/// Draws into `framebuffer` from now on (0: the window).
void bind(unsigned int framebuffer);
/// Copies the colour of `width` x `height` pixels from one framebuffer to
/// another; leaves `to` bound.
void copy(unsigned int from, unsigned int to, int width, int height);
/// The framebuffer drawn into now.
unsigned int bound();

} // namespace gl_framebuffers

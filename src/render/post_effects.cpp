/*
 * Redirects drawing into an off-screen scene picture, then runs full-screen passes that end in the
 * framebuffer bound before. A begin() that returned true must come before finish(), which relies
 * on the scene picture and the framebuffer remembered there. Intermediate results alternate
 * between two further pictures, made when first needed and again when the size changes.
 */
#include "render/post_effects.h"

#include "gl/programs.h"
#include "messages.h"
#include "render/shading.h"

#include <SFML/OpenGL.hpp>

PostEffects::~PostEffects()
{
    // GL names mean something only in the context that made them, so release is told whether that
    // one is current.
    const bool same = context_ == gl_framebuffers::contextId();
    gl_framebuffers::release(scene_, same);
    for (gl_framebuffers::Picture& picture : between_)
        gl_framebuffers::release(picture, same);
}

bool PostEffects::ensure(gl_framebuffers::Picture& picture, int width, int height, bool depth)
{
    if (picture.framebuffer != 0 && picture.width == width && picture.height == height)
        return true;
    const unsigned int status = gl_framebuffers::make(picture, width, height, depth, true);
    // The flag is not reset, so later failures stay silent, even at another size.
    if (status != 0 && !failedSaid_) {
        failedSaid_ = true;
        messages::say(messages::targetNotMade, "post effects", width, height, status);
    }
    return status == 0;
}

bool PostEffects::begin(int width, int height)
{
    const std::uint64_t context = gl_framebuffers::contextId();
    // Pictures from another context cannot be used here; they are let go before ensure() could
    // take their matching size for a usable picture.
    if (context != context_) {
        gl_framebuffers::release(scene_, false);
        for (gl_framebuffers::Picture& picture : between_)
            gl_framebuffers::release(picture, false);
        context_ = context;
    }
    if (!ensure(scene_, width, height, true))
        return false;
    window_ = gl_framebuffers::bound();
    gl_framebuffers::bind(scene_.framebuffer);
    return true;
}

void PostEffects::finish(const std::vector<const ShadedProgram*>& passes, Shading& shading)
{
    const int width = scene_.width, height = scene_.height;
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    // Each pass replaces its target outright, so blending and the per-pixel tests are off.
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_FALSE);
    glViewport(0, 0, width, height);
    unsigned int input = scene_.color;
    std::size_t next = 0;
    bool drewLast = false;
    // Three passes go from the scene to between_[0], to between_[1], to the window. Swapping
    // `next` keeps a pass from reading the picture it draws into. A single pass needs neither.
    for (std::size_t k = 0; k < passes.size(); ++k) {
        const bool last = k + 1 == passes.size();
        unsigned int output = window_;
        gl_framebuffers::Picture* into = nullptr;
        if (!last) {
            into = &between_[next];
            if (!ensure(*into, width, height, false))
                break;
            output = into->framebuffer;
        }
        gl_framebuffers::bind(output);
        shading.useForPass(*passes[k], width, height);
        gl_programs::bindTexture(0, input);
        // Every pass gets the scene's own depth, as the intermediate pictures are made without
        // any.
        gl_programs::bindTexture(1, scene_.depth);
        glColor4f(1.f, 1.f, 1.f, 1.f);
        glBegin(GL_QUADS);
        glTexCoord2f(0.f, 0.f);
        glVertex2f(-1.f, -1.f);
        glTexCoord2f(1.f, 0.f);
        glVertex2f(1.f, -1.f);
        glTexCoord2f(1.f, 1.f);
        glVertex2f(1.f, 1.f);
        glTexCoord2f(0.f, 1.f);
        glVertex2f(-1.f, 1.f);
        glEnd();
        drewLast = last;
        if (into) {
            input = into->color;
            next = 1 - next;
        }
    }
    shading.stop();
    // An empty list of passes also ends up here.
    if (!drewLast) {
        // A pass could not be made: the picture so far goes to the window as it is.
        gl_framebuffers::copy(scene_.framebuffer, window_, width, height);
    }
    gl_programs::bindTexture(1, 0);
    gl_programs::bindTexture(0, 0);
    gl_framebuffers::bind(window_);
    glPopAttrib();
}

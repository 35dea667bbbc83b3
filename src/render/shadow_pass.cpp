/*
 * Renders the casting objects' depth into one map per shadow and leaves the texture in the frame
 * for the shaders to sample. Maps are matched to shadows by index and reused until the size or the
 * GL context changes. The GL state it changes is saved before the loop and restored after it, so
 * the drawing that follows need not know of it.
 */
#include "render/shadow_pass.h"

#include "gl/retained_geometry.h"
#include "messages.h"
#include "render/immediate_renderer.h"

#include <SFML/OpenGL.hpp>

// Tells release whether the current context is the one the maps were made in, since their GL names
// mean nothing in another.
ShadowPass::~ShadowPass()
{
    const bool same = context_ == gl_framebuffers::contextId();
    for (gl_framebuffers::DepthMap& map : maps_)
        gl_framebuffers::release(map, same);
}

void ShadowPass::draw(Frame& frame, RetainedGeometry* geometry)
{
    if (frame.shadows.empty())
        return;
    // Framebuffers live in the context they were made in.
    const std::uint64_t context = gl_framebuffers::contextId();
    if (context != context_) {
        for (gl_framebuffers::DepthMap& map : maps_)
            gl_framebuffers::release(map, false);
        context_ = context;
    }
    // Grows but never shrinks, so a frame with fewer shadows keeps the spare maps for later.
    if (maps_.size() < frame.shadows.size())
        maps_.resize(frame.shadows.size());

    const unsigned int framebuffer = gl_framebuffers::bound();
    // Attributes do not cover the matrix stacks or the framebuffer, which are saved separately.
    glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_POLYGON_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    // Both sides of a face cast, so open shapes do too.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    // glClear obeys the depth mask, so with it off the maps would keep old depths.
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    // Pushes depths back a little by the slope, against speckled lit faces.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 4.f);
    if (geometry)
        geometry->beginPass();
    for (std::size_t k = 0; k < frame.shadows.size(); ++k) {
        FrameShadow& shadow = frame.shadows[k];
        gl_framebuffers::DepthMap& map = maps_[k];
        // Made on first use and again when the shadow asks for another size.
        if (map.size != shadow.size || map.framebuffer == 0) {
            const unsigned int status = gl_framebuffers::make(map, shadow.size);
            if (status != 0) {
                messages::sayOnce(messages::targetNotMade, "shadow map", shadow.size, shadow.size, status);
                // A zero texture makes Shading leave this shadow out; the other shadows are still
                // drawn.
                shadow.texture = 0;
                continue;
            }
        }
        gl_framebuffers::bind(map.framebuffer);
        glViewport(0, 0, map.size, map.size);
        glClear(GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(shadow.view.projection.m);
        glMatrixMode(GL_MODELVIEW);
        for (const DrawItem& item : frame.items) {
            if (!item.drawable || !item.castsShadow || item.pieces == 0)
                continue;
            // Light view times placement is loaded whole, so nothing carries over from one item to
            // the next.
            const Mat4 placed = shadow.view.view * frame.nodes[item.node].matrix();
            glLoadMatrixf(placed.m);
            for (std::uint32_t p = 0; p < item.pieces; ++p) {
                const shapes::Shape& shape = frame.pieces[item.firstPiece + p].shape;
                // A shape the storage does not draw is streamed instead, so it still casts.
                if (!geometry || !geometry->draw(shape, false))
                    ImmediateRenderer::send(shape, false, scratch_);
            }
        }
        shadow.texture = map.texture;
    }
    if (geometry)
        geometry->endPass();
    // Goes back to the framebuffer that was bound on entry, which need not be the window's.
    gl_framebuffers::bind(framebuffer);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

/*
 * Draws a view's textured six-face sky and an optional blended haze with fixed-function GL. The
 * two entry points share one frame: begin() saves state and loads the sky's matrices, beginHaze()
 * switches from textured faces to blended colour, and end() restores it all. They differ only in
 * how vertices reach GL: in immediate mode, or through RetainedGeometry and a client array. Faces
 * have to come before the haze, because with the depth test off later drawing covers earlier.
 */
#define GL_GLEXT_PROTOTYPES
#include "render/sky.h"

#include "gl/client_arrays.h"
#include "gl/retained_geometry.h"
#include "render/immediate_renderer.h"
#include "shapes/shapes.h"

#include <SFML/OpenGL.hpp>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

namespace c3 = Collections3d;

namespace {

// Everything the sky changes is put back by end(): the pass after it sees
// GL as the frame set-up left it.
void begin(const SkyDraw& sky)
{
    // The attribute push saves the matrix mode but not the matrices, so both stacks get a push of
    // their own below.
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_TRANSFORM_BIT
        | GL_COLOR_BUFFER_BIT | GL_LIGHTING_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glFrustum(sky.frustum[0], sky.frustum[1], sky.frustum[2], sky.frustum[3], sky.frustum[4], sky.frustum[5]);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // GL applies the last rotation to the vertices first: roll, then yaw, then pitch. With no
    // translation the sky stays centred on the eye.
    glRotatef(sky.pitch, 1.f, 0.f, 0.f);
    glRotatef(sky.yaw, 0.f, 1.f, 0.f);
    glRotatef(sky.roll, 0.f, 0.f, 1.f);

    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    if (sky.lit) {
        // Lit as a dull surface: the colour is its ambient and diffuse part.
        const GLfloat black[4] = {0, 0, 0, 1};
        glEnable(GL_LIGHTING);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
    } else {
        glDisable(GL_LIGHTING);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Set after colour material is switched on, so when lit this colour also becomes the material.
    glColor4f(sky.color.r, sky.color.g, sky.color.b, sky.color.a);
}

void beginHaze()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void end()
{
    // The attribute pop comes last, since it brings back the matrix mode changed here.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

} // namespace

void drawSkyImmediate(const SkyDraw& sky)
{
    if (!sky.on)
        return;
    begin(sky);
    shapes::Scratch scratch;
    for (std::size_t f = 0; f < 6; ++f) {
        if (sky.images[f] == 0)
            continue;
        glBindTexture(GL_TEXTURE_2D, sky.images[f]);
        ImmediateRenderer::send(shapes::skyFace(static_cast<shapes::SkyFaceIndex>(f)), true, scratch);
    }
    if (sky.haze) {
        beginHaze();
        glBegin(GL_QUADS);
        for (const HazeVertex& v : sky.hazeVertices) {
            glColor4f(v.r, v.g, v.b, v.a);
            glVertex3f(v.x, v.y, v.z);
        }
        glEnd();
    }
    end();
}

void drawSkyRetained(const SkyDraw& sky, RetainedGeometry& geometry)
{
    if (!sky.on)
        return;
    begin(sky);
    bool inPass = false;
    for (std::size_t f = 0; f < 6; ++f) {
        // The pass opens at the first face that has an image, so a sky without images opens none
        // and closes none.
        if (sky.images[f] == 0)
            continue;
        if (!inPass)
            geometry.beginPass();
        inPass = true;
        glBindTexture(GL_TEXTURE_2D, sky.images[f]);
        // Sky faces are always kept: storing one never fails.
        geometry.draw(shapes::skyFace(static_cast<shapes::SkyFaceIndex>(f)), true);
    }
    if (inPass)
        geometry.endPass();
    if (sky.haze) {
        beginHaze();
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        // With no buffer bound, the pointers below are taken as addresses in hazeVertices instead
        // of offsets into a buffer.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        client_arrays::useOnly(false, true, false);
        const HazeVertex* first = sky.hazeVertices.data();
        glColorPointer(4, GL_FLOAT, sizeof(HazeVertex), &first->r);
        glVertexPointer(3, GL_FLOAT, sizeof(HazeVertex), &first->x);
        glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(sky.hazeVertices.size()));
        glPopClientAttrib();
    }
    end();
}

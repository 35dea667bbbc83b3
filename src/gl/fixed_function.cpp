/*
 * Sends colours, material values and placements to GL's fixed-function state, which keeps them
 * until the next call changes them. The setters act at once on the current context and do not
 * restore what they replace; only depthClamped reads state back.
 */
#define GL_GLEXT_PROTOTYPES
#include "gl/fixed_function.h"

#include <SFML/OpenGL.hpp>
#include <GL/glext.h>

#include <cstdio>

namespace fixed_function {

void setDiffuse(const Collections3d::Color& c)
{
    const GLfloat diffuse[4] = {c.r, c.g, c.b, c.a};
    // Colour material tracks the current colour, not glMaterial: without
    // this the colour left by the previous frame's 2D layer would win.
    glColor4fv(diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
}

void setFixedMaterial()
{
    static const GLfloat specular[4] = {1.f, 1.f, 1.f, 1.f};
    static const GLfloat shininess[1] = {30.f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

void setHighlights(const Material& m)
{
    const GLfloat specular[4] = {m.specular.r, m.specular.g, m.specular.b, m.specular.a};
    const GLfloat shininess[1] = {m.shininess};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

void setEmission(const Collections3d::Color& c)
{
    const GLfloat emission[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
}

// The later a call, the earlier it acts on a point. With scale (2, 1, 1) and 90 degrees about z,
// the point (1, 0, 0) lands at (0, 1, 0) before the move, or at (0, 2, 0) with `scaleLast`.
void multiplyTransform(const v3f& position, const v3f& scale, const v3f& rotation, bool scaleLast)
{
    glTranslatef(position.x, position.y, position.z);
    if (!scaleLast)
        glScalef(scale.x, scale.y, scale.z);
    glRotatef(rotation.x, 1.f, 0.f, 0.f);
    glRotatef(rotation.y, 0.f, 1.f, 0.f);
    glRotatef(rotation.z, 0.f, 0.f, 1.f);
    if (scaleLast)
        glScalef(scale.x, scale.y, scale.z);
}

bool depthClamped()
{
    // Asking needs GL 3.2.
    static const bool known = [] {
        // Null without a current context, which counts as unknown. The answer is kept from the
        // first call on, so that call needs the context in place.
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        int major = 0, minor = 0;
        return version && std::sscanf(version, "%d.%d", &major, &minor) == 2 && (major > 3 || (major == 3 && minor >= 2));
    }();
    // The version is tested first, so an older GL is never asked about a name it would reject with
    // an error.
    return known && glIsEnabled(GL_DEPTH_CLAMP);
}

} // namespace fixed_function

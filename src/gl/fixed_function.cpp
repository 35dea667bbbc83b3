#include "gl/fixed_function.h"

#include <SFML/OpenGL.hpp>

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

void multiplyTransform(const Collections3d::Transform& t)
{
    glTranslatef(t.position.x, t.position.y, t.position.z);
    glScalef(t.scale.x, t.scale.y, t.scale.z);
    glRotatef(t.rotation.x, 1.f, 0.f, 0.f);
    glRotatef(t.rotation.y, 0.f, 1.f, 0.f);
    glRotatef(t.rotation.z, 0.f, 0.f, 1.f);
}

} // namespace fixed_function

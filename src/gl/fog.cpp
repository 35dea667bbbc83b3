/*
 * Translates the world's fog settings into GL's fog state before the 3D pass and switches it off
 * afterwards; end leaves the other settings in place, as begin writes them afresh each time.
 */
#include "gl/fog.h"

#include <SFML/OpenGL.hpp>

#include <cmath>

namespace fog {

bool begin(const Collections3d::Fog& f)
{
    GLint mode = 0;
    switch (f.mode) {
    case Collections3d::FogMode::Linear: mode = GL_LINEAR; break;
    case Collections3d::FogMode::Exponential: mode = GL_EXP; break;
    case Collections3d::FogMode::Exponential2: mode = GL_EXP2; break;
    // Returning here, ahead of the first GL call, leaves the state untouched.
    default: return false;
    }
    const GLfloat colour[4] = {f.color.r, f.color.g, f.color.b, f.color.a};
    // GL refuses a negative density.
    const float density = f.density >= 0 && std::isfinite(f.density) ? f.density : 0.f;
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, mode);
    glFogfv(GL_FOG_COLOR, colour);
    // Linear fog uses start and end, the exponential modes density; all are set whatever the mode.
    glFogf(GL_FOG_START, f.start);
    glFogf(GL_FOG_END, f.end);
    glFogf(GL_FOG_DENSITY, density);
    // Distance from the camera's plane, worked out for every pixel.
    glFogi(GL_FOG_COORD_SRC, GL_FRAGMENT_DEPTH);
    glHint(GL_FOG_HINT, GL_NICEST);
    return true;
}

void end()
{
    glDisable(GL_FOG);
}

} // namespace fog

/*
 * Sets the on or off state of eight fixed-function client arrays outright, so the outcome does not
 * depend on what was enabled before.
 */
#define GL_GLEXT_PROTOTYPES
#include "gl/client_arrays.h"

#include <SFML/OpenGL.hpp>
#include <GL/glext.h>

namespace client_arrays {

namespace {

void set(GLenum array, bool on)
{
    if (on)
        glEnableClientState(array);
    else
        glDisableClientState(array);
}

} // namespace

void useOnly(bool normals, bool colors, bool texCoords)
{
    // These four have no parameter: one left on would make draws read through an old pointer.
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    glDisableClientState(GL_FOG_COORD_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    glDisableClientState(GL_INDEX_ARRAY);
    set(GL_NORMAL_ARRAY, normals);
    set(GL_COLOR_ARRAY, colors);
    set(GL_TEXTURE_COORD_ARRAY, texCoords);
    glEnableClientState(GL_VERTEX_ARRAY);
}

} // namespace client_arrays

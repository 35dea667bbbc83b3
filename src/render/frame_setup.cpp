/*
 * Sends a frame's clears, cameras, fog and lights to fixed-function OpenGL. begin and beginTarget
 * clear and leave the texture matrix current; view then loads the projection and camera and ends
 * in modelview mode, so that object transforms can be multiplied onto the camera. endView undoes
 * the fog that view turned on, and end switches texturing off. The steps share nothing but GL's
 * own state, so their order matters.
 */
#include "render/frame_setup.h"

#include <SFML/OpenGL.hpp>

namespace frame_setup {

namespace {

void setLight(GLenum light, GLenum parameter, const Collections3d::Color& c)
{
    const GLfloat value[4] = {c.r, c.g, c.b, c.a};
    glLightfv(light, parameter, value);
}

// The w value tells GL what the vector is: 1 makes it a place, 0 a direction.
void setLight(GLenum light, GLenum parameter, const v3f& v, float w)
{
    const GLfloat value[4] = {v.x, v.y, v.z, w};
    glLightfv(light, parameter, value);
}

void sendLight(GLenum light, const FrameLight& source)
{
    glEnable(light);
    setLight(light, GL_POSITION, source.position, 1.f);
    setLight(light, GL_DIFFUSE, source.diffuse);
    setLight(light, GL_SPECULAR, source.specular);
    setLight(light, GL_AMBIENT, source.ambient);
    glLightf(light, GL_CONSTANT_ATTENUATION, source.constantAttenuation);
    glLightf(light, GL_LINEAR_ATTENUATION, source.linearAttenuation);
    glLightf(light, GL_QUADRATIC_ATTENUATION, source.quadraticAttenuation);
    if (source.kind == LightKind::Directional) {
        // Replaces the position sent above. With w at 0 GL takes the vector as pointing towards a
        // light infinitely far away, and attenuation no longer applies.
        setLight(light, GL_POSITION, source.direction, 0.f);
    } else if (source.kind == LightKind::Spot) {
        glLightf(light, GL_SPOT_CUTOFF, source.spotCutoff);
        glLightf(light, GL_SPOT_EXPONENT, source.spotExponent);
        const GLfloat direction[3] = {source.direction.x, source.direction.y, source.direction.z};
        glLightfv(light, GL_SPOT_DIRECTION, direction);
    }
}

// Lights are given while the modelview holds only the camera's view, so
// their positions and directions stay fixed in the world.
void lights(const Frame& frame)
{
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    // Makes the ambient and diffuse material follow the current colour, so a glColor call also
    // changes lit surfaces.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    // Every view starts with all eight lights off, so one left on by an earlier view with more
    // lights does not shine here.
    for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light)
        glDisable(light);
    // Lights take slots in list order: a list of three uses GL_LIGHT0 to GL_LIGHT2.
    GLenum next = 0;
    for (const FrameLight& light : frame.lights)
        sendLight(GL_LIGHT0 + next++, light);
    // This light uses slot 0, the same as the first listed light, and being sent later it replaces
    // that light's position, diffuse and ambient values.
    if (frame.defaultLight) {
        glEnable(GL_LIGHT0);
        const GLfloat position[4] = {5.f, 5.f, 5.f, 1.f};
        const GLfloat diffuse[4] = {1.f, 1.f, 1.f, 1.f};
        const GLfloat ambient[4] = {0.3f, 0.3f, 0.3f, 1.f};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    }
}

void fog(const FrameFog& f)
{
    GLint mode = 0;
    switch (f.kind) {
    case FogKind::Linear: mode = GL_LINEAR; break;
    case FogKind::Exponential: mode = GL_EXP; break;
    case FogKind::Exponential2: mode = GL_EXP2; break;
    // Returns without touching GL, so fog keeps its present state; it is endView that turns it off
    // after a view that had it.
    case FogKind::Off: return;
    }
    const GLfloat colour[4] = {f.color.r, f.color.g, f.color.b, f.color.a};
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, mode);
    glFogfv(GL_FOG_COLOR, colour);
    // Start and end matter only to linear fog and density only to the exponential kinds, but
    // sending all three needs no cases.
    glFogf(GL_FOG_START, f.start);
    glFogf(GL_FOG_END, f.end);
    glFogf(GL_FOG_DENSITY, f.density);
    // Distance from the camera's plane, worked out for every pixel.
    glFogi(GL_FOG_COORD_SRC, GL_FRAGMENT_DEPTH);
    glHint(GL_FOG_HINT, GL_NICEST);
}

void viewport(const FrameView& v)
{
    glViewport(v.x, v.y, v.width, v.height);
}

} // namespace

void begin(const Frame& frame)
{
    // Looks for the first view that draws to the window, passing over those with a render target.
    // With none, the whole window is the viewport.
    const FrameView* first = nullptr;
    for (const FrameView& v : frame.views)
        if (!v.target) {
            first = &v;
            break;
        }
    if (!first)
        glViewport(0, 0, frame.windowWidth, frame.windowHeight);
    else
        viewport(*first);
    // The stencil goes with the depth it is packed with: clearing depth alone
    // has to keep every stencil byte, several times slower in a software
    // renderer. Nothing draws with the stencil.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Set after the clear on purpose: a new colour shows from the next frame.
    glClearColor(frame.clearColor.r, frame.clearColor.g, frame.clearColor.b, 1.f);
    glEnable(GL_DEPTH_TEST);
    // SFML's 2D drawing leaves a texture matrix scaled to its last texture.
    glMatrixMode(GL_TEXTURE);
    // The texture matrix stays the current one after this; view switches to the projection and
    // modelview itself.
    glLoadIdentity();
}

void beginTarget(const Frame& frame, std::size_t index)
{
    const FrameView& v = frame.views[index];
    if (v.clearsTarget) {
        GLfloat before[4] = {0, 0, 0, 0};
        // The clear colour is read and put back because begin clears the window with the colour
        // left in GL by the frame before.
        glGetFloatv(GL_COLOR_CLEAR_VALUE, before);
        glClearColor(frame.clearColor.r, frame.clearColor.g, frame.clearColor.b, 1.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glClearColor(before[0], before[1], before[2], before[3]);
    }
    viewport(v);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
}

void view(const Frame& frame, std::size_t index)
{
    const FrameView& v = frame.views[index];
    if (v.clearsDepth) {
        viewport(v);
        // What an earlier view drew here is covered, not depth-tested against.
        GLboolean scissored = GL_FALSE;
        GLint box[4] = {0, 0, 0, 0};
        glGetBooleanv(GL_SCISSOR_TEST, &scissored);
        glGetIntegerv(GL_SCISSOR_BOX, box);
        // glClear ignores the viewport and is bounded only by the scissor box, so the box is set
        // to the view's rectangle. The old box and switch are restored, or later clears and
        // drawing would be cut to this view.
        glEnable(GL_SCISSOR_TEST);
        glScissor(v.x, v.y, v.width, v.height);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glScissor(box[0], box[1], box[2], box[3]);
        if (!scissored)
            glDisable(GL_SCISSOR_TEST);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Both plane distances must be positive and differ, and opposite sides must differ too;
    // otherwise GL raises an error and the projection stays the identity.
    glFrustum(v.planes.left, v.planes.right, v.planes.bottom, v.planes.top, v.planes.nearPlane, v.planes.farPlane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // GL applies the last call to a vertex first: the world is moved by minus the camera position,
    // then turned by roll, yaw and pitch. With no turning and the camera at (0, 2, 0), the point
    // (0, 2, -5) ends at (0, 0, -5), straight ahead.
    glRotatef(v.pitch, 1.f, 0.f, 0.f);
    glRotatef(v.yaw, 0.f, 1.f, 0.f);
    glRotatef(v.roll, 0.f, 0.f, 1.f);
    glTranslatef(-v.position.x, -v.position.y, -v.position.z);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    fog(frame.fog);
    // Has to come after the camera matrix is complete, since GL transforms light positions by the
    // modelview in force at the call.
    lights(frame);
}

void endView(const Frame& frame)
{
    if (frame.fog.kind != FogKind::Off)
        glDisable(GL_FOG);
}

void end()
{
    glDisable(GL_TEXTURE_2D);
}

} // namespace frame_setup

/*
 * Draws flat vertex arrays and manages their RGBA textures with fixed-function OpenGL. setView
 * only records a view and target size in the shared pending record; the next draw turns them into
 * a viewport and projection matrix. resetStates has to run before draw, which relies on the vertex
 * and colour arrays, blending and texture unit it sets, and on the modelview matrix being the
 * current one. Creating and updating a texture restores the earlier binding, while draw and clear
 * change it.
 */
#define GL_GLEXT_PROTOTYPES
#include "render/flat_drawing.h"

#include <SFML/OpenGL.hpp>
#include <GL/glext.h>

#include <vector>

namespace flat_drawing {

namespace {

// What SFML's render target caches between draws: the view waits for the
// first draw after it is set, as there.
struct Pending {
    // Starts true so that the first draw sends a viewport and projection even when nothing has set
    // a view yet.
    bool viewChanged = true;
    sf::View view;
    unsigned int width = 0;
    unsigned int height = 0;
} pending;

// The texture binding, kept across texture work as SFML's TextureSaver keeps it.
class BindingSaver {
public:
    // Saving and restoring both act on the active texture unit, so that unit must not change while
    // a saver lives.
    BindingSaver() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding_); }
    ~BindingSaver() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(binding_)); }
    BindingSaver(const BindingSaver&) = delete;
    BindingSaver& operator=(const BindingSaver&) = delete;

private:
    GLint binding_ = 0;
};

// Binds the texture, or none for null, and loads the matching texture matrix. It ends in modelview
// mode, which draw counts on when it loads its transform.
void bindTexture(const Texture* texture)
{
    glBindTexture(GL_TEXTURE_2D, texture ? texture->id : 0);
    glMatrixMode(GL_TEXTURE);
    if (texture) {
        // Texture coordinates are in texels: the texture matrix scales them.
        GLfloat matrix[16] = {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f};
        // Elements 0 and 5 are the x and y scales: on a texture 256 texels wide, coordinate 64
        // becomes 0.25. Neither side of the texture may be zero here.
        matrix[0] = 1.f / static_cast<float>(texture->width);
        matrix[5] = 1.f / static_cast<float>(texture->height);
        glLoadMatrixf(matrix);
    } else {
        glLoadIdentity();
    }
    glMatrixMode(GL_MODELVIEW);
}

void applyView()
{
    const sf::FloatRect& port = pending.view.getViewport();
    const float w = static_cast<float>(pending.width);
    const float h = static_cast<float>(pending.height);
    // Adding a half before the cast rounds to the nearest pixel: half of a 101 pixel target is
    // 50.5, which gives 51.
    const int left = static_cast<int>(0.5f + w * port.left);
    const int top = static_cast<int>(0.5f + h * port.top);
    const int width = static_cast<int>(0.5f + w * port.width);
    const int height = static_cast<int>(0.5f + h * port.height);
    // GL counts a viewport from the bottom edge, the view from the top. On a 600 pixel high
    // target, a view over the upper half has top 0 and height 300, so its GL y is 600 - 300 = 300.
    glViewport(left, static_cast<int>(pending.height) - (top + height), width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(pending.view.getTransform().getMatrix());
    glMatrixMode(GL_MODELVIEW);
    pending.viewChanged = false;
}

GLenum modeOf(sf::PrimitiveType type)
{
    switch (type) {
    case sf::Points: return GL_POINTS;
    case sf::Lines: return GL_LINES;
    case sf::LineStrip: return GL_LINE_STRIP;
    case sf::Triangles: return GL_TRIANGLES;
    case sf::TriangleStrip: return GL_TRIANGLE_STRIP;
    case sf::TriangleFan: return GL_TRIANGLE_FAN;
    // sf::Quads ends up here.
    default: return GL_QUADS;
    }
}

} // namespace

Texture create(unsigned int width, unsigned int height, const std::uint8_t* pixels, bool smooth)
{
    // Its destructor puts the old binding back on return, after all the uploads below.
    BindingSaver saver;
    Texture texture;
    glGenTextures(1, &texture.id);
    texture.width = width;
    texture.height = height;
    glBindTexture(GL_TEXTURE_2D, texture.id);
    // Storage is allocated without data first, so the texture has its full size even when no
    // pixels are given; its contents are then undefined.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
        GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
    // GL's default minifying filter needs mipmaps, and none are made here; without this line the
    // texture would be incomplete and not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
    if (pixels)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
            GL_UNSIGNED_BYTE, pixels);
    return texture;
}

void update(const Texture& texture, const std::uint8_t* pixels, unsigned int width, unsigned int height, unsigned int x,
    unsigned int y)
{
    // Name 0 has to be stopped here, or the pixels would go to GL's default texture. The rectangle
    // at (x, y) must lie inside the texture, as GL rejects one that does not.
    if (!texture.id || width == 0 || height == 0)
        return;
    BindingSaver saver;
    glBindTexture(GL_TEXTURE_2D, texture.id);
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
        static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

void destroy(Texture& texture)
{
    if (texture.id)
        glDeleteTextures(1, &texture.id);
    // Emptying the record sets the name to 0, so a second destroy or a later update does nothing.
    texture = Texture{};
}

unsigned int maximumSize()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return static_cast<unsigned int>(size);
}

void resetStates()
{
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // SFML's alpha blending, with the alpha channel accumulated as coverage.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    bindTexture(nullptr);
    // Program 0 gives drawing back to the fixed-function pipeline, which is what reads the
    // matrices and client arrays used here.
    glUseProgram(0);
    // With a buffer bound, GL would take the pointers given in draw as offsets into that buffer
    // and not as memory addresses.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Other drawing may have changed the viewport and projection, so the recorded view is sent
    // again at the next draw.
    pending.viewChanged = true;
}

void setView(const sf::View& view, unsigned int width, unsigned int height)
{
    pending.view = view;
    pending.width = width;
    pending.height = height;
    pending.viewChanged = true;
}

void draw(const sf::Vertex* vertices, std::size_t count, sf::PrimitiveType type, const sf::Transform& transform,
    const Texture* texture)
{
    if (!vertices || count == 0)
        return;
    // Up to four vertices are moved on the CPU and drawn with no model
    // matrix, more are moved by GL: the two round differently, so this
    // follows SFML's choice exactly.
    std::vector<sf::Vertex> moved;
    const sf::Vertex* data = vertices;
    if (count <= 4) {
        moved.assign(vertices, vertices + count);
        for (sf::Vertex& vertex : moved)
            vertex.position = transform.transformPoint(vertex.position);
        // The moved copy has to live until glDrawArrays below, because GL reads client arrays only
        // then.
        data = moved.data();
        glLoadIdentity();
    } else {
        glLoadMatrixf(transform.getMatrix());
    }
    if (pending.viewChanged)
        applyView();
    bindTexture(texture);
    // The array is switched for each draw: an untextured draw sets no coordinate pointer, and a
    // left-on array would make GL read through an old one.
    if (texture)
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    else
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    const char* bytes = reinterpret_cast<const char*>(data);
    // The offsets follow sf::Vertex: two position floats at byte 0, four colour bytes at 8, two
    // texture floats at 12. A change to that layout would break all three pointers.
    glVertexPointer(2, GL_FLOAT, sizeof(sf::Vertex), bytes + 0);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(sf::Vertex), bytes + 8);
    if (texture)
        glTexCoordPointer(2, GL_FLOAT, sizeof(sf::Vertex), bytes + 12);
    glDrawArrays(modeOf(type), 0, static_cast<GLsizei>(count));
}

void clear(sf::Color color)
{
    // As SFML: the texture binding goes, the clear colour is set each time.
    bindTexture(nullptr);
    glClearColor(color.r / 255.f, color.g / 255.f, color.b / 255.f, color.a / 255.f);
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace flat_drawing

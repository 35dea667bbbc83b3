// Tests of the 3D canvas: the object model, the GL texture cache, the frame
// set-up and renderer, and the emitted cube and sphere geometry. Everything
// that touches GL runs in a real context (a window on the X display); GL state
// is read back with glGet*, geometry is captured with GL feedback mode, and
// what the player would see is read back as pixels.
#include <brasslark/canvas3d.h>
#include <brasslark/engine.h>
#include "canvas3d/canvas3d_internals.h"
#include "frame/view_matrices.h"
#include "render/immediate_renderer.h"
#include "shapes/shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/reference_sphere.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/walk_scene.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace c3 = Collections3d;

namespace {

// One shape's immediate-mode stream, as the reference renderer sends it.
void sendShape(const shapes::Shape& shape, bool texCoords)
{
    // The scratch storage is local to the call, so nothing one shape leaves in it can reach the
    // next one's stream. The shape goes out under whatever GL state the caller has set up;
    // ObjectSpaceCapture relies on that to put its own lights and matrices in place first.
    shapes::Scratch scratch;
    ImmediateRenderer::send(shape, texCoords, scratch);
}

// ---------------------------------------------------------------------------
// Helpers: stdout capture, scratch directory, images


// A fresh temporary directory that is the working directory for its lifetime.
class ScratchDir {
public:
    // The old working directory is recorded before anything changes, because the destructor needs
    // it to go back. Tests that build a ScratchDir can then use bare file names such as "a.png"
    // both when writing an image and as the cache key.
    ScratchDir()
    {
        previous_ = std::filesystem::current_path();
        // mkdtemp writes the generated name over the six X's in place, so this has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/brasslark-c3d-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        // A gtest ASSERT cannot be used in a constructor, so a failure here ends the whole program
        // instead of letting the tests write their files into the directory it was started from.
        if (made == nullptr)
            std::abort();
        path_ = made;
        std::filesystem::current_path(path_);
    }
    ~ScratchDir()
    {
        // The process leaves the directory before deleting it, so that its working directory still
        // exists afterwards. The error_code overloads report a failure through the argument and do
        // not throw; an exception escaping a destructor would terminate the test program.
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would make two destructors restore and delete the same directory, the first of them
    // while the other object is still in use.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// An image split in four quadrants: red top left, green top right, blue
// bottom left, white bottom right (as seen in an image viewer).
sf::Image quadrantImage(unsigned size)
{
    sf::Image image;
    image.create(size, size);
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            // Row 0 of an sf::Image is the top one, so the bottom half is the larger y. For size
            // 8, x and y of 0 to 3 are left and top, 4 to 7 right and bottom; an odd size gives
            // its middle row and column to the bottom and right.
            const bool right = x >= size / 2;
            const bool bottom = y >= size / 2;
            sf::Color c = bottom ? (right ? sf::Color::White : sf::Color::Blue) : (right ? sf::Color::Green : sf::Color::Red);
            image.setPixel(x, y, c);
        }
    return image;
}

// ASSERT_TRUE returns from the function it stands in, which is why this helper is void. A failed
// save marks the test as failed but ends only the helper; the calling test goes on to its next
// line.
void writeImage(const sf::Image& image, const std::string& path)
{
    ASSERT_TRUE(image.saveToFile(path)) << path;
}

// ---------------------------------------------------------------------------
// Helpers: an independent model of the camera, transform and projection

struct Mat4 {
    // It starts as the identity, so the builders below write only the entries that differ from it.
    // Element (row, col) is m[col * 4 + row]: the x translation, at(0, 3), is m[12], the same slot
    // GL uses, which lets readMatrix copy index for index.
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major, like GL

    double& at(int row, int col) { return m[col * 4 + row]; }
    double at(int row, int col) const { return m[col * 4 + row]; }

    // (A * B) * v equals A * (B * v), so in a product the rightmost factor acts on the point
    // first. That is also the order in which successive glTranslatef, glScalef and glRotatef calls
    // combine, so a chain of GL calls can be written here left to right.
    Mat4 operator*(const Mat4& o) const
    {
        Mat4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += at(i, k) * o.at(k, j);
                r.at(i, j) = sum;
            }
        return r;
    }
    // Points are passed with a fourth component of 1 and directions with 0. With 0 the translation
    // column drops out, so a direction is turned but not moved.
    std::array<double, 4> operator*(const std::array<double, 4>& v) const
    {
        std::array<double, 4> r{};
        for (int i = 0; i < 4; ++i)
            r[i] = at(i, 0) * v[0] + at(i, 1) * v[1] + at(i, 2) * v[2] + at(i, 3) * v[3];
        return r;
    }
};

// Angles are in degrees throughout the tests, as glRotatef takes them; only the C++ trigonometry
// needs radians.
double radians(double degrees) { return degrees * 3.141592653589793 / 180.0; }

// A positive angle turns +y towards +z: rotX(90) has 0 and 1 in rows 1 and 2 of column 1, so (0,
// 1, 0) becomes (0, 0, 1). This is the sense of glRotatef about (1, 0, 0).
Mat4 rotX(double deg)
{
    const double c = std::cos(radians(deg)), s = std::sin(radians(deg));
    Mat4 r;
    r.at(1, 1) = c; r.at(1, 2) = -s;
    r.at(2, 1) = s; r.at(2, 2) = c;
    return r;
}

// The sines sit the other way round than in rotX and rotZ, because a positive turn about y takes
// +z towards +x: rotY(90) sends (0, 0, 1) to (1, 0, 0) and (1, 0, 0) to (0, 0, -1).
Mat4 rotY(double deg)
{
    const double c = std::cos(radians(deg)), s = std::sin(radians(deg));
    Mat4 r;
    r.at(0, 0) = c; r.at(0, 2) = s;
    r.at(2, 0) = -s; r.at(2, 2) = c;
    return r;
}

// A positive angle turns +x towards +y: rotZ(90) sends (1, 0, 0) to (0, 1, 0).
Mat4 rotZ(double deg)
{
    const double c = std::cos(radians(deg)), s = std::sin(radians(deg));
    Mat4 r;
    r.at(0, 0) = c; r.at(0, 1) = -s;
    r.at(1, 0) = s; r.at(1, 1) = c;
    return r;
}

Mat4 translate(double x, double y, double z)
{
    Mat4 r;
    r.at(0, 3) = x; r.at(1, 3) = y; r.at(2, 3) = z;
    return r;
}

Mat4 scaling(double x, double y, double z)
{
    Mat4 r;
    r.at(0, 0) = x; r.at(1, 1) = y; r.at(2, 2) = z;
    return r;
}

// The world is first shifted so that the camera is at the origin, then turned by roll, yaw and
// pitch, read from right to left. With no angles, a camera at (0, 0, -10) takes the point (0, 0,
// -12) to (0, 0, -2), two units ahead. Changing the order of the factors only shows when two or
// more angles are set, so the tests include such cameras.
Mat4 viewOf(const c3::Camera& cam)
{
    return rotX(cam.pitch) * rotY(cam.yaw) * rotZ(cam.roll) * translate(-cam.position.x, -cam.position.y, -cam.position.z);
}

// The field of view is the vertical one; the horizontal extent follows from the aspect ratio. At
// 90 degrees tan(45) is 1, so element (1, 1) is 1, and for 800 x 600 element (0, 0) is 600 / 800 =
// 0.75. The depth row takes an eye z of -near to -1 and of -far to +1 after the divide.
Mat4 projectionOf(const c3::Camera& cam, int width, int height)
{
    const double aspect = double(width) / double(height);
    const double top = std::tan(radians(cam.fov) / 2) * cam.nearPlane;
    const double right = top * aspect;
    const double n = cam.nearPlane, f = cam.farPlane;
    Mat4 p;
    p.at(0, 0) = n / right;
    p.at(1, 1) = n / top;
    p.at(2, 2) = -(f + n) / (f - n);
    p.at(2, 3) = -2 * f * n / (f - n);
    // This copies -z of eye space into the clip w, so dividing by w shrinks what is further away.
    // The identity's 1 in the corner has to be cleared as well, or w would be one too large.
    p.at(3, 2) = -1;
    p.at(3, 3) = 0;
    return p;
}

// Read from right to left, a point is turned about z, y and x, then scaled, then moved, so the
// scale acts along the world's axes. For scale (5, 1, 5) and 90 degrees about z, the corner (1, 1,
// 1) turns to (-1, 1, 1) and ends at (-5, 1, 5).
Mat4 modelOf(const c3::Transform& t)
{
    return translate(t.position.x, t.position.y, t.position.z) * scaling(t.scale.x, t.scale.y, t.scale.z)
        * rotX(t.rotation.x) * rotY(t.rotation.y) * rotZ(t.rotation.z);
}

// Window coordinates (x, y from the bottom left, depth 0..1) of a world point.
std::array<double, 3> toWindow(const c3::Camera& cam, int width, int height, std::array<double, 3> p)
{
    // The divide by clip w gives coordinates from -1 to 1, which the next line maps to pixels and
    // to the default depth range: 0 lands on width / 2, height / 2 and depth 0.5. The result means
    // something only for points in front of the camera, where w is positive. This model shares no
    // code with the canvas, so an error there cannot hide in the expected values.
    const std::array<double, 4> clip = projectionOf(cam, width, height) * (viewOf(cam) * std::array<double, 4>{p[0], p[1], p[2], 1});
    return {(clip[0] / clip[3] + 1) * width / 2, (clip[1] / clip[3] + 1) * height / 2, (clip[2] / clip[3] + 1) / 2};
}

Mat4 readMatrix(GLenum which)
{
    // GL fills the array column by column, which is Mat4's own layout. Widening a float to double
    // is exact, so tolerances applied later cover only GL's float arithmetic.
    GLfloat values[16];
    glGetFloatv(which, values);
    Mat4 r;
    for (int i = 0; i < 16; ++i)
        r.m[i] = values[i];
    return r;
}

void expectMatrixNear(const Mat4& actual, const Mat4& expected, double tolerance)
{
    // Every element is compared even after a failure, so the log shows the pattern of a wrong
    // matrix, for example a transposed one or a rotation with the opposite sign.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(actual.at(row, col), expected.at(row, col), tolerance) << "element (" << row << ", " << col << ")";
}

template <std::size_t N>
void expectNear(const GLfloat (&actual)[N], std::array<double, N> expected, double tolerance, const std::string& what)
{
    // N comes from the array that was read: a GLfloat[3] has three components checked and a
    // GLfloat[4] four. A std::array of another length does not compile.
    for (std::size_t i = 0; i < N; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
}

bool isIdentity(const Mat4& m)
{
    // The tolerance is far below float precision near 1, so in effect only an exact identity
    // passes. SetUpLeavesTheDocumentedState expects this of the texture matrix after a pass, while
    // EngineFrame expects the opposite before one, to show that there is something to reset.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            if (std::fabs(m.at(row, col) - (row == col ? 1.0 : 0.0)) > 1e-9)
                return false;
    return true;
}

// ---------------------------------------------------------------------------
// Helpers: scene building

c3::Object makeObject(const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f position = {})
{
    c3::Object object;
    object.name = name;
    object.mesh = std::move(mesh);
    // Each object gets a texture record of its own, so recolouring one leaves the others alone.
    // The mesh is the caller's pointer and may be shared between objects. Tests that need an
    // object with no surface overwrite this field with a null pointer afterwards.
    object.texture = std::make_shared<c3::Texture>();
    object.transform.position = position;
    return object;
}

std::shared_ptr<c3::Sphere> sphereMesh(int resolution)
{
    auto sphere = std::make_shared<c3::Sphere>();
    sphere->setResolution(resolution);
    return sphere;
}

c3::Camera lookingDownZ(v3f position)
{
    // A new Camera is pitched 60 and yawed 30 degrees, so the angles must be cleared here. With
    // all three at 0 the eye axes are the world axes, and an eye coordinate is simply the world
    // coordinate minus the camera position.
    c3::Camera cam;
    cam.position = position;
    cam.pitch = 0;
    cam.yaw = 0;
    cam.roll = 0;
    return cam;
}

// ---------------------------------------------------------------------------
// Helpers: pixels

struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // bottom row first, as GL reads it

    sf::Color at(int x, int y) const
    {
        // A point projected outside the window gives (0, 0, 0, 0) rather than a read past the
        // buffer. Since near() ignores alpha, such a sample compares as black, and isRed, isGreen
        // and isBlue turn it down.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return sf::Color::Transparent;
        // Rows follow one another with no padding: in a frame 400 wide, pixel (10, 2) starts at
        // byte (2 * 400 + 10) * 4 = 3240. The cast makes the product a size_t before it is
        // multiplied.
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return sf::Color(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]);
    }
    sf::Color at(const std::array<double, 3>& window) const
    {
        // Pixel k covers window coordinates from k up to k + 1, so floor picks the pixel that
        // contains the point. A plain cast would round -0.3 up to 0 and return an edge pixel for a
        // point that is off the window.
        return at(static_cast<int>(std::floor(window[0])), static_cast<int>(std::floor(window[1])));
    }
};

Frame readFrame(int width, int height)
{
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    // With a pack alignment of 1 GL writes rows without padding, which is the stride Frame::at
    // computes with.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A frame stays in the back buffer until it is presented, so this has to be called after the
    // pass and before any swap.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    return frame;
}

std::string describe(sf::Color c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

bool near(sf::Color a, sf::Color b, int tolerance)
{
    // The 8-bit channels are promoted to int before the subtraction, so a difference can go
    // negative without wrapping. Alpha is not compared.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Lighting changes how bright a surface is, so the tests ask which channel leads and not for an
// exact colour. (0, 0, 255) is blue; (200, 150, 20) is not red, since 200 does not exceed 150 +
// 60; a white highlight is none of the three.
bool dominant(int main, int other1, int other2) { return main > 90 && main > other1 + 60 && main > other2 + 60; }
bool isRed(sf::Color c) { return dominant(c.r, c.g, c.b); }
bool isGreen(sf::Color c) { return dominant(c.g, c.r, c.b); }
bool isBlue(sf::Color c) { return dominant(c.b, c.r, c.g); }

// ---------------------------------------------------------------------------
// Helpers: GL feedback capture

struct FbVertex {
    // The members stand in the order of GL's feedback record, and captureFeedback fills them by
    // position. Reordering them would silently mix up coordinates and colours.
    double x, y, z;     // window coordinates
    double r, g, b, a;  // colour after lighting
    double s, t;        // texture coordinate
};
using Polygon = std::vector<FbVertex>;

// Runs `draw` in feedback mode and returns the polygons GL would rasterise.
std::vector<Polygon> captureFeedback(const std::function<void()>& draw, std::size_t capacity = 1 << 16)
{
    // The capacity counts floats, not vertices. A triangle takes a token, a count and 3 * 11
    // values, 35 in all, so the default of 65536 holds 1872 triangles; a caller that sends more
    // must pass a larger capacity.
    std::vector<GLfloat> buffer(capacity);
    // GL needs the buffer before feedback mode is entered; switching the mode first would be a GL
    // error and nothing would be recorded.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns how many floats were written, or a negative number if the
    // buffer was too small. On overflow the test fails and the loop below, which clamps the count
    // to 0, reads nothing from the incomplete buffer.
    const GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer overflow";
    std::vector<Polygon> polygons;
    // Reads one vertex at i and moves i past it. i is taken by reference because the polygon loop
    // depends on its being left at the next vertex or token.
    auto vertex = [&](std::size_t& i) {
        FbVertex v{buffer[i], buffer[i + 1], buffer[i + 2], buffer[i + 3], buffer[i + 4], buffer[i + 5],
            buffer[i + 6], buffer[i + 7], buffer[i + 8]};
        i += 11;  // x y z, r g b a, s t r q
        return v;
    };
    // The header has no increment: the body consumes the token, the count and the vertices, and so
    // leaves i at the next record.
    for (std::size_t i = 0; i < static_cast<std::size_t>(std::max(used, 0));) {
        // Feedback data is all floats, tokens included, so the token is converted back before it
        // is compared. The length of an unexpected record is not known here, which is why parsing
        // stops at it instead of trying to skip it.
        const GLint token = static_cast<GLint>(buffer[i++]);
        if (token == GL_POLYGON_TOKEN) {
            const int count = static_cast<int>(buffer[i++]);
            Polygon polygon;
            for (int k = 0; k < count; ++k)
                polygon.push_back(vertex(i));
            polygons.push_back(polygon);
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
    }
    return polygons;
}

using Vec3 = std::array<double, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }

// One emitted vertex in object space, with the normal it was sent with.
struct ObjVertex {
    Vec3 p;
    Vec3 n;
    double s, t;
};
using ObjTriangle = std::array<ObjVertex, 3>;

// Captures geometry emitted in object space, free of any camera: the
// projection only halves everything (so the unit meshes are not clipped) and
// the normals are read through lighting. Three directional lights along the
// axes colour a vertex (max(0, nx), max(0, ny), max(0, nz)); a second pass
// with the lights reversed gives the negative parts.
class ObjectSpaceCapture {
public:
    // The viewport is kSize pixels on a side, and toObject undoes exactly that mapping together
    // with the halving in the projection. A window x of 150 gives (150 / 100 - 1) * 2 = 1.
    static constexpr int kSize = 200;
    // These become the current texture coordinate before the geometry is sent. A shape that sends
    // none leaves them on its vertices, and a cube that does send them uses only 0 and 1, so the
    // two cases cannot be confused.
    static constexpr float kSentinelS = 0.25f, kSentinelT = 0.75f;

    // Emits the geometry twice and pairs the polygons by index, so `emit` must send the same
    // triangles in the same order on both calls. Positions and texture coordinates are taken from
    // the first pass; the second only supplies the negative half of the normals.
    std::vector<ObjTriangle> run(const std::function<void()>& emit, std::size_t capacity = 1 << 16)
    {
        const std::vector<Polygon> positive = pass(emit, 1.f, capacity);
        const std::vector<Polygon> negative = pass(emit, -1.f, capacity);
        std::vector<ObjTriangle> triangles;
        EXPECT_EQ(positive.size(), negative.size());
        for (std::size_t i = 0; i < positive.size() && i < negative.size(); ++i) {
            // With nothing clipped and culling off, a triangle should come back with three
            // vertices in both passes. Anything else is reported and left out, so in that case the
            // result has fewer entries than polygons were sent.
            if (positive[i].size() != 3 || negative[i].size() != 3) {
                ADD_FAILURE() << "polygon " << i << " is not a triangle";
                continue;
            }
            ObjTriangle tri;
            for (int k = 0; k < 3; ++k) {
                const FbVertex& a = positive[i][k];
                const FbVertex& b = negative[i][k];
                // Depth comes back as 0 to 1 while x and y come as 0 to kSize, so it is scaled up
                // to go through the same conversion. An object z of 1 is halved to 0.5 and stored
                // as depth 0.75; 0.75 * 200 = 150 converts back to 1.
                tri[k].p = {toObject(a.x), toObject(a.y), toObject(a.z * kSize)};
                // One of the two passes contributes 0 for each axis. A normal with nx = -0.6 is
                // red 0 in the first pass and 0.6 in the second, and the difference gives -0.6
                // again.
                tri[k].n = {a.r - b.r, a.g - b.g, a.b - b.b};
                tri[k].s = a.s;
                tri[k].t = a.t;
            }
            triangles.push_back(tri);
        }
        return triangles;
    }

private:
    // Window coordinate (0..kSize) back to object space (-2..2).
    static double toObject(double window) { return (window / (kSize / 2.0) - 1.0) * 2.0; }

    // Sets every piece of GL state the capture depends on itself, because an earlier pass of the
    // canvas or of this class may have left lights, matrices or switches behind.
    static std::vector<Polygon> pass(const std::function<void()>& emit, float sign, std::size_t capacity)
    {
        glViewport(0, 0, kSize, kSize);
        // With culling on, GL would drop back-facing triangles before feedback sees them, and the
        // tests could neither count the triangles nor notice one wound inward.
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
        // With colour material on, the current colour would replace the diffuse white set below
        // and scale the normals that are read from the vertex colours.
        glDisable(GL_COLOR_MATERIAL);
        // Texture coordinates pass through this matrix on their way to feedback, so it must be the
        // identity for the values to come back as they were sent.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glScalef(0.5f, 0.5f, 0.5f);
        glMatrixMode(GL_MODELVIEW);
        // GL transforms a light's position by the modelview matrix current at the moment it is
        // set. The identity has to be in place before the lights, or their directions would no
        // longer lie along the object's axes.
        glLoadIdentity();

        glEnable(GL_LIGHTING);
        const GLfloat black[4] = {0, 0, 0, 1};
        const GLfloat white[4] = {1, 1, 1, 1};
        // With the global ambient, the material's ambient, specular and emission all black, the
        // vertex colour is the diffuse term alone, and that is what makes it readable as a normal.
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        // All eight lights are switched off first, since a fourth one left on by an earlier frame
        // would add to the colours. The loop relies on the light names being consecutive numbers,
        // as does GL_LIGHT0 + axis below.
        for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light)
            glDisable(light);
        for (int axis = 0; axis < 3; ++axis) {
            const GLenum light = GL_LIGHT0 + axis;
            GLfloat direction[4] = {0, 0, 0, 0};
            // The fourth component stays 0, which makes the light directional: it shines from
            // infinitely far along this axis, so its contribution depends only on the normal and
            // not on where the vertex is.
            direction[axis] = sign;
            GLfloat colour[4] = {0, 0, 0, 1};
            colour[axis] = 1;
            glEnable(light);
            glLightfv(light, GL_POSITION, direction);
            glLightfv(light, GL_DIFFUSE, colour);
            glLightfv(light, GL_AMBIENT, black);
            glLightfv(light, GL_SPECULAR, black);
            // A cutoff of 180 means no cone. GL keeps spot settings until they are changed, so one
            // left by a spot light could otherwise darken vertices here.
            glLightf(light, GL_SPOT_CUTOFF, 180.f);
        }
        // This must come last before the capture, since it is the current coordinate at the time
        // of the first vertex that counts.
        glTexCoord2f(kSentinelS, kSentinelT);
        return captureFeedback(emit, capacity);
    }
};

// Outward normal of a triangle's plane as wound (counter-clockwise seen from
// the side it points to).
Vec3 windingNormal(const ObjTriangle& tri) { return cross(sub(tri[1].p, tri[0].p), sub(tri[2].p, tri[0].p)); }

Vec3 centroid(const ObjTriangle& tri)
{
    // For a shape centred on the origin the centroid points outward, so the sign of its dot
    // product with windingNormal tells whether the triangle is wound outward.
    return {(tri[0].p[0] + tri[1].p[0] + tri[2].p[0]) / 3, (tri[0].p[1] + tri[1].p[1] + tri[2].p[1]) / 3,
        (tri[0].p[2] + tri[1].p[2] + tri[2].p[2]) / 3};
}

// Twice the area of the triangle.
double doubleArea(const ObjTriangle& tri) { return length(windingNormal(tri)); }

bool samePoint(const Vec3& a, const Vec3& b, double tolerance)
{
    // The tolerance applies to each axis separately, so the accepted region is a small box around
    // the point. It serves for normals as well as positions.
    return std::fabs(a[0] - b[0]) <= tolerance && std::fabs(a[1] - b[1]) <= tolerance && std::fabs(a[2] - b[2]) <= tolerance;
}

// ---------------------------------------------------------------------------
// Fixture: a window with a current GL context

constexpr int kWidth = 400;
constexpr int kHeight = 300;

class GlTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The settings ask for 24 depth bits, 8 stencil bits, no antialiasing and GL 4.5. No core
        // profile is asked for, because the matrix stack, the lights and feedback mode used
        // throughout exist only in a compatibility context. Without antialiasing, pixels at edges
        // are not blended.
        window.create(sf::VideoMode(kWidth, kHeight), "canvas3d test", sf::Style::Titlebar,
            sf::ContextSettings(24, 8, 0, 4, 5));
        ASSERT_TRUE(window.isOpen());
        ASSERT_TRUE(window.setActive(true));
        // glGetError hands out one recorded error at a time, so it is called until none is left.
        // Errors raised while the window was being created would otherwise be blamed on the first
        // check in a test.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override { window.close(); }

    // One frame of the 3D layer at the window's size.
    void frame() { canvas.apply(window, kWidth, kHeight, false); }

    // gtest builds a new fixture object for each test, so every test starts with its own context,
    // an empty scene, an empty texture cache and GL's default state.
    sf::RenderWindow window;
    Canvas3D canvas;
};

// ===========================================================================
// Object model

TEST(ObjectModel, DefaultsOfEveryRecord)
{
    // The comparisons are exact because the defaults are plain stored values with no arithmetic
    // behind them. Other tests lean on them: the shared fallback object is recognised by the name
    // "Object0", and the projection test uses a default camera for its worked numbers.
    const c3::Transform transform;
    EXPECT_EQ(std::make_tuple(transform.position.x, transform.position.y, transform.position.z), std::make_tuple(0.f, 0.f, 0.f));
    EXPECT_EQ(std::make_tuple(transform.scale.x, transform.scale.y, transform.scale.z), std::make_tuple(1.f, 1.f, 1.f));
    EXPECT_EQ(std::make_tuple(transform.rotation.x, transform.rotation.y, transform.rotation.z), std::make_tuple(0.f, 0.f, 0.f));

    const c3::Texture texture;
    EXPECT_EQ(std::make_tuple(texture.color.r, texture.color.g, texture.color.b, texture.color.a), std::make_tuple(1.f, 1.f, 1.f, 1.f));
    EXPECT_EQ(texture.path, "");
    EXPECT_EQ(texture.variant, 0);
    EXPECT_FALSE(texture.hasTexture());

    c3::Sphere sphere;
    EXPECT_EQ(sphere.getResolution(), 16);
    EXPECT_EQ(sphere.radius, 1.f);
    // getMesh returns the object itself, not a copy, so the address is what has to match.
    EXPECT_EQ(sphere.getMesh(), &sphere);
    EXPECT_EQ(sphere.kind, 3);
    c3::Cube cube;
    EXPECT_EQ(cube.getMesh(), &cube);
    EXPECT_EQ(cube.kind, 6);
    // A new cube reports no vertices and a new sphere no indices. What is drawn for them is
    // checked further down by capturing the emitted geometry, not through these accessors.
    EXPECT_TRUE(cube.getVertices().empty());
    EXPECT_TRUE(sphere.getIndices().empty());

    const c3::Object object;
    EXPECT_EQ(object.name, "Object0");
    EXPECT_EQ(object.mesh, nullptr);
    EXPECT_EQ(object.texture, nullptr);

    const c3::Camera cam;
    EXPECT_EQ(std::make_tuple(cam.position.x, cam.position.y, cam.position.z), std::make_tuple(0.f, 0.f, -10.f));
    EXPECT_EQ(std::make_tuple(cam.pitch, cam.yaw, cam.roll, cam.fov), std::make_tuple(60.f, 30.f, 0.f, 70.f));
    EXPECT_EQ(std::make_tuple(cam.nearPlane, cam.farPlane), std::make_tuple(0.1f, 1000.f));

    const c3::World world;
    EXPECT_EQ(std::make_tuple(world.clearColor.x, world.clearColor.y, world.clearColor.z), std::make_tuple(0.f, 0.f, 0.f));
    EXPECT_TRUE(world.scene.objects.empty());
    EXPECT_TRUE(world.scene.lights.empty());

    const Canvas3D canvas;
    EXPECT_FALSE(canvas.filter.enabled);
    EXPECT_EQ(std::make_tuple(canvas.filter.color.r, canvas.filter.color.a), std::make_tuple(1.f, 1.f));
    EXPECT_TRUE(canvas.textures.empty());
}

TEST(ObjectModel, SetColorPresetsClearTheImageAndKeepTheVariant)
{
    struct Case {
        int preset;
        std::array<float, 4> rgba;
    };
    // Numbers 0 to 5 give distinct colours here; 6, 7, negative numbers and both large and extreme
    // values give opaque white. Preset 5 is the only one with an alpha below 1.
    const Case cases[] = {
        {0, {0.8f, 0.8f, 0.9f, 1}}, {1, {0.2f, 0.2f, 0.2f, 1}}, {2, {1, 0, 0, 1}}, {3, {0, 0, 1, 1}},
        {4, {0, 1, 0, 1}}, {5, {0.2f, 0.6f, 1, 0.5f}}, {6, {1, 1, 1, 1}}, {7, {1, 1, 1, 1}},
        {-1, {1, 1, 1, 1}}, {99, {1, 1, 1, 1}}, {INT_MIN, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("preset " + std::to_string(c.preset));
        c3::Texture texture;
        // The path and the variant are set to something first, so the checks can tell a path that
        // was cleared and a variant that was kept from members that were simply still at their
        // defaults.
        texture.setTexture("assets/images/check_uv_map.png", 7);
        // None of the presets contains 0.5 except as the alpha of 5, so a colour component that
        // setColor failed to write would be noticed.
        texture.color = {0.5f, 0.5f, 0.5f, 0.5f};
        texture.setColor(c.preset);
        EXPECT_EQ(std::make_tuple(texture.color.r, texture.color.g, texture.color.b, texture.color.a),
            std::make_tuple(c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]));
        EXPECT_FALSE(texture.hasTexture());
        EXPECT_EQ(texture.path, "");
        EXPECT_EQ(texture.variant, 7);
    }
}

TEST(ObjectModel, SetTextureMapsAnImageInOpaqueWhite)
{
    c3::Texture texture;
    // Starting from dark grey shows that the white checked below is written by setTexture and is
    // not just the default left alone.
    texture.setColor(1);
    texture.setTexture("assets/images/check_uv_map.png", 3);
    EXPECT_TRUE(texture.hasTexture());
    EXPECT_EQ(texture.path, "assets/images/check_uv_map.png");
    EXPECT_EQ(texture.variant, 3);
    EXPECT_EQ(std::make_tuple(texture.color.r, texture.color.g, texture.color.b, texture.color.a), std::make_tuple(1.f, 1.f, 1.f, 1.f));

    // Only the path decides; whether the file exists is the cache's business.
    texture.setTexture("no/such/file.png", 0);
    EXPECT_TRUE(texture.hasTexture());
    texture.setTexture("", 0);
    EXPECT_FALSE(texture.hasTexture());
}

TEST(ObjectModel, SphereResolutionIsStoredUnchecked)
{
    c3::Sphere sphere;
    // Zero and negative values are kept as given; there is no clamping at this level. The drawing
    // side has to cope with them, which SphereOfNoResolutionSendsAnEmptyPrimitive and
    // SphereOfResolutionOneHasNoArea check.
    for (int value : {32, 1, 0, -5}) {
        sphere.setResolution(value);
        EXPECT_EQ(sphere.getResolution(), value);
    }
}

TEST(ObjectModel, GetObjectFindsTheFirstExactName)
{
    c3::Scene scene;
    scene.add(makeObject("cubo1", std::make_shared<c3::Cube>(), {1, 0, 0}));
    scene.add(makeObject("cubo1", std::make_shared<c3::Cube>(), {2, 0, 0}));
    scene.add(makeObject("Object0", sphereMesh(8), {3, 0, 0}));

    // Addresses are compared, so the test shows that a reference to the stored object comes back
    // and that the first of two equal names wins. The captured output has to stay empty: only a
    // miss prints.
    std::string out = stdoutOf([&] {
        EXPECT_EQ(&scene.getObject("cubo1"), &scene.objects[0]);
        // A real object may carry the fallback's name; it is found normally.
        EXPECT_EQ(&scene.getObject("Object0"), &scene.objects[2]);
    });
    EXPECT_EQ(out, "");

    // The walk scene turns its cube through the returned reference.
    scene.getObject("cubo1").transform.rotation.y = 45;
    EXPECT_EQ(scene.objects[0].transform.rotation.y, 45.f);
}

TEST(ObjectModel, GetObjectMissReportsAndReturnsTheSharedFallback)
{
    c3::Scene empty;
    c3::Object* first = nullptr;
    // The result is kept as a pointer because it is assigned inside the lambda and a reference
    // could not be rebound there. The same address is needed later to compare it with the second
    // miss.
    std::string out = stdoutOf([&] { first = &empty.getObject("cubo1"); });
    EXPECT_EQ(out, "err Obj cubo1 not found\n");
    EXPECT_EQ(first->name, "Object0");
    EXPECT_EQ(first->mesh, nullptr);
    EXPECT_EQ(first->texture, nullptr);

    // Byte-wise, case-sensitive: "Cubo1" is a miss even with "cubo1" present,
    // and the fallback is the same writable object for every scene.
    first->transform.rotation.z = 33;
    c3::Scene other;
    other.add(makeObject("cubo1", std::make_shared<c3::Cube>()));
    c3::Object* second = nullptr;
    out = stdoutOf([&] { second = &other.getObject("Cubo1"); });
    EXPECT_EQ(out, "err Obj Cubo1 not found\n");
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->transform.rotation.z, 33.f);
    // A miss does not add the fallback to the scene.
    EXPECT_EQ(other.objects.size(), 1u);

    // The empty name prints as nothing, which leaves two spaces side by side in the message.
    out = stdoutOf([&] { empty.getObject(""); });
    EXPECT_EQ(out, "err Obj  not found\n");
}

TEST(ObjectModel, CopiesShareMeshAndTextureButNotNameOrTransform)
{
    c3::Scene scene;
    c3::Object mine = makeObject("esfera1", sphereMesh(16));
    scene.add(mine);
    c3::Object& theirs = scene.objects.back();
    ASSERT_EQ(theirs.mesh, mine.mesh);
    ASSERT_EQ(theirs.texture, mine.texture);

    // These two changes go through pointers that the stored copy also holds, so the scene sees
    // them. The name and position assigned after them belong to `mine` alone. Code that wants to
    // recolour one of two copied objects must therefore give it a texture record of its own.
    mine.texture->setColor(3);
    // Object holds its mesh as a pointer to the base class, and the resolution belongs to Sphere.
    // The unchecked cast is right only because this mesh was made by sphereMesh.
    std::static_pointer_cast<c3::Sphere>(mine.mesh)->setResolution(32);
    mine.name = "renamed";
    mine.transform.position = {9, 9, 9};
    EXPECT_EQ(theirs.texture->color.b, 1.f);
    EXPECT_EQ(theirs.texture->color.r, 0.f);
    EXPECT_EQ(std::static_pointer_cast<c3::Sphere>(theirs.mesh)->getResolution(), 32);
    EXPECT_EQ(theirs.name, "esfera1");
    EXPECT_EQ(theirs.transform.position.x, 0.f);

    c3::Object copy = theirs;
    EXPECT_EQ(copy.mesh, mine.mesh);
    EXPECT_EQ(copy.texture, mine.texture);
}

TEST(ObjectModel, ClearAllEmptiesTheSceneButSharedPartsLiveOn)
{
    c3::Scene scene;
    c3::Object held = makeObject("cubo1", std::make_shared<c3::Cube>());
    held.texture->setTexture("assets/images/check_uv_map.png", 2);
    scene.add(held);
    scene.add(makeObject("cubo2", std::make_shared<c3::Cube>()));
    scene.lights.push_back(c3::Light());
    // A weak pointer watches the record without keeping it alive, so its expiry after clearAll
    // shows that the scene held the last reference to it.
    const std::weak_ptr<c3::Texture> sceneOnly = scene.objects[1].texture;

    scene.clearAll();
    EXPECT_TRUE(scene.objects.empty());
    EXPECT_TRUE(scene.lights.empty());
    EXPECT_TRUE(sceneOnly.expired());
    // A count of 1 means that the scene's copy of the object has let go and only `held` still owns
    // the record; its contents must be untouched.
    ASSERT_EQ(held.texture.use_count(), 1);
    EXPECT_EQ(held.texture->path, "assets/images/check_uv_map.png");
    EXPECT_EQ(held.texture->variant, 2);
    EXPECT_EQ(held.mesh.use_count(), 1);
}

// ===========================================================================
// GL state after a pass

using FrameState = GlTest;

TEST_F(FrameState, SetUpLeavesTheDocumentedState)
{
    // What SFML's 2D drawing can leave behind: a scaled texture matrix
    // selected and texturing on.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(1.f / 512, 1.f / 256, 1);
    glEnable(GL_TEXTURE_2D);
    canvas.world.clearColor = {0.25f, 0.5f, 0.75f};
    canvas.world.scene.add(makeObject("cubo1", std::make_shared<c3::Cube>()));
    // One pass has to undo all of the state set above: texturing is off afterwards, the texture
    // matrix is the identity and the modelview is the selected matrix again. With the scaled
    // matrix left in place, image coordinates would shrink to 1/512 and 1/256 of their value.
    frame();

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, kWidth, kHeight}));
    GLfloat clear[4];
    // The clear value is the new colour after a single pass, although the pixels show it only one
    // pass later, as ClearColourShowsOneFrameLate checks.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    expectNear(clear, {0.25, 0.5, 0.75, 1}, 1e-6, "clear colour");
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLint mode = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &mode);
    EXPECT_EQ(mode, GL_BACK);
    glGetIntegerv(GL_FRONT_FACE, &mode);
    EXPECT_EQ(mode, GL_CCW);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    glGetIntegerv(GL_COLOR_MATERIAL_FACE, &mode);
    EXPECT_EQ(mode, GL_FRONT_AND_BACK);
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &mode);
    EXPECT_EQ(mode, GL_AMBIENT_AND_DIFFUSE);
    // The cube in the scene has no image, so texturing must end up off although it was on before
    // the pass.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_TRUE(isIdentity(readMatrix(GL_TEXTURE_MATRIX)));
    // The modelview holds the camera view only: objects pushed and popped.
    expectMatrixNear(readMatrix(GL_MODELVIEW_MATRIX), viewOf(canvas.world.camera), 1e-5);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FrameState, ProjectionIsTheVerticalFieldOfViewFrustum)
{
    struct Case {
        float fov, nearPlane, farPlane;
        int width, height;
        int expectHeight;  // the height the aspect ratio uses
    };
    const Case cases[] = {
        {70, 0.1f, 1000, 800, 600, 600},
        {90, 1, 50, 300, 300, 300},
        {45, 0.5f, 200, 1280, 720, 720},
        {60, 0.1f, 100, 640, 2000, 2000},
        // A minimised window can report no height: taken as 1.
        {70, 0.1f, 1000, 800, 0, 1},
        {70, 0.1f, 1000, 800, -20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("fov " + std::to_string(c.fov) + " at " + std::to_string(c.width) + " x " + std::to_string(c.height));
        // The camera of the one canvas is changed in place, so each case also shows that the
        // projection is worked out anew and does not build on the previous one.
        canvas.world.camera.fov = c.fov;
        canvas.world.camera.nearPlane = c.nearPlane;
        canvas.world.camera.farPlane = c.farPlane;
        // The last argument is true in this loop and false in the check after it. The 800 x 600
        // view of the default camera goes through both and has to give the same projection.
        canvas.apply(window, c.width, c.height, true);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const Mat4 actual = readMatrix(GL_PROJECTION_MATRIX);
        // A height of 0 used directly would make the aspect ratio a division by zero. Taken as 1,
        // a width of 800 gives an aspect of 800 and a matrix that is narrow but finite.
        for (double v : actual.m)
            ASSERT_TRUE(std::isfinite(v));
        const Mat4 expected = projectionOf(canvas.world.camera, c.width, c.expectHeight);
        // The tolerance is 1e-5 for elements up to 1 and grows with larger ones, because a float's
        // rounding error is proportional to its size.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5 * std::max(1.0, std::fabs(expected.m[i]))) << "element " << i;
    }
    // The fov 70 case in plain numbers: 1 / tan(35 degrees) vertically.
    canvas.world.camera = c3::Camera();
    canvas.apply(window, 800, 600, false);
    const Mat4 p = readMatrix(GL_PROJECTION_MATRIX);
    // In numbers: 1 / tan(35 degrees) = 1.4281480 vertically, 1.4281480 * 600 / 800 = 1.0711110
    // horizontally, and with planes at 0.1 and 1000 the depth row is -1000.1 / 999.9 and -200 /
    // 999.9.
    EXPECT_NEAR(p.at(1, 1), 1.4281480, 1e-5);
    EXPECT_NEAR(p.at(0, 0), 1.4281480 * 600 / 800, 1e-5);
    EXPECT_NEAR(p.at(2, 2), -1000.1 / 999.9, 1e-6);
    EXPECT_NEAR(p.at(2, 3), -200.0 / 999.9, 1e-6);
    EXPECT_EQ(p.at(3, 2), -1);
}

// The frame works the camera's matrices out on the CPU, so that nothing is
// read back from GL: they are the ones GL makes from the same calls, bit for
// bit, whatever the camera, GL's refusals included.
TEST_F(FrameState, TheFramesMatricesAreTheOnesGLMakesBitForBit)
{
    struct Case {
        const char* what;
        v3f position;
        float pitch, yaw, roll, fov, nearPlane, farPlane;
        int width, height;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Besides ordinary cameras the list holds ones for which GL rejects the frustum call: a near
    // plane of 0 or behind the eye, equal planes, and a field of view with no height. A rejected
    // call leaves the matrix as it was, and the CPU side has to reproduce that too.
    const Case cases[] = {
        {"the default camera", {0, 0, -10}, 60, 30, 0, 70, 0.1f, 1000, 800, 600},
        {"rolled and far off", {1234.5f, -77.25f, 1e5f}, -33.3f, 271.7f, 12.9f, 55, 0.25f, 5000, 640, 480},
        {"angles past a turn", {0.1f, 0.2f, 0.3f}, 1000, -725.5f, 3600.01f, 90, 1, 10, 1, 1},
        {"a needle of a view", {0, 0, 0}, 0.001f, 0, 0, 0.001f, 0.001f, 1e30f, 1920, 1080},
        {"a view wider than high", {5, 5, 5}, 45, 45, 45, 170, 0.01f, 100, 2000, 3},
        {"a near plane GL refuses", {0, 0, 0}, 10, 20, 30, 70, 0, 100, 800, 600},
        {"a near plane behind", {0, 0, 0}, 10, 20, 30, 70, -1, 100, 800, 600},
        {"near and far the same", {0, 0, 0}, 10, 20, 30, 70, 5, 5, 800, 600},
        {"a field of view of nothing", {0, 0, 0}, 10, 20, 30, 0, 0.1f, 100, 800, 600},
        {"not a number", {nan, 0, 0}, nan, 20, 30, nan, 0.1f, 100, 800, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        canvas.world.camera.position = c.position;
        canvas.world.camera.pitch = c.pitch;
        canvas.world.camera.yaw = c.yaw;
        canvas.world.camera.roll = c.roll;
        canvas.world.camera.fov = c.fov;
        canvas.world.camera.nearPlane = c.nearPlane;
        canvas.world.camera.farPlane = c.farPlane;
        canvas.apply(window, c.width, c.height, false);
        // Some of these cases raise GL errors on purpose. They are cleared here so that they
        // neither fail a check nor stay pending into the next case.
        while (glGetError() != GL_NO_ERROR) {
        }
        // This is the CPU's own record of the pass, read straight from the canvas's internals; the
        // matrices fetched below are GL's. Both have to come from the same apply call.
        const FrameView& view = canvas.internals().frame.views.front();
        GLfloat projection[16], modelview[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        // Bit for bit, but for the sign of a NaN, which the processor picks.
        auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); };
        for (int e = 0; e < 16; ++e) {
            EXPECT_TRUE(same(projection[e], view.projection.m[e])) << "projection " << e;
            EXPECT_TRUE(same(modelview[e], view.view.m[e])) << "view " << e;
        }
    }

    // Placements replayed link by link come out as GL's own too.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int chain = 0; chain < 200; ++chain) {
        StackMatrix cpu;
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Each chain has one to four links: chain 7 has 7 % 4 = 3 and so runs links 0 to 3. The
        // matrices are not reset between links, so placements pile up as they would for nested
        // objects.
        for (int link = 0; link <= chain % 4; ++link) {
            const v3f position{unit(random) * 100, unit(random) * 100, unit(random) * 100};
            // Every fifth chain is flattened to nothing along y, and every third has no turn about
            // y. A scale or an angle of exactly 0 is where a shortcut in the arithmetic could
            // change a bit or the sign of a zero.
            const v3f scale{unit(random) * 3, chain % 5 ? unit(random) * 3 : 0.f, unit(random) * 3};
            const v3f rotation{unit(random) * 720, chain % 3 ? unit(random) * 720 : 0.f, unit(random) * 720};
            // place() stands for the five GL calls that follow, in that order: move, scale, then
            // turn about x, y and z. The order matters, since a different one gives another matrix
            // as soon as the scale is uneven or two angles are set.
            cpu.place(position, scale, rotation);
            glTranslatef(position.x, position.y, position.z);
            glScalef(scale.x, scale.y, scale.z);
            glRotatef(rotation.x, 1, 0, 0);
            glRotatef(rotation.y, 0, 1, 0);
            glRotatef(rotation.z, 0, 0, 1);
        }
        GLfloat gl[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, gl);
        // No exception for NaN is needed here, as the inputs are finite. The assertion stops at
        // the first chain that differs, since the ones after it would tell nothing more.
        ASSERT_EQ(std::memcmp(gl, cpu.matrix.m, sizeof gl), 0) << "chain " << chain;
    }
}

TEST_F(FrameState, CameraViewTurnsPitchYawRollThenMoves)
{
    struct Case {
        v3f position;
        float pitch, yaw, roll;
    };
    // The single-angle cases show up a wrong sign, the ones with several angles a wrong order. The
    // last one is the default camera.
    const Case cases[] = {
        {{0, 0, 5}, 0, 0, 0},
        {{0, 0, 0}, 0, 90, 0},
        {{0, 0, 0}, 90, 0, 0},
        {{1, 2, 3}, 30, 40, 50},
        {{-4, 0.5f, 7}, -20, 200, -10},
        {{0, 0, -10}, 60, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pitch " + std::to_string(c.pitch) + " yaw " + std::to_string(c.yaw) + " roll " + std::to_string(c.roll));
        canvas.world.camera.position = c.position;
        canvas.world.camera.pitch = c.pitch;
        canvas.world.camera.yaw = c.yaw;
        canvas.world.camera.roll = c.roll;
        frame();
        expectMatrixNear(readMatrix(GL_MODELVIEW_MATRIX), viewOf(canvas.world.camera), 1e-5);
    }

    // The same in terms of where the camera looks (eye space looks down -z).
    auto lookAt = [&](float pitch, float yaw, v3f position, std::array<double, 4> world) {
        canvas.world.camera.position = position;
        canvas.world.camera.pitch = pitch;
        canvas.world.camera.yaw = yaw;
        canvas.world.camera.roll = 0;
        frame();
        return readMatrix(GL_MODELVIEW_MATRIX) * world;
    };
    auto expectEye = [](std::array<double, 4> actual, std::array<double, 4> expected) {
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-5) << "component " << i;
    };
    // At (0, 0, 5) the origin is straight ahead, 5 away.
    expectEye(lookAt(0, 0, {0, 0, 5}, {0, 0, 0, 1}), {0, 0, -5, 1});
    // Yaw 90: +x is ahead, and the old forward (-z) is now on the left.
    expectEye(lookAt(0, 90, {}, {1, 0, 0, 0}), {0, 0, -1, 0});
    expectEye(lookAt(0, 90, {}, {0, 0, -1, 0}), {-1, 0, 0, 0});
    // Pitch 90: straight down is ahead.
    expectEye(lookAt(90, 0, {}, {0, -1, 0, 0}), {0, 0, -1, 0});
}

// The camera's axes that game code computes (math3d.h) are the view's own:
// the canvas's view takes them to eye space's -z, +x and +y, and a point
// ahead of the camera lands in the middle of the window.
TEST_F(FrameState, CameraAxesAreTheViewsAxes)
{
    struct Case {
        v3f position;
        float pitch, yaw, roll;
    };
    const Case cases[] = {
        {{0, 0, 5}, 0, 0, 0},
        {{0, 0, 0}, 0, 90, 0},
        {{0, 0, 0}, 90, 0, 0},
        {{1, 2, 3}, 30, 40, 50},
        {{-4, 0.5f, 7}, -20, 200, -10},
        {{2, -1, 0}, -75, -130, 170},
        {{0, 0, 0}, 0, 90, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pitch " + std::to_string(c.pitch) + " yaw " + std::to_string(c.yaw) + " roll " + std::to_string(c.roll));
        c3::Camera& camera = canvas.world.camera;
        camera.position = c.position;
        camera.pitch = c.pitch;
        camera.yaw = c.yaw;
        camera.roll = c.roll;
        frame();
        const Mat4 view = readMatrix(GL_MODELVIEW_MATRIX);
        // The fourth component is 0, so the camera's position plays no part and only its turning
        // is checked.
        auto eye = [&](v3f d) {
            return view * std::array<double, 4>{d.x, d.y, d.z, 0};
        };
        auto expectEye = [](std::array<double, 4> actual, std::array<double, 3> expected, const char* what) {
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(actual[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-5) << what << " component " << i;
        };
        expectEye(eye(camera.forward()), {0, 0, -1}, "forward");
        expectEye(eye(camera.right()), {1, 0, 0}, "right");
        expectEye(eye(camera.up()), {0, 1, 0}, "up");

        // Eight units ahead is the middle of the window; a little right and
        // up of it, right of and above the middle.
        auto window = [&](v3f p) { return toWindow(camera, kWidth, kHeight, {p.x, p.y, p.z}); };
        const v3f ahead = camera.position + camera.forward() * 8.f;
        const std::array<double, 3> middle = window(ahead);
        EXPECT_NEAR(middle[0], kWidth / 2.0, 1e-3);
        EXPECT_NEAR(middle[1], kHeight / 2.0, 1e-3);
        // One unit sideways at a distance of 8 moves the point by 1.0711 / 8 * 200, about 27
        // pixels, and the vertical step comes to the same. The margin of 10 leaves no doubt about
        // the direction.
        EXPECT_GT(window(ahead + camera.right())[0], kWidth / 2.0 + 10);
        EXPECT_GT(window(ahead + camera.up())[1], kHeight / 2.0 + 10);
    }
}

TEST_F(FrameState, EmptyLightListGivesTheDefaultLightInWorldSpace)
{
    // The camera is moved and turned so that the light's eye-space position differs from (5, 5,
    // 5). A light set before the camera view was loaded would keep those plain numbers and fail.
    canvas.world.camera.position = {1, 2, 8};
    canvas.world.camera.pitch = 20;
    canvas.world.camera.yaw = -40;
    frame();

    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    // Only the first light may be on, so the default light takes one slot and the other seven are
    // left dark.
    for (GLenum light = GL_LIGHT1; light <= GL_LIGHT7; ++light)
        EXPECT_FALSE(glIsEnabled(light)) << "GL_LIGHT" << light - GL_LIGHT0;
    // GL keeps light positions in eye space: the camera view applied to (5, 5, 5).
    const auto eye = viewOf(canvas.world.camera) * std::array<double, 4>{5, 5, 5, 1};
    GLfloat v[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, v);
    expectNear(v, eye, 1e-4, "position");
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, v);
    expectNear(v, {1, 1, 1, 1}, 1e-6, "diffuse");
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, v);
    expectNear(v, {0.3, 0.3, 0.3, 1}, 1e-6, "ambient");
}

TEST_F(FrameState, OnlyDisabledLightsLeaveEveryLightOff)
{
    frame();  // a frame with the default light on first
    ASSERT_TRUE(glIsEnabled(GL_LIGHT0));

    for (int i = 0; i < 3; ++i) {
        c3::Light light;
        light.enabled = false;
        canvas.world.scene.lights.push_back(light);
    }
    frame();
    for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light)
        EXPECT_FALSE(glIsEnabled(light)) << "GL_LIGHT" << light - GL_LIGHT0;
    // An empty list brings in the default light, but a list whose lights are all disabled does
    // not: it means darkness. Lighting itself stays on, so surfaces are left with the global
    // ambient term and do not turn to their flat colour.
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
}

TEST_F(FrameState, EnabledLightsAreNumberedInOrderWithoutGapsUpToEight)
{
    // Eleven lights, the fourth disabled: ten enabled, only eight fit.
    for (int i = 0; i < 11; ++i) {
        c3::Light light;
        // The red component records which light of the list this is. Sixteenths are exact in a
        // float, so light 5 comes back as 0.3125.
        light.diffuse = {static_cast<float>(i) / 16, 0.5f, 0.25f, 1};
        light.position = {static_cast<float>(i), 0, 0};
        light.enabled = i != 3;
        canvas.world.scene.lights.push_back(light);
    }
    // With the camera at the origin and not turned, eye space equals world space and the positions
    // can be compared with the numbers given.
    canvas.world.camera = lookingDownZ({0, 0, 0});
    frame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Light 3 is skipped without leaving a gap, so source 4 moves up to slot 3. Sources 9 and 10
    // are enabled but find no slot and are dropped.
    const int expectedSource[8] = {0, 1, 2, 4, 5, 6, 7, 8};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE("GL_LIGHT" + std::to_string(k));
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + k));
        GLfloat v[4];
        glGetLightfv(GL_LIGHT0 + k, GL_DIFFUSE, v);
        expectNear(v, {expectedSource[k] / 16.0, 0.5, 0.25, 1}, 1e-6, "diffuse");
        glGetLightfv(GL_LIGHT0 + k, GL_POSITION, v);
        expectNear(v, {static_cast<double>(expectedSource[k]), 0, 0, 1}, 1e-5, "position");
    }
}

TEST_F(FrameState, LightParametersByType)
{
    canvas.world.camera.position = {2, -1, 6};
    canvas.world.camera.pitch = 15;
    canvas.world.camera.yaw = 25;
    canvas.world.camera.roll = 5;

    c3::Light point;
    point.position = {1, 2, 3};
    point.diffuse = {0.9f, 0.8f, 0.7f, 1};
    point.specular = {0.1f, 0.2f, 0.3f, 1};
    point.ambient = {0.05f, 0.06f, 0.07f, 1};
    point.constantAttenuation = 0.5f;
    point.linearAttenuation = 0.25f;
    point.quadraticAttenuation = 0.125f;
    point.type = 7;  // unknown types are point lights

    // The copy keeps the point light's position of (1, 2, 3). For a directional light GL takes the
    // direction in the position parameter with a fourth component of 0, so that position must not
    // show up below.
    c3::Light directional = point;
    directional.type = 1;
    directional.direction = {0, 1, 1};

    c3::Light spot = point;
    spot.type = 2;
    spot.direction = {0, -1, 0};
    spot.spotCutoff = 25;
    spot.spotExponent = 4;

    canvas.world.scene.lights = {point, directional, spot};
    frame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const Mat4 view = viewOf(canvas.world.camera);
    GLfloat v[4];
    GLfloat f = 0;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("GL_LIGHT" + std::to_string(k));
        const GLenum light = GL_LIGHT0 + k;
        glGetLightfv(light, GL_DIFFUSE, v);
        expectNear(v, {0.9, 0.8, 0.7, 1}, 1e-6, "diffuse");
        glGetLightfv(light, GL_SPECULAR, v);
        expectNear(v, {0.1, 0.2, 0.3, 1}, 1e-6, "specular");
        glGetLightfv(light, GL_AMBIENT, v);
        expectNear(v, {0.05, 0.06, 0.07, 1}, 1e-6, "ambient");
        glGetLightfv(light, GL_CONSTANT_ATTENUATION, &f);
        EXPECT_FLOAT_EQ(f, 0.5f);
        glGetLightfv(light, GL_LINEAR_ATTENUATION, &f);
        EXPECT_FLOAT_EQ(f, 0.25f);
        glGetLightfv(light, GL_QUADRATIC_ATTENUATION, &f);
        EXPECT_FLOAT_EQ(f, 0.125f);
    }
    // Positions and directions are world coordinates (given under the view).
    glGetLightfv(GL_LIGHT0, GL_POSITION, v);
    expectNear(v, view * std::array<double, 4>{1, 2, 3, 1}, 1e-4, "point position");
    // GL's own default is 180, meaning no cone. The context is new and this slot has not held a
    // spot light, so the value is still untouched.
    glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &f);
    EXPECT_EQ(f, 180.f);
    glGetLightfv(GL_LIGHT1, GL_POSITION, v);
    expectNear(v, view * std::array<double, 4>{0, 1, 1, 0}, 1e-4, "directional position");
    glGetLightfv(GL_LIGHT2, GL_POSITION, v);
    expectNear(v, view * std::array<double, 4>{1, 2, 3, 1}, 1e-4, "spot position");
    glGetLightfv(GL_LIGHT2, GL_SPOT_CUTOFF, &f);
    EXPECT_FLOAT_EQ(f, 25.f);
    glGetLightfv(GL_LIGHT2, GL_SPOT_EXPONENT, &f);
    EXPECT_FLOAT_EQ(f, 4.f);
    GLfloat d[3];
    glGetLightfv(GL_LIGHT2, GL_SPOT_DIRECTION, d);
    // A direction is only turned by the view. The view contains no scaling, so its length stays 1
    // as well.
    const auto eyeDirection = view * std::array<double, 4>{0, -1, 0, 0};
    expectNear(d, {eyeDirection[0], eyeDirection[1], eyeDirection[2]}, 1e-5, "spot direction");
}

TEST_F(FrameState, SpotSettingsPersistIntoLaterFrames)
{
    // With this camera the view is the identity, so the spot direction reads back exactly as it
    // was given.
    canvas.world.camera = lookingDownZ({0, 0, 0});
    c3::Light spot;
    spot.type = 2;
    spot.spotCutoff = 25;
    spot.spotExponent = 4;
    spot.direction = {0, -1, 0};
    canvas.world.scene.lights = {spot};
    frame();

    // The slot now holds a point light, then a directional one: only the
    // enables are reset each frame, so the cone stays.
    for (int type : {0, 1}) {
        c3::Light other;
        other.type = type;
        canvas.world.scene.lights = {other};
        frame();
        GLfloat f = 0;
        glGetLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, &f);
        EXPECT_FLOAT_EQ(f, 25.f) << "type " << type;
        glGetLightfv(GL_LIGHT0, GL_SPOT_EXPONENT, &f);
        EXPECT_FLOAT_EQ(f, 4.f) << "type " << type;
        GLfloat d[3];
        glGetLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, d);
        expectNear(d, {0, -1, 0}, 1e-6, "spot direction");
    }
}

// A scene script sets only the fields it needs: the defaults of the rest must
// be values GL accepts (a spot cutoff of 0..90 or 180) and leave the light on.
TEST_F(FrameState, DefaultLightFieldsAreValidForEveryType)
{
    for (int type : {0, 1, 2}) {
        c3::Light light;
        light.type = type;
        canvas.world.scene.lights = {light};
        frame();
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0)) << "type " << type;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "type " << type;
    }
}

// Values GL refuses never reach it (each would be a GL error every frame,
// and the light would keep whatever it had): they are brought to the
// nearest GL takes, said once a field. Values GL takes reach it unchanged.
TEST_F(FrameState, LightValuesGLRefusesAreBroughtIntoItsRange)
{
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    // A point light's cone is never sent: nothing to refuse.
    c3::Light point;
    point.spotCutoff = 120;
    point.spotExponent = 1e30f;
    canvas.world.scene.lights = {point};
    // The output is captured around the whole frame and has to be empty. The same two values are
    // refused and reported for the spot light below, so it is the type that decides.
    EXPECT_EQ(stderrOf([&] { frame(); }), "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    c3::Light spot;
    spot.name = "lamp";
    spot.type = 2;
    spot.constantAttenuation = -1;
    spot.linearAttenuation = nan;
    spot.quadraticAttenuation = -inf;
    spot.spotCutoff = 120;
    spot.spotExponent = 1e30f;
    canvas.world.scene.lights = {spot};
    std::string said;
    // The faulty values stay in the scene's record and so come up again in each of the three
    // frames, yet the text collected over all of them contains every line only once.
    for (int f = 0; f < 3; ++f) {
        said += stderrOf([&] { frame(); });
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << f;
    }
    EXPECT_EQ(said, "Light lamp: constantAttenuation -1 is not a value GL takes (0 or more); 0 used instead\n"
                    "Light lamp: linearAttenuation nan is not a value GL takes (0 or more); 0 used instead\n"
                    "Light lamp: quadraticAttenuation -inf is not a value GL takes (0 or more); 0 used instead\n"
                    "Light lamp: spotCutoff 120 is not a value GL takes (0..90 or 180); 90 used instead\n"
                    "Light lamp: spotExponent 1e+30 is not a value GL takes (0..128); 128 used instead\n");

    struct Case {
        GLenum parameter;
        float c3::Light::*field;
        float given, sent;
    };
    // A NaN has no nearest value, so it becomes GL's default for that parameter: 1 for the
    // constant attenuation, 0 for the exponent, 180 for the cutoff. A cutoff above 90 goes down to
    // 90 even at 179, and only 180 itself means no cone. Infinity counts as 0 or more and is
    // passed on.
    const Case cases[] = {
        {GL_CONSTANT_ATTENUATION, &c3::Light::constantAttenuation, nan, 1},
        {GL_CONSTANT_ATTENUATION, &c3::Light::constantAttenuation, 0.25f, 0.25f},
        {GL_LINEAR_ATTENUATION, &c3::Light::linearAttenuation, -0.5f, 0},
        {GL_QUADRATIC_ATTENUATION, &c3::Light::quadraticAttenuation, inf, inf},
        {GL_SPOT_CUTOFF, &c3::Light::spotCutoff, -5, 0},
        {GL_SPOT_CUTOFF, &c3::Light::spotCutoff, nan, 180},
        {GL_SPOT_CUTOFF, &c3::Light::spotCutoff, 179, 90},
        {GL_SPOT_CUTOFF, &c3::Light::spotCutoff, 180, 180},
        {GL_SPOT_CUTOFF, &c3::Light::spotCutoff, 90, 90},
        {GL_SPOT_CUTOFF, &c3::Light::spotCutoff, 12.5f, 12.5f},
        {GL_SPOT_EXPONENT, &c3::Light::spotExponent, -1, 0},
        {GL_SPOT_EXPONENT, &c3::Light::spotExponent, nan, 0},
        {GL_SPOT_EXPONENT, &c3::Light::spotExponent, 128, 128},
        {GL_SPOT_EXPONENT, &c3::Light::spotExponent, 3.75f, 3.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.parameter << " given " << c.given);
        c3::Light light;
        light.type = 2;
        light.*c.field = c.given;
        canvas.world.scene.lights = {light};
        // These lights are new and unnamed, yet nothing is printed: each of the five fields was
        // already reported for "lamp" above. The count is kept by field and not by light, so this
        // part depends on running after the first.
        EXPECT_EQ(stderrOf([&] { frame(); }), "") << "each field is said once";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        GLfloat value = 0;
        glGetLightfv(GL_LIGHT0, c.parameter, &value);
        EXPECT_EQ(value, c.sent);
        const float kept = canvas.world.scene.lights[0].*c.field;
        // The bytes are compared because a NaN does not equal itself. The corrected value goes to
        // GL only; the game can still read back what it wrote.
        EXPECT_EQ(std::memcmp(&kept, &c.given, sizeof kept), 0) << "the scene's own record is left as the game set it";
    }
}

TEST_F(FrameState, MaterialFollowsTheSurfaceColour)
{
    // `surface` is a function so that a case builds its texture record when it runs, and one that
    // needs no record can return a null pointer.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<c3::Texture>()> surface;
        std::array<double, 4> diffuse;
    };
    const Case cases[] = {
        {"no surface", [] { return std::shared_ptr<c3::Texture>(); }, {0.8, 0.8, 0.8, 1}},
        {"blue", [] { auto t = std::make_shared<c3::Texture>(); t->setColor(3); return t; }, {0, 0, 1, 1}},
        {"translucent", [] { auto t = std::make_shared<c3::Texture>(); t->setColor(5); return t; }, {0.2, 0.6, 1, 0.5}},
        {"image", [] { auto t = std::make_shared<c3::Texture>(); t->setTexture("assets/images/check_uv_map.png", 0); return t; }, {1, 1, 1, 1}},
        {"custom colour with an image", [] {
            auto t = std::make_shared<c3::Texture>();
            t->setTexture("assets/images/check_uv_map.png", 0);
            t->color = {0.3f, 0.4f, 0.5f, 1};
            return t; }, {0.3, 0.4, 0.5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c3::Object object = makeObject("o", std::make_shared<c3::Cube>());
        object.texture = c.surface();
        canvas.world.scene.objects = {object};
        // Whatever colour the previous 2D layer left must not leak in.
        glColor4f(1, 1, 1, 1);
        frame();
        GLfloat v[4];
        // Colour material is on during the pass, so the current colour drives the material's
        // ambient and diffuse. Both are read: the colour itself, and the material on either side
        // of the surface.
        glGetFloatv(GL_CURRENT_COLOR, v);
        expectNear(v, c.diffuse, 1e-6, "current colour");
        for (GLenum face : {GL_FRONT, GL_BACK}) {
            glGetMaterialfv(face, GL_DIFFUSE, v);
            expectNear(v, c.diffuse, 1e-6, "diffuse");
            glGetMaterialfv(face, GL_SPECULAR, v);
            // Specular and shininess are the same for every surface, and colour material does not
            // touch them, so they have to be set by the pass itself.
            expectNear(v, {1, 1, 1, 1}, 1e-6, "specular");
            GLfloat shininess = 0;
            glGetMaterialfv(face, GL_SHININESS, &shininess);
            EXPECT_FLOAT_EQ(shininess, 30.f);
        }
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    }
}

// ===========================================================================
// Emitted geometry

using Emission = GlTest;

// The corners are listed in the order in which they go with kCornerTexCoords: on the front face
// (-1, -1, 1) has (0, 0) and (1, 1, 1) has (1, 1).
struct CubeFace {
    Vec3 normal;
    std::array<Vec3, 4> corners;
};

// The faces stand in the order in which the cube sends them; the test finds a face's two triangles
// at face * 2 and face * 2 + 1. A change in the sending order has to be made here too.
const CubeFace kCubeFaces[6] = {
    {{0, 0, 1}, {{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}}},
    {{0, 0, -1}, {{{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}}},
    {{0, 1, 0}, {{{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}}},
    {{0, -1, 0}, {{{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}}},
    {{-1, 0, 0}, {{{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}}},
    {{1, 0, 0}, {{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}}},
};
const std::array<std::array<double, 2>, 4> kCornerTexCoords = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

TEST_F(Emission, CubeSendsSixOutwardFacesWithTexCoordsOnlyWhenAsked)
{
    for (bool withTexCoords : {true, false}) {
        SCOPED_TRACE(withTexCoords ? "with texture coordinates" : "without texture coordinates");
        ObjectSpaceCapture capture;
        const std::vector<ObjTriangle> triangles = capture.run([&] { sendShape(shapes::cube(), withTexCoords); });
        // GL hands every quad on as two triangles.
        ASSERT_EQ(triangles.size(), 12u);
        for (int face = 0; face < 6; ++face) {
            SCOPED_TRACE("face " + std::to_string(face));
            const CubeFace& expected = kCubeFaces[face];
            // The two halves of a quad share two corners. Four different corners among the six
            // vertices therefore show that the halves cover the whole face and are not the same
            // triangle twice.
            std::set<int> cornersSeen;
            for (int half = 0; half < 2; ++half) {
                const ObjTriangle& tri = triangles[static_cast<std::size_t>(face * 2 + half)];
                // A half face is a right triangle with legs of 2, so a correct winding gives 4 and
                // an inward one -4. Any threshold between would do.
                EXPECT_GT(dot(windingNormal(tri), expected.normal), 0.5) << "wound inward";
                for (const ObjVertex& v : tri) {
                    int corner = -1;
                    for (int k = 0; k < 4; ++k)
                        if (samePoint(v.p, expected.corners[static_cast<std::size_t>(k)], 1e-4))
                            corner = k;
                    ASSERT_GE(corner, 0) << "vertex (" << v.p[0] << ", " << v.p[1] << ", " << v.p[2] << ") is no corner of this face";
                    cornersSeen.insert(corner);
                    EXPECT_TRUE(samePoint(v.n, expected.normal, 1e-4))
                        << "normal (" << v.n[0] << ", " << v.n[1] << ", " << v.n[2] << ")";
                    if (withTexCoords) {
                        EXPECT_FLOAT_EQ(v.s, kCornerTexCoords[static_cast<std::size_t>(corner)][0]) << "corner " << corner;
                        EXPECT_FLOAT_EQ(v.t, kCornerTexCoords[static_cast<std::size_t>(corner)][1]) << "corner " << corner;
                    } else {
                        // The sentinel is still there, so no texture coordinate was sent at all; a
                        // cube that sent zeros would fail.
                        EXPECT_FLOAT_EQ(v.s, ObjectSpaceCapture::kSentinelS);
                        EXPECT_FLOAT_EQ(v.t, ObjectSpaceCapture::kSentinelT);
                    }
                }
            }
            EXPECT_EQ(cornersSeen.size(), 4u);
        }
    }
}

TEST_F(Emission, SphereOfResolutionTwoIsAnOctahedron)
{
    ObjectSpaceCapture capture;
    const std::vector<ObjTriangle> triangles = capture.run([] { sendShape(shapes::sphere(2), false); });
    // A sphere of resolution n has n bands of 2 * n cells with two triangles each, 4 * n * n in
    // all. For 2 that makes 16, but both bands touch a pole, where one triangle of each cell
    // shrinks to a line; the other 8 are the faces of the octahedron.
    ASSERT_EQ(triangles.size(), 16u);
    const std::vector<Vec3> axes = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    int solid = 0;
    std::set<int> cornersUsed;
    for (const ObjTriangle& tri : triangles) {
        for (const ObjVertex& v : tri) {
            int corner = -1;
            for (std::size_t k = 0; k < axes.size(); ++k)
                if (samePoint(v.p, axes[k], 1e-4))
                    corner = static_cast<int>(k);
            ASSERT_GE(corner, 0) << "vertex (" << v.p[0] << ", " << v.p[1] << ", " << v.p[2] << ")";
            cornersUsed.insert(corner);
            // Corners of a unit sphere are their own normals.
            EXPECT_TRUE(samePoint(v.n, v.p, 1e-4));
        }
        // A triangle without area has no winding to check. Its corners have been checked by now,
        // so it still has to lie on the axes.
        if (doubleArea(tri) < 1e-4)
            continue;
        ++solid;
        EXPECT_GT(dot(windingNormal(tri), centroid(tri)), 0) << "wound inward";
    }
    EXPECT_EQ(solid, 8);
    EXPECT_EQ(cornersUsed.size(), 6u);
}

TEST_F(Emission, SphereOfResolutionOneHasNoArea)
{
    ObjectSpaceCapture capture;
    const std::vector<ObjTriangle> triangles = capture.run([] { sendShape(shapes::sphere(1), false); });
    // There is a single band from pole to pole with two cells. Every vertex lies on a pole, so the
    // four triangles are sent but cover nothing.
    ASSERT_EQ(triangles.size(), 4u);
    for (const ObjTriangle& tri : triangles)
        EXPECT_LT(doubleArea(tri), 1e-4);
}

TEST_F(Emission, SphereOfNoResolutionSendsAnEmptyPrimitive)
{
    for (int resolution : {0, -1, -100, INT_MIN}) {
        SCOPED_TRACE("resolution " + std::to_string(resolution));
        ObjectSpaceCapture capture;
        // The capture runs the sender twice, so this also shows that an empty shape can be sent
        // again and again without upsetting the state.
        EXPECT_TRUE(capture.run([&] { sendShape(shapes::sphere(resolution), false); }).empty());
        // A glBegin left open would make the next call outside a primitive fail.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glPushMatrix();
        glPopMatrix();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(Emission, SphereSendsFourNSquaredOutwardTrianglesWithUnitNormals)
{
    // The buffer is sized at 40 floats for a triangle that takes 35. Resolution 32 already needs
    // 4096 * 35 = 143360, more than the default capacity, and 150 sends 90000 triangles.
    for (int n : {16, 32, 150}) {
        SCOPED_TRACE("resolution " + std::to_string(n));
        ObjectSpaceCapture capture;
        const std::vector<ObjTriangle> triangles =
            capture.run([&] { sendShape(shapes::sphere(n), false); }, static_cast<std::size_t>(4) * n * n * 40);
        ASSERT_EQ(triangles.size(), static_cast<std::size_t>(4) * n * n);

        // The reference lists three vertices per triangle in sending order, so triangle i starts
        // at i * 3. The test fixes the order of the triangles as well as their positions.
        const std::vector<shapes::SphereVertex> expected = referenceSphere(n);
        int failures = 0;
        // The loop ends after five failures; a wrong formula would otherwise fill the log with
        // tens of thousands of lines.
        for (std::size_t i = 0; i < triangles.size() && failures < 5; ++i) {
            const ObjTriangle& tri = triangles[i];
            for (int k = 0; k < 3; ++k) {
                const shapes::SphereVertex& e = expected[i * 3 + static_cast<std::size_t>(k)];
                if (!samePoint(tri[static_cast<std::size_t>(k)].p, {e.x, e.y, e.z}, 1e-4)
                    || !samePoint(tri[static_cast<std::size_t>(k)].n, {e.nx, e.ny, e.nz}, 1e-3)) {
                    ADD_FAILURE() << "triangle " << i << " vertex " << k << " differs from the formula";
                    ++failures;
                }
            }
            // The triangles that collapse at the poles are left out here, because the direction of
            // a cross product of almost nothing is just rounding noise.
            if (doubleArea(tri) > 1e-6 && dot(windingNormal(tri), centroid(tri)) <= 0) {
                ADD_FAILURE() << "triangle " << i << " is wound inward";
                ++failures;
            }
        }

        // One cell away from the poles, by its corners: band n/2, segment 5.
        const std::size_t cell = static_cast<std::size_t>(n / 2) * 2 * n + 5;
        const ObjTriangle& acb = triangles[cell * 2];
        const ObjTriangle& bcd = triangles[cell * 2 + 1];
        // A cell is sent as A, C, B and then B, C, D. The two share the edge from B to C, which
        // the next two checks confirm before the winding of each half is tested.
        const Vec3 a = acb[0].p, c = acb[1].p, b = acb[2].p, d = bcd[2].p;
        EXPECT_TRUE(samePoint(bcd[0].p, b, 1e-9));
        EXPECT_TRUE(samePoint(bcd[1].p, c, 1e-9));
        EXPECT_GT(dot(cross(sub(c, a), sub(b, a)), a), 0);
        EXPECT_GT(dot(cross(sub(c, b), sub(d, b)), b), 0);
        // A lies on the lower latitude, B further round towards +z.
        EXPECT_LT(a[1], c[1]);
        EXPECT_GT(b[2] * a[0] - b[0] * a[2], 0);
    }
}

// The whole pass in feedback mode: what each kind of object sends.
TEST_F(Emission, PassSendsTexCoordsOnlyForACubeWithAnImagePath)
{
    struct Case {
        const char* what;
        std::function<std::shared_ptr<c3::Mesh>()> mesh;
        std::function<std::shared_ptr<c3::Texture>()> surface;
        bool drawn;
        bool texCoords;
    };
    // This mesh has real vertices and indices but is neither a cube nor a sphere. The pass is
    // expected to draw nothing for it, so supplying geometry through these accessors is not enough
    // to be drawn.
    struct OtherMesh : c3::Mesh {
        Mesh* getMesh() override { return this; }
        std::vector<v3f> getVertices() override { return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; }
        std::vector<uint32_t> getIndices() override { return {0, 1, 2}; }
    };
    auto cube = [] { return std::make_shared<c3::Cube>(); };
    auto noSurface = [] { return std::shared_ptr<c3::Texture>(); };
    auto coloured = [] { auto t = std::make_shared<c3::Texture>(); t->setColor(2); return t; };
    auto image = [](const char* path) {
        return [path] { auto t = std::make_shared<c3::Texture>(); t->setTexture(path, 0); return t; };
    };
    // A cube whose image file is missing still sends texture coordinates: the path being set
    // decides, not whether the image could be loaded. A sphere sends none even with an image that
    // exists.
    const Case cases[] = {
        {"cube without surface", cube, noSurface, true, false},
        {"cube with a colour", cube, coloured, true, false},
        {"cube with an image", cube, image("assets/images/check_uv_map.png"), true, true},
        {"cube whose image is missing", cube, image("assets/images/missing.png"), true, true},
        {"sphere with an image", [] { return sphereMesh(8); }, image("assets/images/check_uv_map.png"), true, false},
        {"no mesh", [] { return std::shared_ptr<c3::Mesh>(); }, image("assets/images/check_uv_map.png"), false, false},
        {"other mesh kind", [] { return std::make_shared<OtherMesh>(); }, coloured, false, false},
    };
    canvas.world.camera = lookingDownZ({0, 0, 6});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c3::Object object = makeObject("o", c.mesh());
        object.texture = c.surface();
        canvas.world.scene.objects = {object};
        // The same sentinel as in ObjectSpaceCapture, set by hand because here the canvas's own
        // pass is captured with its camera and matrices.
        glTexCoord2f(0.25f, 0.75f);
        std::vector<Polygon> polygons;
        // The missing image makes the pass print its messages; capturing them keeps them out of
        // the test log.
        stdoutOf([&] { polygons = captureFeedback([&] { frame(); }); });
        EXPECT_EQ(!polygons.empty(), c.drawn);
        for (const Polygon& polygon : polygons)
            for (const FbVertex& v : polygon) {
                if (c.texCoords) {
                    // The whole cube is in view from this distance, so no edge is clipped. A
                    // clipped edge would add vertices with coordinates somewhere between 0 and 1.
                    EXPECT_TRUE(v.s == 0 || v.s == 1) << v.s;
                    EXPECT_TRUE(v.t == 0 || v.t == 1) << v.t;
                } else {
                    EXPECT_FLOAT_EQ(v.s, 0.25f);
                    EXPECT_FLOAT_EQ(v.t, 0.75f);
                }
            }
    }
}

// Every vertex the pass sends lands where translate, scale, then rotate
// about x, y and z put the cube's corners, seen through the camera.
TEST_F(Emission, PassPlacesVerticesByTranslateScaleRotate)
{
    struct Case {
        v3f position, scale, rotation;
    };
    const Case cases[] = {
        {{0, 0, 0}, {5, 1, 5}, {0, 0, 90}},
        {{1, -2, 3}, {1, 2, 3}, {30, 0, 0}},
        {{0, 0, 0}, {1, 1, 1}, {30, 45, 60}},
        {{-2, 1, 0}, {2, 0.5f, 1.5f}, {20, -35, 50}},
    };
    // The camera stands far enough back for the whole cube to be in view. Clipping would create
    // vertices that are no corners and make the comparison below fail.
    canvas.world.camera.position = {2, 3, 20};
    canvas.world.camera.pitch = 10;
    canvas.world.camera.yaw = 8;
    canvas.world.camera.roll = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE("rotation " + std::to_string(c.rotation.x) + ", " + std::to_string(c.rotation.y) + ", "
            + std::to_string(c.rotation.z));
        c3::Object object = makeObject("o", std::make_shared<c3::Cube>());
        object.transform.position = c.position;
        object.transform.scale = c.scale;
        object.transform.rotation = c.rotation;
        canvas.world.scene.objects = {object};

        std::vector<std::array<double, 3>> corners;
        const Mat4 model = modelOf(object.transform);
        for (int i = 0; i < 8; ++i) {
            // The three lowest bits of i choose the signs of x, y and z: i = 5 is binary 101 and
            // gives (1, -1, 1).
            const auto world = model * std::array<double, 4>{i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0, 1};
            corners.push_back(toWindow(canvas.world.camera, kWidth, kHeight, {world[0], world[1], world[2]}));
        }
        const std::vector<Polygon> polygons = captureFeedback([&] { frame(); });
        // Back faces are culled, so only the faces turned to the camera come.
        EXPECT_GE(polygons.size(), 2u);
        std::set<int> matched;
        for (const Polygon& polygon : polygons)
            for (const FbVertex& v : polygon) {
                int corner = -1;
                // The depth tolerance is much tighter than the one in pixels, because perspective
                // squeezes the depths of distant points close together near 1.
                for (int k = 0; k < 8; ++k)
                    if (std::fabs(v.x - corners[static_cast<std::size_t>(k)][0]) < 0.05
                        && std::fabs(v.y - corners[static_cast<std::size_t>(k)][1]) < 0.05
                        && std::fabs(v.z - corners[static_cast<std::size_t>(k)][2]) < 1e-5)
                        corner = k;
                EXPECT_GE(corner, 0) << "vertex at (" << v.x << ", " << v.y << ", " << v.z << ") is no corner";
                matched.insert(corner);
            }
        EXPECT_GE(matched.size(), 4u);
    }
}

// ===========================================================================
// Pixels

using Pixels = GlTest;

TEST_F(Pixels, ClearColourShowsOneFrameLate)
{
    const sf::Color red(255, 0, 0), green(0, 255, 0);
    canvas.world.clearColor = {1, 0, 0};
    // A pass clears with the value that GL already holds, and a colour set in the world shows from
    // the next pass on. That is why two frames are drawn here, and in the other tests that compare
    // against a background they have just chosen.
    frame();
    frame();
    EXPECT_TRUE(near(readFrame(kWidth, kHeight).at(10, 10), red, 1));

    canvas.world.clearColor = {0, 1, 0};
    // After this one pass with green set the middle must still be red; the pass after it shows
    // green.
    frame();
    const sf::Color late = readFrame(kWidth, kHeight).at(kWidth / 2, kHeight / 2);
    EXPECT_TRUE(near(late, red, 1)) << describe(late);
    frame();
    const sf::Color now = readFrame(kWidth, kHeight).at(kWidth / 2, kHeight / 2);
    EXPECT_TRUE(near(now, green, 1)) << describe(now);
}

TEST_F(Pixels, BlueSphereAppearsWhereTheCameraSeesIt)
{
    c3::Object sphere = makeObject("esfera1", sphereMesh(32), {3, 0, 0});
    sphere.texture->setColor(3);
    canvas.world.scene.add(sphere);
    canvas.world.clearColor = {0, 0.5f, 0};
    canvas.world.camera.position = {1, 2, 9};
    canvas.world.camera.pitch = 12;
    canvas.world.camera.yaw = 10;
    canvas.world.camera.roll = 0;
    frame();
    frame();
    const Frame pixels = readFrame(kWidth, kHeight);
    const c3::Camera& cam = canvas.world.camera;

    const auto centre = toWindow(cam, kWidth, kHeight, {3, 0, 0});
    ASSERT_GT(centre[0], 0);
    ASSERT_LT(centre[0], kWidth);
    // Around the centre, allowing for the light's small white highlight.
    int blue = 0;
    // The grid has 5 x 5 = 25 samples within 6 pixels of the centre. Asking for 20 leaves room for
    // five that fall in the highlight.
    for (int dx = -6; dx <= 6; dx += 3)
        for (int dy = -6; dy <= 6; dy += 3)
            blue += isBlue(pixels.at(static_cast<int>(centre[0]) + dx, static_cast<int>(centre[1]) + dy));
    EXPECT_GE(blue, 20) << "centre " << describe(pixels.at(centre));
    // Where a mirrored sphere or a camera turned the wrong way would show it.
    const sf::Color background(0, 128, 0);
    const auto mirrored = toWindow(cam, kWidth, kHeight, {-3, 0, 0});
    EXPECT_TRUE(near(pixels.at(mirrored), background, 2)) << describe(pixels.at(mirrored));
    // The sphere's radius is 1, so a point 2.5 below its centre has to show the background. A
    // sphere drawn too large or upside down in the window would cover it.
    const auto below = toWindow(cam, kWidth, kHeight, {3, -2.5, 0});
    EXPECT_TRUE(near(pixels.at(below), background, 2)) << describe(pixels.at(below));
}

// A ball put ahead of the camera with Camera::forward() is drawn in the
// middle of the window.
TEST_F(Pixels, BallAheadOfTheCameraIsInTheMiddle)
{
    c3::Camera& camera = canvas.world.camera;
    camera.position = {3, -2, 1};
    camera.pitch = 35;
    camera.yaw = -120;
    camera.roll = 25;
    c3::Object ball = makeObject("ball", sphereMesh(24), camera.position + camera.forward() * 14.f);
    ball.texture->setColor(3);
    canvas.world.scene.add(ball);
    canvas.world.clearColor = {0, 0, 0};
    frame();
    frame();
    const Frame pixels = readFrame(kWidth, kHeight);
    // These samples lie well inside the ball's disc, the two below well outside it, so together
    // they check its size as well as its place.
    for (int dx : {-6, 0, 6})
        for (int dy : {-6, 0, 6})
            EXPECT_TRUE(isBlue(pixels.at(kWidth / 2 + dx, kHeight / 2 + dy))) << dx << ", " << dy;
    // A radius of 1 at 14 away spans about 15 pixels of 300 at a 70 degree field of view.
    EXPECT_FALSE(isBlue(pixels.at(kWidth / 2 + 25, kHeight / 2)));
    EXPECT_FALSE(isBlue(pixels.at(kWidth / 2, kHeight / 2 - 25)));
}

TEST_F(Pixels, BackFacesAreCulled)
{
    struct Case {
        const char* what;
        std::function<std::shared_ptr<c3::Mesh>()> mesh;
    };
    const Case cases[] = {
        {"cube", [] { return std::make_shared<c3::Cube>(); }},
        {"sphere", [] { return sphereMesh(16); }},
    };
    const sf::Color background(0, 0, 255);
    canvas.world.clearColor = {0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c3::Object object = makeObject("shell", c.mesh());
        // Scaled by 5, the shell encloses a camera at the origin and leaves one at z = 15 outside.
        // The same object can thus be seen from both sides.
        object.transform.scale = {5, 5, 5};
        object.texture->setColor(2);
        canvas.world.scene.objects = {object};

        // From outside, the faces turned to the camera cover the middle.
        canvas.world.camera = lookingDownZ({0, 0, 15});
        frame();
        frame();
        const sf::Color outside = readFrame(kWidth, kHeight).at(kWidth / 2, kHeight / 2);
        EXPECT_FALSE(near(outside, background, 40)) << describe(outside);

        // From inside, every face shows its back: nothing is drawn.
        for (float yaw : {0.f, 90.f, 180.f, 270.f}) {
            // The four yaws and three pitches point the camera along all six axes, so every wall
            // of the shell is looked at from within at least once.
            for (float pitch : {0.f, 90.f, -90.f}) {
                canvas.world.camera = lookingDownZ({0, 0, 0});
                canvas.world.camera.yaw = yaw;
                canvas.world.camera.pitch = pitch;
                // One pass is enough here: the background has not changed since the two frames
                // above.
                frame();
                const Frame pixels = readFrame(kWidth, kHeight);
                int drawn = 0;
                for (int y = 0; y < kHeight; y += 5)
                    for (int x = 0; x < kWidth; x += 5)
                        drawn += !near(pixels.at(x, y), background, 1);
                EXPECT_EQ(drawn, 0) << "yaw " << yaw << " pitch " << pitch;
            }
        }
    }
}

TEST_F(Pixels, ScaleActsAlongWorldAxesAfterTheRotation)
{
    c3::Object slab = makeObject("slab", std::make_shared<c3::Cube>());
    // The order of the two steps is visible in the outline. Turned first and then scaled, the slab
    // reaches 5 along x and 1 along y; the other way round it would reach 1 along x and 5 along y.
    // The samples at x = 4 and y = 3 tell these apart.
    slab.transform.scale = {5, 1, 5};
    slab.transform.rotation = {0, 0, 90};
    slab.texture->setColor(2);
    canvas.world.scene.add(slab);
    canvas.world.clearColor = {0, 0, 1};
    const sf::Color background(0, 0, 255);

    // From the front: wide along x, thin along y.
    canvas.world.camera = lookingDownZ({0, 0, 25});
    frame();
    frame();
    Frame pixels = readFrame(kWidth, kHeight);
    const c3::Camera front = canvas.world.camera;
    auto covered = [&](sf::Color c) { return !near(c, background, 40); };
    // The samples lie in the plane z = 5 of the front face, the part of the slab nearest to the
    // camera.
    for (double x : {-4.0, 0.0, 4.0})
        EXPECT_TRUE(covered(pixels.at(toWindow(front, kWidth, kHeight, {x, 0, 5})))) << "x " << x;
    for (double y : {-3.0, 3.0})
        EXPECT_TRUE(near(pixels.at(toWindow(front, kWidth, kHeight, {0, y, 5})), background, 1)) << "y " << y;

    // From above: wide along both x and z.
    canvas.world.camera = lookingDownZ({0, 25, 0});
    // At a pitch of 90 the camera looks straight down, so from y = 25 it sees the top face at y =
    // 1.
    canvas.world.camera.pitch = 90;
    frame();
    pixels = readFrame(kWidth, kHeight);
    const c3::Camera above = canvas.world.camera;
    for (const Vec3 p : {Vec3{-4, 1, 0}, Vec3{4, 1, 0}, Vec3{0, 1, -4}, Vec3{0, 1, 4}, Vec3{3.5, 1, 3.5}})
        EXPECT_TRUE(covered(pixels.at(toWindow(above, kWidth, kHeight, p)))) << p[0] << ", " << p[2];
    // The slab ends at x = 5, so a sample at 6 bounds its size from above, where the covered
    // points only bound it from below.
    EXPECT_TRUE(near(pixels.at(toWindow(above, kWidth, kHeight, {6, 1, 0})), background, 1));
}

TEST_F(Pixels, SphereOfResolutionOneShowsNothing)
{
    c3::Object sphere = makeObject("flat", sphereMesh(1));
    sphere.transform.scale = {3, 3, 3};
    canvas.world.scene.add(sphere);
    canvas.world.clearColor = {0, 0, 1};
    canvas.world.camera = lookingDownZ({0, 0, 10});
    for (float pitch : {0.f, 60.f}) {
        canvas.world.camera.pitch = pitch;
        frame();
        frame();
        const Frame pixels = readFrame(kWidth, kHeight);
        int drawn = 0;
        for (int y = 0; y < kHeight; y += 2)
            for (int x = 0; x < kWidth; x += 2)
                drawn += !near(pixels.at(x, y), sf::Color(0, 0, 255), 1);
        EXPECT_EQ(drawn, 0) << "pitch " << pitch;
    }
}

// ===========================================================================
// GL texture cache

using TextureCache = GlTest;

TEST_F(TextureCache, LoadTextureToGLUploadsTheImageBottomRowFirst)
{
    ScratchDir dir;
    sf::Image image;
    image.create(3, 2);
    // The six colours all differ, so a swapped row or column cannot pass. The last column has an
    // alpha below 255 in both rows, which checks that transparency survives the upload.
    const sf::Color top[3] = {sf::Color(10, 20, 30), sf::Color(40, 50, 60), sf::Color(70, 80, 90, 100)};
    const sf::Color bottom[3] = {sf::Color(110, 120, 130), sf::Color(140, 150, 160), sf::Color(170, 180, 190, 200)};
    for (unsigned x = 0; x < 3; ++x) {
        image.setPixel(x, 0, top[x]);
        image.setPixel(x, 1, bottom[x]);
    }
    writeImage(image, "small.png");

    // Loading must leave the texturing switch as it finds it. It is tried with the switch off here
    // and with it on in the second load below.
    glDisable(GL_TEXTURE_2D);
    GLuint id = 0;
    const std::string out = stdoutOf([&] { id = canvas.loadTextureToGL("small.png", 5); });
    EXPECT_EQ(out, "");
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(glIsTexture(id));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), id);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    // loadTextureToGL only makes the GL texture; the entry in `textures` is made by
    // loadCanvasTexture. The caller of the former has to keep the id itself.
    EXPECT_TRUE(canvas.textures.empty());

    GLint value = 0;
    // GL's default minifying filter expects mipmaps, and a texture without them would count as
    // incomplete and not be sampled. With no second level uploaded, the filter has to be the plain
    // linear one.
    const std::pair<GLenum, GLint> parameters[] = {{GL_TEXTURE_WRAP_S, GL_REPEAT}, {GL_TEXTURE_WRAP_T, GL_REPEAT},
        {GL_TEXTURE_MIN_FILTER, GL_LINEAR}, {GL_TEXTURE_MAG_FILTER, GL_LINEAR}};
    for (const auto& [name, expected] : parameters) {
        glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
        EXPECT_EQ(value, expected) << "parameter " << name;
    }
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(value, 3);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &value);
    EXPECT_EQ(value, 2);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(value, 0) << "no mipmaps";

    // Two rows of three RGBA texels make 24 bytes, and the second row starts at byte 12. GL's
    // first row is the one at texture coordinate t = 0, so finding the image's bottom row there
    // means that images appear upright.
    std::vector<std::uint8_t> texels(3 * 2 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    for (unsigned x = 0; x < 3; ++x) {
        const sf::Color row0(texels[x * 4], texels[x * 4 + 1], texels[x * 4 + 2], texels[x * 4 + 3]);
        const sf::Color row1(texels[12 + x * 4], texels[12 + x * 4 + 1], texels[12 + x * 4 + 2], texels[12 + x * 4 + 3]);
        EXPECT_EQ(row0, bottom[x]) << "texel " << x << ", 0 is " << describe(row0);
        EXPECT_EQ(row1, top[x]) << "texel " << x << ", 1 is " << describe(row1);
    }

    // Every call makes a new texture, and the cache later loads its own.
    glEnable(GL_TEXTURE_2D);
    const GLuint again = canvas.loadTextureToGL("small.png", 5);
    EXPECT_NE(again, id);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(canvas.loadCanvasTexture("small.png", 5), 0);
    ASSERT_EQ(canvas.textures.size(), 1u);
    EXPECT_NE(canvas.textures[0].id, id);
    EXPECT_NE(canvas.textures[0].id, again);
}

TEST_F(TextureCache, EntriesAreKeyedByExactPathAndVariant)
{
    ScratchDir dir;
    writeImage(quadrantImage(8), "a.png");
    // The second file has another size, so the width and height kept in an entry show which file
    // was read. The two names are separate files only where the file system tells upper from lower
    // case.
    sf::Image wide;
    wide.create(6, 4, sf::Color::Red);
    writeImage(wide, "A.png");

    struct Request {
        const char* path;
        int variant;
        int index;
    };
    // Indices are handed out in order of first request, and a repeated request gets its old index
    // back. "./a.png" reaches the same file as "a.png" but is a key of its own, since the path is
    // compared as text.
    const Request requests[] = {
        {"a.png", 0, 0}, {"a.png", 1, 1}, {"a.png", 0, 0}, {"./a.png", 0, 2}, {"A.png", 0, 3}, {"a.png", 1, 1}, {"A.png", 0, 3},
    };
    const std::string out = stdoutOf([&] {
        for (const Request& r : requests)
            EXPECT_EQ(canvas.loadCanvasTexture(r.path, r.variant), r.index) << r.path << " variant " << r.variant;
    });
    EXPECT_EQ(out, "");
    ASSERT_EQ(canvas.textures.size(), 4u);
    const std::tuple<std::string, int, int, int> entries[] = {
        {"a.png", 0, 8, 8}, {"a.png", 1, 8, 8}, {"./a.png", 0, 8, 8}, {"A.png", 0, 6, 4}};
    std::set<unsigned> ids;
    for (std::size_t i = 0; i < 4; ++i) {
        const Canvas3D::TextureGL& e = canvas.textures[i];
        EXPECT_EQ(std::make_tuple(e.path, e.variant, e.width, e.height), entries[i]) << "entry " << i;
        EXPECT_NE(e.id, 0u);
        EXPECT_TRUE(glIsTexture(e.id));
        ids.insert(e.id);
    }
    // Entries for the same file with another variant or spelling do not share a GL texture, so the
    // image is uploaded once for each key.
    EXPECT_EQ(ids.size(), 4u) << "one GL texture per entry";
}

TEST_F(TextureCache, HitTouchesNeitherTheFileNorGL)
{
    ScratchDir dir;
    writeImage(quadrantImage(8), "a.png");
    ASSERT_EQ(canvas.loadCanvasTexture("a.png", 0), 0);
    ASSERT_EQ(canvas.loadCanvasTexture("a.png", 1), 1);
    // With the file gone, a request that went back to the disk would fail and print its message.
    std::filesystem::remove("a.png");

    // Nothing is bound now, so a hit that bound its texture would show in the binding read below.
    // Binding is left to applyCanvasTexture.
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::string out = stdoutOf([&] {
        EXPECT_EQ(canvas.loadCanvasTexture("a.png", 0), 0);
        EXPECT_EQ(canvas.loadCanvasTexture("a.png", 1), 1);
    });
    EXPECT_EQ(out, "");
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(canvas.textures.size(), 2u);

    // A different key for the vanished file now fails.
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(canvas.loadCanvasTexture("a.png", 2), -1); }), "Erro ao carregar: a.png\n");
}

TEST_F(TextureCache, MissingImageReportsOnEveryRequestAndCachesNothing)
{
    ScratchDir dir;
    // Failures are not remembered: a second request tries the file again and reports again, and
    // would find an image that had appeared in the meantime.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(canvas.loadTextureToGL("missing.png", 0), 0u); }), "Erro ao carregar: missing.png\n");
        EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(canvas.loadCanvasTexture("missing.png", 0), -1); }), "Erro ao carregar: missing.png\n");
    }
    EXPECT_TRUE(canvas.textures.empty());

    // Not an image at all.
    {
        // The name ends like an image's, but the content is text, so the file opens and only the
        // decoding fails. It is reported just like a missing file.
        std::FILE* f = std::fopen("text.png", "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not an image\n", f);
        std::fclose(f);
    }
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(canvas.loadCanvasTexture("text.png", 0), -1); }), "Erro ao carregar: text.png\n");

    // Drawn every frame: both lines every frame, texturing off.
    c3::Object object = makeObject("cubo1", std::make_shared<c3::Cube>());
    object.texture->setTexture("missing.png", 0);
    canvas.world.scene.add(object);
    for (int f = 0; f < 2; ++f) {
        glEnable(GL_TEXTURE_2D);
        // The first line comes from the failed load, the second from applying the resulting index
        // of -1. Texturing is switched on before each frame so that its being off afterwards is
        // the pass's doing.
        EXPECT_EQ(stdoutOf([&] { frame(); }), "Erro ao carregar: missing.png\nDesabilitando textura\n") << "frame " << f;
    }
    EXPECT_TRUE(canvas.textures.empty());
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(TextureCache, InvalidIndexTurnsTexturingOff)
{
    ScratchDir dir;
    writeImage(quadrantImage(8), "a.png");
    ASSERT_EQ(canvas.loadCanvasTexture("a.png", 0), 0);
    ASSERT_EQ(canvas.loadCanvasTexture("a.png", 1), 1);

    // With two entries the valid indices are 0 and 1, so 2 is the first past the end. The extreme
    // values would expose a range check that goes wrong when converting between signed and
    // unsigned.
    for (int index : {-1, 2, 3, 100, INT_MIN, INT_MAX}) {
        SCOPED_TRACE("index " + std::to_string(index));
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, canvas.textures[0].id);
        EXPECT_EQ(stdoutOf([&] { canvas.applyCanvasTexture(index); }), "Desabilitando textura\n");
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        // Only the switch changes; the texture bound before stays bound.
        EXPECT_EQ(static_cast<GLuint>(bound), canvas.textures[0].id);
    }
    // The loop above left entry 0 bound, so starting with 1 makes each of the two calls change the
    // binding.
    for (int index : {1, 0}) {
        glDisable(GL_TEXTURE_2D);
        EXPECT_EQ(stdoutOf([&] { canvas.applyCanvasTexture(index); }), "");
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), canvas.textures[static_cast<std::size_t>(index)].id);
    }
}

TEST_F(TextureCache, ObjectTextureBindsItsImageOrSilentlyTurnsTexturingOff)
{
    ScratchDir dir;
    writeImage(quadrantImage(8), "a.png");
    c3::Texture surface;
    surface.setTexture("a.png", 4);
    glDisable(GL_TEXTURE_2D);
    EXPECT_EQ(stdoutOf([&] { canvas.applyObjectTexture(surface); }), "");
    ASSERT_EQ(canvas.textures.size(), 1u);
    EXPECT_EQ(canvas.textures[0].variant, 4);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), canvas.textures[0].id);

    // Choosing a colour clears the path. Texturing then goes off without the message an invalid
    // index prints, since a plain colour is an ordinary case. The image loaded before stays in the
    // cache.
    surface.setColor(2);
    EXPECT_EQ(stdoutOf([&] { canvas.applyObjectTexture(surface); }), "");
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(canvas.textures.size(), 1u);
}

TEST_F(TextureCache, UploadErrorIsReportedAndTheTextureStillCached)
{
    ScratchDir dir;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);
    // One pixel wider than GL accepts.
    sf::Image tooWide;
    // The file itself is a valid image, so decoding succeeds and only GL refuses the upload. The
    // entry then keeps the image's own size, maxSize + 1, although GL holds no such picture.
    tooWide.create(static_cast<unsigned>(maxSize) + 1, 1, sf::Color::White);
    writeImage(tooWide, "wide.png");

    // -2 is neither a valid index nor the -1 of a failed load, so a value that was never assigned
    // would be noticed.
    int index = -2;
    const std::string out = stdoutOf([&] { index = canvas.loadCanvasTexture("wide.png", 0); });
    EXPECT_EQ(out, "Erro OpenGL ao carregar textura: " + std::to_string(GL_INVALID_VALUE) + "\n");
    EXPECT_EQ(index, 0);
    ASSERT_EQ(canvas.textures.size(), 1u);
    EXPECT_NE(canvas.textures[0].id, 0u);
    EXPECT_EQ(canvas.textures[0].width, maxSize + 1);
    EXPECT_EQ(canvas.textures[0].height, 1);
    // Found again without another report.
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(canvas.loadCanvasTexture("wide.png", 0), 0); }), "");
}

TEST_F(TextureCache, CubeFrontShowsTheImageUpright)
{
    ScratchDir dir;
    writeImage(quadrantImage(64), "quadrants.png");
    c3::Object cube = makeObject("cubo1", std::make_shared<c3::Cube>());
    cube.texture->setTexture("quadrants.png", 0);
    canvas.world.scene.add(cube);
    // The cube's front face is at z = 1, 4 units from the camera. The samples are taken at the
    // centres of its four quadrants, far from the borders where linear filtering mixes two
    // colours.
    canvas.world.camera = lookingDownZ({0, 0, 5});
    frame();
    const Frame pixels = readFrame(kWidth, kHeight);
    const c3::Camera& cam = canvas.world.camera;
    const sf::Color topLeft = pixels.at(toWindow(cam, kWidth, kHeight, {-0.5, 0.5, 1}));
    const sf::Color topRight = pixels.at(toWindow(cam, kWidth, kHeight, {0.5, 0.5, 1}));
    const sf::Color bottomLeft = pixels.at(toWindow(cam, kWidth, kHeight, {-0.5, -0.5, 1}));
    const sf::Color bottomRight = pixels.at(toWindow(cam, kWidth, kHeight, {0.5, -0.5, 1}));
    EXPECT_TRUE(isRed(topLeft)) << describe(topLeft);
    EXPECT_TRUE(isGreen(topRight)) << describe(topRight);
    EXPECT_TRUE(isBlue(bottomLeft)) << describe(bottomLeft);
    // Lighting dims the white quadrant, so it is recognised by equal channels and a minimum
    // brightness and not by a fixed value.
    EXPECT_TRUE(bottomRight.r > 120 && near(bottomRight, sf::Color(bottomRight.r, bottomRight.r, bottomRight.r), 12))
        << describe(bottomRight);
}

// ===========================================================================
// The game's scene after a frame of SFML text, through the engine's own
// window and frame composition.

class EngineFrame : public testing::Test {
protected:
    void SetUp() override
    {
        // The settings are static members and are filled in before the engine starts. The size has
        // to be kWidth x kHeight, because toWindow and readFrame are called with those numbers.
        Engine::width = kWidth;
        Engine::height = kHeight;
        Engine::fullscreen = false;
        Engine::showFPS = false;
        engine.start();
        ASSERT_TRUE(Engine::window.isOpen());
        ASSERT_TRUE(Engine::window.setActive(true));
    }
    void TearDown() override
    {
        // The window, the 2D layer and the 3D scene are static, so they outlive this fixture. They
        // are emptied here, or the next test that uses the engine would start with this one's
        // objects; the window is closed last, after the contents are gone.
        Engine::c2d.gui.deleteAll();
        Engine::c2d.update();
        Engine::c3d.world.scene.clearAll();
        Engine::window.close();
    }

    Engine engine;
};

TEST_F(EngineFrame, SceneKeepsItsColoursAndImageAfterSfmlText)
{
    // The walk scene itself: its hint text, the checker cube, the dark slab
    // and the blue sphere.
    walk_scene::build();
    Engine::c2d.update();
    Engine::c3d.world.clearColor = {0.1f, 0.7f, 0.1f};
    c3::Camera& cam = Engine::c3d.world.camera;
    cam = lookingDownZ({0.5f, 2.5f, 5.5f});
    cam.pitch = 25;

    // Two whole frames: 3D, SFML's reset, the text, presentation.
    Engine::display();
    Engine::display();
    // The 3D layer ran in them (its clear colour is in place), and the text
    // left SFML's texture matrix behind, as it does in the game.
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    expectNear(clear, {0.1, 0.7, 0.1, 1}, 1e-6, "clear colour");
    ASSERT_FALSE(isIdentity(readMatrix(GL_TEXTURE_MATRIX))) << "the text no longer leaves a texture matrix";

    // The 3D layer is drawn once more by itself and read before it is presented. This pass starts
    // from the state that SFML's text left behind, which is the condition being tested, and no
    // text covers the samples.
    Engine::c3d.apply(Engine::window, kWidth, kHeight, false);
    const Frame pixels = readFrame(kWidth, kHeight);

    // The blue sphere.
    const auto centre = toWindow(cam, kWidth, kHeight, {3, 0, 0});
    int blue = 0;
    for (int dx = -4; dx <= 4; dx += 2)
        for (int dy = -4; dy <= 4; dy += 2)
            blue += isBlue(pixels.at(static_cast<int>(centre[0]) + dx, static_cast<int>(centre[1]) + dy));
    EXPECT_GE(blue, 20) << "centre " << describe(pixels.at(centre));

    // The dark grey slab, on its top face in front of the cube.
    for (const Vec3 p : {Vec3{-2.5, -1, 2.5}, Vec3{0, -1, 3}, Vec3{-3.5, -1, 0}}) {
        // The three points lie on the slab's upper face at y = -1, beside and in front of the
        // cube. Grey is recognised by nearly equal channels; the limits of 15 and 140 rule out
        // both black and a brightly lit white surface.
        const sf::Color c = pixels.at(toWindow(cam, kWidth, kHeight, p));
        EXPECT_TRUE(c.r > 15 && c.r < 140 && near(c, sf::Color(c.r, c.r, c.r), 6))
            << "slab at (" << p[0] << ", " << p[2] << "): " << describe(c);
    }

    // The checker on the cube's front: the centres of one row of cells.
    std::set<std::tuple<int, int, int>> colours;
    for (int cell = 0; cell < 8; ++cell) {
        // The face is divided into 8 cells from -1 to 1, so the cell centres run from -0.875 to
        // 0.875 in steps of 0.25. The height, 2 * 4.5 / 8 - 1 = 0.125, is the middle of the fifth
        // row from the bottom.
        const double x = -1 + 2 * (cell + 0.5) / 8;
        const sf::Color c = pixels.at(toWindow(cam, kWidth, kHeight, {x, 2 * 4.5 / 8 - 1, 1}));
        // Dividing by 24 sorts each channel into coarse steps, so that small differences in
        // lighting mostly fall together and only clearly different cells count. A cube drawn in
        // one plain colour would give far fewer than five.
        colours.insert({c.r / 24, c.g / 24, c.b / 24});
    }
    EXPECT_GE(colours.size(), 5u) << "the cube shows no checker";
}

} // namespace

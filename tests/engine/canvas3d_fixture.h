// What the 3D canvas's tests share: an independent model of the camera,
// transform and projection, scene building, pixels and GL feedback capture,
// and GlTest, a window with a current GL context and a canvas.
#pragma once

#include <brasslark/canvas3d.h>
#include <brasslark/engine.h>
#include "canvas3d/canvas3d_internals.h"
#include "frame/view_matrices.h"
#include "render/immediate_renderer.h"
#include "shapes/shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/canvas_pixels.h"
#include "tests/support/gl_window.h"
#include "tests/support/reference_sphere.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_folder.h"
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

// The cases are written inside this namespace: its Mat4 and Frame come
// before the engine's own of those names.
namespace canvas3d_fixture {

// One shape's immediate-mode stream, as the reference renderer sends it.
inline void sendShape(const shapes::Shape& shape, bool texCoords)
{
    shapes::Scratch scratch;
    ImmediateRenderer::send(shape, texCoords, scratch);
}

// ---------------------------------------------------------------------------
// Helpers: images

// An image split in four quadrants: red top left, green top right, blue
// bottom left, white bottom right (as seen in an image viewer).
inline sf::Image quadrantImage(unsigned size)
{
    sf::Image image;
    image.create(size, size);
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            const bool right = x >= size / 2;
            const bool bottom = y >= size / 2;
            sf::Color c = bottom ? (right ? sf::Color::White : sf::Color::Blue) : (right ? sf::Color::Green : sf::Color::Red);
            image.setPixel(x, y, c);
        }
    return image;
}

inline void writeImage(const sf::Image& image, const std::string& path)
{
    ASSERT_TRUE(image.saveToFile(path)) << path;
}

// ---------------------------------------------------------------------------
// Helpers: an independent model of the camera, transform and projection

struct Mat4 {
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major, like GL

    double& at(int row, int col) { return m[col * 4 + row]; }
    double at(int row, int col) const { return m[col * 4 + row]; }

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
    std::array<double, 4> operator*(const std::array<double, 4>& v) const
    {
        std::array<double, 4> r{};
        for (int i = 0; i < 4; ++i)
            r[i] = at(i, 0) * v[0] + at(i, 1) * v[1] + at(i, 2) * v[2] + at(i, 3) * v[3];
        return r;
    }
};

inline double radians(double degrees) { return degrees * 3.141592653589793 / 180.0; }

inline Mat4 rotX(double deg)
{
    const double c = std::cos(radians(deg)), s = std::sin(radians(deg));
    Mat4 r;
    r.at(1, 1) = c; r.at(1, 2) = -s;
    r.at(2, 1) = s; r.at(2, 2) = c;
    return r;
}

inline Mat4 rotY(double deg)
{
    const double c = std::cos(radians(deg)), s = std::sin(radians(deg));
    Mat4 r;
    r.at(0, 0) = c; r.at(0, 2) = s;
    r.at(2, 0) = -s; r.at(2, 2) = c;
    return r;
}

inline Mat4 rotZ(double deg)
{
    const double c = std::cos(radians(deg)), s = std::sin(radians(deg));
    Mat4 r;
    r.at(0, 0) = c; r.at(0, 1) = -s;
    r.at(1, 0) = s; r.at(1, 1) = c;
    return r;
}

inline Mat4 translate(double x, double y, double z)
{
    Mat4 r;
    r.at(0, 3) = x; r.at(1, 3) = y; r.at(2, 3) = z;
    return r;
}

inline Mat4 scaling(double x, double y, double z)
{
    Mat4 r;
    r.at(0, 0) = x; r.at(1, 1) = y; r.at(2, 2) = z;
    return r;
}

inline Mat4 viewOf(const c3::Camera& cam)
{
    return rotX(cam.pitch) * rotY(cam.yaw) * rotZ(cam.roll) * translate(-cam.position.x, -cam.position.y, -cam.position.z);
}

inline Mat4 projectionOf(const c3::Camera& cam, int width, int height)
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
    p.at(3, 2) = -1;
    p.at(3, 3) = 0;
    return p;
}

inline Mat4 modelOf(const c3::Transform& t)
{
    return translate(t.position.x, t.position.y, t.position.z) * scaling(t.scale.x, t.scale.y, t.scale.z)
        * rotX(t.rotation.x) * rotY(t.rotation.y) * rotZ(t.rotation.z);
}

// Window coordinates (x, y from the bottom left, depth 0..1) of a world point.
inline std::array<double, 3> toWindow(const c3::Camera& cam, int width, int height, std::array<double, 3> p)
{
    const std::array<double, 4> clip = projectionOf(cam, width, height) * (viewOf(cam) * std::array<double, 4>{p[0], p[1], p[2], 1});
    return {(clip[0] / clip[3] + 1) * width / 2, (clip[1] / clip[3] + 1) * height / 2, (clip[2] / clip[3] + 1) / 2};
}

inline Mat4 readMatrix(GLenum which)
{
    GLfloat values[16];
    glGetFloatv(which, values);
    Mat4 r;
    for (int i = 0; i < 16; ++i)
        r.m[i] = values[i];
    return r;
}

inline void expectMatrixNear(const Mat4& actual, const Mat4& expected, double tolerance)
{
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(actual.at(row, col), expected.at(row, col), tolerance) << "element (" << row << ", " << col << ")";
}

template <std::size_t N>
inline void expectNear(const GLfloat (&actual)[N], std::array<double, N> expected, double tolerance, const std::string& what)
{
    for (std::size_t i = 0; i < N; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
}

inline bool isIdentity(const Mat4& m)
{
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            if (std::fabs(m.at(row, col) - (row == col ? 1.0 : 0.0)) > 1e-9)
                return false;
    return true;
}

// ---------------------------------------------------------------------------
// Helpers: scene building

inline c3::Object makeObject(const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f position = {})
{
    c3::Object object;
    object.name = name;
    object.mesh = std::move(mesh);
    object.texture = std::make_shared<c3::Texture>();
    object.transform.position = position;
    return object;
}

inline std::shared_ptr<c3::Sphere> sphereMesh(int resolution)
{
    auto sphere = std::make_shared<c3::Sphere>();
    sphere->setResolution(resolution);
    return sphere;
}

inline c3::Camera lookingDownZ(v3f position)
{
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
        if (x < 0 || y < 0 || x >= width || y >= height)
            return sf::Color::Transparent;
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return sf::Color(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]);
    }
    sf::Color at(const std::array<double, 3>& window) const
    {
        return at(static_cast<int>(std::floor(window[0])), static_cast<int>(std::floor(window[1])));
    }
};

inline Frame readFrame(int width, int height)
{
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.rgba = canvas_pixels::read(width, height);
    return frame;
}

inline std::string describe(sf::Color c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

inline bool near(sf::Color a, sf::Color b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline bool dominant(int main, int other1, int other2) { return main > 90 && main > other1 + 60 && main > other2 + 60; }
inline bool isRed(sf::Color c) { return dominant(c.r, c.g, c.b); }
inline bool isGreen(sf::Color c) { return dominant(c.g, c.r, c.b); }
inline bool isBlue(sf::Color c) { return dominant(c.b, c.r, c.g); }

// ---------------------------------------------------------------------------
// Helpers: GL feedback capture

struct FbVertex {
    double x, y, z;     // window coordinates
    double r, g, b, a;  // colour after lighting
    double s, t;        // texture coordinate
};
using Polygon = std::vector<FbVertex>;

// Runs `draw` in feedback mode and returns the polygons GL would rasterise.
inline std::vector<Polygon> captureFeedback(const std::function<void()>& draw, std::size_t capacity = 1 << 16)
{
    std::vector<GLfloat> buffer(capacity);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer overflow";
    std::vector<Polygon> polygons;
    auto vertex = [&](std::size_t& i) {
        FbVertex v{buffer[i], buffer[i + 1], buffer[i + 2], buffer[i + 3], buffer[i + 4], buffer[i + 5],
            buffer[i + 6], buffer[i + 7], buffer[i + 8]};
        i += 11;  // x y z, r g b a, s t r q
        return v;
    };
    for (std::size_t i = 0; i < static_cast<std::size_t>(std::max(used, 0));) {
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

inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 cross(const Vec3& a, const Vec3& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double length(const Vec3& a) { return std::sqrt(dot(a, a)); }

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
    static constexpr int kSize = 200;
    static constexpr float kSentinelS = 0.25f, kSentinelT = 0.75f;

    std::vector<ObjTriangle> run(const std::function<void()>& emit, std::size_t capacity = 1 << 16)
    {
        const std::vector<Polygon> positive = pass(emit, 1.f, capacity);
        const std::vector<Polygon> negative = pass(emit, -1.f, capacity);
        std::vector<ObjTriangle> triangles;
        EXPECT_EQ(positive.size(), negative.size());
        for (std::size_t i = 0; i < positive.size() && i < negative.size(); ++i) {
            if (positive[i].size() != 3 || negative[i].size() != 3) {
                ADD_FAILURE() << "polygon " << i << " is not a triangle";
                continue;
            }
            ObjTriangle tri;
            for (int k = 0; k < 3; ++k) {
                const FbVertex& a = positive[i][k];
                const FbVertex& b = negative[i][k];
                tri[k].p = {toObject(a.x), toObject(a.y), toObject(a.z * kSize)};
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

    static std::vector<Polygon> pass(const std::function<void()>& emit, float sign, std::size_t capacity)
    {
        glViewport(0, 0, kSize, kSize);
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_COLOR_MATERIAL);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glScalef(0.5f, 0.5f, 0.5f);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();

        glEnable(GL_LIGHTING);
        const GLfloat black[4] = {0, 0, 0, 1};
        const GLfloat white[4] = {1, 1, 1, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light)
            glDisable(light);
        for (int axis = 0; axis < 3; ++axis) {
            const GLenum light = GL_LIGHT0 + axis;
            GLfloat direction[4] = {0, 0, 0, 0};
            direction[axis] = sign;
            GLfloat colour[4] = {0, 0, 0, 1};
            colour[axis] = 1;
            glEnable(light);
            glLightfv(light, GL_POSITION, direction);
            glLightfv(light, GL_DIFFUSE, colour);
            glLightfv(light, GL_AMBIENT, black);
            glLightfv(light, GL_SPECULAR, black);
            glLightf(light, GL_SPOT_CUTOFF, 180.f);
        }
        glTexCoord2f(kSentinelS, kSentinelT);
        return captureFeedback(emit, capacity);
    }
};

// Outward normal of a triangle's plane as wound (counter-clockwise seen from
// the side it points to).
inline Vec3 windingNormal(const ObjTriangle& tri) { return cross(sub(tri[1].p, tri[0].p), sub(tri[2].p, tri[0].p)); }

inline Vec3 centroid(const ObjTriangle& tri)
{
    return {(tri[0].p[0] + tri[1].p[0] + tri[2].p[0]) / 3, (tri[0].p[1] + tri[1].p[1] + tri[2].p[1]) / 3,
        (tri[0].p[2] + tri[1].p[2] + tri[2].p[2]) / 3};
}

// Twice the area of the triangle.
inline double doubleArea(const ObjTriangle& tri) { return length(windingNormal(tri)); }

inline bool samePoint(const Vec3& a, const Vec3& b, double tolerance)
{
    return std::fabs(a[0] - b[0]) <= tolerance && std::fabs(a[1] - b[1]) <= tolerance && std::fabs(a[2] - b[2]) <= tolerance;
}

// ---------------------------------------------------------------------------
// Fixture: a window with a current GL context (headless, an off-screen frame)

constexpr int kWidth = 400;
constexpr int kHeight = 300;

class GlTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.open(kWidth, kHeight, "canvas3d test"));
    }
    void TearDown() override { window.close(); }

    // One frame of the 3D layer at the window's size.
    void frame() { canvas.apply(kWidth, kHeight); }

    gl_window::Surface window;
    Canvas3D canvas;
};

} // namespace canvas3d_fixture

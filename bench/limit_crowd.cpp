// The limit: the crowd scenes of scene_fps drawn with nothing but what their
// picture needs, in raw GL on an SFML window. Shapes in GL buffers made
// once; an object skipped exactly when its own shape lies outside one of
// the view volume's planes (the turned cube's corners, the sphere's
// radius); the state of each kind (texture, colour, arrays) set once per
// frame and each kind's objects drawn together, nearest first; the same GL
// matrix calls as the engine, so that the picture is the engine's byte for
// byte. Like the engine's pass it flushes GL at every eighth of a frame's
// draws (from 64 draws), so that llvmpipe rasterises the first part while
// the rest is sent, and keeps the memory the driver frees every frame in
// the process (glibc's mallopt, as src/gl/driver_memory.cpp). The 2D layer
// is the engine's: the FPS counter and the hint, drawn by SFML.
//   limit_crowd [--screenshot FILE] [--frozen] crowd N SECONDS | pivots N SECONDS
// Prints "fps=... frames=... seconds=..." like scene_fps. Run from the
// repository root under X.
#define GL_GLEXT_PROTOTYPES
#include "bench/crowd_layout.h"
#include "bench/process_usage.h"
#include "bench/scene_args.h"

#include "tools/xdriver.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>
#include <GL/glext.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double pi = 3.141592653589793;
constexpr int width = 800, height = 600;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------
// The two shapes, with the engine's vertex values bit for bit

struct CubeVertex {
    float nx, ny, nz, s, t, x, y, z;
};
struct SphereVertex {
    float nx, ny, nz, x, y, z;
};

std::vector<CubeVertex> cubeVertices()
{
    struct Face {
        float normal[3];
        float corners[4][3];
    };
    static const Face faces[6] = {
        {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
        {{0, 0, -1}, {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}},
        {{0, 1, 0}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
        {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
        {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
        {{1, 0, 0}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},
    };
    static const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<CubeVertex> out;
    for (const Face& f : faces)
        for (int c = 0; c < 4; ++c)
            out.push_back({f.normal[0], f.normal[1], f.normal[2], st[c][0], st[c][1], f.corners[c][0],
                           f.corners[c][1], f.corners[c][2]});
    return out;
}

// Latitude and longitude of the grid lines, rounded exactly as the engine
// rounds them; the unit vector from them, normalised in float.
float latitude(int band, int n)
{
    const float q = static_cast<float>(band) / static_cast<float>(n);
    return static_cast<float>(pi * static_cast<double>(q) - pi / 2);
}
float longitude(int segment, int n)
{
    const float q = static_cast<float>(segment) / (2.f * static_cast<float>(n));
    return static_cast<float>(pi * static_cast<double>(2.f * q));
}
SphereVertex sphereVertex(float lat, float lon)
{
    const float x = std::cos(lat) * std::cos(lon);
    const float y = std::sin(lat);
    const float z = std::cos(lat) * std::sin(lon);
    const float length = std::sqrt(x * x + y * y + z * z);
    return {x / length, y / length, z / length, x, y, z};
}

void sphereGrid(int n, std::vector<SphereVertex>& vertices, std::vector<std::uint16_t>& indices)
{
    const int columns = 2 * n + 1;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j < columns; ++j)
            vertices.push_back(sphereVertex(latitude(i, n), longitude(j, n)));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2 * n; ++j) {
            const int a = i * columns + j, b = a + 1, c = a + columns, d = c + 1;
            for (int k : {a, c, b, b, c, d})
                indices.push_back(static_cast<std::uint16_t>(k));
        }
}

const void* offset(std::size_t bytes)
{
    return reinterpret_cast<const void*>(bytes);
}

// ---------------------------------------------------------------------------
// The crowd

struct Placement {
    float x = 0, y = 0, z = 0, turnX = 0, turnY = 0, turnZ = 0;
};

struct Member {
    bool cube;
    bool onPivot;
    Placement pivot;   // when on a pivot
    Placement own;
    float distance;    // to the camera, this frame
};

// What Transform placement does: translate, scale (here always 1), then
// turn about x, y and z.
void place(const Placement& p)
{
    glTranslatef(p.x, p.y, p.z);
    glScalef(1.f, 1.f, 1.f);
    glRotatef(p.turnX, 1.f, 0.f, 0.f);
    glRotatef(p.turnY, 0.f, 1.f, 0.f);
    glRotatef(p.turnZ, 0.f, 0.f, 1.f);
}

// The turn of a placement as a matrix, rows by columns, in double: what
// glRotatef about x, then y, then z makes of it.
struct Turn {
    double m[3][3];
};
Turn turnOf(const Placement& p)
{
    auto axis = [](double degrees, int a) {
        const double r = degrees * pi / 180.0, c = std::cos(r), s = std::sin(r);
        Turn t{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        const int i = (a + 1) % 3, j = (a + 2) % 3;
        t.m[i][i] = c;
        t.m[i][j] = -s;
        t.m[j][i] = s;
        t.m[j][j] = c;
        return t;
    };
    auto times = [](const Turn& a, const Turn& b) {
        Turn t{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 3; ++k)
                    t.m[r][c] += a.m[r][k] * b.m[k][c];
        return t;
    };
    return times(times(axis(p.turnX, 0), axis(p.turnY, 1)), axis(p.turnZ, 2));
}

void setDiffuse(const GLfloat color[4])
{
    glColor4fv(color);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, color);
}

unsigned int loadImage(const char* path)
{
    sf::Image image;
    if (!image.loadFromFile(path))
        return 0;
    image.flipVertically();
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.getSize().x),
                 static_cast<GLsizei>(image.getSize().y), 0, GL_RGBA, GL_UNSIGNED_BYTE, image.getPixelsPtr());
    return id;
}

} // namespace

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // The engine's setting (src/gl/driver_memory.cpp): blocks up to 32 MiB
    // from the heap, and the heap's free top kept up to 256 MiB, so that
    // what the driver frees each frame is not handed back and faulted in again.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    const sceneargs::Args args = sceneargs::parse(argc, argv);
    if (args.error.empty() && args.scene != sceneargs::Scene::crowd && args.scene != sceneargs::Scene::pivots) {
        std::fprintf(stderr, "limit_crowd: only the crowd scenes\n");
        return 2;
    }
    if (!args.error.empty()) {
        std::fprintf(stderr, "limit_crowd: %s\n%s", args.error.c_str(), sceneargs::usage());
        return 2;
    }

    sf::RenderWindow window(sf::VideoMode(width, height, 32), "Brasslark limit", sf::Style::Default,
                            sf::ContextSettings(24, 8, 0, 4, 5, sf::ContextSettings::Default, false));
    window.setActive(true);
    sf::Font font;
    if (!font.loadFromFile("fonts/arial.ttf")) {
        std::fprintf(stderr, "limit_crowd: no fonts/arial.ttf (run from the repository root)\n");
        return 1;
    }
    sf::Text hint("Esc para sair.", font, 20);
    hint.setOrigin(0.f, hint.getLocalBounds().top);
    hint.setPosition(width * 0.1f, height * 0.1f - 10.f);
    sf::Text fpsText;
    fpsText.setFont(font);
    fpsText.setCharacterSize(18);
    fpsText.setFillColor(sf::Color::Red);
    fpsText.setString("FPS: 0");

    // Shapes and the image.
    const std::vector<CubeVertex> cube = cubeVertices();
    std::vector<SphereVertex> sphere;
    std::vector<std::uint16_t> sphereIndices;
    sphereGrid(crowd::sphereResolution, sphere, sphereIndices);
    GLuint buffers[3];
    glGenBuffers(3, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(cube.size() * sizeof(CubeVertex)), cube.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sphere.size() * sizeof(SphereVertex)), sphere.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sphereIndices.size() * sizeof(std::uint16_t)),
                 sphereIndices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    const unsigned int checked = loadImage(crowd::cubeImage);
    if (checked == 0) {
        std::fprintf(stderr, "limit_crowd: cannot load %s\n", crowd::cubeImage);
        return 1;
    }

    // The crowd, as bench/crowd.cpp builds it.
    const bool pivots = args.scene == sceneargs::Scene::pivots;
    std::vector<Member> members;
    members.reserve(static_cast<std::size_t>(args.count));
    for (int i = 0; i < args.count; ++i) {
        Member m{};
        m.cube = crowd::isCube(i);
        m.onPivot = pivots;
        const crowd::GridSpot spot = crowd::gridSpot(i, args.count);
        Placement& stand = pivots ? m.pivot : m.own;
        stand.x = spot.x;
        stand.z = spot.z;
        if (pivots)
            m.pivot.turnY = static_cast<float>(crowd::pivotTurn(i));
        const float angle = static_cast<float>(crowd::startAngle(i));
        m.own.turnX = m.own.turnY = m.own.turnZ = angle;
        members.push_back(m);
    }
    std::vector<const Member*> cubes, spheres;
    cubes.reserve(members.size());
    spheres.reserve(members.size());

    // The camera: (0, 8, 0), pitch 20, fov 70, near 0.1, far 1000.
    const float camX = 0.f, camY = 8.f, camZ = 0.f, pitch = 20.f, yaw = 0.f, roll = 0.f, fov = 70.f, zNear = 0.1f,
                zFar = 1000.f;

    auto frame = [&] {
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const float aspect = static_cast<float>(width) / static_cast<float>(height);
        const float fovRadians = static_cast<float>(pi * static_cast<double>(fov) / 180.0);
        const float top = std::tan(fovRadians / 2.f) * zNear;
        glFrustum(-top * aspect, top * aspect, -top, top, zNear, zFar);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(pitch, 1.f, 0.f, 0.f);
        glRotatef(yaw, 0.f, 1.f, 0.f);
        glRotatef(roll, 0.f, 0.f, 1.f);
        glTranslatef(-camX, -camY, -camZ);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);

        glEnable(GL_LIGHTING);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        for (GLenum light = GL_LIGHT1; light <= GL_LIGHT7; ++light)
            glDisable(light);
        glEnable(GL_LIGHT0);
        const GLfloat position[4] = {5.f, 5.f, 5.f, 1.f}, white[4] = {1.f, 1.f, 1.f, 1.f},
                      ambient[4] = {0.3f, 0.3f, 0.3f, 1.f}, blue[4] = {0.f, 0.f, 1.f, 1.f};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        const GLfloat shininess = 30.f;
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
        glDisable(GL_BLEND);   // every object is opaque

        // In view: an object is left out when its shape lies wholly
        // outside one plane of the view volume (planes from the matrices GL
        // holds). A sphere's vertices lie on its unit sphere; a cube reaches
        // along a plane's normal as far as the sum of its turned axes'
        // reaches. A hair added against rounding: an object only touching
        // the volume is drawn and gives no fragment.
        GLdouble p[16], v[16], m[16];
        glGetDoublev(GL_PROJECTION_MATRIX, p);
        glGetDoublev(GL_MODELVIEW_MATRIX, v);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                m[c * 4 + r] = 0;
                for (int k = 0; k < 4; ++k)
                    m[c * 4 + r] += p[k * 4 + r] * v[c * 4 + k];
            }
        double planes[6][4];
        for (int i = 0; i < 3; ++i)
            for (int s = 0; s < 2; ++s) {
                double* plane = planes[i * 2 + s];
                for (int c = 0; c < 4; ++c)
                    plane[c] = m[c * 4 + 3] + (s ? -1 : 1) * m[c * 4 + i];
                const double length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
                for (int c = 0; c < 4; ++c)
                    plane[c] /= length;
            }
        cubes.clear();
        spheres.clear();
        for (Member& member : members) {
            const Placement& stand = member.onPivot ? member.pivot : member.own;
            bool inside = true;
            if (member.cube) {
                Turn turn = turnOf(member.own);
                if (member.onPivot) {
                    const Turn outer = turnOf(member.pivot);
                    Turn both{};
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c)
                            for (int k = 0; k < 3; ++k)
                                both.m[r][c] += outer.m[r][k] * turn.m[k][c];
                    turn = both;
                }
                for (const double* plane : planes) {
                    double reach = 0;
                    for (int c = 0; c < 3; ++c)
                        reach += std::fabs(plane[0] * turn.m[0][c] + plane[1] * turn.m[1][c] + plane[2] * turn.m[2][c]);
                    if (plane[0] * stand.x + plane[1] * stand.y + plane[2] * stand.z + plane[3] < -(reach * 1.0001 + 1e-4)) {
                        inside = false;
                        break;
                    }
                }
            } else {
                for (const double* plane : planes)
                    if (plane[0] * stand.x + plane[1] * stand.y + plane[2] * stand.z + plane[3] < -1.0002) {
                        inside = false;
                        break;
                    }
            }
            if (!inside)
                continue;
            const double dx = stand.x - camX, dy = stand.y - camY, dz = stand.z - camZ;
            member.distance = static_cast<float>(dx * dx + dy * dy + dz * dz);
            (member.cube ? cubes : spheres).push_back(&member);
        }
        auto nearer = [](const Member* a, const Member* b) { return a->distance < b->distance; };
        std::sort(cubes.begin(), cubes.end(), nearer);
        std::sort(spheres.begin(), spheres.end(), nearer);

        // SFML leaves its colour and texture coordinate arrays on.
        glDisableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        // A flush at the end of every eighth of the frame's draws but the
        // last, which the swap sends.
        const std::size_t total = cubes.size() + spheres.size();
        const std::size_t parts = total >= 64 ? 8 : 1;
        std::size_t sent = 0, flushed = 1;
        auto drawAll = [&](const std::vector<const Member*>& list, auto&& draw) {
            for (const Member* member : list) {
                glPushMatrix();
                if (member->onPivot)
                    place(member->pivot);
                place(member->own);
                draw();
                glPopMatrix();
                ++sent;
                if (flushed < parts && sent * parts >= flushed * total) {
                    glFlush();
                    ++flushed;
                }
            }
        };
        // Cubes: the image, white, positions, normals and texture coordinates.
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, checked);
        setDiffuse(white);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glNormalPointer(GL_FLOAT, sizeof(CubeVertex), offset(offsetof(CubeVertex, nx)));
        glTexCoordPointer(2, GL_FLOAT, sizeof(CubeVertex), offset(offsetof(CubeVertex, s)));
        glVertexPointer(3, GL_FLOAT, sizeof(CubeVertex), offset(offsetof(CubeVertex, x)));
        drawAll(cubes, [] { glDrawArrays(GL_QUADS, 0, 24); });
        // Spheres: no image, blue, indexed.
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        setDiffuse(blue);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
        glNormalPointer(GL_FLOAT, sizeof(SphereVertex), offset(offsetof(SphereVertex, nx)));
        glVertexPointer(3, GL_FLOAT, sizeof(SphereVertex), offset(offsetof(SphereVertex, x)));
        const GLsizei sphereCount = static_cast<GLsizei>(sphereIndices.size());
        drawAll(spheres, [&] { glDrawElements(GL_TRIANGLES, sphereCount, GL_UNSIGNED_SHORT, nullptr); });
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);

        window.resetGLStates();
        window.setView(sf::View(sf::FloatRect(0.f, 0.f, static_cast<float>(width), static_cast<float>(height))));
        window.draw(fpsText);
        window.draw(hint);
    };

    // The loop of scene_fps: a step of spin when 16 ms have passed (at most
    // one per frame), a frame on every turn; the FPS text as the engine
    // counts it, once a second.
    Clock::time_point lastStep = Clock::now(), lastCount = Clock::now();
    long counted = 0;
    int fpsShown = 0;
    auto turn = [&] {
        const Clock::time_point now = Clock::now();
        if (std::chrono::duration_cast<std::chrono::milliseconds>(now - lastStep).count() >= 16) {
            lastStep = now;
            sf::Event event;
            while (window.pollEvent(event))
                if (event.type == sf::Event::Closed)
                    window.close();
            if (!args.frozen)
                for (Member& member : members) {
                    member.own.turnX += 1.f;
                    member.own.turnY += 1.f;
                    member.own.turnZ += 1.f;
                }
        }
        ++counted;
        const double elapsed = secondsSince(lastCount);
        if (elapsed >= 1.0) {
            const int fps = static_cast<int>(static_cast<double>(counted) / elapsed);
            if (fps != fpsShown)
                fpsText.setString("FPS: " + std::to_string(fps));
            fpsShown = fps;
            counted = 0;
            lastCount = Clock::now();
        }
        frame();
        window.display();
    };

    const Clock::time_point warmUp = Clock::now();
    while (window.isOpen() && secondsSince(warmUp) < sceneargs::warmUpSeconds)
        turn();
    long frames = 0;
    const ProcessUsage used = ProcessUsage::now();
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    while (window.isOpen() && elapsed < args.seconds) {
        turn();
        ++frames;
        elapsed = secondsSince(start);
    }
    if (!window.isOpen()) {
        std::fprintf(stderr, "limit_crowd: the window closed before the measurement ended\n");
        return 1;
    }
    if (!args.screenshot.empty()) {
        xdriver::Display x;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!x.ok() || !x.capture(window.getSystemHandle()).saveToFile(args.screenshot)) {
            std::fprintf(stderr, "limit_crowd: cannot write %s\n", args.screenshot.c_str());
            return 1;
        }
    }
    std::printf("fps=%.2f frames=%ld seconds=%.3f", static_cast<double>(frames) / elapsed, frames, elapsed);
    printUsagePerFrame(used, frames);
    std::printf(" drawn=%zu\n", cubes.size() + spheres.size());
    glDeleteBuffers(3, buffers);
    return 0;
}

// Frame, step and per-subsystem benchmarks. Each whole-frame benchmark runs a
// floor beside it, frame for frame, in the same window. For the walk and
// intro frames the floor is the immediate-mode stream of the scene issued
// from precomputed values with no engine code in between; for the crowd and
// the walk views it is the engine's own reference renderer
// (Canvas3D::immediateMode), which draws the same pixels by sending every
// vertex of every object. The summary at the end gives medians, 99th
// percentiles and the ratios.
//
// Run under X (scripts/bench starts a private Xvfb).
#include "bench/crowd.h"
#include "game.h"
#include "render/immediate_renderer.h"
#include "shapes/shapes.h"

#include <SFML/OpenGL.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Per-iteration wall times of the frame benchmarks, by name, for the summary.
std::map<std::string, std::vector<double>>& samples()
{
    // Built on first use and kept until exit, so printSummary can read what the benchmarks left.
    // Timings sit in pairs, "walk frame" beside "walk frame floor", and std::map never moves its
    // values, so references to both stay valid as names are added.
    static std::map<std::string, std::vector<double>> all;
    return all;
}

// Takes the values by copy because it sorts them. The rank is rounded to the nearest index: with
// 10 values, p 0.5 gives 4.5 + 0.5 = 5, the sixth smallest, and p 0.99 gives 8.91 + 0.5, cut to 9,
// the largest.
double percentile(std::vector<double> values, double p)
{
    // Without this return, size() - 1 would wrap round on an empty list and the index would mean
    // nothing.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double elapsedMs(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Alternates the engine's frame and its floor, one each per iteration, so
// that both see the same machine state, and reports both.
template <typename Frame, typename FloorFrame>
void timeFrames(benchmark::State& state, const std::string& name, Frame frame, FloorFrame floorFrame)
{
    // The library may call a benchmark several times while it settles on an iteration count. The
    // lists are not cleared between calls, so the percentiles cover the trial runs as well.
    std::vector<double>& engineTimes = samples()[name];
    std::vector<double>& floorTimes = samples()[name + " floor"];
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        frame();
        engineTimes.push_back(elapsedMs(start));
        start = Clock::now();
        floorFrame();
        floorTimes.push_back(elapsedMs(start));
        // The manual time is the pair's sum in seconds, so the time the library reports is one
        // engine frame plus one floor frame; the separate figures are in the counters.
        state.SetIterationTime((engineTimes.back() + floorTimes.back()) / 1000.0);
    }
    state.counters["engine_p50_ms"] = percentile(engineTimes, 0.5);
    state.counters["floor_p50_ms"] = percentile(floorTimes, 0.5);
    // Engine over floor, so below 1 the engine is the faster. The summary prints the inverse: 2 ms
    // against 6 ms is 0.333 here and 3.000 x there.
    state.counters["ratio"] = percentile(engineTimes, 0.5) / percentile(floorTimes, 0.5);
}

void openWindow()
{
    // The benchmarks share one window: the first to need it opens it, later calls return here, and
    // main closes it.
    if (Engine::window.isOpen())
        return;
    // floorFrame has this size written into its viewport call, so the two must change together.
    Engine::width = 800;
    Engine::height = 600;
    // The floor draws an FPS text in each frame, so the engine has to show its own for the two to
    // compare.
    Engine::showFPS = true;
    Engine::fullscreen = false;
    Engine::windowName = "Brasslark bench";
    engine.setStep(16);
    engine.start();
    engine.nextStep();
}

// The walk scene as the player sees it with the objects in view.
WalkState setUpWalkScene()
{
    openWindow();
    const WalkState walk = walkSetup(engine);
    Collections3d::Camera& camera = Engine::c3d.world.camera;
    // With the yaw of 180 this puts the origin in view: the view moves it to z 10, and the half
    // turn takes that to -10, in front of a GL camera, which looks down negative z.
    camera.position = {0, 0, -10};
    camera.yaw = 180;
    camera.pitch = 10;
    camera.roll = 0;
    Engine::c3d.world.scene.getObject("cubo1").transform.rotation = {30, 30, 30};
    Engine::c2d.update();
    Engine::display();  // loads the cube's texture into the cache
    return walk;
}

// The intro with the title and both logos showing.
void setUpIntroScene()
{
    openWindow();
    introSetup();
    Engine::c3d.world.clearColor = {0, 0, 0};
    IntroState state;
    // Ends only because introStep advances state.step; the scene is left as it stands once the
    // step has passed 450.
    while (state.step <= 450)
        introStep(state);
    // Set before the update below, so that the 2D build sees the opaque white title.
    Engine::c2d.gui.get("titulo1").texture.color = {1, 1, 1, 1};
    Engine::c2d.update();
    Engine::display();
}

// ---------------------------------------------------------------------------
// Floors: the frame's GL calls and SFML draws, values precomputed.

// A sphere's stream, computed once per resolution, as the floor sends it.
const std::vector<shapes::SphereVertex>& sphereStream(int resolution)
{
    // Floor objects keep pointers to these vectors. The map is static and its nodes do not move,
    // so a pointer stays good when another resolution is added.
    static std::map<int, std::vector<shapes::SphereVertex>> kept;
    auto found = kept.find(resolution);
    if (found == kept.end())
        found = kept.emplace(resolution, shapes::sphereVertices(resolution)).first;
    return found->second;
}

// One object reduced to the values its GL calls take. It owns nothing: the texture is a GL name
// from the engine's cache, which the floor never deletes, and the sphere points into
// sphereStream's map.
struct FloorObject {
    bool textured;
    GLuint texture;
    GLfloat color[4];
    GLfloat translate[3], scale[3], rotate[3];
    int kind;  // 0 none, 1 cube, 2 sphere
    // Set for textured cubes only; spheres are sent without texture coordinates.
    bool texCoords;
    const std::vector<shapes::SphereVertex>* sphere;
};

// A snapshot that does not follow later changes to the scene. SFML texts and sprites refer to
// their font and texture rather than copy them, so those must outlive the snapshot.
struct Floor {
    GLfloat clear[3];
    GLdouble frustum[6];
    // Pitch, yaw and roll in degrees, in the order floorFrame applies them.
    GLfloat view[3];
    GLfloat eye[3];
    std::vector<FloorObject> objects;
    std::vector<sf::Text> texts;
    std::vector<sf::Sprite> sprites;
    sf::Text fps;
};

// Call it once the scene is set up and its 2D part built, since it copies the engine's state as it
// stands at that moment.
Floor captureFloor()
{
    Floor floor;
    const Collections3d::World& world = Engine::c3d.world;
    floor.clear[0] = world.clearColor.x;
    floor.clear[1] = world.clearColor.y;
    floor.clear[2] = world.clearColor.z;
    const Collections3d::Camera& camera = world.camera;
    const float aspect = static_cast<float>(Engine::width) / static_cast<float>(Engine::height);
    const float fov = static_cast<float>(3.141592653589793 * static_cast<double>(camera.fov) / 180.0);
    // Half the height of the near plane. A field of view of 70 degrees with the near plane at 0.1
    // gives 0.1 * tan(35) = 0.070, and at 800 by 600 the half width is 0.070 * 4/3 = 0.093.
    const float top = std::tan(fov / 2.f) * camera.nearPlane;
    const float right = top * aspect;
    const GLdouble frustum[6] = {-right, right, -top, top, camera.nearPlane, camera.farPlane};
    std::copy(frustum, frustum + 6, floor.frustum);
    floor.view[0] = camera.pitch;
    floor.view[1] = camera.yaw;
    floor.view[2] = camera.roll;
    // Negated because the view moves the world by the opposite of the camera's position.
    floor.eye[0] = -camera.position.x;
    floor.eye[1] = -camera.position.y;
    floor.eye[2] = -camera.position.z;
    for (const Collections3d::Object& object : world.scene.objects) {
        // The braces zero all the fields, so an object whose mesh is neither cube nor sphere keeps
        // kind 0 and a null sphere.
        FloorObject o{};
        const Collections3d::Texture* surface = object.texture.get();
        // An object may have no texture at all, or one that holds just a colour; both are drawn
        // untextured. Without a texture the colour falls back to light grey.
        o.textured = surface && surface->hasTexture();
        // The loader's result is used as an index. A negative one turns into a huge number in the
        // cast, and at() throws on it instead of reading out of range.
        if (o.textured)
            o.texture = Engine::c3d.textures.at(static_cast<std::size_t>(Engine::c3d.loadCanvasTexture(surface->path, surface->variant))).id;
        const Collections3d::Color c = surface ? surface->color : Collections3d::Color{0.8f, 0.8f, 0.8f, 1.f};
        const GLfloat color[4] = {c.r, c.g, c.b, c.a};
        std::copy(color, color + 4, o.color);
        const Collections3d::Transform& t = object.transform;
        const GLfloat values[9] = {t.position.x, t.position.y, t.position.z, t.scale.x, t.scale.y, t.scale.z, t.rotation.x, t.rotation.y, t.rotation.z};
        std::copy(values, values + 3, o.translate);
        std::copy(values + 3, values + 6, o.scale);
        std::copy(values + 6, values + 9, o.rotate);
        // A dynamic_cast of a null mesh gives null, so objects without a mesh pass both tests and
        // stay at kind 0.
        if (dynamic_cast<const Collections3d::Cube*>(object.mesh.get())) {
            o.kind = 1;
            o.texCoords = o.textured;
        } else if (auto sphere = dynamic_cast<const Collections3d::Sphere*>(object.mesh.get())) {
            o.kind = 2;
            o.sphere = &sphereStream(sphere->resolution);
        }
        // Kind 0 objects are kept too: floorFrame sets their colour, material and matrix but sends
        // no vertices.
        floor.objects.push_back(o);
    }
    // 2D drawables at their pixel positions.
    const float w = static_cast<float>(Engine::window.getSize().x);
    const float h = static_cast<float>(Engine::window.getSize().y);
    // Taken by value, so that moving the text leaves the engine's own copy alone.
    for (sf::Text text : Engine::c2d.texts) {
        // Positions are fractions of the window. At 600 pixels high, y 0.1 with character size 20
        // gives 60 - 10 = 50. The halving is done in whole numbers, so size 25 moves the text up
        // by 12.
        text.setPosition(w * text.getPosition().x, h * text.getPosition().y - static_cast<float>(text.getCharacterSize() / 2));
        floor.texts.push_back(text);
    }
    for (sf::Sprite sprite : Engine::c2d.sprites) {
        sprite.setPosition(w * sprite.getPosition().x, h * sprite.getPosition().y);
        floor.sprites.push_back(sprite);
    }
    // Needs at least one loaded font, as front() on an empty container is undefined.
    floor.fps.setFont(Canvas::fonts.front().font);
    floor.fps.setCharacterSize(18);
    floor.fps.setFillColor(sf::Color::Red);
    // A fixed string, so the floor spends no time on formatting a number.
    floor.fps.setString("FPS: 0");
    return floor;
}

void floorCube(bool texCoords)
{
    // Each row is a normal followed by four corners, counter-clockwise as seen from outside.
    // Back-face culling depends on that order: swap two corners and the face breaks or vanishes.
    // The cube runs from -1 to 1, so a scale of 1 makes it 2 units wide.
    static const GLfloat faces[6][5][3] = {
        {{0, 0, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
        {{0, 0, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
        {{0, 1, 0}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
        {{0, -1, 0}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
        {{-1, 0, 0}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
        {{1, 0, 0}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
    };
    static const GLfloat st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glBegin(GL_QUADS);
    for (const auto& face : faces) {
        // Sent once per face, as GL keeps the current normal for the vertices that follow.
        glNormal3f(face[0][0], face[0][1], face[0][2]);
        for (int c = 0; c < 4; ++c) {
            // Has to come before the vertex, which takes the texture coordinate current at that
            // moment.
            if (texCoords)
                glTexCoord2f(st[c][0], st[c][1]);
            glVertex3f(face[c + 1][0], face[c + 1][1], face[c + 1][2]);
        }
    }
    glEnd();
}

// Sends one complete frame, including the buffer swap, using only the snapshot and constants. It
// sets its whole 3D state afresh because the SFML drawing at the end of the previous frame leaves
// its own matrices and switches behind.
void floorFrame(const Floor& floor)
{
    static const GLfloat lightPosition[4] = {5, 5, 5, 1}, lightDiffuse[4] = {1, 1, 1, 1}, lightAmbient[4] = {0.3f, 0.3f, 0.3f, 1};
    static const GLfloat specular[4] = {1, 1, 1, 1}, shininess[1] = {30};
    glViewport(0, 0, 800, 600);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glClearColor(floor.clear[0], floor.clear[1], floor.clear[2], 1.f);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // glFrustum multiplies the current matrix, so it needs the identity loaded just before.
    glFrustum(floor.frustum[0], floor.frustum[1], floor.frustum[2], floor.frustum[3], floor.frustum[4], floor.frustum[5]);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // GL applies the last call first: a point is moved by the eye offset, then turned by roll, yaw
    // and pitch.
    glRotatef(floor.view[0], 1, 0, 0);
    glRotatef(floor.view[1], 0, 1, 0);
    glRotatef(floor.view[2], 0, 0, 1);
    glTranslatef(floor.eye[0], floor.eye[1], floor.eye[2]);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    // Lets glColor4fv set the ambient and diffuse material, which is how each object's colour
    // reaches the lighting.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    // The light names are consecutive and GL guarantees at least eight, so the loop can count
    // through them. Light 0 is then the only one on.
    for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light)
        glDisable(light);
    glEnable(GL_LIGHT0);
    // GL transforms the position by the modelview matrix of the moment. Coming after the view and
    // before any object's matrix, this fixes the light at (5, 5, 5) in the world; the final 1
    // makes it a point rather than a direction.
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
    for (const FloorObject& o : floor.objects) {
        if (o.textured) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, o.texture);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        glColor4fv(o.color);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, o.color);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
        // Saves the view matrix, so that one object's transform does not carry over to the next.
        glPushMatrix();
        // Read from the bottom up for a vertex: turned about z, y and x, then scaled, then moved.
        // An uneven scale therefore stretches along the world's axes, not the object's.
        glTranslatef(o.translate[0], o.translate[1], o.translate[2]);
        glScalef(o.scale[0], o.scale[1], o.scale[2]);
        glRotatef(o.rotate[0], 1, 0, 0);
        glRotatef(o.rotate[1], 0, 1, 0);
        glRotatef(o.rotate[2], 0, 0, 1);
        if (o.kind == 1) {
            floorCube(o.texCoords);
        } else if (o.kind == 2) {
            glBegin(GL_TRIANGLES);
            for (const shapes::SphereVertex& v : *o.sphere) {
                glNormal3f(v.nx, v.ny, v.nz);
                glVertex3f(v.x, v.y, v.z);
            }
            glEnd();
        }
        glPopMatrix();
        glDisable(GL_TEXTURE_2D);
    }
    glDisable(GL_TEXTURE_2D);
    // SFML remembers the GL state it last set and cannot see the raw calls above. Without this
    // reset the 2D draws would run with the scene's matrices, lighting and culling.
    Engine::window.resetGLStates();
    Engine::window.draw(floor.fps, sf::RenderStates::Default);
    for (const sf::Text& text : floor.texts)
        Engine::window.draw(text, sf::RenderStates::Default);
    for (const sf::Sprite& sprite : floor.sprites)
        Engine::window.draw(sprite, sf::RenderStates::Default);
    Engine::window.display();
}

// ---------------------------------------------------------------------------
// Whole frames

void BM_WalkFrame(benchmark::State& state)
{
    setUpWalkScene();
    // Taken after the set-up. The loop never steps the scene, so the snapshot keeps matching what
    // the engine draws.
    const Floor floor = captureFloor();
    timeFrames(state, "walk frame", [] { Engine::display(); }, [&floor] { floorFrame(floor); });
}

void BM_IntroFrame(benchmark::State& state)
{
    setUpIntroScene();
    const Floor floor = captureFloor();
    timeFrames(state, "intro frame", [] { Engine::display(); }, [&floor] { floorFrame(floor); });
}

// The engine's frame against its reference renderer, one each per iteration;
// `step` runs before each pair, so both draw the same state.
template <typename Step>
void timeAgainstImmediate(benchmark::State& state, const std::string& name, Step step)
{
    // Makes a frame function for one mode. The flag is set on each call because the two modes take
    // turns.
    auto frame = [](bool immediate) {
        return [immediate] {
            Engine::c3d.immediateMode = immediate;
            Engine::display();
        };
    };
    auto retained = frame(false);
    auto immediate = frame(true);
    retained();
    immediate();  // first uploads and shapes out of the figures
    // The step runs inside the engine's timed part, so its cost counts towards the engine's figure
    // and not the floor's.
    timeFrames(state, name, [&] {
        step();
        retained();
    }, immediate);
    // The loop ends on an immediate frame. One more retained frame makes the counters below
    // describe that mode, and switches immediateMode off again for the benchmarks that follow.
    retained();
    state.counters["drawn"] = Engine::c3d.stats.drawn;
    state.counters["culled"] = Engine::c3d.stats.culled;
}

void BM_CrowdFrame(benchmark::State& state)
{
    openWindow();
    const int count = static_cast<int>(state.range(0));
    crowd::setUp(count);
    // The count is part of the name, so each size has its own samples and its own rows in the
    // summary.
    timeAgainstImmediate(state, "crowd " + std::to_string(count), crowd::step);
}

// Turns the cube by one degree on each axis. The lookup by name is part of the timed work.
void spinWalkCube()
{
    Collections3d::Object& cube = Engine::c3d.world.scene.getObject("cubo1");
    cube.transform.rotation.x += 1.f;
    cube.transform.rotation.y += 1.f;
    cube.transform.rotation.z += 1.f;
}

// The walk scene as the game starts it: every object behind the camera.
void BM_WalkStartView(benchmark::State& state)
{
    openWindow();
    walkSetup(engine);
    // Assigned after walkSetup, so a default camera replaces whatever that call or an earlier
    // benchmark left.
    Engine::c3d.world.camera = Collections3d::Camera();
    timeAgainstImmediate(state, "walk start view", spinWalkCube);
}

void BM_WalkFacingView(benchmark::State& state)
{
    setUpWalkScene();
    timeAgainstImmediate(state, "walk facing view", spinWalkCube);
}

// ---------------------------------------------------------------------------
// Sphere emission into the real context, every face culled so that the GL's
// own rasterising stays out of the figure.

// The sphere as written out by the formula, computed while it is sent: what
// emission cost before the per-resolution vertex cache.
void emitSphereByFormula(int n)
{
    // Sends n bands of latitude with 2n slices each and six vertices per patch, 12 * n * n in all:
    // 3072 for n = 16.
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < n; ++i) {
        // Latitude runs from -90 to 90 degrees. With n = 16 a band is 11.25 degrees high, so the
        // first goes from -90 to -78.75.
        const float lat0 = static_cast<float>(3.141592653589793 * static_cast<double>(static_cast<float>(i) / static_cast<float>(n)) - 1.5707963267948966);
        const float lat1 = static_cast<float>(3.141592653589793 * static_cast<double>(static_cast<float>(i + 1) / static_cast<float>(n)) - 1.5707963267948966);
        for (int j = 0; j < 2 * n; ++j) {
            const float lon0 = static_cast<float>(3.141592653589793 * static_cast<double>(2.f * (static_cast<float>(j) / static_cast<float>(2 * n))));
            const float lon1 = static_cast<float>(3.141592653589793 * static_cast<double>(2.f * (static_cast<float>(j + 1) / static_cast<float>(2 * n))));
            const float corners[4][2] = {{lat0, lon0}, {lat0, lon1}, {lat1, lon0}, {lat1, lon1}};
            // Splits the patch into two triangles along the diagonal between corners 1 and 2, both
            // counter-clockwise from outside.
            static const int order[6] = {0, 2, 1, 1, 2, 3};
            for (int k : order) {
                const float lat = corners[k][0], lon = corners[k][1];
                const float x = std::cos(lat) * std::cos(lon), y = std::sin(lat), z = std::cos(lat) * std::sin(lon);
                const float length = std::sqrt(x * x + y * y + z * z);
                glNormal3f(x / length, y / length, z / length);
                glVertex3f(x, y, z);
            }
        }
    }
    glEnd();
}

template <typename Emit>
void timeSphere(benchmark::State& state, Emit emit)
{
    openWindow();
    glEnable(GL_CULL_FACE);
    // Drops each triangle after its vertices are processed, so no pixels are filled.
    glCullFace(GL_FRONT_AND_BACK);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
        emit(n);
    // Waits for the queued commands outside the timed loop, then back-face culling is restored for
    // later benchmarks.
    glFinish();
    glCullFace(GL_BACK);
    state.counters["vertices"] = static_cast<double>(12 * n * n);
}

void BM_SphereEmission(benchmark::State& state)
{
    timeSphere(state, [](int n) {
        // Static, so the same scratch object serves all the iterations instead of being built anew
        // in each.
        static shapes::Scratch scratch;
        ImmediateRenderer::send(shapes::sphere(n), false, scratch);
    });
}

void BM_SphereEmissionByFormula(benchmark::State& state)
{
    timeSphere(state, emitSphereByFormula);
}

// ---------------------------------------------------------------------------
// 2D build step and lookups

void fillMixedObjects(int count)
{
    // Starts from an empty list, so the names object0 to object(count - 1) are unique and
    // BM_GuiGet can look them up.
    Engine::c2d.gui.deleteAll();
    for (int i = 0; i < count; ++i) {
        Collections2d::Object object;
        object.name = "object" + std::to_string(i);
        // Spreads the objects over fractions of the window, repeating after 70. Object 23 gets x
        // 0.3, y 2/7, alignment 2 and, as 23 % 3 is 2, an image.
        object.transform.position = {static_cast<float>(i % 10) / 10.f, static_cast<float>(i % 7) / 7.f, 0};
        object.transform.align = i % 3;
        switch (i % 3) {
        case 0: {
            auto text = std::make_shared<Collections2d::Text>();
            text->text = "Option " + std::to_string(i);
            object.mesh = text;
            break;
        }
        case 1: {
            auto circle = std::make_shared<Collections2d::Circle>();
            circle->radius = 10;
            object.mesh = circle;
            break;
        }
        default: object.mesh = std::make_shared<Collections2d::Image>(); break;
        }
        Engine::c2d.gui.addObj(object);
    }
}

void BM_CanvasUpdateIntro(benchmark::State& state)
{
    setUpIntroScene();
    for (auto _ : state)
        Engine::c2d.update();
}

void BM_CanvasUpdateMixed(benchmark::State& state)
{
    openWindow();
    fillMixedObjects(static_cast<int>(state.range(0)));
    Engine::c2d.update();  // first build loads the fonts and images
    for (auto _ : state)
        Engine::c2d.update();
    // Gives the object count to the library, which fits the times of the four sizes to a straight
    // line.
    state.SetComplexityN(state.range(0));
}

void BM_GuiGet(benchmark::State& state)
{
    fillMixedObjects(1000);
    int i = 0;
    for (auto _ : state) {
        // Cycles through the names so that the figure averages over places in the list. Building
        // the name string is part of the time.
        benchmark::DoNotOptimize(&Engine::c2d.gui.get("object" + std::to_string(i)));
        i = (i + 1) % 1000;
    }
}

void BM_SceneGetObject(benchmark::State& state)
{
    Collections3d::Scene& scene = Engine::c3d.world.scene;
    // Removes what earlier benchmarks left in the shared scene; the clear at the end does the same
    // for later ones.
    scene.clearAll();
    for (int i = 0; i < 1000; ++i) {
        Collections3d::Object object;
        object.name = "object" + std::to_string(i);
        scene.add(object);
    }
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&scene.getObject("object" + std::to_string(i)));
        i = (i + 1) % 1000;
    }
    scene.clearAll();
}

// ---------------------------------------------------------------------------
// Step pacing: the walk scene's loop running free.

void BM_StepPacing(benchmark::State& state)
{
    WalkState walk = setUpWalkScene();
    std::vector<double> frameStarts, steps;
    for (auto _ : state) {
        // Cleared on each iteration, so the counters would describe the last one; the benchmark is
        // registered to run just once.
        frameStarts.clear();
        steps.clear();
        const Clock::time_point begin = Clock::now();
        // Starts the engine's clock at begin, the zero point for the times recorded below.
        Engine::now = begin;
        engine.nextStep();
        while (Clock::now() - begin < std::chrono::seconds(3)) {
            // At most one step per frame: a late frame is not made up for by several steps.
            if (engine.isStepped()) {
                engine.pollEvents();
                walkStep(walk, engine, WalkKeys());
                engine.nextStep();
                Engine::c2d.update();
                steps.push_back(std::chrono::duration<double, std::milli>(Engine::now - begin).count());
            }
            Engine::display();
            frameStarts.push_back(std::chrono::duration<double, std::milli>(Engine::now - begin).count());
        }
    }
    // The ideal: each interval is 16 ms rounded up to the next frame start.
    std::vector<double> intervals, ideal;
    // Starts at 1 because an interval needs two steps. With fewer the list stays empty and the
    // percentiles are 0.
    for (std::size_t i = 1; i < steps.size(); ++i)
        intervals.push_back(steps[i] - steps[i - 1]);
    double last = 0;
    std::size_t idealSteps = 0;
    // Replays the recorded frame times against a perfect 16 ms rule. With frames every 7 ms the
    // first to qualify is at 21, then 42, so the ideal interval is 21 ms, not 16.
    for (double start : frameStarts)
        if (start - last >= 16.0) {
            ideal.push_back(start - last);
            last = start;
            ++idealSteps;
        }
    // Uses the last frame's time rather than the nominal three seconds; the 1 avoids dividing by
    // zero when no frame was recorded.
    const double seconds = frameStarts.empty() ? 1 : frameStarts.back() / 1000.0;
    state.counters["steps_per_s"] = static_cast<double>(steps.size()) / seconds;
    state.counters["ideal_steps_per_s"] = static_cast<double>(idealSteps) / seconds;
    state.counters["interval_p50_ms"] = percentile(intervals, 0.5);
    state.counters["interval_p99_ms"] = percentile(intervals, 0.99);
    state.counters["interval_max_ms"] = intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
    state.counters["ideal_p99_ms"] = percentile(ideal, 0.99);
    state.counters["frames_per_s"] = static_cast<double>(frameStarts.size()) / seconds;
}

void printSummary()
{
    std::printf("\n%-24s %10s %10s %10s %14s\n", "frame", "frames/s", "p50 ms", "p99 ms", "floor / frame");
    for (const auto& [name, times] : samples()) {
        // Skips the floor entries themselves, since there is no "walk frame floor floor". The
        // count() test also keeps the lookup below from adding entries to the map during the walk.
        if (times.empty() || samples().count(name + " floor") == 0)
            continue;
        const std::vector<double>& floorTimes = samples()[name + " floor"];
        for (const auto& [label, values] : {std::pair<std::string, const std::vector<double>*>{name, &times},
                 std::pair<std::string, const std::vector<double>*>{name + " floor", &floorTimes}}) {
            const double median = percentile(*values, 0.5);
            std::string speedup;
            // Comparing addresses tells the engine's row from the floor's, and only the engine's
            // shows the speed-up.
            if (values == &times && !floorTimes.empty())
                speedup = std::to_string(percentile(floorTimes, 0.5) / median).substr(0, 5) + " x";
            // Frames per second come from the median, so 2 ms reads as 500, whatever the slow
            // outliers were.
            std::printf("%-24s %10.1f %10.3f %10.3f %14s\n", label.c_str(), 1000.0 / median, median,
                percentile(*values, 0.99), speedup.c_str());
        }
    }
}

} // namespace

// UseManualTime makes the library use the sums from SetIterationTime. The five seconds are
// therefore shared between engine and floor frames.
BENCHMARK(BM_WalkFrame)->UseManualTime()->MinTime(5.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntroFrame)->UseManualTime()->MinTime(5.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrowdFrame)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->MinTime(5.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkStartView)->UseManualTime()->MinTime(5.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkFacingView)->UseManualTime()->MinTime(5.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SphereEmission)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SphereEmissionByFormula)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasUpdateIntro)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasUpdateMixed)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuiGet);
BENCHMARK(BM_SceneGetObject);
// One iteration, because the body already runs for three seconds.
BENCHMARK(BM_StepPacing)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv; anything left over is reported next and ends the
    // run before a window opens.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after the benchmarks and lists only those whose samples were recorded, so a filtered
    // run gives a shorter table.
    printSummary();
    Engine::window.close();
    return 0;
}

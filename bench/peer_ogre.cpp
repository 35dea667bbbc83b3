// The second yardstick: the scenes of scene_fps built with OGRE 1.12 and its
// fixed-function OpenGL render system, measured the same way. Same command
// line as scene_fps and peer_irrlicht:
//   peer_ogre [--screenshot FILE] [--frozen] crowd N SECONDS | pivots N SECONDS | walk-start SECONDS
//             | walk-facing SECONDS | model FILE.obj SECONDS
// Prints "fps=... frames=... seconds=..." (the model scene adds the load time
// of the file, the peak resident memory after it and the triangle count).
// Run from the repository root under X.
//
// OGRE's world is right-handed with -z ahead, as ours: positions carry over
// as they are. Every object is an entity on a scene node of its own (the
// pivots crowd: a node per pivot with the object's node below it); the two
// meshes are shared, in static GL buffers, and their vertices are ours (the
// cube's table, the sphere's grid). OGRE culls by bounding boxes and sorts
// its render queue as it does by default.
#include "bench/crowd_layout.h"
#include "bench/peak_memory.h"
#include "bench/process_usage.h"
#include "bench/scene_args.h"

#include <Ogre.h>
#include <Overlay/OgreFontManager.h>
#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreOverlayContainer.h>
#include <Overlay/OgreOverlayManager.h>
#include <Overlay/OgreOverlaySystem.h>
#include <Overlay/OgreTextAreaOverlayElement.h>

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double pi = 3.141592653589793;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------
// Rotations

// Rx(x) * Ry(y) * Rz(z), column vectors, as glRotatef composes them.
Ogre::Matrix3 turned(double x, double y, double z)
{
    const double ax = x * pi / 180, ay = y * pi / 180, az = z * pi / 180;
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
                 sz = std::sin(az);
    return Ogre::Matrix3(static_cast<Ogre::Real>(cy * cz), static_cast<Ogre::Real>(-cy * sz), static_cast<Ogre::Real>(sy),
                         static_cast<Ogre::Real>(sx * sy * cz + cx * sz), static_cast<Ogre::Real>(-sx * sy * sz + cx * cz),
                         static_cast<Ogre::Real>(-sx * cy), static_cast<Ogre::Real>(-cx * sy * cz + sx * sz),
                         static_cast<Ogre::Real>(cx * sy * sz + sx * cz), static_cast<Ogre::Real>(cx * cy));
}

Ogre::Quaternion orientation(double x, double y, double z)
{
    return Ogre::Quaternion(turned(x, y, z));
}

// The object rotation (a, a, a) for every whole degree a.
std::vector<Ogre::Quaternion> spinTable()
{
    std::vector<Ogre::Quaternion> table;
    for (int a = 0; a < 360; ++a)
        table.push_back(orientation(a, a, a));
    return table;
}

// Our camera: eye space = Rx(pitch) Ry(yaw) Rz(roll) (p - position); the
// camera node holds the inverse turn.
void placeCamera(Ogre::SceneNode* node, double x, double y, double z, double pitch, double yaw, double roll)
{
    node->setPosition(static_cast<Ogre::Real>(x), static_cast<Ogre::Real>(y), static_cast<Ogre::Real>(z));
    node->setOrientation(Ogre::Quaternion(turned(pitch, yaw, roll).Transpose()));
}

// ---------------------------------------------------------------------------
// Meshes and materials

// Lit like our renderer: colour as ambient and diffuse, white specular with
// shininess 30, per-vertex lighting.
Ogre::MaterialPtr material(const std::string& name, const Ogre::ColourValue& colour, const char* image)
{
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, Ogre::RGN_DEFAULT);
    Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
    pass->setLightingEnabled(true);
    pass->setAmbient(colour);
    pass->setDiffuse(colour);
    pass->setSpecular(Ogre::ColourValue::White);
    pass->setShininess(30);
    pass->setShadingMode(Ogre::SO_GOURAUD);
    if (image) {
        Ogre::TextureUnitState* unit = pass->createTextureUnitState(image);
        unit->setNumMipmaps(0);
        unit->setTextureFiltering(Ogre::TFO_BILINEAR);
    }
    return m;
}

// Our cube: the box -1..1 with the whole image once on every face. OGRE's v
// runs down the image, our t up it.
Ogre::MeshPtr makeCube(Ogre::SceneManager* scene, const std::string& name, const std::string& materialName)
{
    static const float faces[6][5][3] = {
        {{0, 0, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
        {{0, 0, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
        {{0, 1, 0}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
        {{0, -1, 0}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
        {{-1, 0, 0}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
        {{1, 0, 0}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
    };
    static const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Ogre::ManualObject* object = scene->createManualObject();
    object->begin(materialName, Ogre::RenderOperation::OT_TRIANGLE_LIST);
    for (const auto& face : faces)
        for (int c = 0; c < 4; ++c) {
            object->position(face[c + 1][0], face[c + 1][1], face[c + 1][2]);
            object->normal(face[0][0], face[0][1], face[0][2]);
            object->textureCoord(st[c][0], 1.f - st[c][1]);
        }
    for (Ogre::uint32 f = 0; f < 6; ++f)
        object->quad(4 * f, 4 * f + 1, 4 * f + 2, 4 * f + 3);
    object->end();
    Ogre::MeshPtr mesh = object->convertToMesh(name);
    scene->destroyManualObject(object);
    return mesh;
}

// Our sphere grid: the same latitudes, longitudes and triangles.
Ogre::MeshPtr makeSphere(Ogre::SceneManager* scene, const std::string& name, const std::string& materialName, int n)
{
    auto latitude = [n](int band) {
        return static_cast<float>(pi * static_cast<double>(static_cast<float>(band) / static_cast<float>(n)) - pi / 2);
    };
    auto longitude = [n](int segment) {
        return static_cast<float>(pi * static_cast<double>(2.f * (static_cast<float>(segment) / (2.f * static_cast<float>(n)))));
    };
    Ogre::ManualObject* object = scene->createManualObject();
    object->begin(materialName, Ogre::RenderOperation::OT_TRIANGLE_LIST);
    const int columns = 2 * n + 1;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j < columns; ++j) {
            const float lat = latitude(i), lon = longitude(j);
            const float x = std::cos(lat) * std::cos(lon), y = std::sin(lat), z = std::cos(lat) * std::sin(lon);
            const float length = std::sqrt(x * x + y * y + z * z);
            object->position(x, y, z);
            object->normal(x / length, y / length, z / length);
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2 * n; ++j) {
            const Ogre::uint32 a = static_cast<Ogre::uint32>(i * columns + j), b = a + 1,
                               c = a + static_cast<Ogre::uint32>(columns), d = c + 1;
            object->triangle(a, c, b);
            object->triangle(b, c, d);
        }
    object->end();
    Ogre::MeshPtr mesh = object->convertToMesh(name);
    scene->destroyManualObject(object);
    return mesh;
}

// An OBJ file through Assimp (OGRE 1.12 reads no OBJ), one submesh per
// Assimp mesh, in the file's colours; the triangle count.
Ogre::MeshPtr loadModel(Ogre::SceneManager* scene, const std::string& path, std::size_t& triangles)
{
    Assimp::Importer importer;
    const aiScene* file = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals);
    if (!file || !file->mRootNode)
        return Ogre::MeshPtr();
    Ogre::ManualObject* object = scene->createManualObject();
    triangles = 0;
    for (unsigned m = 0; m < file->mNumMeshes; ++m) {
        const aiMesh* mesh = file->mMeshes[m];
        aiColor4D diffuse(0.8f, 0.8f, 0.8f, 1.f);
        aiGetMaterialColor(file->mMaterials[mesh->mMaterialIndex], AI_MATKEY_COLOR_DIFFUSE, &diffuse);
        const std::string name = "model/part" + std::to_string(m);
        material(name, Ogre::ColourValue(diffuse.r, diffuse.g, diffuse.b, diffuse.a), nullptr);
        object->begin(name, Ogre::RenderOperation::OT_TRIANGLE_LIST);
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            object->position(mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z);
            if (mesh->mNormals)
                object->normal(mesh->mNormals[v].x, mesh->mNormals[v].y, mesh->mNormals[v].z);
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            if (mesh->mFaces[f].mNumIndices == 3) {
                object->triangle(mesh->mFaces[f].mIndices[0], mesh->mFaces[f].mIndices[1], mesh->mFaces[f].mIndices[2]);
                ++triangles;
            }
        object->end();
    }
    Ogre::MeshPtr mesh = object->convertToMesh("model");
    scene->destroyManualObject(object);
    return mesh;
}

// A node that spins one whole degree a step about x, y and z.
struct Spinner {
    Ogre::SceneNode* node;
    int angle;
};

} // namespace

int main(int argc, char** argv)
{
    const sceneargs::Args args = sceneargs::parse(argc, argv);
    if (!args.error.empty()) {
        std::fprintf(stderr, "peer_ogre: %s\n%s", args.error.c_str(), sceneargs::usage());
        return 2;
    }
    if (args.scene == sceneargs::Scene::characters || args.scene == sceneargs::Scene::fogSky
        || args.scene == sceneargs::Scene::particles) {
        std::fprintf(stderr, "peer_ogre: no characters, fog-sky or particles scene (Irrlicht is their yardstick)\n");
        return 2;
    }
    if (args.scene == sceneargs::Scene::shaded || args.scene == sceneargs::Scene::monitor
        || args.scene == sceneargs::Scene::crowdPost || args.scene == sceneargs::Scene::shadows
        || args.scene == sceneargs::Scene::unshadowed) {
        std::fprintf(stderr, "peer_ogre: no shader, monitor, post or shadow scene (Irrlicht is their yardstick)\n");
        return 2;
    }

    // OGRE's log to nowhere: neither a file nor the console.
    Ogre::LogManager* logs = new Ogre::LogManager();
    logs->createLog("peer_ogre", true, false, true);
    Ogre::Root* root = new Ogre::Root("", "", "");
    Ogre::OverlaySystem* overlays = new Ogre::OverlaySystem();
    root->loadPlugin(BRASSLARK_OGRE_PLUGIN_DIR "/RenderSystem_GL");
    root->loadPlugin(BRASSLARK_OGRE_PLUGIN_DIR "/Codec_STBI");
    Ogre::RenderSystem* system = root->getRenderSystemByName("OpenGL Rendering Subsystem");
    if (!system) {
        std::fprintf(stderr, "peer_ogre: no OpenGL render system\n");
        return 1;
    }
    root->setRenderSystem(system);
    root->initialise(false);
    Ogre::NameValuePairList params;
    params["vsync"] = "false";
    params["FSAA"] = "0";
    params["gamma"] = "false";
    Ogre::RenderWindow* window = root->createRenderWindow("OGRE peer", 800, 600, false, &params);

    Ogre::ResourceGroupManager& resources = Ogre::ResourceGroupManager::getSingleton();
    resources.addResourceLocation("assets/images", "FileSystem");
    resources.addResourceLocation("fonts", "FileSystem");
    Ogre::TextureManager::getSingleton().setDefaultNumMipmaps(0);
    resources.initialiseAllResourceGroups();

    Ogre::SceneManager* scene = root->createSceneManager();
    scene->addRenderQueueListener(overlays);
    Ogre::Camera* camera = scene->createCamera("eye");
    Ogre::SceneNode* cameraNode = scene->getRootSceneNode()->createChildSceneNode();
    cameraNode->attachObject(camera);
    camera->setNearClipDistance(0.1f);
    camera->setFarClipDistance(1000.f);
    camera->setFOVy(Ogre::Degree(70));  // vertical, as ours
    camera->setAspectRatio(800.f / 600.f);
    Ogre::Viewport* viewport = window->addViewport(camera);
    viewport->setBackgroundColour(Ogre::ColourValue::Black);

    // Our renderer's default light: a point light at (5, 5, 5), white
    // diffuse and specular, no attenuation; its ambient 0.3 and GL's global
    // 0.2 become OGRE's scene ambient (OGRE gives lights no ambient).
    Ogre::Light* light = scene->createLight();
    light->setType(Ogre::Light::LT_POINT);
    light->setDiffuseColour(Ogre::ColourValue::White);
    light->setSpecularColour(Ogre::ColourValue::White);
    light->setAttenuation(1e6f, 1.f, 0.f, 0.f);
    scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(5, 5, 5))->attachObject(light);
    scene->setAmbientLight(Ogre::ColourValue(0.5f, 0.5f, 0.5f));

    const std::vector<Ogre::Quaternion> spin = spinTable();
    std::vector<Spinner> spinners;
    std::string extra;
    Ogre::SceneNode* world = scene->getRootSceneNode();
    const Ogre::ColourValue white(1, 1, 1, 1), blue(0, 0, 1, 1), darkGrey(0.2f, 0.2f, 0.2f, 1);

    switch (args.scene) {
    case sceneargs::Scene::characters:
    case sceneargs::Scene::fogSky:
    case sceneargs::Scene::particles:
    case sceneargs::Scene::shaded:
    case sceneargs::Scene::monitor:
    case sceneargs::Scene::crowdPost:
    case sceneargs::Scene::shadows:
    case sceneargs::Scene::unshadowed: break;  // refused above
    case sceneargs::Scene::crowd:
    case sceneargs::Scene::pivots: {
        material("crowd/checked", white, "check_uv_map.png");
        material("crowd/blue", blue, nullptr);
        const Ogre::MeshPtr cube = makeCube(scene, "crowd/cube", "crowd/checked");
        const Ogre::MeshPtr sphere = makeSphere(scene, "crowd/sphere", "crowd/blue", crowd::sphereResolution);
        spinners.reserve(static_cast<std::size_t>(args.count));
        for (int i = 0; i < args.count; ++i) {
            const crowd::GridSpot spot = crowd::gridSpot(i, args.count);
            Ogre::SceneNode* node = nullptr;
            if (args.scene == sceneargs::Scene::pivots) {
                Ogre::SceneNode* pivot = world->createChildSceneNode(Ogre::Vector3(spot.x, 0, spot.z),
                                                                     orientation(0, crowd::pivotTurn(i), 0));
                node = pivot->createChildSceneNode();
            } else {
                node = world->createChildSceneNode(Ogre::Vector3(spot.x, 0, spot.z));
            }
            node->attachObject(scene->createEntity(crowd::isCube(i) ? cube : sphere));
            spinners.push_back({node, crowd::startAngle(i)});
        }
        placeCamera(cameraNode, 0, 8, 0, 20, 0, 0);
        break;
    }
    case sceneargs::Scene::walkStart:
    case sceneargs::Scene::walkFacing: {
        material("walk/checked", white, "check_uv_map.png");
        material("walk/grey", darkGrey, nullptr);
        material("walk/blue", blue, nullptr);
        const Ogre::MeshPtr cube = makeCube(scene, "walk/cube", "walk/checked");
        const Ogre::MeshPtr slab = makeCube(scene, "walk/slab", "walk/grey");
        const Ogre::MeshPtr sphere = makeSphere(scene, "walk/sphere", "walk/blue", 32);
        Ogre::SceneNode* cubeNode = world->createChildSceneNode();
        cubeNode->attachObject(scene->createEntity(cube));
        spinners.push_back({cubeNode, 0});
        Ogre::SceneNode* slabNode = world->createChildSceneNode(Ogre::Vector3(0, -2, 0));
        slabNode->setScale(5, 1, 5);
        slabNode->attachObject(scene->createEntity(slab));
        world->createChildSceneNode(Ogre::Vector3(3, 0, 0))->attachObject(scene->createEntity(sphere));
        if (args.scene == sceneargs::Scene::walkStart)
            placeCamera(cameraNode, 0, 0, -10, 60, 30, 0);
        else
            placeCamera(cameraNode, 0, 0, -10, 10, 180, 0);
        break;
    }
    case sceneargs::Scene::model: {
        const Clock::time_point start = Clock::now();
        std::size_t triangles = 0;
        const Ogre::MeshPtr mesh = loadModel(scene, args.modelPath, triangles);
        const double loadMs = secondsSince(start) * 1000.0;
        if (!mesh) {
            std::fprintf(stderr, "peer_ogre: cannot load %s\n", args.modelPath.c_str());
            return 1;
        }
        const double peak = peakResidentMiB();
        Ogre::SceneNode* node = world->createChildSceneNode();
        node->attachObject(scene->createEntity(mesh));
        spinners.push_back({node, 0});
        placeCamera(cameraNode, 0, 0, -10, 10, 180, 0);
        char text[160];
        std::snprintf(text, sizeof text, " load_ms=%.1f peak_rss_mib=%.1f triangles=%zu", loadMs, peak, triangles);
        extra = text;
        break;
    }
    }
    for (const Spinner& s : spinners)
        s.node->setOrientation(spin[static_cast<std::size_t>(s.angle)]);

    // The hint where ours stands and the FPS text in the top-left corner,
    // in our font through OGRE's overlay.
    Ogre::FontPtr font = Ogre::FontManager::getSingleton().create("arial", Ogre::RGN_DEFAULT);
    font->setType(Ogre::FT_TRUETYPE);
    font->setSource("arial.ttf");
    font->setTrueTypeSize(20);
    font->setTrueTypeResolution(96);
    font->addCodePointRange(Ogre::Font::CodePointRange(32, 126));
    font->load();
    Ogre::OverlayManager& overlayManager = Ogre::OverlayManager::getSingleton();
    Ogre::Overlay* overlay = overlayManager.create("texts");
    auto* panel = static_cast<Ogre::OverlayContainer*>(overlayManager.createOverlayElement("Panel", "panel"));
    panel->setMetricsMode(Ogre::GMM_PIXELS);
    panel->setDimensions(800, 600);
    auto text = [&](const char* name, float x, float y, float height, const Ogre::ColourValue& colour) {
        auto* area = static_cast<Ogre::TextAreaOverlayElement*>(overlayManager.createOverlayElement("TextArea", name));
        area->setMetricsMode(Ogre::GMM_PIXELS);
        area->setPosition(x, y);
        area->setDimensions(300, height);
        area->setFontName("arial");
        area->setCharHeight(height);
        area->setColour(colour);
        panel->addChild(area);
        return area;
    };
    text("hint", 80, 50, 20, Ogre::ColourValue::White)->setCaption("Esc para sair.");
    Ogre::TextAreaOverlayElement* fpsText = text("fps", 0, 0, 18, Ogre::ColourValue::Red);
    fpsText->setCaption("FPS: 0");
    overlay->add2D(panel);
    overlay->show();
    int fpsShown = -1;

    // One turn of the loop: at most one step, when 16 ms have passed since
    // the last, then a frame.
    Clock::time_point lastStep = Clock::now();
    auto turn = [&] {
        const Clock::time_point now = Clock::now();
        if (std::chrono::duration_cast<std::chrono::milliseconds>(now - lastStep).count() >= 16) {
            if (!args.frozen)
                for (Spinner& s : spinners) {
                    s.angle = (s.angle + 1) % 360;
                    s.node->setOrientation(spin[static_cast<std::size_t>(s.angle)]);
                }
            lastStep = now;
        }
        const int fps = static_cast<int>(window->getStatistics().lastFPS);
        if (fps != fpsShown) {
            fpsText->setCaption("FPS: " + std::to_string(fps));
            fpsShown = fps;
        }
        return root->renderOneFrame();
    };

    const Clock::time_point warmUp = Clock::now();
    bool open = true;
    while ((open = turn() && !window->isClosed()) && secondsSince(warmUp) < sceneargs::warmUpSeconds) {
    }
    long frames = 0;
    const ProcessUsage used = ProcessUsage::now();
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    while (open && elapsed < args.seconds && (open = turn() && !window->isClosed())) {
        ++frames;
        elapsed = secondsSince(start);
    }
    if (!open) {
        std::fprintf(stderr, "peer_ogre: the window closed before the measurement ended\n");
        return 1;
    }
    if (!args.screenshot.empty()) {
        try {
            window->writeContentsToFile(args.screenshot);
        } catch (const Ogre::Exception& e) {
            std::fprintf(stderr, "peer_ogre: cannot write %s: %s\n", args.screenshot.c_str(), e.what());
            return 1;
        }
    }
    std::printf("fps=%.2f frames=%ld seconds=%.3f%s", static_cast<double>(frames) / elapsed, frames, elapsed, extra.c_str());
    printUsagePerFrame(used, frames);
    std::printf("\n");
    // OGRE's own teardown of the overlay system fails either way round
    // with the root; the process ends here, its output written.
    std::fflush(stdout);
    std::_Exit(0);
}

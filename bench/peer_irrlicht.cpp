// The yardstick: the scenes of scene_fps built with Irrlicht 1.8 (OpenGL
// driver), measured the same way. Same command line:
//   peer_irrlicht [--screenshot FILE] [--frozen] crowd N SECONDS | pivots N SECONDS | walk-start SECONDS
//   peer_irrlicht [--screenshot FILE] [--frozen] walk-facing SECONDS | model FILE.obj SECONDS
//   peer_irrlicht [--screenshot FILE] characters N FILE.b3d SECONDS
//   peer_irrlicht [--screenshot FILE] fog-sky SECONDS | particles N SECONDS
//   peer_irrlicht [--screenshot FILE] [--frozen] shaded N SECONDS | monitor N SECONDS | crowd-post N SECONDS
// (no shadows or unshadowed scene: Irrlicht 1.8 casts shadows with stencil
// volumes only, never from maps.)
// Prints "fps=... frames=... seconds=..." (the model scene adds the load time
// of the file, the peak resident memory after it and the triangle count; the
// particle scene the particles alive at the end).
// Run from the repository root under X.
//
// Our world is right-handed with OpenGL's conventions; Irrlicht's is
// left-handed. Mirroring z maps one onto the other: our point (x, y, z) is
// Irrlicht's (x, y, -z), and a picture of either world from corresponding
// cameras is the same picture. Rotations and the camera are carried over
// through that mirror below.
//
// The shader scenes run the engine's own GLSL texts (src/gl/shader_sources.cpp,
// compiled into this program), given the values the engine gives them.
#include "bench/characters_layout.h"
#include "bench/crowd_layout.h"
#include "bench/looks_layout.h"
#include "bench/outdoor_layout.h"
#include "bench/peak_memory.h"
#include "bench/process_usage.h"
#include "bench/scene_args.h"
#include "gl/shader_sources.h"

#include <irrlicht.h>
#include <GL/gl.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace irr;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double pi = 3.141592653589793;

// Spheres as near as createSphereMesh gets to ours (2 p^2 triangles for p
// rings and segments): 1,058 triangles against our 1,024 at resolution 16,
// 4,050 against 4,096 at resolution 32.
constexpr u32 crowdSpherePolys = 23;
constexpr u32 walkSpherePolys = 45;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------
// From our world to Irrlicht's

core::vector3df mirrored(double x, double y, double z)
{
    return core::vector3df(static_cast<f32>(x), static_cast<f32>(y), static_cast<f32>(-z));
}

// 3 x 3 rotation for column vectors, right-handed, as glRotatef builds them.
struct Rotation {
    double m[3][3];

    Rotation operator*(const Rotation& other) const
    {
        Rotation r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    r.m[i][j] += m[i][k] * other.m[k][j];
        return r;
    }
    std::array<double, 3> apply(double x, double y, double z) const
    {
        return {m[0][0] * x + m[0][1] * y + m[0][2] * z, m[1][0] * x + m[1][1] * y + m[1][2] * z,
                m[2][0] * x + m[2][1] * y + m[2][2] * z};
    }
    Rotation transposed() const
    {
        Rotation r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[j][i];
        return r;
    }
};

Rotation about(int axis, double degrees)
{
    const double c = std::cos(degrees * pi / 180.0), s = std::sin(degrees * pi / 180.0);
    switch (axis) {
    case 0: return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
    case 1: return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
    default: return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
    }
}

// Irrlicht's Euler angles for our object rotation (degrees about x, y and z,
// applied z first). In the mirrored world the rotation is S R S with
// S = diag(1, 1, -1); Irrlicht applies its angles in another order, so the
// matrix is handed to Irrlicht to take apart.
core::vector3df irrlichtRotation(double x, double y, double z)
{
    const Rotation r = about(0, x) * about(1, y) * about(2, z);
    const double sign[3] = {1, 1, -1};
    core::matrix4 matrix;  // identity; Irrlicht stores column-vector matrices column by column
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            matrix[column * 4 + row] = static_cast<f32>(sign[row] * r.m[row][column] * sign[column]);
    return matrix.getRotationDegrees();
}

// The object rotation (a, a, a) for every whole degree a: the scenes only
// ever turn objects by whole degrees about all three axes at once.
std::vector<core::vector3df> spinTable()
{
    std::vector<core::vector3df> table;
    for (int a = 0; a < 360; ++a)
        table.push_back(irrlichtRotation(a, a, a));
    return table;
}

// Our camera: eye space = Rx(pitch) Ry(yaw) Rz(roll) (p - position), looking
// down eye -z with eye +y up.
struct CameraPose {
    double x, y, z, pitch, yaw, roll;
};

void placeCamera(scene::ICameraSceneNode* camera, const CameraPose& pose)
{
    const Rotation toWorld = (about(0, pose.pitch) * about(1, pose.yaw) * about(2, pose.roll)).transposed();
    const std::array<double, 3> forward = toWorld.apply(0, 0, -1);
    const std::array<double, 3> up = toWorld.apply(0, 1, 0);
    camera->setPosition(mirrored(pose.x, pose.y, pose.z));
    camera->setTarget(mirrored(pose.x + forward[0], pose.y + forward[1], pose.z + forward[2]));
    camera->setUpVector(mirrored(up[0], up[1], up[2]));
    camera->setFOV(static_cast<f32>(70.0 * pi / 180.0));  // vertical, as ours
    camera->setAspectRatio(800.f / 600.f);
    camera->setNearValue(0.1f);
    camera->setFarValue(1000.f);
}

// ---------------------------------------------------------------------------
// Meshes and materials

// Lit like our renderer: the vertex colour is ambient and diffuse, white
// specular with shininess 30.
void litMaterial(video::SMaterial& material)
{
    material.Lighting = true;
    material.ColorMaterial = video::ECM_DIFFUSE_AND_AMBIENT;
    material.SpecularColor = video::SColor(255, 255, 255, 255);
    material.Shininess = 30.f;
}

// Our cube, the box -1..1 with the whole image once on every face, mirrored
// into Irrlicht's world. A face counter-clockwise on our screen stays so on
// Irrlicht's (the mirror and its left-handed view cancel), but Irrlicht's
// front faces are the clockwise ones: each quad goes in reverse order.
// Irrlicht's v runs down the image, our t up it.
scene::SMesh* makeCube(video::SColor color, video::ITexture* texture)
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
    auto* buffer = new scene::SMeshBuffer();
    for (const auto& face : faces) {
        const u16 first = static_cast<u16>(buffer->Vertices.size());
        for (int c = 0; c < 4; ++c)
            buffer->Vertices.push_back(video::S3DVertex(mirrored(face[c + 1][0], face[c + 1][1], face[c + 1][2]),
                                                        mirrored(face[0][0], face[0][1], face[0][2]), color,
                                                        core::vector2df(st[c][0], 1.f - st[c][1])));
        for (u16 i : {0, 2, 1, 0, 3, 2})
            buffer->Indices.push_back(static_cast<u16>(first + i));
    }
    litMaterial(buffer->Material);
    if (texture) {
        buffer->Material.setTexture(0, texture);
        buffer->Material.TextureLayer[0].BilinearFilter = true;
        buffer->Material.TextureLayer[0].TrilinearFilter = false;
    }
    buffer->recalculateBoundingBox();
    auto* mesh = new scene::SMesh();
    mesh->addMeshBuffer(buffer);
    buffer->drop();
    mesh->recalculateBoundingBox();
    mesh->setHardwareMappingHint(scene::EHM_STATIC);
    return mesh;
}

scene::IMesh* makeSphere(scene::ISceneManager* scene, u32 polys, video::SColor color)
{
    scene::IMesh* mesh = scene->getGeometryCreator()->createSphereMesh(1.f, polys, polys);
    scene->getMeshManipulator()->setVertexColors(mesh, color);
    for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
        litMaterial(mesh->getMeshBuffer(i)->getMaterial());
    mesh->setHardwareMappingHint(scene::EHM_STATIC);
    return mesh;
}

u32 triangles(const scene::IMesh* mesh)
{
    u32 count = 0;
    for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
        count += mesh->getMeshBuffer(i)->getIndexCount() / 3;
    return count;
}

// The frame drawn so far, read from the back buffer before it is shown.
// (Irrlicht's own createScreenShot gives a black picture under Xvfb with
// Mesa's software driver, before the swap as after it.)
video::IImage* readBackBuffer(video::IVideoDriver* driver)
{
    const core::dimension2d<u32> size = driver->getScreenSize();
    std::vector<u32> pixels(static_cast<std::size_t>(size.Width) * size.Height);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Bytes B, G, R, A: Irrlicht's A8R8G8B8 on a little-endian machine.
    glReadPixels(0, 0, static_cast<GLsizei>(size.Width), static_cast<GLsizei>(size.Height), GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    video::IImage* image = driver->createImage(video::ECF_A8R8G8B8, size);
    u32* rows = static_cast<u32*>(image->lock());
    for (u32 y = 0; y < size.Height; ++y)  // GL's rows run bottom up
        for (u32 x = 0; x < size.Width; ++x)
            rows[y * size.Width + x] = pixels[(size.Height - 1 - y) * size.Width + x] | 0xff000000u;
    image->unlock();
    return image;
}

// The sky's six faces cut from the cross image (left, front, right, back
// across the middle; top above front, bottom below it), as textures.
bool skyFaces(video::IVideoDriver* driver, video::ITexture* faces[6])
{
    video::IImage* cross = driver->createImageFromFile(outdoor::skyImage);
    if (!cross)
        return false;
    const s32 side = static_cast<s32>(cross->getDimension().Width / 4);
    // top, bottom, left, right, front, back, as addSkyBoxSceneNode takes them.
    const s32 cells[6][2] = {{1, 0}, {1, 2}, {0, 1}, {2, 1}, {1, 1}, {3, 1}};
    const char* names[6] = {"sky-top", "sky-bottom", "sky-left", "sky-right", "sky-front", "sky-back"};
    for (int f = 0; f < 6; ++f) {
        video::IImage* face = driver->createImage(video::ECF_A8R8G8B8, core::dimension2du(side, side));
        cross->copyTo(face, core::position2di(0, 0), core::recti(cells[f][0] * side, cells[f][1] * side, (cells[f][0] + 1) * side,
                                                          (cells[f][1] + 1) * side));
        faces[f] = driver->addTexture(names[f], face);
        face->drop();
    }
    cross->drop();
    return true;
}

// Counts the particles a system moves each frame: Irrlicht's particle
// node does not tell how many it holds.
class ParticleCounter : public scene::IParticleAffector {
public:
    u32 count = 0;
    void affect(u32, scene::SParticle*, u32 particles) override { count = particles; }
    scene::E_PARTICLE_AFFECTOR_TYPE getType() const override { return scene::EPAT_NONE; }
};

// A node that spins one whole degree a step about x, y and z.
struct Spinner {
    scene::ISceneNode* node;
    int angle;
};

// ---------------------------------------------------------------------------
// The engine's shaders in Irrlicht's GLSL material renderer

// The per-pixel lighting program's values as the engine gives them to the
// crowd: one light (the default), no fog, no shadow maps (their samplers on
// units 4 to 7, as the engine binds them), the placement and whether the
// surface shows an image for every draw.
class LitValues : public video::IShaderConstantSetCallBack {
public:
    void OnSetMaterial(const video::SMaterial& material) override { hasImage_ = material.getTexture(0) != nullptr; }
    void OnSetConstants(video::IMaterialRendererServices* services, s32) override
    {
        const core::matrix4& world = services->getVideoDriver()->getTransform(video::ETS_WORLD);
        services->setVertexShaderConstant("bl_worldMatrix", world.pointer(), 16);
        const std::pair<const char*, s32> values[] = {{"bl_image", 0}, {"bl_lightCount", 1}, {"bl_fogMode", 0},
            {"bl_shadowCount", 0}, {"bl_shadowMap0", 4}, {"bl_shadowMap1", 5}, {"bl_shadowMap2", 6}, {"bl_shadowMap3", 7}};
        for (const auto& [name, value] : values)
            services->setPixelShaderConstant(name, &value, 1);
        // Irrlicht sets a bool uniform only through its bool overload, which
        // hands the array to glUniform1iv as it is: each flag is given as a
        // whole int (read either way, its value is the same).
        const std::pair<const char*, s32> flags[] = {{"bl_hasImage", hasImage_ ? 1 : 0}, {"bl_lit", 1}, {"bl_receivesShadow", 1}};
        for (const auto& [name, value] : flags)
            services->setPixelShaderConstant(name, reinterpret_cast<const bool*>(&value), 1);
    }

private:
    bool hasImage_ = false;
};

// The vignette pass's values: the picture on unit 0, the strength and radius.
class VignetteValues : public video::IShaderConstantSetCallBack {
public:
    void OnSetConstants(video::IMaterialRendererServices* services, s32) override
    {
        const s32 frame = 0;
        services->setPixelShaderConstant("frame", &frame, 1);
        services->setPixelShaderConstant("strength", &looks::vignetteStrength, 1);
        services->setPixelShaderConstant("radius", &looks::vignetteRadius, 1);
    }
};

// A material type running the engine's texts; -1 when they fail.
s32 shaderMaterial(video::IVideoDriver* driver, const std::string& vertex, const std::string& fragment,
    video::IShaderConstantSetCallBack* values)
{
    video::IGPUProgrammingServices* programs = driver->getGPUProgrammingServices();
    if (!programs)
        return -1;
    const s32 type = programs->addHighLevelShaderMaterial(vertex.c_str(), "main", video::EVST_VS_1_1, fragment.c_str(),
        "main", video::EPST_PS_1_1, values, video::EMT_SOLID);
    values->drop();
    return type;
}

// The screen of the monitor scene: a square standing at the screen's
// centre, facing the crowd's camera, showing `picture` unlit.
scene::SMesh* makeScreen(video::ITexture* picture)
{
    auto* buffer = new scene::SMeshBuffer();
    const float h = looks::screenHalf;
    const float* c = looks::screenCentre;
    // Corners counter-clockwise from the bottom left as seen from the
    // camera, with the picture's top at the top.
    const float corners[4][4] = {{-h, -h, 0, 1}, {h, -h, 1, 1}, {h, h, 1, 0}, {-h, h, 0, 0}};
    for (const auto& k : corners)
        buffer->Vertices.push_back(video::S3DVertex(mirrored(c[0] + k[0], c[1] + k[1], c[2]), mirrored(0, 0, 1),
            video::SColor(255, 255, 255, 255), core::vector2df(k[2], k[3])));
    for (u16 i : {0, 2, 1, 0, 3, 2})
        buffer->Indices.push_back(i);
    buffer->Material.Lighting = false;
    buffer->Material.setTexture(0, picture);
    buffer->Material.TextureLayer[0].BilinearFilter = true;
    buffer->recalculateBoundingBox();
    auto* mesh = new scene::SMesh();
    mesh->addMeshBuffer(buffer);
    buffer->drop();
    mesh->recalculateBoundingBox();
    mesh->setHardwareMappingHint(scene::EHM_STATIC);
    return mesh;
}

} // namespace

int main(int argc, char** argv)
{
    const sceneargs::Args args = sceneargs::parse(argc, argv);
    if (!args.error.empty()) {
        std::fprintf(stderr, "peer_irrlicht: %s\n%s", args.error.c_str(), sceneargs::usage());
        return 2;
    }
    if (args.scene == sceneargs::Scene::shadows || args.scene == sceneargs::Scene::unshadowed) {
        std::fprintf(stderr, "peer_irrlicht: no shadows scene (Irrlicht 1.8 has stencil shadow volumes, no shadow maps)\n");
        return 2;
    }

    SIrrlichtCreationParameters params;
    params.DriverType = video::EDT_OPENGL;
    params.WindowSize = core::dimension2d<u32>(800, 600);
    params.Bits = 32;
    params.ZBufferBits = 24;  // the depth and stencil our window asks for
    params.Stencilbuffer = true;
    params.Vsync = false;
    params.AntiAlias = 0;
    params.Fullscreen = false;
    params.LoggingLevel = ELL_WARNING;
    IrrlichtDevice* device = createDeviceEx(params);
    if (!device) {
        std::fprintf(stderr, "peer_irrlicht: no OpenGL device\n");
        return 1;
    }
    device->setWindowCaption(L"Irrlicht peer");
    video::IVideoDriver* driver = device->getVideoDriver();
    scene::ISceneManager* scene = device->getSceneManager();
    gui::IGUIEnvironment* gui = device->getGUIEnvironment();

    // Bilinear filtering, no mipmaps: what our texture cache does.
    driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
    driver->setTextureCreationFlag(video::ETCF_ALWAYS_32_BIT, true);

    // Our renderer's default light: a point light at (5, 5, 5), white
    // diffuse and specular, ambient 0.3, no attenuation; on top of it GL's
    // global ambient of 0.2, which our renderer leaves as it is.
    scene::ILightSceneNode* light = scene->addLightSceneNode(0, mirrored(5, 5, 5));
    video::SLight& lightData = light->getLightData();
    lightData.AmbientColor = video::SColorf(0.3f, 0.3f, 0.3f, 1.f);
    lightData.DiffuseColor = video::SColorf(1.f, 1.f, 1.f, 1.f);
    lightData.SpecularColor = video::SColorf(1.f, 1.f, 1.f, 1.f);
    lightData.Attenuation = core::vector3df(1.f, 0.f, 0.f);
    scene->setAmbientLight(video::SColorf(0.2f, 0.2f, 0.2f, 1.f));

    const video::SColor white(255, 255, 255, 255), blue(255, 0, 0, 255), darkGrey(255, 51, 51, 51);
    const std::vector<core::vector3df> spin = spinTable();
    std::vector<Spinner> spinners;
    scene::ICameraSceneNode* camera = scene->addCameraSceneNode();
    std::string extra;
    video::SColor background(255, 0, 0, 0);
    std::vector<ParticleCounter*> counters;
    // The monitor scene's picture and camera; the post scene's picture and pass.
    video::ITexture* monitorPicture = nullptr;
    scene::ICameraSceneNode* monitorCamera = nullptr;
    video::ITexture* framePicture = nullptr;
    video::SMaterial passMaterial;

    switch (args.scene) {
    case sceneargs::Scene::shadows:
    case sceneargs::Scene::unshadowed: break;  // refused above
    case sceneargs::Scene::crowd:
    case sceneargs::Scene::pivots:
    case sceneargs::Scene::shaded:
    case sceneargs::Scene::monitor:
    case sceneargs::Scene::crowdPost: {
        scene::SMesh* cube = makeCube(white, driver->getTexture(crowd::cubeImage));
        scene::IMesh* sphere = makeSphere(scene, crowdSpherePolys, blue);
        if (args.scene == sceneargs::Scene::shaded) {
            // The lit shader as the engine builds it for a frame without shadow maps.
            const s32 lit = shaderMaterial(driver, shader_sources::litVertex,
                std::string("#version 120\n#define BL_SHADOW_MAPS 0\n") + shader_sources::litFragment, new LitValues);
            if (lit < 0) {
                std::fprintf(stderr, "peer_irrlicht: the per-pixel lighting program failed\n");
                device->drop();
                return 1;
            }
            for (scene::IMesh* mesh : {static_cast<scene::IMesh*>(cube), sphere})
                for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
                    mesh->getMeshBuffer(i)->getMaterial().MaterialType = static_cast<video::E_MATERIAL_TYPE>(lit);
        }
        spinners.reserve(static_cast<std::size_t>(args.count));
        for (int i = 0; i < args.count; ++i) {
            const crowd::GridSpot spot = crowd::gridSpot(i, args.count);
            scene::IMesh* mesh = crowd::isCube(i) ? cube : sphere;
            scene::ISceneNode* node = nullptr;
            if (args.scene == sceneargs::Scene::pivots) {
                // A parent node with no mesh of its own, the object's node in it.
                scene::ISceneNode* pivot = scene->addEmptySceneNode();
                pivot->setPosition(mirrored(spot.x, 0, spot.z));
                pivot->setRotation(irrlichtRotation(0, crowd::pivotTurn(i), 0));
                node = scene->addMeshSceneNode(mesh, pivot);
            } else {
                node = scene->addMeshSceneNode(mesh, 0, -1, mirrored(spot.x, 0, spot.z));
            }
            spinners.push_back({node, crowd::startAngle(i)});
        }
        cube->drop();
        sphere->drop();
        placeCamera(camera, {0, 8, 0, 20, 0, 0});
        if (args.scene == sceneargs::Scene::monitor) {
            const core::dimension2du side(looks::monitorPixels, looks::monitorPixels);
            monitorPicture = driver->addRenderTargetTexture(side, "monitor", video::ECF_A8R8G8B8);
            if (!monitorPicture || monitorPicture->getSize() != side) {
                std::fprintf(stderr, "peer_irrlicht: no %ux%u render target\n", side.Width, side.Height);
                device->drop();
                return 1;
            }
            monitorCamera = scene->addCameraSceneNode();
            const looks::Pose& p = looks::monitorCamera;
            placeCamera(monitorCamera, {p.x, p.y, p.z, p.pitch, p.yaw, p.roll});
            monitorCamera->setAspectRatio(1.f);
            scene::SMesh* screen = makeScreen(monitorPicture);
            scene->addMeshSceneNode(screen);
            screen->drop();
            scene->setActiveCamera(camera);
        }
        if (args.scene == sceneargs::Scene::crowdPost) {
            // The picture drawn into a target of the window's size, then
            // through the pass into the window on a quad covering it.
            const core::dimension2du size = driver->getScreenSize();
            framePicture = driver->addRenderTargetTexture(size, "frame", video::ECF_A8R8G8B8);
            const s32 vignette = shaderMaterial(driver, shader_sources::postVertex, shader_sources::vignetteFragment,
                new VignetteValues);
            if (!framePicture || framePicture->getSize() != size || vignette < 0) {
                std::fprintf(stderr, "peer_irrlicht: no %ux%u render target or vignette program\n", size.Width, size.Height);
                device->drop();
                return 1;
            }
            passMaterial.MaterialType = static_cast<video::E_MATERIAL_TYPE>(vignette);
            passMaterial.setTexture(0, framePicture);
            passMaterial.TextureLayer[0].BilinearFilter = true;
            passMaterial.Lighting = false;
            passMaterial.ZBuffer = video::ECFN_NEVER;
            passMaterial.ZWriteEnable = false;
            passMaterial.BackfaceCulling = false;
        }
        break;
    }
    case sceneargs::Scene::walkStart:
    case sceneargs::Scene::walkFacing: {
        scene::SMesh* cube = makeCube(white, driver->getTexture(crowd::cubeImage));
        scene::SMesh* slab = makeCube(darkGrey, nullptr);
        scene::IMesh* sphere = makeSphere(scene, walkSpherePolys, blue);
        spinners.push_back({scene->addMeshSceneNode(cube), 0});
        scene->addMeshSceneNode(slab, 0, -1, mirrored(0, -2, 0), core::vector3df(0, 0, 0), core::vector3df(5, 1, 5));
        scene->addMeshSceneNode(sphere, 0, -1, mirrored(3, 0, 0));
        cube->drop();
        slab->drop();
        sphere->drop();
        // The starting camera is our camera's default; facing looks back at the objects.
        if (args.scene == sceneargs::Scene::walkStart)
            placeCamera(camera, {0, 0, -10, 60, 30, 0});
        else
            placeCamera(camera, {0, 0, -10, 10, 180, 0});
        break;
    }
    case sceneargs::Scene::characters: {
        // The figure as make_models --b3d writes it (mirrored into this
        // world already, keys at 60 frames a second), one animated node per
        // figure, each its own way into the walk. Irrlicht poses a skinned
        // mesh on the CPU when a node showing it is drawn.
        scene::IAnimatedMesh* figure = scene->getMesh(args.modelPath.c_str());
        if (!figure || figure->getFrameCount() < 2) {
            std::fprintf(stderr, "peer_irrlicht: cannot load %s\n", args.modelPath.c_str());
            device->drop();
            return 1;
        }
        figure->setHardwareMappingHint(scene::EHM_STREAM);
        for (int i = 0; i < args.count; ++i) {
            const characters::Spot spot = characters::spot(i, args.count);
            scene::IAnimatedMeshSceneNode* node = scene->addAnimatedMeshSceneNode(figure, 0, -1, mirrored(spot.x, 0, spot.z));
            node->setAnimationSpeed(60.f);
            node->setCurrentFrame(static_cast<f32>(characters::phase(i) * 60));
            for (u32 m = 0; m < node->getMaterialCount(); ++m)
                litMaterial(node->getMaterial(m));
        }
        const characters::Camera view = characters::camera(args.count);
        placeCamera(camera, {view.x, view.y, view.z, view.pitch, 0, 0});
        break;
    }
    case sceneargs::Scene::model: {
        const Clock::time_point start = Clock::now();
        scene::IAnimatedMesh* loaded = scene->getMesh(args.modelPath.c_str());
        const double loadMs = secondsSince(start) * 1000.0;
        if (!loaded || !loaded->getMesh(0)) {
            std::fprintf(stderr, "peer_irrlicht: cannot load %s\n", args.modelPath.c_str());
            device->drop();
            return 1;
        }
        const double peak = peakResidentMiB();
        scene::IMesh* mesh = loaded->getMesh(0);
        for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
            litMaterial(mesh->getMeshBuffer(i)->getMaterial());
        mesh->setHardwareMappingHint(scene::EHM_STATIC);
        // Irrlicht's OBJ loader negates x where we mirror z: turning the
        // model half a turn about y (this scale) puts it where ours stands.
        scene::ISceneNode* node = scene->addMeshSceneNode(mesh, 0, -1, core::vector3df(0, 0, 0), core::vector3df(0, 0, 0), core::vector3df(-1, 1, -1));
        spinners.push_back({node, 0});
        placeCamera(camera, {0, 0, -10, 10, 180, 0});
        char text[160];
        std::snprintf(text, sizeof text, " load_ms=%.1f peak_rss_mib=%.1f triangles=%u", loadMs, peak, triangles(mesh));
        extra = text;
        break;
    }
    case sceneargs::Scene::fogSky: {
        background = video::SColor(255, 199, 214, 230);
        driver->setFog(background, video::EFT_FOG_LINEAR, outdoor::fogStart, outdoor::fogEnd, 0.01f, true, false);
        video::ITexture* faces[6];
        if (!skyFaces(driver, faces)) {
            std::fprintf(stderr, "peer_irrlicht: cannot load %s\n", outdoor::skyImage);
            device->drop();
            return 1;
        }
        scene->addSkyBoxSceneNode(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
        video::SMaterial groundMaterial;
        litMaterial(groundMaterial);
        groundMaterial.setTexture(0, driver->getTexture(outdoor::grassImage));
        groundMaterial.FogEnable = true;
        const f32 tile = outdoor::groundSize / outdoor::groundCells;
        scene::IMesh* ground = scene->getGeometryCreator()->createPlaneMesh(core::dimension2df(tile, tile),
            core::dimension2du(outdoor::groundCells, outdoor::groundCells), &groundMaterial,
            core::dimension2df(outdoor::groundTiles, outdoor::groundTiles));
        ground->setHardwareMappingHint(scene::EHM_STATIC);
        scene->addMeshSceneNode(ground, 0, -1, mirrored(0, -1, -outdoor::groundSize / 4));
        ground->drop();
        scene::SMesh* cube = makeCube(white, driver->getTexture(crowd::cubeImage));
        scene::IMesh* sphere = makeSphere(scene, crowdSpherePolys, blue);
        for (scene::IMesh* mesh : {static_cast<scene::IMesh*>(cube), sphere})
            for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i)
                mesh->getMeshBuffer(i)->getMaterial().FogEnable = true;
        for (int i = 0; i < outdoor::gridSide * outdoor::gridSide; ++i) {
            const outdoor::Spot spot = outdoor::gridSpot(i);
            scene::ISceneNode* node = scene->addMeshSceneNode(i % 2 == 0 ? cube : sphere, 0, -1, mirrored(spot.x, 0, spot.z));
            spinners.push_back({node, i * 13 % 360});
        }
        cube->drop();
        sphere->drop();
        placeCamera(camera, {0, outdoor::cameraHeight, outdoor::cameraBack, outdoor::cameraPitch, 0, 0});
        break;
    }
    case sceneargs::Scene::particles: {
        // N alive at once: N / lifetime a second, each living the lifetime.
        // Irrlicht's particle node holds at most 16,250 particles (its
        // squares' corners are counted with 16-bit indices), so larger
        // swarms are shared among as many nodes with the same emitter.
        const int nodes = (args.count + 15999) / 16000;
        const u32 perSecond = static_cast<u32>(static_cast<float>(args.count) / outdoor::lifetime / static_cast<float>(nodes));
        const u32 lifeMs = static_cast<u32>(outdoor::lifetime * 1000);
        for (int n = 0; n < nodes; ++n) {
            scene::IParticleSystemSceneNode* system = scene->addParticleSystemSceneNode(false);
            const video::SColor start(255, static_cast<u32>(255 * outdoor::startColour[0]), static_cast<u32>(255 * outdoor::startColour[1]),
                static_cast<u32>(255 * outdoor::startColour[2]));
            scene::IParticleEmitter* emitter = system->createBoxEmitter(
                core::aabbox3df(-outdoor::boxHalf[0], -outdoor::boxHalf[1], -outdoor::boxHalf[2], outdoor::boxHalf[0], outdoor::boxHalf[1],
                    outdoor::boxHalf[2]),
                core::vector3df(0, outdoor::speed / 1000.f, 0),  // units per millisecond
                perSecond, perSecond, start, start, lifeMs, lifeMs, static_cast<s32>(outdoor::spread),
                core::dimension2df(outdoor::size, outdoor::size), core::dimension2df(outdoor::size, outdoor::size));
            system->setEmitter(emitter);
            emitter->drop();
            // Black by the end of their life, as ours.
            scene::IParticleAffector* fade = system->createFadeOutParticleAffector(video::SColor(0, 0, 0, 0), lifeMs);
            system->addAffector(fade);
            fade->drop();
            counters.push_back(new ParticleCounter);
            system->addAffector(counters.back());
            system->setMaterialFlag(video::EMF_LIGHTING, false);
            system->setMaterialFlag(video::EMF_ZWRITE_ENABLE, false);
            system->setMaterialTexture(0, driver->getTexture(outdoor::image));
            system->setMaterialType(video::EMT_TRANSPARENT_ADD_COLOR);
        }
        placeCamera(camera, {0, outdoor::viewHeight, outdoor::viewBack, outdoor::viewPitch, 0, 0});
        break;
    }
    }
    for (const Spinner& s : spinners)
        s.node->setRotation(spin[static_cast<std::size_t>(s.angle)]);

    // The hint where ours stands (a tenth in from the left and the top) in
    // the built-in font, and the FPS text in the top-left corner.
    gui::IGUIStaticText* hint = gui->addStaticText(L"Esc para sair.", core::rect<s32>(80, 54, 400, 74), false, false);
    hint->setOverrideColor(white);
    gui::IGUIStaticText* fpsText = gui->addStaticText(L"FPS: 0", core::rect<s32>(0, 2, 200, 22), false, false);
    fpsText->setOverrideColor(video::SColor(255, 255, 0, 0));
    s32 fpsShown = -1;

    Clock::time_point lastStep = Clock::now();
    // One turn of the loop: at most one step, when 16 ms have passed since the
    // last, then a frame.
    video::IImage* lastFrame = nullptr;
    // The full-screen pass: a quad over the whole window in clip space (the
    // pass's vertex stage takes positions as they are), the picture's
    // bottom-left at (0, 0) as GL keeps it.
    auto drawPass = [&] {
        const video::SColor white(255, 255, 255, 255);
        const video::S3DVertex corners[4] = {
            video::S3DVertex(-1, -1, 0, 0, 0, 1, white, 0, 0), video::S3DVertex(1, -1, 0, 0, 0, 1, white, 1, 0),
            video::S3DVertex(1, 1, 0, 0, 0, 1, white, 1, 1), video::S3DVertex(-1, 1, 0, 0, 0, 1, white, 0, 1)};
        const u16 indices[6] = {0, 1, 2, 0, 2, 3};
        driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
        driver->setTransform(video::ETS_VIEW, core::IdentityMatrix);
        driver->setTransform(video::ETS_PROJECTION, core::IdentityMatrix);
        driver->setMaterial(passMaterial);
        driver->drawIndexedTriangleList(corners, 4, indices, 2);
    };
    auto turn = [&](bool keep) {
        const Clock::time_point now = Clock::now();
        if (std::chrono::duration_cast<std::chrono::milliseconds>(now - lastStep).count() >= 16) {
            for (Spinner& s : spinners) {
                if (args.frozen)
                    break;
                s.angle = (s.angle + 1) % 360;
                s.node->setRotation(spin[static_cast<std::size_t>(s.angle)]);
            }
            lastStep = now;
        }
        const s32 fps = driver->getFPS();
        if (fps != fpsShown) {
            wchar_t text[32];
            std::swprintf(text, 32, L"FPS: %d", fps);
            fpsText->setText(text);
            fpsShown = fps;
        }
        if (monitorPicture) {
            // The monitor's view first, so that the screen shows this frame's picture.
            driver->beginScene(false, false, background);
            driver->setRenderTarget(monitorPicture, true, true, background);
            scene->setActiveCamera(monitorCamera);
            scene->drawAll();
            driver->setRenderTarget(0, true, true, background);
            scene->setActiveCamera(camera);
            scene->drawAll();
        } else if (framePicture) {
            driver->beginScene(false, false, background);
            driver->setRenderTarget(framePicture, true, true, background);
            scene->drawAll();
            driver->setRenderTarget(0, false, false);
            drawPass();
        } else {
            driver->beginScene(true, true, background);
            scene->drawAll();
        }
        gui->drawAll();
        if (keep)
            lastFrame = readBackBuffer(driver);
        driver->endScene();
    };

    const Clock::time_point warmUp = Clock::now();
    bool open = true;
    while ((open = device->run()) && secondsSince(warmUp) < sceneargs::warmUpFor(args.scene))
        turn(false);
    long frames = 0;
    const ProcessUsage used = ProcessUsage::now();
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    while (open && elapsed < args.seconds && (open = device->run())) {
        turn(false);
        ++frames;
        elapsed = secondsSince(start);
    }
    if (!open) {
        std::fprintf(stderr, "peer_irrlicht: the window closed before the measurement ended\n");
        device->drop();
        return 1;
    }
    if (!args.screenshot.empty()) {
        // One more frame, not counted, read before it is shown.
        turn(true);
        const bool written = lastFrame && driver->writeImageToFile(lastFrame, args.screenshot.c_str());
        if (lastFrame)
            lastFrame->drop();
        if (!written) {
            std::fprintf(stderr, "peer_irrlicht: cannot write %s\n", args.screenshot.c_str());
            device->drop();
            return 1;
        }
    }
    if (!counters.empty()) {
        u32 live = 0;
        for (ParticleCounter* counter : counters) {
            live += counter->count;
            counter->drop();
        }
        extra += " particles=" + std::to_string(live);
    }
    std::printf("fps=%.2f frames=%ld seconds=%.3f%s", static_cast<double>(frames) / elapsed, frames, elapsed, extra.c_str());
    printUsagePerFrame(used, frames);
    std::printf("\n");
    device->closeDevice();
    device->run();
    device->drop();
    return 0;
}

/*
 * Clears both engine canvases, then adds the hint, the checker cube, the slab and the sphere in
 * turn, with a small helper giving each 3D object a texture of its own.
 */
#include "tests/support/walk_scene.h"

#include <brasslark/engine.h>

#include <memory>

namespace walk_scene {

namespace {

// A new Texture on each call keeps the objects apart: the colour set on the slab cannot reach the
// cube or the sphere.
Collections3d::Object object(const char* name, std::shared_ptr<Collections3d::Mesh> mesh)
{
    Collections3d::Object o;
    o.name = name;
    o.mesh = std::move(mesh);
    o.texture = std::make_shared<Collections3d::Texture>();
    return o;
}

} // namespace

void build()
{
    // The canvases are static and outlive a test, so both are emptied first; a second build() then
    // leaves one of each object, not two.
    Engine::c2d.gui.deleteAll();
    Collections3d::Scene& scene = Engine::c3d.world.scene;
    scene.clearAll();

    auto hint = std::make_shared<Collections2d::Text>();
    hint->text = "Esc para sair.";
    hint->characterSize = 20;
    Collections2d::Object aviso;
    aviso.name = "aviso";
    aviso.mesh = hint;
    aviso.transform.position = {0.1f, 0.1f, 0.f};
    Engine::c2d.gui.addObj(aviso);

    Collections3d::Object cube = object("cubo1", std::make_shared<Collections3d::Cube>());
    cube.texture->setTexture("assets/images/check_uv_map.png", 0);
    scene.add(cube);

    Collections3d::Object slab = object("cubo2", std::make_shared<Collections3d::Cube>());
    slab.transform.position = {0.f, -2.f, 0.f};
    slab.transform.scale = {5.f, 1.f, 5.f};
    slab.texture->setColor(1);
    scene.add(slab);

    auto ball = std::make_shared<Collections3d::Sphere>();
    ball->setResolution(32);
    Collections3d::Object sphere = object("esfera1", ball);
    sphere.transform.position = {3.f, 0.f, 0.f};
    sphere.texture->setColor(3);
    scene.add(sphere);

    Engine::c3d.loadTextureToGL("assets/images/check_uv_map.png", 0);
}

} // namespace walk_scene

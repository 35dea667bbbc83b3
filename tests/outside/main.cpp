// My game: a red cube turning under the default light, and a line of text.
// Escape or the window's close button leaves. The engine's fonts come with
// it: run it from any folder.
#include <brasslark/engine.h>

#include <memory>

int main()
{
    Engine engine;
    Engine::windowName = "My game";
    Engine::width = 800;
    Engine::height = 600;
    engine.setStep(16);  // the game's logic runs in steps of 16 ms
    engine.start();      // opens the window; without an X display, says so and exits
    engine.nextStep();

    Collections3d::Object cube;
    cube.name = "cube";
    cube.mesh = std::make_shared<Collections3d::Cube>();
    cube.texture = std::make_shared<Collections3d::Texture>();
    cube.texture->setColor(2);  // red
    Engine::c3d.world.scene.add(cube);

    // Five units in front of the cube, looking straight at it.
    Collections3d::Camera& camera = Engine::c3d.world.camera;
    camera.position = {0, 0, 5};
    camera.yaw = 0;
    camera.pitch = 0;

    auto text = std::make_shared<Collections2d::Text>();
    text->text = "My game - Escape leaves";
    Collections2d::Object title;
    title.name = "title";
    title.mesh = text;
    title.transform.position = {0.05f, 0.05f, 0.f};  // fractions of the window
    Engine::c2d.gui.addObj(title);

    while (!engine.quit()) {
        if (engine.isStepped()) {
            engine.pollEvents();
            if (engine.getKeyDown(sf::Keyboard::Escape))
                break;
            Engine::c3d.world.scene.getObject("cube").transform.rotation.y += 1.f;
            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        Engine::display();
    }
    engine.exit();
    return 0;
}

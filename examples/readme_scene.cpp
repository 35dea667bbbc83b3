// The guide's first scene ("A scene and its loop") as a program. The scene's
// code is cut out of docs/guide.md when CMake configures, so what the guide
// shows is what builds and runs here. Escape leaves.
#include <brasslark/engine.h>

#include <algorithm>
#include <memory>

#include "readme_scene.inc"  // int myScene(Engine& engine)

int main()
{
    Engine engine;
    Engine::windowName = "Brasslark example: README scene";
    Engine::width = 640;
    Engine::height = 480;
    engine.setStep(16);
    engine.start();
    engine.nextStep();

    const int result = myScene(engine);

    engine.exit();
    return result;
}

// A video: a frame sequence played above both canvases. Space pauses and
// resumes it, Escape leaves.
#include <brasslark/engine.h>

#include <iostream>
#include <memory>
#include <string>

namespace {

void addText(const std::string& name, const std::string& text, float y, int size)
{
    auto mesh = std::make_shared<Collections2d::Text>();
    mesh->text = text;
    mesh->characterSize = size;
    Collections2d::Object object;
    object.name = name;
    object.mesh = mesh;
    object.transform.position = {0.5f, y, 0.f};
    object.transform.align = 1;
    Engine::c2d.gui.addObj(object);
}

void setText(const std::string& name, const std::string& text)
{
    if (auto mesh = dynamic_cast<Collections2d::Text*>(Engine::c2d.gui.get(name).mesh.get()))
        mesh->text = text;
}

} // namespace

int main()
{
    Engine engine;
    Engine::windowName = "Brasslark example: video";
    Engine::width = 640;
    Engine::height = 480;
    engine.setStep(16);
    // After a slow frame, up to 4 steps at once: the game keeps real time.
    Engine::maxCatchUpSteps = 4;
    engine.start();
    engine.nextStep();

    // examples/media/video/frame_01.png to frame_24.png, twelve a second.
    FramePack pack;
    pack.name = "ball";
    pack.path = "examples/media/video";
    pack.pattern = "frame_%02d.png";
    pack.frameTime = 1.f / 12.f;
    for (int number = 1; number <= 24; ++number)
        pack.frameList.push_back(number);
    Engine::video.addPack(pack);

    // The engine draws the video named "intro" in the window's top-left
    // corner, above the 3D and 2D layers; the texts go below its 360 rows.
    if (!Engine::video.play("ball", "intro")) {
        std::cerr << "Cannot load the video's frames (run from the repository root)\n";
        return 1;
    }
    addText("state", "playing", 0.82f, 28);
    addText("help", "Space: pause / resume    Escape: leave", 0.92f, 18);

    bool paused = false;
    bool leave = false;
    while (!leave && !engine.quit()) {
        while (!leave && engine.isStepped()) {
            engine.pollEvents();
            if (engine.getKeyDown(sf::Keyboard::Escape)) {
                leave = true;
                break;
            }
            if (engine.getKeyDown(sf::Keyboard::Space)) {
                paused = !paused;
                if (paused)
                    Engine::video.pause("intro");
                else
                    Engine::video.resume("intro");
                setText("state", paused ? "paused" : "playing");
            }
            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        Engine::display();
    }

    engine.exit();
    return 0;
}

// A menu: three options as 2D texts slide in from black, Up and Down move the
// highlight, Enter picks, Escape leaves (so does picking "Quit").
#include <brasslark/engine.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

// Registers a line of text, centred on (x, y) in fractions of the window.
void addText(const std::string& name, const std::string& text, float x, float y, int size, Collections3d::Color color)
{
    Engine::c2d.addText(name, text, {x, y}, size, Collections2d::Align::Centre, color);
}

} // namespace

int main()
{
    Engine engine;
    Engine::windowName = "Brasslark example: menu";
    Engine::width = 640;
    Engine::height = 480;
    engine.setStep(16);
    // After a slow frame, up to 4 steps at once: the game keeps real time.
    Engine::maxCatchUpSteps = 4;
    engine.start();
    engine.nextStep();

    // Each option is a text object named after what it says. They start
    // black, a tenth of the window left of where they end up.
    const std::vector<std::string> options = {"Play", "Options", "Quit"};
    const int count = static_cast<int>(options.size());
    addText("title", "Menu", 0.5f, 0.15f, 48, {1, 1, 1, 1});
    for (int i = 0; i < count; ++i)
        addText(options[i], options[i], 0.4f, 0.4f + 0.12f * i, 32, {0, 0, 0, 1});
    addText("picked", "", 0.5f, 0.85f, 24, {1, 1, 0.5f, 1});

    const int slideSteps = 100;  // 0.01 brighter and 0.001 further right per step
    int step = 0;
    int selected = 0;
    bool leave = false;
    while (!leave && !engine.quit()) {
        while (!leave && engine.isStepped()) {
            engine.pollEvents();
            if (engine.getKeyDown(sf::Keyboard::Escape))
                leave = true;

            if (step < slideSteps) {
                fadeLeftOnePitch(options, engine);
                ++step;
            } else {
                if (engine.getKeyDown(sf::Keyboard::Down))
                    selected = (selected + 1) % count;
                if (engine.getKeyDown(sf::Keyboard::Up))
                    selected = (selected + count - 1) % count;
                changeSelectedOption(options, selected, engine);

                if (engine.getKeyDown(sf::Keyboard::Return)) {
                    std::cout << "picked " << options[selected] << std::endl;
                    if (Collections2d::Text* picked = Engine::c2d.gui.textOf("picked"))
                        picked->text = "You picked " + options[selected];
                    if (options[selected] == "Quit")
                        leave = true;
                }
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

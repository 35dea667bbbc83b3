// Sound: a song loops from the start, Space plays a sound, and keys move the
// three volume levels (master, sounds, music) in steps of 10. Escape leaves.
// Without a sound device it runs all the same, silently.
#include <brasslark/engine.h>

#include <iostream>
#include <string>

namespace {

// A line of text centred across the window, `y` down it (a fraction).
void addText(const std::string& name, const std::string& text, float y, int size)
{
    Engine::c2d.addText(name, text, {0.5f, y}, size, Collections2d::Align::Centre);
}

// One volume level and the keys that raise and lower it.
struct LevelKeys {
    AudioManager::Level level;
    std::string name;
    sf::Keyboard::Key up, down;
    std::string keys;
};

std::string describe(const LevelKeys& control)
{
    const int value = static_cast<int>(Engine::audio.volumes[control.level]);
    return control.name + " " + std::to_string(value) + "   (" + control.keys + ")";
}

} // namespace

int main()
{
    Engine engine;
    Engine::windowName = "Brasslark example: sound";
    Engine::width = 640;
    Engine::height = 480;
    engine.setStep(16);
    // After a slow frame, up to 4 steps at once: the game keeps real time.
    Engine::maxCatchUpSteps = 4;
    engine.start();
    engine.nextStep();

    AudioManager& audio = Engine::audio;
    const std::string sound = "examples/media/sound/blip.wav";
    // Without a sound device the engine says so in one line and plays
    // nothing; the example still runs, silently, its levels still moving.
    if (!audio.openSong("theme", "examples/media/sound/song.ogg", true) && AudioManager::deviceAvailable()) {
        std::cerr << "Cannot open the song (run from the repository root)\n";
        return 1;
    }
    audio.playSong("theme");

    const LevelKeys controls[] = {
        {AudioManager::Master, "Master", sf::Keyboard::Q, sf::Keyboard::A, "Q up, A down"},
        {AudioManager::Sounds, "Sounds", sf::Keyboard::W, sf::Keyboard::S, "W up, S down"},
        {AudioManager::Music, "Music", sf::Keyboard::E, sf::Keyboard::D, "E up, D down"},
    };
    addText("title", "Sound", 0.12f, 40);
    for (int i = 0; i < 3; ++i)
        addText(controls[i].name, describe(controls[i]), 0.35f + 0.1f * i, 24);
    addText("help", "Space: play the sound    Escape: leave", 0.85f, 18);

    bool leave = false;
    while (!leave && !engine.quit()) {
        while (!leave && engine.isStepped()) {
            engine.pollEvents();
            if (engine.getKeyDown(sf::Keyboard::Escape)) {
                leave = true;
                break;
            }
            if (engine.getKeyDown(sf::Keyboard::Space))
                audio.playSound(sound);
            for (const LevelKeys& control : controls) {
                const float change = engine.getKeyDown(control.up) ? 10.f : engine.getKeyDown(control.down) ? -10.f : 0.f;
                if (change == 0.f)
                    continue;
                // setVolume keeps the level within 0..100 and applies it to everything playing.
                audio.setVolume(control.level, audio.volumes[control.level] + change);
                if (Collections2d::Text* line = Engine::c2d.gui.textOf(control.name))
                    line->text = describe(control);
                std::cout << describe(control) << std::endl;
            }
            engine.nextStep();
            Engine::c2d.update();
            Engine::c3d.update();
        }
        Engine::display();
    }

    audio.stopSong("theme");
    engine.exit();
    return 0;
}

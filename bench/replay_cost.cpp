// What recording costs a step, beside the step itself: a scene of the coins
// example's size (floor, fence, house, three spinning coins, a score line)
// stepped as the example steps it, without and with the recording's work
// (the state's checksum and hashes, the poll written to a file), and the
// step with its frame drawn. Run from the repository root (the house model
// and the font are read from there) under X.
//   replay_cost [google-benchmark options]
#include "engine/replay_file.h"
#include "engine/state_checksum.h"

#include <brasslark/camera_controllers.h>
#include <brasslark/canvas2d.h>
#include <brasslark/canvas3d.h>
#include <brasslark/model.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

namespace c3 = Collections3d;

c3::Object solid(const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f position, v3f scale)
{
    c3::Object object;
    object.name = name;
    object.mesh = std::move(mesh);
    object.transform.position = position;
    object.transform.scale = scale;
    object.texture = std::make_shared<c3::Texture>();
    object.solid = true;
    return object;
}

// The coins example's world, its player and its score, stepped as it steps them.
struct Coins {
    Canvas3D c3d;
    Canvas c2d;
    FirstPersonController player;
    Input input;
    std::shared_ptr<Collections2d::Text> score = std::make_shared<Collections2d::Text>();
    int stepCount = 0;

    Coins()
    {
        c3::Scene& scene = c3d.world.scene;
        auto cube = std::make_shared<c3::Cube>();
        scene.add(solid("floor", cube, {0, -1, 0}, {15, 1, 15}));
        scene.add(solid("fence-north", cube, {0, 0, -16}, {16, 1, 1}));
        scene.add(solid("fence-south", cube, {0, 0, 16}, {16, 1, 1}));
        scene.add(solid("fence-west", cube, {-16, 0, 0}, {1, 1, 16}));
        scene.add(solid("fence-east", cube, {16, 0, 0}, {1, 1, 16}));
        auto house = std::make_shared<c3::Model>();
        house->path = "assets/models/house.obj";
        c3::Object houseObject = solid("house", house, {0, 2, -8}, {2, 2, 2});
        houseObject.texture.reset();
        scene.add(houseObject);
        auto coin = std::make_shared<c3::Sphere>();
        coin->setResolution(12);
        const v3f spots[] = {{0, 1, 2}, {-4, 1.6f, 1}, {0, 1, -11.5f}};
        for (int i = 0; i < 3; ++i) {
            c3::Object o;
            o.name = "coin" + std::to_string(i + 1);
            o.mesh = coin;
            o.texture = std::make_shared<c3::Texture>();
            o.transform.position = spots[i];
            o.transform.scale = {0.45f, 0.45f, 0.12f};
            scene.add(o);
        }
        player.collide = true;
        c3d.world.camera.position = {0, player.eyeHeight, 6};
        c3d.world.camera.yaw = 0;
        c3d.world.camera.pitch = 0;
        c2d.loadFont("fonts/arial.ttf");
        Collections2d::Object label;
        label.name = "score";
        label.mesh = score;
        c2d.gui.addObj(label);
        Collections2d::Object cross = label;
        cross.name = "cross";
        cross.mesh = std::make_shared<Collections2d::Text>();
        c2d.gui.addObj(cross);
        input.keysHeld.insert(sf::Keyboard::W);
    }

    void step()
    {
        const float dt = 0.016f;
        c3::Scene& scene = c3d.world.scene;
        // Walks back and forth across the field.
        c3d.world.camera.yaw = (stepCount / 200) % 2 ? 180.f : 0.f;
        input.mouseDelta = {stepCount % 3 - 1, 0};
        player.velocity.y = -0.5f;
        player.update(c3d.world.camera, input, dt, &scene);
        const v3f body = c3d.world.camera.position - v3f{0, player.eyeHeight - player.height / 2, 0};
        benchmark::DoNotOptimize(scene.overlapSphere(body, player.height / 2, "coin"));
        for (std::size_t i = scene.objects.size() - 3; i < scene.objects.size(); ++i)
            scene.objects[i].transform.rotation.y += 120 * dt;
        score->text = "Coins: " + std::to_string(stepCount % 4) + " / 3";
        c2d.update();
        c3d.update();
        ++stepCount;
    }
};

// The recording's share of a step: what Engine::pollEvents() adds while recording.
struct Recorder {
    replay_file::Writer writer;
    std::string path = "/tmp/brasslark-replay-cost.rec";
    replay_file::Names names;

    Recorder() { writer.open(path, true, 0, 16); }
    ~Recorder()
    {
        writer.finish(std::nullopt);
        std::remove(path.c_str());
    }

    void poll(const Coins& game, std::uint64_t step)
    {
        const state_checksum::Digest d = state_checksum::digest(game.c3d.world, game.c2d.gui);
        replay_file::Poll p;
        p.check.step = step;
        p.check.total = d.total;
        // Shared while they stay the same, as the engine shares them.
        if (!names || names->size() != d.entries.size()) {
            auto list = std::make_shared<std::vector<std::string>>();
            for (const state_checksum::Entry& e : d.entries)
                list->push_back(e.name);
            names = std::move(list);
        }
        p.check.names = names;
        p.check.hashes.reserve(d.entries.size());
        for (const state_checksum::Entry& e : d.entries)
            p.check.hashes.push_back(static_cast<std::uint32_t>(e.hash));
        // A mouse-look player: the cursor moves every step, a key now and then.
        p.cursor = {320 + static_cast<int>(step % 3), 240};
        if (step % 30 == 0) {
            sf::Event e;
            std::memset(&e, 0, sizeof e);
            e.type = sf::Event::KeyPressed;
            e.key.code = sf::Keyboard::W;
            p.events.push_back(e);
        }
        writer.poll(p);
    }
};

void BM_CoinsStep(benchmark::State& state)
{
    Coins game;
    for (auto _ : state)
        game.step();
}
BENCHMARK(BM_CoinsStep);

void BM_CoinsStepRecorded(benchmark::State& state)
{
    Coins game;
    Recorder recorder;
    std::uint64_t step = 1;
    for (auto _ : state) {
        recorder.poll(game, step++);
        game.step();
    }
}
BENCHMARK(BM_CoinsStepRecorded);

// The same step followed by its frame, as a game displays one frame a step
// (a 640 x 480 window, as the example's).
void BM_CoinsStepAndFrame(benchmark::State& state)
{
    sf::RenderWindow window(sf::VideoMode(640, 480), "replay cost", sf::Style::Titlebar);
    Coins game;
    for (auto _ : state) {
        game.step();
        game.c3d.apply(window, 640, 480, false);
        window.resetGLStates();
        game.c2d.apply(window, 640, 480, false);
        window.display();
    }
}
BENCHMARK(BM_CoinsStepAndFrame)->UseRealTime();

// The recording's work alone, on the same scene.
void BM_RecordingAlone(benchmark::State& state)
{
    Coins game;
    Recorder recorder;
    std::uint64_t step = 1;
    for (auto _ : state)
        recorder.poll(game, step++);
    // The file's growth a step, over a thousand steps written in memory.
    Recorder sized;
    sized.writer.finish(std::nullopt);
    sized.writer.openInMemory(0, 16);
    const std::size_t header = sized.writer.bytes().size();
    for (std::uint64_t k = 1; k <= 1000; ++k)
        sized.poll(game, k);
    state.counters["bytes_per_step"] = static_cast<double>(sized.writer.bytes().size() - header) / 1000.0;
}
BENCHMARK(BM_RecordingAlone);

} // namespace

BENCHMARK_MAIN();

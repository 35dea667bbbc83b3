// The engine's lines through the log: a handler sees each one with its
// level and the stream the console would have given it, SFML's error lines
// among them (less the one it writes of every window here), and nothing of
// them reaches the console.
#include <brasslark/engine.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace c3 = Collections3d;

namespace {

using Line = std::tuple<LogLevel, bool, std::string>;  // level, standard error, text

constexpr bool kOut = false, kErr = true;

// Takes the log over for as long as it lives.
class Taken {
public:
    Taken()
    {
        Log::setHandler([this](const LogMessage& m) { lines.emplace_back(m.level, m.standardError, m.text); });
    }
    ~Taken()
    {
        Log::setHandler(nullptr);
        Log::setLevel(LogLevel::Info);
    }
    std::vector<Line> lines;
};

TEST(EngineLog, AHandlerSeesEachLineWithItsLevelAndStream)
{
    // Referred to so that the engine's start-up, which takes SFML's error
    // stream into the log, is part of this program as of any game.
    ASSERT_FALSE(Engine::window.isOpen());
    struct Case {
        const char* what;
        std::function<void()> action;
        std::vector<Line> seen;
    };
    c3::Scene scene;
    const Case cases[] = {
        {"a lookup miss", [&] { scene.getObject("nobody"); },
            {{LogLevel::Error, kOut, "err Obj nobody not found"}}},
        {"a texture the 3D canvas cannot read, with SFML's own line",
            [] { Canvas3D().loadTextureToGL("no/such/image.png", 0); },
            {{LogLevel::Error, kErr, "Failed to load image \"no/such/image.png\". Reason: Unable to open file"},
                {LogLevel::Error, kOut, "Erro ao carregar: no/such/image.png"}}},
        {"a 2D texture", [] { Canvas().loadTexture("assets/images/sfml.png"); },
            {{LogLevel::Info, kOut, "loading texture assets/images/sfml.png."},
                {LogLevel::Info, kOut, "Texture loaded successfully!"}}},
        {"bad input to a query", [&] { scene.raycast({0, 0, 0}, {0, 0, 0}); },
            {{LogLevel::Error, kErr, "Invalid ray: zero direction; no hit"}}},
        {"something done other than asked", [&] { scene.moveCapsule({0, 0, 0}, {1, 0, 0}, 1, 0.5f); },
            {{LogLevel::Warning, kErr, "Capsule shorter than 2 x radius: moved as a sphere"}}},
        {"SFML's remark on every window here", [] { sf::err() << "Setting vertical sync not supported" << std::endl; },
            {}},
        {"any other SFML line, in pieces",
            [] {
                sf::err() << "An internal call " << 42 << std::flush;
                sf::err() << " failed\nExpression:\n\n";
            },
            {{LogLevel::Error, kErr, "An internal call 42 failed"}, {LogLevel::Error, kErr, "Expression:"},
                {LogLevel::Error, kErr, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::vector<Line> seen;
        {
            Taken taken;
            c.action();
            seen = taken.lines;
        }
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(seen, c.seen);
    }
}

// Without a handler, SFML's lines reach standard error word for word, as
// they did before the log took them; the window remark does not.
TEST(EngineLog, SfmlLinesReachTheConsoleAsTheyWere)
{
    ASSERT_FALSE(Engine::window.isOpen());
    testing::internal::CaptureStderr();
    sf::Image image;
    EXPECT_FALSE(image.loadFromFile("no/such/image.png"));
    sf::err() << "Setting vertical sync not supported" << std::endl;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "Failed to load image \"no/such/image.png\". Reason: Unable to open file\n");
}

// A game that wants failures only sets the level: progress lines go.
TEST(EngineLog, TheLevelLeavesProgressOut)
{
    Taken taken;
    Log::setLevel(LogLevel::Warning);
    Canvas().loadTexture("assets/images/open_gl.png");
    Canvas().loadTexture("no/such/texture.png");
    std::vector<std::string> texts;
    for (const Line& line : taken.lines)
        texts.push_back(std::get<2>(line));
    EXPECT_EQ(texts, (std::vector<std::string>{"Failed to load image \"no/such/texture.png\". Reason: Unable to open file",
                         "ERROR: Failed to load texture no/such/texture.png"}));
}

} // namespace

// Whole-program fault tests: the built game is started in a temporary
// directory under an X server of its own, with a hostile config.txt, broken
// asset files or a window that is shrunk, grown, minimised and closed at odd
// moments. Every run must end either with the game still drawing the walk
// scene (judged from its pixels) or with exit status 0 where it is meant to
// end, and the console must say what went wrong.
//
// Timing is only ever a lower bound: on a loaded machine steps run late, so
// stages are recognised from the pixels and every wait has a generous limit.
#include "tests/e2e/game_run.h"

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/OpenGL.hpp>
#include <SFML/System/Err.hpp>
#include <SFML/Window/Context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// A white surface under the default light: the cube when it has no image.
bool isBrightNeutral(sf::Color c)
{
    return brightest(c) >= 110 && spread(c) <= 6;
}

// What a test expects of one part of the picture.
enum class Want { Yes, No, Either };

bool meets(Want want, bool seen)
{
    return want == Want::Either || (want == Want::Yes) == seen;
}

const char* describe(Want want)
{
    return want == Want::Yes ? "shown" : want == Want::No ? "absent" : "either";
}

// The walk scene as the camera sees it once turned towards the objects.
struct WalkLook {
    Want hint = Want::Yes;
    Want fps = Want::Yes;
    Want checker = Want::Yes; // the cube's image; without it the cube is plain white
};

struct WalkView {
    int hint = 0, fps = 0, sphere = 0, slab = 0, warm = 0, green = 0, plainCube = 0;

    WalkView(const sf::Image& shot, int width, int height)
    {
        const Rect scene = sceneArea(width, height);
        hint = count(shot, hintArea(width, height), isWhite);
        fps = count(shot, kFpsCorner, isFpsRed);
        sphere = count(shot, scene, isSphereBlue);
        slab = count(shot, scene, isNeutralShade);
        warm = count(shot, scene, isReddish);
        green = count(shot, scene, isGreenish);
        plainCube = count(shot, scene, isBrightNeutral);
    }

    bool showsHint() const { return hint >= 40; }
    bool showsFps() const { return fps >= 30; }
    bool showsChecker() const { return warm >= 150 && green >= 150; }
    // The 3D layer: sphere and slab always, the cube with its image or plain.
    bool showsObjects() const { return sphere >= 1000 && slab >= 20000 && (showsChecker() || plainCube >= 500); }

    bool matches(const WalkLook& look) const
    {
        return showsObjects() && meets(look.hint, showsHint()) && meets(look.fps, showsFps()) && meets(look.checker, showsChecker());
    }

    std::string text() const
    {
        std::ostringstream out;
        out << "hint " << hint << ", fps " << fps << ", sphere " << sphere << ", slab " << slab << ", checker " << warm << "/" << green
            << ", plain cube " << plainCube;
        return out.str();
    }
};

// Lines that contain `wanted` anywhere.
int countMentions(const std::string& text, const std::string& wanted)
{
    int found = 0;
    for (const std::string& line : lines(text))
        found += line.find(wanted) != std::string::npos;
    return found;
}

// ---------------------------------------------------------------------------
// One run of the game, followed through the intro into the walk scene

class FaultRun : public GameRun {
protected:
    using GameRun::GameRun;

    // The walk scene's set-up moves the pointer away from where launch() put it.
    bool walkSceneStarted()
    {
        int rootX = 0, rootY = 0;
        x().pointerPosition(rootX, rootY);
        return rootX != where_.x + 10 || rootY != where_.y + 10;
    }

    // What the intro showed, sampled until the walk scene starts.
    struct IntroSeen {
        int title = 0, logo1 = 0, logo2 = 0;
        bool walk = false;
    };

    IntroSeen watchIntro()
    {
        IntroSeen seen;
        const auto deadline = Clock::now() + kSceneTimeout;
        while (Clock::now() < deadline && game_->running()) {
            if (walkSceneStarted()) {
                seen.walk = true;
                break;
            }
            seen.title = std::max(seen.title, countOnScreen(kTitleFoot, isLitGrey));
            seen.logo1 = std::max(seen.logo1, countOnScreen(kLogo1Area, isLogoBlue));
            seen.logo2 = std::max(seen.logo2, countOnScreen(kLogo2Area, isLogoGreen));
            xdriver::sleepFor(100ms);
        }
        return seen;
    }

    void waitForWalkScene()
    {
        waitUntil([&] { return !game_->running() || walkSceneStarted(); }, kSceneTimeout, 100ms);
        ASSERT_TRUE(walkSceneStarted()) << "the walk scene never started\n" << report();
    }

    // Waits for the walk scene to look as `look` says, then checks a few
    // later frames (the turning cube tells them apart): it must keep drawing,
    // and keep looking so.
    void expectWalkScene(const WalkLook& look)
    {
        const xdriver::Display::Geometry g = x().geometry(window_);
        std::string last;
        bool matched = false;
        sf::Image picture = screenshotWhen([&](const sf::Image& shot) {
            const WalkView view(shot, g.width, g.height);
            last = view.text();
            return matched = view.matches(look);
        });
        ASSERT_NE(picture.getSize().x, 0u) << "the window went away\n" << report();
        ASSERT_TRUE(matched) << "the walk scene did not show as expected (hint " << describe(look.hint) << ", FPS " << describe(look.fps)
                             << ", cube image " << describe(look.checker) << "); last frame: " << last << "\n" << report();
        for (int i = 0; i < 3; ++i) {
            picture = nextPicture(picture);
            ASSERT_NE(picture.getSize().x, 0u) << "the walk scene stopped drawing\n" << report();
            const WalkView view(picture, g.width, g.height);
            EXPECT_TRUE(view.matches(look)) << view.text();
        }
        EXPECT_TRUE(game_->running());
    }
};

// ---------------------------------------------------------------------------
// Hostile settings

// A working directory the game may not write to, with a user that respects
// that (root ignores permission bits): the game runs as "nobody".
std::string setprivPath()
{
    for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"})
        if (access(path, X_OK) == 0)
            return path;
    return {};
}

const std::vector<std::string> kAsNobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};

// Runs `command` as nobody; true when it exits 0.
bool runsAsNobody(const std::vector<std::string>& command)
{
    const std::string setpriv = setprivPath();
    if (setpriv.empty())
        return false;
    std::vector<std::string> words{setpriv};
    words.insert(words.end(), kAsNobody.begin(), kAsNobody.end());
    words.insert(words.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string binaryGarbage()
{
    // Starts like a PNG, then any byte at all, NULs included.
    std::string bytes = "\x89PNG\r\n\x1a\n";
    std::mt19937 random(8);
    while (bytes.size() < 4096)
        bytes.push_back(static_cast<char>(random() & 0xff));
    return bytes;
}

constexpr std::size_t kTenMegabytes = 10u << 20;

std::string valuesThenTenMegabytes()
{
    std::string text = "1024\n768\n0\n1\n10\n";
    const std::string junk = std::string("9999999999 -1 abc \t\n") + '\0' + "\xff\x01 ";
    while (text.size() < kTenMegabytes)
        text += junk;
    return text;
}

std::string tenMegabyteNumber()
{
    return "1024\n" + std::string(kTenMegabytes, '9') + "\n";
}

enum class Setup { File, Directory, Pipe, Unwritable };
enum class After { Unchanged, Absent, StillDirectory, StillPipe };

struct SettingsCase {
    const char* name;
    Setup setup;
    std::string (*contents)(); // for Setup::File
    const char* text;          // for Setup::File when `contents` is null
    int width, height;         // the window
    std::vector<std::string> warning; // what the one stderr line names; empty when none is due
    Want fps;
    After after;
};

void PrintTo(const SettingsCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostileSettings : public FaultRun, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(HostileSettings, GameReachesTheWalkSceneAndLeavesTheFileAlone)
{
    const SettingsCase& c = GetParam();
    std::string written;
    std::vector<std::string> wrapper;
    std::string program = BRASSLARK_GAME;
    switch (c.setup) {
    case Setup::File:
        written = c.contents ? c.contents() : std::string(c.text);
        dir_.write("config.txt", written);
        break;
    case Setup::Directory:
        fs::create_directory(dir_.file("config.txt"));
        break;
    case Setup::Pipe:
        ASSERT_EQ(mkfifo(dir_.file("config.txt").c_str(), 0644), 0);
        break;
    case Setup::Unwritable:
        // A copy beside the assets: the build folder may be out of the unprivileged user's reach.
        program = dir_.file("brasslark");
        fs::copy_file(BRASSLARK_GAME, program);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                | fs::perms::others_exec);
        fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
                | fs::perms::others_read | fs::perms::others_exec);
        if (!runsAsNobody({"/bin/sh", "-c", "test -x '" + program + "' && test -r '" + dir_.file("fonts/arial.ttf")
                    + "' && ! test -w '" + dir_.path() + "'"}))
            GTEST_SKIP() << "cannot run the game as an unprivileged user (setpriv to uid 65534 failed, or the game or its "
                            "directory is out of that user's reach)";
        wrapper.push_back(setprivPath());
        wrapper.insert(wrapper.end(), kAsNobody.begin(), kAsNobody.end());
        break;
    }

    ASSERT_NO_FATAL_FAILURE(launch(wrapper, program));
    EXPECT_EQ(where_.width, c.width);
    EXPECT_EQ(where_.height, c.height);

    ASSERT_NO_FATAL_FAILURE(waitForWalkScene());
    lookAtObjects();
    WalkLook look;
    look.fps = c.fps;
    ASSERT_NO_FATAL_FAILURE(expectWalkScene(look));
    closeAndExpectExitZero();

    switch (c.after) {
    case After::Unchanged:
        EXPECT_TRUE(dir_.read("config.txt") == written) << "config.txt was changed";
        break;
    case After::Absent: {
        // Nothing but what the test itself put there (the game's output is
        // kept in two files that the test makes).
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected{"assets", "fonts", "stderr.txt", "stdout.txt"};
        if (program != BRASSLARK_GAME)
            expected.insert(expected.begin() + 1, "brasslark");
        EXPECT_EQ(names, expected);
        break;
    }
    case After::StillDirectory:
        EXPECT_TRUE(fs::is_directory(dir_.file("config.txt")));
        EXPECT_TRUE(fs::is_empty(dir_.file("config.txt")));
        break;
    case After::StillPipe:
        EXPECT_TRUE(fs::is_fifo(dir_.file("config.txt")));
        break;
    }

    const std::vector<std::string> errors = gameErrors(game_->stderrText());
    if (c.warning.empty()) {
        EXPECT_TRUE(errors.empty()) << report();
        return;
    }
    ASSERT_EQ(errors.size(), 1u) << report();
    for (const std::string& word : c.warning)
        EXPECT_NE(errors[0].find(word), std::string::npos) << "\"" << errors[0] << "\" does not name " << word;
    EXPECT_NE(errors[0].find("800 x 600"), std::string::npos) << errors[0];
}

// The fallback window for sizes the window system cannot make is 800 x 600.
INSTANTIATE_TEST_SUITE_P(Faults, HostileSettings,
    ::testing::Values(
        SettingsCase{"ConfigIsADirectory", Setup::Directory, nullptr, "", 800, 600, {}, Want::Yes, After::StillDirectory},
        // Nobody ever writes into the pipe: opening it must not wait for that.
        SettingsCase{"ConfigIsANamedPipe", Setup::Pipe, nullptr, "", 800, 600, {}, Want::Yes, After::StillPipe},
        SettingsCase{"UnwritableDirectory", Setup::Unwritable, nullptr, "", 800, 600, {}, Want::Yes, After::Absent},
        // Reading stops at the first byte: width 0, the rest defaults.
        SettingsCase{"BinaryGarbage", Setup::File, binaryGarbage, nullptr, 800, 600, {"0 x 600"}, Want::Yes, After::Unchanged},
        SettingsCase{"TenMegabytesAfterTheValues", Setup::File, valuesThenTenMegabytes, nullptr, 1024, 768, {}, Want::Yes, After::Unchanged},
        SettingsCase{"TenMegabyteNumber", Setup::File, tenMegabyteNumber, nullptr, 800, 600, {"1024 x 2147483647"}, Want::Yes, After::Unchanged},
        SettingsCase{"SizesAtThe32BitLimits", Setup::File, nullptr, "2147483647\n-2147483648\n0\n1\n10\n", 800, 600,
            {"2147483647 x -2147483648"}, Want::Yes, After::Unchanged},
        // Past even 64 bits: the nearest 32-bit limit, and the reading ends.
        SettingsCase{"WidthPastTheLimit", Setup::File, nullptr, "99999999999999999999\n768\n", 800, 600, {"2147483647 x 600"}, Want::Yes,
            After::Unchanged},
        SettingsCase{"SparePastTheLimitWithoutFps", Setup::File, nullptr, "1024 768 0 0 -99999999999999999999", 1024, 768, {}, Want::No,
            After::Unchanged},
        // A flag past the limit reads as true: full screen at the desktop's size.
        SettingsCase{"FlagPastTheLimit", Setup::File, nullptr, "800\n600\n4294967297\n", 1280, 1024, {}, Want::Yes, After::Unchanged},
        SettingsCase{"ZeroSizes", Setup::File, nullptr, "0\n0\n0\n1\n10\n", 800, 600, {"0 x 0"}, Want::Yes, After::Unchanged},
        SettingsCase{"NegativeSizes", Setup::File, nullptr, "-1\n-600\n", 800, 600, {"-1 x -600"}, Want::Yes, After::Unchanged},
        SettingsCase{"HugeSizes", Setup::File, nullptr, "100000\n100000\n", 800, 600, {"100000 x 100000"}, Want::Yes, After::Unchanged}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Broken asset files

const std::string kDefaultFont = "fonts/arial.ttf";
const std::string kTitleFont = "fonts/OstrichSans-Medium.otf";
const std::string kLogo1 = "assets/images/open_gl.png";
const std::string kLogo2 = "assets/images/sfml.png";
const std::string kCubeImage = "assets/images/check_uv_map.png";
const std::string kSpareImage = "assets/check_uv_map.png";

enum class Damage { Missing, Empty, CutInHalf, OtherKind, TooLargeForGL };

// The driver's largest texture side, asked in a child process so that the
// window library's hidden context and display connection do not outlive
// this test's X server in the test process.
int maxTextureSize()
{
    int channel[2];
    if (pipe(channel) != 0)
        return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        sf::Context context;
        const unsigned int size = sf::Texture::getMaximumSize();
        const ssize_t ignored = write(channel[1], &size, sizeof size);
        (void)ignored;
        _exit(0);
    }
    close(channel[1]);
    unsigned int size = 0;
    if (read(channel[0], &size, sizeof size) != static_cast<ssize_t>(sizeof size))
        size = 0;
    close(channel[0]);
    waitpid(pid, nullptr, 0);
    return static_cast<int>(size);
}

struct AssetCase {
    const char* name;
    Damage damage;
    std::vector<std::string> files;
};

void PrintTo(const AssetCase& c, std::ostream* out)
{
    *out << c.name;
}

class BrokenAssets : public FaultRun, public ::testing::WithParamInterface<AssetCase> {
protected:
    void damage(const std::string& file, Damage how, int maxTexture)
    {
        const std::string path = dir_.file(file);
        const bool isFont = file.rfind("fonts/", 0) == 0;
        switch (how) {
        case Damage::Missing: fs::remove(path); break;
        case Damage::Empty: dir_.write(file, ""); break;
        case Damage::CutInHalf: {
            const std::string whole = dir_.read(file);
            dir_.write(file, whole.substr(0, whole.size() / 2));
            break;
        }
        case Damage::OtherKind:
            // A picture where a font belongs, a note where a picture belongs.
            if (isFont)
                fs::copy_file(std::string(BRASSLARK_SOURCE_DIR) + "/" + kLogo1, path, fs::copy_options::overwrite_existing);
            else
                dir_.write(file, "This is not a picture.\n");
            break;
        case Damage::TooLargeForGL: {
            sf::Image wide;
            wide.create(static_cast<unsigned>(maxTexture) + 1, 1, sf::Color(200, 30, 30));
            ASSERT_TRUE(wide.saveToFile(path));
            break;
        }
        }
    }
};

// What the loaders make of a file: asked of the same library the game uses.
bool fontLoads(const std::string& path)
{
    sf::Font font;
    return font.loadFromFile(path);
}

bool imageDecodes(const std::string& path, int maxTexture, bool& fitsTexture)
{
    sf::Image image;
    fitsTexture = false;
    if (!image.loadFromFile(path))
        return false;
    fitsTexture = static_cast<int>(image.getSize().x) <= maxTexture && static_cast<int>(image.getSize().y) <= maxTexture;
    return true;
}

TEST_P(BrokenAssets, GameReportsThemAndDrawsEverythingElse)
{
    const AssetCase& c = GetParam();
    const int maxTexture = maxTextureSize();
    ASSERT_GT(maxTexture, 0) << "could not ask the GL driver for its largest texture";
    for (const std::string& file : c.files)
        ASSERT_NO_FATAL_FAILURE(damage(file, c.damage, maxTexture));

    // Our own probes must not add SFML's remarks to the test log.
    std::streambuf* const sfmlErrors = sf::err().rdbuf(nullptr);
    const bool defaultFont = fontLoads(dir_.file(kDefaultFont));
    const bool titleFont = fontLoads(dir_.file(kTitleFont));
    bool logo1Fits = false, logo2Fits = false, cubeFits = false;
    const bool logo1Decodes = imageDecodes(dir_.file(kLogo1), maxTexture, logo1Fits);
    const bool logo2Decodes = imageDecodes(dir_.file(kLogo2), maxTexture, logo2Fits);
    const bool cubeDecodes = imageDecodes(dir_.file(kCubeImage), maxTexture, cubeFits);
    sf::err().rdbuf(sfmlErrors);
    const bool logo1 = logo1Decodes && logo1Fits;
    const bool logo2 = logo2Decodes && logo2Fits;
    const bool cube = cubeDecodes && cubeFits;

    ASSERT_NO_FATAL_FAILURE(launch());
    const IntroSeen intro = watchIntro();
    ASSERT_TRUE(intro.walk) << "the walk scene never started\n" << report();
    EXPECT_EQ(intro.title > 50, titleFont) << "lit title pixels: " << intro.title;
    EXPECT_EQ(intro.logo1 > 1000, logo1) << "first logo pixels: " << intro.logo1;
    EXPECT_EQ(intro.logo2 > 1000, logo2) << "second logo pixels: " << intro.logo2;

    // A default font SFML refuses leaves the hint and the FPS text without
    // glyphs; one it takes although cut short may draw some of them.
    lookAtObjects();
    WalkLook look;
    look.hint = look.fps = !defaultFont ? Want::No : c.damage == Damage::CutInHalf ? Want::Either : Want::Yes;
    look.checker = cube ? Want::Yes : Want::No;
    ASSERT_NO_FATAL_FAILURE(expectWalkScene(look));
    closeAndExpectExitZero();

    const std::string out = game_->stdoutText();
    const std::string err = game_->stderrText();
    SCOPED_TRACE(report());

    // The default font is loaded once at start-up and kept even when it fails.
    EXPECT_EQ(countLines(out, "loading " + kDefaultFont + "."), 1);
    EXPECT_EQ(countLines(err, "ERROR"), defaultFont ? 0 : 1);
    EXPECT_EQ(countLines(out, "loading font " + kDefaultFont + "."), 0);

    // The title's font is retried, and reported, on each of the intro's 601 steps.
    EXPECT_EQ(countLines(out, "loading font " + kTitleFont + "."), titleFont ? 1 : 601);
    EXPECT_EQ(countLines(err, "ERROR: Failed to load font " + kTitleFont), titleFont ? 0 : 601);

    // The logos: preloaded once, then retried on each step while they fail.
    int loaded = 0;
    for (const auto& [logo, ok] : {std::make_pair(kLogo1, logo1), std::make_pair(kLogo2, logo2)}) {
        EXPECT_EQ(countLines(out, "loading texture " + logo + "."), ok ? 1 : 602) << logo;
        EXPECT_EQ(countLines(err, "ERROR: Failed to load texture " + logo), ok ? 0 : 602) << logo;
        loaded += ok;
    }
    EXPECT_EQ(countLines(out, "Texture loaded successfully!"), loaded);

    // The cube's image: an undecodable file fails at the set-up's preload and
    // again on every frame; one too large for GL is reported by its GL error
    // at the preload and at the first draw, and then kept like any other.
    const int unreadable = countLines(out, "Erro ao carregar: " + kCubeImage);
    const int glErrors = countMentions(out, "Erro OpenGL ao carregar textura: ");
    const int disabled = countLines(out, "Desabilitando textura");
    if (!cubeDecodes) {
        EXPECT_GE(unreadable, 2);
        EXPECT_GE(disabled, 1);
        EXPECT_EQ(disabled, unreadable - 1) << "one preload, then one failed lookup per frame";
        EXPECT_EQ(glErrors, 0);
    } else {
        EXPECT_EQ(unreadable, 0);
        EXPECT_EQ(disabled, 0);
        EXPECT_EQ(glErrors, cubeFits ? 0 : 2);
        if (!cubeFits) {
            EXPECT_EQ(countLines(out, "Erro OpenGL ao carregar textura: " + std::to_string(GL_INVALID_VALUE)), 2);
        }
    }
    // The default picture of a 2D image is named by no object of the game.
    EXPECT_EQ(countMentions(out + err, kSpareImage), 0);
}

// One damage per run: the default font alone (it carries the hint and the
// FPS text), or every other asset at once (the intro's title and logos, the
// cube's image and the 2D images' default picture).
std::vector<std::string> sceneAssets()
{
    return {kTitleFont, kLogo1, kLogo2, kCubeImage, kSpareImage};
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenAssets,
    ::testing::Values(AssetCase{"DefaultFontMissing", Damage::Missing, {kDefaultFont}},
        AssetCase{"DefaultFontEmpty", Damage::Empty, {kDefaultFont}},
        AssetCase{"DefaultFontCutInHalf", Damage::CutInHalf, {kDefaultFont}},
        AssetCase{"DefaultFontIsAPicture", Damage::OtherKind, {kDefaultFont}},
        AssetCase{"SceneAssetsMissing", Damage::Missing, sceneAssets()},
        AssetCase{"SceneAssetsEmpty", Damage::Empty, sceneAssets()},
        AssetCase{"SceneAssetsCutInHalf", Damage::CutInHalf, sceneAssets()},
        // Fonts replaced by a picture, pictures by a text file.
        AssetCase{"SceneAssetsOfAnotherKind", Damage::OtherKind, sceneAssets()},
        // One pixel wider than the driver's largest texture.
        AssetCase{"PicturesTooLargeForGL", Damage::TooLargeForGL, {kLogo1, kLogo2, kCubeImage, kSpareImage}}),
    [](const ::testing::TestParamInfo<AssetCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Window faults

enum class Stage { Credit, Name, Logos, Walk };

class WindowFaults : public FaultRun {
protected:
    using FaultRun::FaultRun;

    int titlePixels() { return countOnScreen(kTitleFoot, isLitGrey); }
    int logoPixels() { return countOnScreen(kLogo1Area, isLogoBlue); }
    // Waits, watching often, until the stage shows: the credit line lit; the
    // product name lit (after the credit line went dark); the first logo;
    // the walk scene's set-up.
    bool waitForStage(Stage stage)
    {
        bool credit = false, dark = false, shown = false;
        waitUntil([&] {
            if (!game_->running())
                return true;
            switch (stage) {
            case Stage::Credit: shown = titlePixels() > 50; break;
            case Stage::Name: {
                const int lit = titlePixels();
                if (!credit)
                    credit = lit > 50;
                else if (!dark)
                    dark = lit == 0;
                else
                    shown = lit > 50;
                break;
            }
            case Stage::Logos: shown = logoPixels() > 200; break;
            case Stage::Walk: shown = walkSceneStarted(); break;
            }
            return shown;
        }, kSceneTimeout);
        return shown;
    }

    void resizeAndWait(int width, int height)
    {
        x().resize(window_, width, height);
        const bool resized = waitUntil([&] {
            const xdriver::Display::Geometry g = x().geometry(window_);
            return g.width == width && g.height == height;
        }, kViewTimeout, 50ms);
        EXPECT_TRUE(resized) << "the window never became " << width << " x " << height;
    }

    // Something of the intro shows again: the title, a logo, or the intro is over.
    void expectIntroDrawing()
    {
        const bool drawing = waitUntil([&] {
            return !game_->running() || titlePixels() > 50 || logoPixels() > 200 || walkSceneStarted();
        }, kViewTimeout, 50ms);
        EXPECT_TRUE(drawing && game_->running()) << "the intro drew nothing after the window came back\n" << report();
    }

    // Time itself is what is tested here: the game lives through a stretch
    // of it in the state the test put its window in, where it shows nothing
    // to wait for.
    void expectStillRunningFor(std::chrono::milliseconds time)
    {
        xdriver::sleepFor(time);
        EXPECT_TRUE(game_->running()) << report();
    }
};

TEST_F(WindowFaults, ShrunkToOnePixelAndBackInTheIntroAndInTheWalkScene)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitForStage(Stage::Credit)) << "the credit line never showed\n" << report();
    ASSERT_NO_FATAL_FAILURE(resizeAndWait(1, 1));
    expectStillRunningFor(1500ms);
    ASSERT_NO_FATAL_FAILURE(resizeAndWait(800, 600));
    expectIntroDrawing();

    ASSERT_NO_FATAL_FAILURE(waitForWalkScene());
    lookAtObjects();
    ASSERT_NO_FATAL_FAILURE(expectWalkScene({}));
    ASSERT_NO_FATAL_FAILURE(resizeAndWait(1, 1));
    expectStillRunningFor(1500ms);
    ASSERT_NO_FATAL_FAILURE(resizeAndWait(800, 600));
    ASSERT_NO_FATAL_FAILURE(expectWalkScene({}));

    // The keyboard still works: Escape leaves.
    x().focus(window_);
    x().tapKey("Escape");
    EXPECT_EQ(waitForExit(), 0) << report();
    expectCleanStandardError();
}

// A screen large enough to show a 4000 x 3000 window whole.
class LargeScreen : public WindowFaults {
protected:
    LargeScreen() : WindowFaults(4096, 3072) {}
};

TEST_F(LargeScreen, WindowGrownTo4000x3000InTheWalkScene)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(waitForWalkScene());
    lookAtObjects();
    ASSERT_NO_FATAL_FAILURE(expectWalkScene({}));
    const int smallSphere = WalkView(shot(), 800, 600).sphere;

    // To the screen's corner, as a window manager keeps a growing window on
    // the screen. The pointer is then put back on the same point of the
    // window: whatever motion the game saw in between adds up to no turn.
    x().move(window_, 0, 0);
    ASSERT_NO_FATAL_FAILURE(resizeAndWait(4000, 3000));
    where_ = x().geometry(window_);
    ASSERT_EQ(where_.x, 0);
    ASSERT_EQ(where_.y, 0);
    lookAtObjects();

    // The whole frame follows the new size: the hint moves to 10 % of 4000
    // x 3000, away from where it stood, and the 3D layer fills the window
    // (five times as wide and high, so the sphere covers some 25 times the
    // pixels).
    ASSERT_NO_FATAL_FAILURE(expectWalkScene({}));
    const sf::Image large = shot();
    EXPECT_EQ(count(large, hintArea(800, 600), isWhite), 0);
    EXPECT_GE(WalkView(large, 4000, 3000).sphere, 15 * smallSphere);

    ASSERT_NO_FATAL_FAILURE(resizeAndWait(800, 600));
    ASSERT_NO_FATAL_FAILURE(expectWalkScene({}));
    closeAndExpectExitZero();
    expectCleanStandardError();
}

TEST_F(WindowFaults, MinimisedAndRestoredInTheIntroAndInTheWalkSceneThenClosedWhileMinimised)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitForStage(Stage::Credit)) << "the credit line never showed\n" << report();
    x().unmap(window_);
    expectStillRunningFor(3s);
    x().map(window_);
    ASSERT_NE(x().findWindow(kTitle, kViewTimeout, game_->pid()), 0ul) << "the window did not come back";
    expectIntroDrawing();

    ASSERT_NO_FATAL_FAILURE(waitForWalkScene());
    lookAtObjects();
    ASSERT_NO_FATAL_FAILURE(expectWalkScene({}));
    x().unmap(window_);
    expectStillRunningFor(2s);
    x().map(window_);
    ASSERT_NE(x().findWindow(kTitle, kViewTimeout, game_->pid()), 0ul) << "the window did not come back";
    ASSERT_NO_FATAL_FAILURE(expectWalkScene({}));

    // Closed from a task bar while minimised.
    x().unmap(window_);
    x().flush();
    closeAndExpectExitZero();
    expectCleanStandardError();
}

// A close request at any point ends the program with status 0: the stage
// running stops at its next check and nothing after it is drawn.
class CloseRequest : public WindowFaults, public ::testing::WithParamInterface<Stage> {};

TEST_P(CloseRequest, EndsTheProgramWithStatusZero)
{
    const Stage stage = GetParam();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitForStage(stage)) << "the stage never showed\n" << report();
    if (stage == Stage::Walk) {
        lookAtObjects();
        ASSERT_NO_FATAL_FAILURE(expectWalkScene({}));
    }
    x().requestClose(window_);

    // Watch the last frames: no later stage may show.
    const auto deadline = Clock::now() + kExitTimeout;
    while (game_->running() && Clock::now() < deadline) {
        const sf::Image picture = shot();
        if (picture.getSize().x == 0)
            break;
        if (stage == Stage::Credit || stage == Stage::Name) {
            EXPECT_EQ(count(picture, kLogo1Area, isLogoBlue), 0) << "the logos showed after the close request";
        }
        if (stage != Stage::Walk) {
            EXPECT_LT(count(picture, hintArea(800, 600), isWhite), 40) << "the walk scene showed after the close request";
        }
        xdriver::sleepFor(20ms);
    }
    EXPECT_EQ(waitForExit(), 0) << report();
    expectCleanStandardError();
}

std::string stageName(const ::testing::TestParamInfo<Stage>& info)
{
    switch (info.param) {
    case Stage::Credit: return "InTheCredit";
    case Stage::Name: return "InTheName";
    case Stage::Logos: return "InTheLogos";
    case Stage::Walk: return "InTheWalkScene";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Faults, CloseRequest, ::testing::Values(Stage::Credit, Stage::Name, Stage::Logos, Stage::Walk), stageName);

} // namespace

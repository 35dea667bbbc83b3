// A game's saved values: Engine::save() and Engine::load() under the user's
// data folder, keys and values of any bytes, the file replaced whole so that
// a failed write keeps what was saved before.
#include <brasslark/engine.h>

#include <gtest/gtest.h>
#include "tests/support/temp_folder.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The log's lines while the case runs.
class LogLines {
public:
    LogLines()
    {
        // The handler keeps a pointer to this object, so the object must stay where it was made;
        // the destructor takes the handler out before lines is destroyed.
        Log::setHandler([this](const LogMessage& message) { lines.push_back(message); });
    }
    ~LogLines() { Log::setHandler({}); }

    std::vector<LogMessage> lines;
};

// A data folder of its own, the engine's names put back afterwards.
class Saves : public testing::Test {
protected:
    void SetUp() override
    {
        keep("XDG_DATA_HOME");
        keep("HOME");
        // Both variables are kept before either is changed. From here on saves land in the
        // temporary folder, not in the user's own.
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        Engine::windowName = "Saves test";
        Engine::saveFolder.clear();
    }

    void TearDown() override
    {
        Engine::windowName = windowName;
        Engine::saveFolder = saveFolder;
        // A variable that was absent is unset rather than set to an empty string, which would
        // leave the environment different from before.
        for (const auto& [name, value] : environment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    void keep(const std::string& name)
    {
        // A later setenv may invalidate what getenv returned, so the text is copied at once; a
        // null pointer becomes an empty optional.
        const char* value = std::getenv(name.c_str());
        environment.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    // Directory order is unspecified, so callers expect a single name or just a count. A missing
    // folder makes the iterator throw.
    std::vector<std::string> filesIn(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    TempFolder folder{"saves"};
    // Declared after folder because it is initialised from it. The two names below are copied when
    // the fixture is built, before SetUp overwrites the engine's.
    const fs::path data = folder.path();
    std::string windowName = Engine::windowName;
    std::string saveFolder = Engine::saveFolder;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

TEST_F(Saves, KeysAndValuesOfAnyBytesRoundTrip)
{
    const std::string everyByte = [] {
        std::string bytes;
        for (int c = 0; c < 256; ++c)
            bytes += static_cast<char>(c);
        return bytes;
    }();
    struct Entry {
        std::string key, value;
    };
    // The entries try what a text file can confuse: separators, line ends, a backslash and an n
    // against a real newline. The strings with zero bytes are given a length because a plain
    // literal would end at the first one, leaving only "nul" of the seven bytes.
    const std::vector<Entry> entries = {
        {"best", "1200"},
        {"empty value", ""},
        {"", "under the empty key"},
        {"tab\tin the key", "tab\tin the value"},
        {"lines\nand\r\nreturns", "one\ntwo\n"},
        {"back\\slash", "\\n is not a newline, \\\\ two backslashes, a lone \\"},
        {std::string("nul\0key", 7), std::string("\0\0", 2)},
        {"../../escape", "a key is no path"},
        {"bytes", everyByte},
        {everyByte, "every byte as a key"},
        {"long", std::string(200000, 'x')},
    };
    LogLines log;
    for (const Entry& entry : entries)
        ASSERT_TRUE(Engine::save(entry.key, entry.value)) << entry.key;
    // Loading begins only when all entries are saved, so a save that harmed an earlier entry shows
    // up here.
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.key);
        const std::optional<std::string> loaded = Engine::load(entry.key);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, entry.value);
    }
    EXPECT_TRUE(log.lines.empty());

    // A key saved again holds the new value; the others stay.
    ASSERT_TRUE(Engine::save("best", "1500"));
    EXPECT_EQ(Engine::load("best"), "1500");
    EXPECT_EQ(Engine::load("bytes"), everyByte);
    EXPECT_EQ(Engine::load("tab\tin the key"), "tab\tin the value");

    // A miss is quiet.
    EXPECT_EQ(Engine::load("never saved"), std::nullopt);
    EXPECT_EQ(Engine::load("best "), std::nullopt);
    EXPECT_TRUE(log.lines.empty());

    // In the game's folder, with nothing left beside the file.
    EXPECT_EQ(Engine::saveFile(), (data / "Saves-test" / "saves.txt").string());
    EXPECT_EQ(filesIn(data / "Saves-test"), std::vector<std::string>{"saves.txt"});
}

TEST_F(Saves, TheFolderIsNamedAfterTheGameWithinTheDataFolder)
{
    struct Case {
        const char* what;
        std::string windowName, saveFolder;
        std::string folder;
    };
    // Letters, digits, dots, underscores and hyphens stay; a run of other bytes becomes one
    // hyphen, and none is left at either end. "Space Game: 2" has a run of one and a run of two,
    // giving "Space-Game-2"; the two bytes of the accented letter and the space after it make the
    // one hyphen of "caf-bar".
    const Case cases[] = {
        {"the window's name", "Space Game: 2", "", "Space-Game-2"},
        {"kept characters", "my_game-1.0", "", "my_game-1.0"},
        {"separators cannot lead elsewhere", "../../etc/x", "", "..-..-etc-x"},
        {"leading and trailing gaps", "  (Quest)  ", "", "Quest"},
        {"letters past ASCII leave a gap", "caf\xC3\xA9 bar", "", "caf-bar"},
        {"nothing left", "!!!", "", "brasslark-game"},
        {"only dots", "..", "", "brasslark-game"},
        {"saveFolder wins", "Window", "Saves of mine", "Saves-of-mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine::windowName = c.windowName;
        Engine::saveFolder = c.saveFolder;
        EXPECT_EQ(Engine::saveFile(), (data / c.folder / "saves.txt").string());
        // The value is the case's own text, so the second case to use brasslark-game must read
        // back its own save and not the one before.
        ASSERT_TRUE(Engine::save("k", c.what));
        EXPECT_EQ(Engine::load("k"), c.what);
        EXPECT_TRUE(fs::is_regular_file(data / c.folder / "saves.txt"));
    }
    EXPECT_EQ(filesIn(data).size(), std::size(cases) - 1) << "two cases share brasslark-game";

    // Without XDG_DATA_HOME, or with a relative one, under the home folder.
    Engine::windowName = "Home";
    Engine::saveFolder.clear();
    // The home folder moves into the temporary folder too and does not exist yet: the save below
    // has to make each folder on the way.
    setenv("HOME", (data / "home").c_str(), 1);
    for (const char* xdg : {"relative/path", ""}) {
        setenv("XDG_DATA_HOME", xdg, 1);
        EXPECT_EQ(Engine::saveFile(), (data / "home/.local/share/Home/saves.txt").string());
    }
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(Engine::save("k", "v"));
    EXPECT_EQ(Engine::load("k"), "v");
    EXPECT_TRUE(fs::is_regular_file(data / "home/.local/share/Home/saves.txt"));

    // Without either, nothing can be saved, and saying so is one line.
    unsetenv("HOME");
    // Lines are collected over all three calls below, yet only save reports: saveFile answers with
    // an empty string and load with no value.
    LogLines log;
    EXPECT_EQ(Engine::saveFile(), "");
    EXPECT_FALSE(Engine::save("k", "v"));
    EXPECT_EQ(Engine::load("k"), std::nullopt);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, LogLevel::Error);
    EXPECT_EQ(log.lines[0].text, "Cannot save k: no data folder (neither XDG_DATA_HOME nor HOME is set)");
}

// A write cut short: the process may not make files larger than a limit.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // Passing the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored the write fails with an error instead, the one worded "File too large".
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
        // one again without privileges.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal handler, so the default action is not restored
        // while the low limit is still in force.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

TEST_F(Saves, AFailedWriteKeepsTheOldValuesAndSaysSo)
{
    ASSERT_TRUE(Engine::save("level", "3"));
    ASSERT_TRUE(Engine::save("name", "Ada"));
    const fs::path file = Engine::saveFile();
    const auto contents = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = contents();

    struct Case {
        const char* what;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
        std::string why;  // in the line, after "Cannot save level: "
    };
    // Declared outside the table because the limit set by one function must last until the other
    // resets it.
    std::unique_ptr<FileSizeLimit> limit;
    // Each case makes a save of 10000 bytes fail in its own way: the 4096-byte limit cuts the
    // write short, while the other two move the real file aside and put a foreign file or a
    // directory under its name.
    const Case cases[] = {
        {"the disk takes only part of the file",
            [&] { limit = std::make_unique<FileSizeLimit>(4096); }, [&] { limit.reset(); },
            "cannot write " + file.string() + ": File too large"},
        {"the file is not a save file",
            [&] {
                fs::rename(file, file.string() + ".kept");
                std::ofstream(file) << "notes of someone else\n";
            },
            [&] {
                fs::remove(file);
                fs::rename(file.string() + ".kept", file);
            },
            file.string() + " is not a save file"},
        {"the file cannot be read",
            [&] {
                fs::rename(file, file.string() + ".kept");
                fs::create_directory(file);
            },
            [&] {
                fs::remove(file);
                fs::rename(file.string() + ".kept", file);
            },
            file.string() + " cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.breakIt();
        LogLines log;
        EXPECT_FALSE(Engine::save("level", std::string(10000, '4')));
        // Mending comes before the checks: they read the real file, which must be back under its
        // name, and they should run without the size limit, which holds for the whole process.
        c.mendIt();
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].level, LogLevel::Error);
        EXPECT_EQ(log.lines[0].text, "Cannot save level: " + c.why);
        EXPECT_EQ(contents(), before);
        EXPECT_EQ(Engine::load("level"), "3");
        EXPECT_EQ(Engine::load("name"), "Ada");
        EXPECT_EQ(filesIn(file.parent_path()), std::vector<std::string>{"saves.txt"}) << "no half-written file left";
    }

    // The folder cannot be made: a file stands where it would go.
    Engine::saveFolder = "taken";
    std::ofstream(data / "taken") << "a file";
    LogLines log;
    EXPECT_FALSE(Engine::save("key\nwith a newline", "v"));
    ASSERT_EQ(log.lines.size(), 1u);
    // rfind from position 0 finds the text only at the very start, so 0 means the line begins with
    // it; what follows the path is not checked. The key's newline must show as a backslash and an
    // n, which keeps the report on one line.
    EXPECT_EQ(log.lines[0].text.rfind("Cannot save key\\nwith a newline: cannot make the folder " + (data / "taken").string(), 0),
        0u) << log.lines[0].text;
}

} // namespace

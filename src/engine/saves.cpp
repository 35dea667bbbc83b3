// A game's saved values: one small file of escaped key-value lines under
// the user's data folder, replaced whole on every save.
#include <brasslark/engine.h>
#include "messages.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string Engine::saveFolder;

namespace {

// The first line of every save file: a file without it is not ours, and is
// never written over.
const std::string kHeader = "brasslark saves 1";
const char* const kFileName = "saves.txt";

bool keptInFolderName(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
        || c == '-';
}

std::string folderName(const std::string& wanted)
{
    std::string name;
    bool gap = false;
    for (unsigned char c : wanted) {
        if (!keptInFolderName(c)) {
            gap = true;
            continue;
        }
        if (gap && !name.empty())
            name += '-';
        gap = false;
        name += static_cast<char>(c);
    }
    // Nothing but dots would name the data folder itself or its parent.
    if (name.find_first_not_of('.') == std::string::npos)
        return "brasslark-game";
    return name;
}

std::string dataHome()
{
    // The XDG rule: a relative XDG_DATA_HOME is ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return std::string(home) + "/.local/share";
    return {};
}

// Backslash escapes for the bytes that would break a line apart: keys and
// values may hold any bytes and still take one line each.
std::string escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default: out += c; break;
        }
    }
    return out;
}

bool unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        default: return false;
        }
    }
    return true;
}

enum class ReadResult { Read, Missing, Unreadable, NotSaves };

// Every entry of the file; a line that does not read as one is left out.
ReadResult readSaves(const std::string& file, std::map<std::string, std::string>& values)
{
    struct stat status;
    if (stat(file.c_str(), &status) != 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    if (!S_ISREG(status.st_mode))
        return ReadResult::Unreadable;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return ReadResult::Unreadable;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return ReadResult::Unreadable;
    std::size_t at = text.find('\n');
    if (at == std::string::npos || text.compare(0, at, kHeader) != 0)
        return ReadResult::NotSaves;
    ++at;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t tab = line.find('\t');
        std::string key, value;
        if (tab != std::string::npos && unescape(line.substr(0, tab), key) && unescape(line.substr(tab + 1), value))
            values[key] = value;
    }
    return ReadResult::Read;
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Writes `text` to a new file beside `file`, then renames it over `file`:
// readers see the old file or the new one, never half of one. Empty, or
// why it failed.
std::string replaceFile(const std::string& file, const std::string& text)
{
    std::string temporary = file + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return std::string("cannot make a file beside ") + file + ": " + std::strerror(errno);
    const bool written = writeAll(fd, text);
    int failure = written ? 0 : errno;
    if (written && fsync(fd) != 0)
        failure = errno;
    if (close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && std::rename(temporary.c_str(), file.c_str()) != 0)
        failure = errno;
    if (failure == 0)
        return {};
    ::unlink(temporary.c_str());
    return std::string("cannot write ") + file + ": " + std::strerror(failure != 0 ? failure : EIO);
}

} // namespace

std::string Engine::saveFile()
{
    const std::string home = dataHome();
    if (home.empty())
        return {};
    return home + "/" + folderName(saveFolder.empty() ? windowName : saveFolder) + "/" + kFileName;
}

bool Engine::save(const std::string& key, const std::string& value)
{
    const std::string file = saveFile();
    const auto fail = [&key](const std::string& why) {
        messages::say(messages::saveFailed, escape(key), why);
        return false;
    };
    if (file.empty())
        return fail("no data folder (neither XDG_DATA_HOME nor HOME is set)");
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail("cannot make the folder " + folder.string() + ": " + error.message());

    std::map<std::string, std::string> values;
    switch (readSaves(file, values)) {
    case ReadResult::Read:
    case ReadResult::Missing: break;
    // Writing over it would lose whatever it holds.
    case ReadResult::Unreadable: return fail(file + " cannot be read");
    case ReadResult::NotSaves: return fail(file + " is not a save file");
    }
    values[key] = value;
    std::string text = kHeader + "\n";
    for (const auto& entry : values)
        text += escape(entry.first) + "\t" + escape(entry.second) + "\n";
    const std::string why = replaceFile(file, text);
    return why.empty() ? true : fail(why);
}

std::optional<std::string> Engine::load(const std::string& key)
{
    const std::string file = saveFile();
    if (file.empty())
        return std::nullopt;
    std::map<std::string, std::string> values;
    if (readSaves(file, values) != ReadResult::Read)
        return std::nullopt;
    const auto found = values.find(key);
    if (found == values.end())
        return std::nullopt;
    return found->second;
}

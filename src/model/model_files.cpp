/*
 * Resolves names written inside a model against the model's folder, and reads whole files into
 * memory. A name is first tidied as plain text; with disk lookups on, it is then walked one part
 * at a time, trying the spelling given and, on a miss, a case-folded map of that folder's entries.
 * The maps and the remaining entry budget belong to the ModelFolder, so earlier lookups affect
 * what later ones can still match. Reading a file keeps no state between calls.
 */
#include "model/model_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <utility>

namespace Collections3d::modelreader {

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        c = lowerAscii(c);
    return text;
}

} // namespace

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool normaliseInside(const std::string& named, std::string& out)
{
    std::string relative = named;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // Tested after the backslashes are turned, so a leading "\" is caught as "/" too.
    if (relative.empty() || relative[0] == '/' || relative.find(':') != std::string::npos
        || relative.find('\0') != std::string::npos)
        return false;
    // Works as a stack: "a/../b.jpg" pushes a, pops it and leaves "b.jpg", while "a/../../b.jpg"
    // meets its second ".." with nothing left to pop and fails.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string part = relative.substr(start, end - start);
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty())
        return false;
    // Written only once the name has passed, so a refused name leaves the caller's string as it
    // was.
    out.clear();
    for (const std::string& part : parts) {
        if (!out.empty())
            out += '/';
        out += part;
    }
    return true;
}

std::string joinPath(const std::string& folder, const std::string& relative)
{
    return folder.empty() ? relative : folder + "/" + relative;
}

ModelFolder::ModelFolder(std::string path, bool onDisk, std::size_t budget)
    : path_(std::move(path)), onDisk_(onDisk), entriesLeft_(budget)
{
}

bool ModelFolder::find(const std::string& named, std::string& path)
{
    std::string relative;
    if (!normaliseInside(named, relative))
        return false;
    // Set before the walk, so that a part found nowhere leaves this whole name, even if earlier
    // parts matched in another case.
    path = joinPath(path_, relative);
    if (!onDisk_)
        return true;
    std::string found = path_;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        std::string exact = joinPath(found, part);
        struct stat info {};
        // lstat() looks at the entry itself, so a link counts as present even when its target is
        // missing.
        if (::lstat(exact.c_str(), &info) == 0) {
            found = std::move(exact);
            continue;
        }
        const std::map<std::string, std::string>& entries = listing(found);
        const auto match = entries.find(lowerAscii(part));
        if (match == entries.end())
            return true;   // not there: the tidied name, for the reader to report
        found = joinPath(found, match->second);
    }
    path = std::move(found);
    return true;
}

const std::map<std::string, std::string>& ModelFolder::listing(const std::string& folder)
{
    auto known = listings_.find(folder);
    if (known != listings_.end())
        return known->second;
    // Entered before the folder is opened: one that cannot be opened, or comes after the budget
    // ran out, is remembered as empty and not tried again.
    std::map<std::string, std::string>& entries = listings_[folder];
    DIR* directory = entriesLeft_ > 0 ? ::opendir(folder.empty() ? "." : folder.c_str()) : nullptr;
    if (directory == nullptr)
        return entries;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // With 3 entries left, a folder of 3 is kept whole; a fourth name empties its map, so
        // matches never depend on which names readdir() gave first.
        if (entriesLeft_ == 0) {
            entries.clear();   // past the budget: names as written only
            break;
        }
        --entriesLeft_;
        ++entriesRead_;
        auto [slot, added] = entries.emplace(lowerAscii(name), name);
        if (!added && name < slot->second)
            slot->second = name;
    }
    ::closedir(directory);
    return entries;
}

ReadStatus readWholeFile(const std::string& path, std::size_t limit, std::vector<char>& out)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == EACCES ? ReadStatus::Unreadable : ReadStatus::Missing;
    // Checked before fopen(), which could block on a FIFO.
    if (!S_ISREG(info.st_mode))
        return ReadStatus::NotRegular;
    if (static_cast<unsigned long long>(info.st_size) > limit)
        return ReadStatus::TooBig;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return ReadStatus::Unreadable;
    out.clear();
    // One allocation for the size stat() gave (growing as it reads would
    // copy and fault in the bytes several times over).
    out.reserve(static_cast<std::size_t>(info.st_size) + 1);
    // Read at most one byte past the limit: a file that grew since stat()
    // must not get past it.
    char chunk[1 << 16];
    std::size_t got = 0;
    bool failed = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (out.size() + got > limit) {
            std::fclose(file);
            return ReadStatus::TooBig;
        }
        out.insert(out.end(), chunk, chunk + got);
    }
    // fread() gives 0 both at the end and on an error; only ferror() tells them apart, and it
    // needs the file still open.
    failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? ReadStatus::Unreadable : ReadStatus::Ok;
}

} // namespace Collections3d::modelreader

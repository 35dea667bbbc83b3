/*
 * Keeps one list of data folders for the whole program and resolves paths against it: a path that
 * exists as given wins, then the first listed folder holding it as a regular file, and otherwise
 * the path comes back unchanged.
 */
#include <brasslark/datafolders.h>

#include <sys/stat.h>

namespace {

// Relative and never climbing: a path looked for inside a data folder must
// stay inside it, whatever the folder's parents hold.
bool staysInside(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        // Compares whole components, so "a/../b" is refused while "a..b" passes.
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

bool exists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

bool isRegularFile(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

std::vector<std::string>& DataFolders::list()
{
    // Built at the first call, so other static objects' constructors can already add folders.
    static std::vector<std::string> folders;
    return folders;
}

bool DataFolders::add(const std::string& folder)
{
    std::vector<std::string>& folders = list();
    for (const std::string& listed : folders)
        if (listed == folder)
            return true;
    folders.push_back(folder);
    return true;
}

std::string DataFolders::locate(const std::string& path)
{
    if (!staysInside(path) || exists(path))
        return path;
    for (const std::string& folder : list()) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + path;
        // A directory of the same name does not end the search; later folders are still tried.
        if (isRegularFile(candidate))
            return candidate;
    }
    return path;
}

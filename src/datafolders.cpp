#include <brasslark/datafolders.h>

#include <sys/stat.h>

namespace {

// "fonts/NAME" and nothing else: no deeper folder, no way out of fonts/.
bool isEngineFile(const std::string& path)
{
    const std::string folder = "fonts/";
    if (path.compare(0, folder.size(), folder) != 0)
        return false;
    const std::string name = path.substr(folder.size());
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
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
    if (!isEngineFile(path) || exists(path))
        return path;
    for (const std::string& folder : list()) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + path;
        if (isRegularFile(candidate))
            return candidate;
    }
    return path;
}

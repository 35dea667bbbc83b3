// A fresh folder under the system's temporary directory for the files a test
// writes, removed with everything in it when the object goes. mkdtemp names
// it, so cases running at once, and one case run twice, never share a folder
// (nor a path the engine's caches could remember from before).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

class TempFolder {
public:
    // WorkIn makes the folder the working directory until the object goes,
    // then goes back to the one before.
    enum Use { Aside, WorkIn };

    explicit TempFolder(const std::string& name = "test", Use use = Aside)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / ("brasslark-" + name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder like " + pattern);
        path_ = pattern;
        if (use == WorkIn) {
            previous_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!previous_.empty())
            std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

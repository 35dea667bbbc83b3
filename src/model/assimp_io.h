// The IO system Assimp reads a model through: the model's own bytes from
// memory and the files it names from its folder (model_files.h), each read
// whole and bounded. Nothing else can be opened, written or changed.
#pragma once

#include "model/model_files.h"

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Collections3d::modelreader {

/// A whole file's bytes, shared by the reader and the streams over them.
using Bytes = std::shared_ptr<const std::vector<char>>;

/// Serves the model under its own name from memory and, when its folder is
/// on disk, the files it names from that folder and below, each read whole
/// and bounded. Everything else (absolute paths, climbing out, writing,
/// directory changes) is refused, so a file cannot make us read what it
/// should not.
class GuardedIO : public Assimp::IOSystem {
public:
    /// `files` is the model's folder and outlives this.
    GuardedIO(std::string mainName, Bytes main, ModelFolder& files);
    ~GuardedIO() override;
    GuardedIO(const GuardedIO&) = delete;
    GuardedIO& operator=(const GuardedIO&) = delete;

    bool Exists(const char* file) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode) override;
    void Close(Assimp::IOStream* stream) override { delete stream; }

    bool CreateDirectory(const std::string&) override { return false; }
    bool ChangeDirectory(const std::string&) override { return false; }
    bool DeleteFile(const std::string&) override { return false; }

    /// Lets the model's bytes go once Assimp has read them.
    void forgetModel() { main_.reset(); }

    /// Files other than the model itself that were opened.
    int sideFilesRead() const { return sideFilesRead_; }

private:
    /// Assimp names side files by joining the model's folder and the name in
    /// the file; anything not below that folder is refused.
    bool resolve(const std::string& requested, std::string& path) const;

    /// The streams of one import that are still alive. Assimp closes some
    /// streams through the IO system and deletes others itself; the glTF
    /// reader loses a buffer stream when the buffer is too short. Whatever
    /// is left goes with the IO system.
    using LiveStreams = std::shared_ptr<std::set<Assimp::IOStream*>>;

    std::string mainName_;
    Bytes main_;
    ModelFolder& files_;
    std::size_t totalBytes_ = 0;
    int sideFilesRead_ = 0;
    LiveStreams live_ = std::make_shared<std::set<Assimp::IOStream*>>();
};

} // namespace Collections3d::modelreader

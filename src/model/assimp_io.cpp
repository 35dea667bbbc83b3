/*
 * Serves an importer's file requests from memory and refuses writing. The main model comes from
 * bytes handed to the constructor, while side files must resolve through the model folder and are
 * read whole within per-file and total size limits. Each opened stream enters itself in a shared
 * set and leaves it on destruction, so the IO object can delete whatever is still open when it
 * goes.
 */
#include "model/assimp_io.h"

#include <brasslark/model_data.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace Collections3d::modelreader {

namespace {

using LiveStreams = std::shared_ptr<std::set<Assimp::IOStream*>>;

// Reads bytes held in memory; registered with the import while it lives.
class MemoryStream : public Assimp::IOStream {
public:
    MemoryStream(Bytes bytes, LiveStreams live) : bytes_(std::move(bytes)), live_(std::move(live)) { live_->insert(this); }
    ~MemoryStream() override { live_->erase(this); }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    size_t Read(void* buffer, size_t size, size_t count) override
    {
        // Also keeps the division below from dividing by zero.
        if (size == 0 || count == 0)
            return 0;
        const std::size_t available = bytes_->size() - position_;
        // Only whole items are delivered: with 10 bytes left, size 4 and count 5, two items (8
        // bytes) are copied and 2 bytes stay unread. Dividing avoids the overflow that size *
        // count could cause.
        const std::size_t whole = std::min(count, available / size);
        if (whole > 0)
            std::memcpy(buffer, bytes_->data() + position_, whole * size);
        position_ += whole * size;
        return whole;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override
    {
        std::size_t base = 0;
        if (origin == aiOrigin_CUR)
            base = position_;
        else if (origin == aiOrigin_END)
            base = bytes_->size();
        else if (origin != aiOrigin_SET)
            return aiReturn_FAILURE;
        // The base is at most the size, so the subtraction cannot wrap. With 10 bytes and position
        // 4, a relative seek accepts offsets up to 6; from the end only 0 passes.
        if (offset > bytes_->size() - base)
            return aiReturn_FAILURE;
        position_ = base + offset;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return bytes_->size(); }
    void Flush() override {}

private:
    Bytes bytes_;
    // Shared ownership keeps the set valid for the erase in the destructor.
    LiveStreams live_;
    std::size_t position_ = 0;
};

} // namespace

GuardedIO::GuardedIO(std::string mainName, Bytes main, ModelFolder& files)
    : mainName_(std::move(mainName)), main_(std::move(main)), files_(files)
{
}

GuardedIO::~GuardedIO()
{
    // Iterate over a copy, because each delete erases the stream from the live set and would
    // invalidate the loop's iterator.
    const std::set<Assimp::IOStream*> left = *live_;
    for (Assimp::IOStream* stream : left)
        delete stream;
}

bool GuardedIO::Exists(const char* file) const
{
    if (file == nullptr)
        return false;
    if (mainName_ == file)
        return true;
    std::string path;
    struct stat info {};
    return resolve(file, path) && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Assimp::IOStream* GuardedIO::Open(const char* file, const char* mode)
{
    if (file == nullptr || mode == nullptr || std::strpbrk(mode, "wa+") != nullptr)
        return nullptr;
    if (mainName_ == file)
        return main_ ? new MemoryStream(main_, live_) : nullptr;
    std::string path;
    if (!resolve(file, path))
        return nullptr;
    auto bytes = std::make_shared<std::vector<char>>();
    if (readWholeFile(path, ModelLimits::maxFileBytes, *bytes) != ReadStatus::Ok)
        return nullptr;
    // Compared by subtraction so that adding a large size cannot overflow. Reopening a side file
    // reads and counts it again.
    if (bytes->size() > ModelLimits::maxTotalBytes - totalBytes_)
        return nullptr;
    totalBytes_ += bytes->size();
    ++sideFilesRead_;
    return new MemoryStream(std::move(bytes), live_);
}

bool GuardedIO::resolve(const std::string& requested, std::string& path) const
{
    if (!files_.onDisk())
        return false;
    std::string relative = requested;
    const std::string& folder = files_.path();
    if (!folder.empty()) {
        // The slash stops sibling matches: for folder "m/a", "m/a/t.png" becomes "t.png", but
        // "m/ab/t.png" is refused.
        const std::string prefix = folder + "/";
        if (requested.compare(0, prefix.size(), prefix) != 0)
            return false;
        relative = requested.substr(prefix.size());
    }
    return files_.find(relative, path);
}

} // namespace Collections3d::modelreader

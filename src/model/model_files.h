// The files a model names: their names confined to the model's folder and
// below and found as the tools that wrote them meant, and whole-file reads
// with a size limit. Needs neither Assimp nor GL.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace Collections3d::modelreader {

/// The folder part of a path ("" for a bare file name), without the last slash.
std::string folderOf(const std::string& path);

/// Turns a path named inside a model file into one relative to the model's
/// folder, '/' between its parts, without "." and ".." parts. A backslash
/// separates folders too, as Windows tools write them (".\walls.jpg").
/// Fails for an absolute path ("/x", "\x", "\\server\x"), one with a drive
/// or a scheme ("C:\x", "http://", "file:..."), one that climbs out of its
/// starting folder, one holding a NUL byte, or an empty one: a model may
/// only name files in its own folder and below.
bool normaliseInside(const std::string& named, std::string& out);

/// Joins a folder ("" for the working directory) and a checked relative path.
std::string joinPath(const std::string& folder, const std::string& relative);

/// The folder a model was read from, where the files it names are looked up.
/// Windows tools write names in any letter case and count on the file system
/// to ignore it: a part of a name is taken as written when an entry of that
/// name exists, otherwise it matches an entry that differs only in the case
/// of A to Z (the first in byte order when several do). Each folder is
/// listed at most once per model and all listings together read at most
/// `budget` entries, so a file naming many paths cannot make it scan a large
/// folder over and over; past the budget only names as written are found.
class ModelFolder {
public:
    /// Directory entries all listings of one model may read.
    static constexpr std::size_t kListingBudget = std::size_t{1} << 16;

    /// `path` is "" for the working directory. With `onDisk` false nothing is
    /// looked at on disk (a model parsed from memory): names are only tidied.
    ModelFolder(std::string path, bool onDisk, std::size_t budget = kListingBudget);

    /// The folder, as given.
    const std::string& path() const { return path_; }
    /// Whether names are looked up on disk.
    bool onDisk() const { return onDisk_; }

    /// The path of the file `named` stands for: the one on disk when it is
    /// found, otherwise the folder joined with the tidied name. False when
    /// the name is refused (see normaliseInside).
    bool find(const std::string& named, std::string& path);

    /// Directory entries read so far.
    std::size_t entriesRead() const { return entriesRead_; }

private:
    /// The entries of `folder`, by their lower-case names.
    const std::map<std::string, std::string>& listing(const std::string& folder);

    std::string path_;
    bool onDisk_;
    std::size_t entriesLeft_;
    std::size_t entriesRead_ = 0;
    std::map<std::string, std::map<std::string, std::string>> listings_;
};

/// What reading a whole file came to.
enum class ReadStatus { Ok, Missing, NotRegular, TooBig, Unreadable };

/// Reads a whole regular file of at most `limit` bytes into `out`.
ReadStatus readWholeFile(const std::string& path, std::size_t limit, std::vector<char>& out);

} // namespace Collections3d::modelreader

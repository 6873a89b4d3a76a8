#pragma once
// Where an extracted member is written. Everything below the destination is
// reached through directory handles, one folder at a time, never following a
// symbolic link, so that neither a crafted member key nor a link planted in the
// destination tree can lead a write outside it.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tess {

// An open file descriptor, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_ = -1;
};

// Opens a folder the user chose (it may itself be reached through links).
UniqueFd openFolder(const std::string& path);

enum class PlaceStatus { Ready, Unsafe, Unavailable };

struct OutputPlace {
    PlaceStatus status = PlaceStatus::Unavailable;
    UniqueFd folder;  // the folder that receives the file (when Ready)
};

// Opens each of `folders` below `base`, creating the missing ones. A part that
// exists as a symbolic link is Unsafe; a folder that cannot be created or
// opened (a file in the way, no permission) is Unavailable.
OutputPlace enterFolders(int base, const std::vector<std::string>& folders);

enum class ExistingEntry { None, File, Directory, Link, Other };
ExistingEntry existingEntry(int folder, const std::string& name);

// True when a regular file may be opened for writing (its permission bits and
// the file system allow it), without changing it.
bool fileWritable(int folder, const std::string& name);

// A new file, refused (EEXIST) when anything already exists under the name.
// An Io error with the errno on failure, as for the two below.
Result<std::FILE*> createNewFile(int folder, const std::string& name);
// Creates or truncates a regular file; refused for a symbolic link.
Result<std::FILE*> createOrTruncateFile(int folder, const std::string& name);

// A temporary file ".tess-*" (mode 0600) in `folder`, whose path is
// `folderPath`, that will replace a file there once its content proved good.
// It is in the run's record (leftovers.h) until replaceWithTemp() or
// discardTemp().
struct TempFile {
    std::string name;
    std::FILE* file = nullptr;
    std::uint64_t device = 0;  // as recorded
    std::uint64_t inode = 0;
};
Result<TempFile> createTempBeside(int folder, const std::string& folderPath);
// Gives the temporary file the permission bits of the file it replaces and
// renames it over that file. On failure an Io error with the errno of the
// rename, the temporary file removed.
Result<void> replaceWithTemp(int folder, const TempFile& temp, const std::string& name);
// Removes the temporary file (its stream already closed).
void discardTemp(int folder, const TempFile& temp);
void removeFile(int folder, const std::string& name);

}  // namespace tess

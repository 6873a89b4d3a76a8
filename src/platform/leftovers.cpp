#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/output_place.h"

namespace tess {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxDepth = 32;  // run directories are flat; this only bounds a crafted tree

std::vector<std::string> namesIn(int folder, const std::string& prefix) {
    std::vector<std::string> names;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Removes everything below the directory open as `folder`, links as links.
void removeContents(int folder, int depth) {
    for (const std::string& name : namesIn(folder, "")) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth >= kMaxDepth) continue;
            UniqueFd sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.valid()) continue;
            removeContents(sub.get(), depth + 1);
            ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
}

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the entries "<prefix>*" of `folder` that are of the wanted kind,
// belong to this user and whose lock nobody holds.
std::size_t sweep(int folder, const std::string& prefix, bool directories) {
    std::size_t removed = 0;
    const uid_t me = ::geteuid();
    for (const std::string& name : namesIn(folder, prefix)) {
        struct stat named {};
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool kindFits = directories ? S_ISDIR(named.st_mode) : S_ISREG(named.st_mode);
        if (!kindFits || named.st_uid != me) continue;
        const int kind = directories ? O_DIRECTORY : 0;
        UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | kind));
        if (!fd.valid()) continue;
        struct stat opened {};
        if (::fstat(fd.get(), &opened) != 0 || !sameInode(opened, named)) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its run is still going
        // Holding the lock now: make sure the name still leads to what we locked.
        struct stat again {};
        if (::fstatat(folder, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || !sameInode(again, opened)) continue;
        if (directories) {
            removeContents(fd.get(), 0);
            if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0) ++removed;
        } else if (::unlinkat(folder, name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

UniqueFd openDirectory(const fs::path& dir) {
    return UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

std::size_t sweepStaleRunDirectories(const fs::path& parent, const std::string& prefix) {
    const UniqueFd folder = openDirectory(parent);
    return folder.valid() ? sweep(folder.get(), prefix, true) : 0;
}

std::size_t sweepStaleSavingFiles(const fs::path& archive) {
    const UniqueFd folder = openDirectory(archive.has_parent_path() ? archive.parent_path() : fs::path("."));
    return folder.valid() ? sweep(folder.get(), archive.filename().string() + ".saving-", false) : 0;
}

std::size_t sweepStalePartials(int folder) { return folder >= 0 ? sweep(folder, ".tess-", false) : 0; }

}  // namespace tess

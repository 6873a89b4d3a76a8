#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/ascii.h"
#include "platform/paths.h"

namespace tess {

namespace {

// "*" any run of characters, "?" exactly one; linear backtracking on the last star.
bool globMatch(std::string_view p, std::string_view n) {
    std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || upperAscii(p[pi]) == upperAscii(n[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

bool hasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// The attribute word of one entry. This is where the file system's entry types
// become the attribute bits the operations test:
//   regular file -> 0x20 (archive), plus 0x01 (read-only) when the owner has no
//                   write permission, plus 0x02 (hidden) when the name begins
//                   with ".";
//   directory    -> 0x10, plus 0x02 when the name begins with ".";
//   anything else (symbolic link, device, pipe, socket) -> 0x04 (system), so
//                   that it is never added and never entered.
// Read-only looks at the owner's write bit rather than asking access(): like
// the attribute it stands for, it is a property of the file, and it does not
// vanish when the program runs as root (who may write anything).
// The caller uses lstat, so a symbolic link is reported as itself and never followed.
std::uint32_t attributesOf(const struct stat& st, std::string_view name) {
    const bool hidden = !name.empty() && name.front() == '.';
    std::uint32_t attr = 0;
    if (S_ISREG(st.st_mode)) {
        attr = kAttrArchive;
        if ((st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
    } else if (S_ISDIR(st.st_mode)) {
        attr = kAttrDirectory;
    } else {
        attr = kAttrSystem;
    }
    if (hidden) attr |= kAttrHidden;
    return attr;
}

DirEntry entryOf(const struct stat& st, std::string name) {
    DirEntry e;
    e.attributes = attributesOf(st, name);
    e.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    const DosDateTime dt = toDosDateTime(st.st_mtime);
    e.dosDate = dt.date;
    e.dosTime = dt.time;
    e.link = S_ISLNK(st.st_mode);
    e.name = std::move(name);
    return e;
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

DosDateTime toDosDateTime(std::time_t when) {
    std::tm tm{};
    if (localtime_r(&when, &tm) == nullptr) return {0x21, 0};
    int year = tm.tm_year + 1900;
    if (year < 1980) return {0x21, 0};  // 1980-01-01 00:00:00
    if (year > 2107) {
        year = 2107;
        tm.tm_mon = 11;
        tm.tm_mday = 31;
        tm.tm_hour = 23;
        tm.tm_min = 59;
        tm.tm_sec = 58;
    }
    DosDateTime dt;
    dt.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    dt.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (std::min(tm.tm_sec, 59) / 2));
    return dt;
}

std::time_t fromDosDateTime(std::uint16_t date, std::uint16_t time) {
    std::tm tm{};
    tm.tm_year = ((date >> 9) & 0x7F) + 80;
    tm.tm_mon = std::clamp((date >> 5) & 0x0F, 1, 12) - 1;
    tm.tm_mday = std::clamp(date & 0x1F, 1, 31);
    tm.tm_hour = std::min((time >> 11) & 0x1F, 23);
    tm.tm_min = std::min((time >> 5) & 0x3F, 59);
    tm.tm_sec = std::min((time & 0x1F) * 2, 59);
    tm.tm_isdst = -1;  // whatever the local rules say for that day
    return std::mktime(&tm);
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (globMatch(pattern, name)) return true;
    // The Windows search lets a trailing ".*" stand for "no extension" too.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
        return globMatch(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

std::vector<DirEntry> searchDirectory(std::string_view pattern, int* error) {
    int ignored = 0;
    int& failure = error ? *error : ignored;
    failure = 0;
    const SplitPath split = splitPath(pattern);
    std::vector<DirEntry> found;
    if (split.name.empty() || split.name == "." || split.name == "..") return found;

    struct stat st {};
    if (!hasWildcard(split.name)) {
        const std::string path(pattern);
        if (lstat(path.c_str(), &st) == 0)
            found.push_back(entryOf(st, split.name));
        else if (errno != ENOENT)
            failure = errno;
        return found;
    }

    const std::string dir = split.directory.empty() ? std::string(".") : split.directory;
    std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
    if (!d) {
        failure = errno;
        return found;
    }
    const int fd = dirfd(d.get());
    for (;;) {
        errno = 0;
        const dirent* de = readdir(d.get());
        if (de == nullptr) {
            if (errno != 0 && failure == 0) failure = errno;
            break;
        }
        const std::string_view name(de->d_name);
        if (name == "." || name == ".." || !wildcardMatch(split.name, name)) continue;
        if (fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since it was listed: nothing lost. Anything else hides a file.
            if (errno != ENOENT && failure == 0) failure = errno;
            continue;
        }
        found.push_back(entryOf(st, std::string(name)));
    }
    std::sort(found.begin(), found.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return found;
}

}  // namespace tess

#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

namespace tess {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxDepth = 32;                            // run folders are flat; this only bounds a crafted tree
constexpr std::size_t kCompactAfter = 1024;              // lines of files gone before the record is rewritten
constexpr std::uint64_t kMaxRecordBytes = 256ull << 20;  // a larger record is not one of ours
constexpr std::string_view kHeaderWord = "tessarine run record 1";
constexpr const char* kCompactName = "run.record.new";

// The record every recordCreated() of this process writes to, if any.
std::mutex gRecordMutex;
ScopedRunRecord* gActive = nullptr;

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool isFile(const struct stat& st, const RecordedFile& file) {
    return st.st_dev == file.device && st.st_ino == file.inode;
}

std::string headerFor(const struct stat& folder) {
    return std::string(kHeaderWord) + " " + std::to_string(folder.st_dev) + " " + std::to_string(folder.st_ino) + "\n";
}

// Paths are kept one to a line: bytes that could end or split a line (and
// the escape itself) are written as %XX.
std::string escapePath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '%') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescapePath(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size()) return std::nullopt;
        const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

bool writeFully(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t done = ::write(fd, text.data(), text.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

int flockRetrying(int fd, int operation) {
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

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
// `keep` (a name directly in it) stays.
void removeContents(int folder, int depth, const char* keep = nullptr) {
    for (const std::string& name : namesIn(folder, "")) {
        if (keep && name == keep) continue;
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

// When a file was made, where the file system keeps it: with the inode it
// tells a file from a later one that took over a freed inode number.
// {0, 0} when unknown.
std::pair<std::int64_t, std::uint32_t> birthOf(int folder, const char* name, int flags) {
    struct statx st {};
    if (::statx(folder, name, flags, STATX_BTIME, &st) != 0 || (st.stx_mask & STATX_BTIME) == 0) return {0, 0};
    return {st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
}

// One file a record lists as still the run's.
struct Listed {
    RecordedFile folder;
    RecordedFile file;
    std::pair<std::int64_t, std::uint32_t> born{0, 0};
    std::string path;
};

template <typename Number = std::uint64_t>
std::optional<Number> number(std::string_view& text) {
    const std::size_t end = std::min(text.find(' '), text.size());
    Number value = 0;
    const auto [ptr, error] = std::from_chars(text.data(), text.data() + end, value);
    if (error != std::errc() || ptr != text.data() + end) return std::nullopt;
    text.remove_prefix(std::min(end + 1, text.size()));
    return value;
}

// The files the record in the run folder open as `folder` lists as still the
// run's; nullopt when there is no record naming this very folder (not a run
// folder of ours, or one whose run ended before it could write its record).
std::optional<std::vector<Listed>> readRecord(int folder) {
    struct stat self {};
    if (::fstat(folder, &self) != 0) return std::nullopt;
    UniqueFd fd(::openat(folder, kRunRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        static_cast<std::uint64_t>(st.st_size) > kMaxRecordBytes)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxRecordBytes) return std::nullopt;
    }
    const std::string header = headerFor(self);
    if (text.compare(0, header.size(), header) != 0) return std::nullopt;

    std::map<std::pair<std::uint64_t, std::uint64_t>, Listed> listed;
    std::size_t at = header.size();
    // A line cut short by the end of the run is not read.
    for (std::size_t end = text.find('\n', at); end != std::string::npos; at = end + 1, end = text.find('\n', at)) {
        std::string_view line(text.data() + at, end - at);
        if (line.size() < 2 || line[1] != ' ') continue;
        const char kind = line[0];
        line.remove_prefix(2);
        if (kind == '+') {
            Listed entry;
            const auto folderDevice = number(line);
            const auto folderInode = number(line);
            const auto device = number(line);
            const auto inode = number(line);
            const auto bornSeconds = number<std::int64_t>(line);
            const auto bornNanoseconds = number<std::uint32_t>(line);
            const std::optional<std::string> path = unescapePath(line);
            if (!folderDevice || !folderInode || !device || !inode || !bornSeconds || !bornNanoseconds || !path ||
                path->empty())
                continue;
            entry.folder = {*folderDevice, *folderInode};
            entry.file = {*device, *inode};
            entry.born = {*bornSeconds, *bornNanoseconds};
            entry.path = *path;
            listed[{*device, *inode}] = std::move(entry);
        } else if (kind == '-') {
            const auto device = number(line);
            const auto inode = number(line);
            if (device && inode) listed.erase({*device, *inode});
        }
    }
    std::vector<Listed> out;
    for (auto& [key, entry] : listed) out.push_back(std::move(entry));
    return out;
}

// Opens the file `name` in `folder` to take its lock: lock files may be
// write-only, other files read-only.
UniqueFd openForLock(int folder, const std::string& name) {
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | kFlags));
    if (!fd.valid() && errno == EACCES) fd = UniqueFd(::openat(folder, name.c_str(), O_WRONLY | kFlags));
    return fd;
}

// Removes a file a dead run listed, when it is still there: in the folder it
// was made in, under its name, the very file that run made (same device and
// inode), of this user, and nobody holds its lock (an archive's lock file may
// be in use by a live writer that opened it before the run ended).
void removeListed(const Listed& entry) {
    const fs::path path(entry.path);
    const std::string name = path.filename().string();
    if (!path.is_absolute() || name.empty() || name == "." || name == "..") return;
    const UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!folder.valid() || ::fstat(folder.get(), &st) != 0 || !isFile(st, entry.folder)) return;
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || !isFile(st, entry.file))
        return;
    const auto born = birthOf(folder.get(), name.c_str(), AT_SYMLINK_NOFOLLOW);
    if (born != entry.born && born != std::pair<std::int64_t, std::uint32_t>{0, 0}) return;
    const UniqueFd fd = openForLock(folder.get(), name);
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !isFile(st, entry.file)) return;
    if (flockRetrying(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !isFile(st, entry.file)) return;
    ::unlinkat(folder.get(), name.c_str(), 0);
}

}  // namespace

RecordedFile recordCreated(const fs::path& path, int fd, int folderFd) {
    const std::lock_guard<std::mutex> hold(gRecordMutex);
    if (!gActive) return {};
    struct stat file {};
    struct stat folder {};
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec || ::fstat(fd, &file) != 0) return {};
    const int folderOk = folderFd >= 0 ? ::fstat(folderFd, &folder) : ::stat(absolute.parent_path().c_str(), &folder);
    if (folderOk != 0) return {};
    const RecordedFile recorded{static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)};
    const auto born = birthOf(fd, "", AT_EMPTY_PATH);
    gActive->created("+ " + std::to_string(folder.st_dev) + " " + std::to_string(folder.st_ino) + " " +
                         std::to_string(recorded.device) + " " + std::to_string(recorded.inode) + " " +
                         std::to_string(born.first) + " " + std::to_string(born.second) + " " +
                         escapePath(absolute.lexically_normal().string()) + "\n",
                     recorded);
    return recorded;
}

void recordGone(const RecordedFile& file) {
    if (!file.noted()) return;
    const std::lock_guard<std::mutex> hold(gRecordMutex);
    if (gActive) gActive->gone(file);
}

ScopedRunRecord::ScopedRunRecord(int folderFd) : folder_(folderFd) {
    struct stat self {};
    if (::fstat(folderFd, &self) != 0) throw std::system_error(errno, std::generic_category(), "run folder");
    header_ = headerFor(self);
    file_ = UniqueFd(
        ::openat(folderFd, kRunRecordName, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file_.valid() || !writeFully(file_.get(), header_))
        throw std::system_error(errno, std::generic_category(), kRunRecordName);
    const std::lock_guard<std::mutex> hold(gRecordMutex);
    if (!gActive) {
        gActive = this;
        active_ = true;
    }
}

ScopedRunRecord::~ScopedRunRecord() {
    const std::lock_guard<std::mutex> hold(gRecordMutex);
    if (active_) gActive = nullptr;
}

void ScopedRunRecord::created(const std::string& line, const RecordedFile& file) {
    // A failed write only means that a crash would leave this file behind.
    (void)writeFully(file_.get(), line);
    live_.emplace_back(file, line);
}

void ScopedRunRecord::gone(const RecordedFile& file) {
    const auto it = std::find_if(live_.begin(), live_.end(), [&file](const auto& entry) {
        return entry.first.device == file.device && entry.first.inode == file.inode;
    });
    if (it == live_.end()) return;
    live_.erase(it);
    (void)writeFully(file_.get(), "- " + std::to_string(file.device) + " " + std::to_string(file.inode) + "\n");
    if (++goneLines_ >= kCompactAfter && goneLines_ > live_.size()) compact();
}

// A long run (an extraction replacing many files) would otherwise grow its
// record by two lines per file; the rewrite keeps the lines still live.
void ScopedRunRecord::compact() {
    goneLines_ = 0;
    std::string text = header_;
    for (const auto& entry : live_) text += entry.second;
    UniqueFd fresh(
        ::openat(folder_, kCompactName, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fresh.valid()) return;
    if (!writeFully(fresh.get(), text) || ::renameat(folder_, kCompactName, folder_, kRunRecordName) != 0) {
        ::unlinkat(folder_, kCompactName, 0);
        return;
    }
    file_ = std::move(fresh);
}

void emptyRunFolder(int folderFd) {
    // The record goes last: a folder left without it could never be told
    // from somebody else's.
    removeContents(folderFd, 0, kRunRecordName);
    ::unlinkat(folderFd, kRunRecordName, 0);
}

std::size_t sweepEndedRuns(const fs::path& parent, const std::string& prefix) {
    const UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return 0;
    std::size_t removed = 0;
    const uid_t me = ::geteuid();
    for (const std::string& name : namesIn(folder.get(), prefix)) {
        struct stat named {};
        if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(named.st_mode) ||
            named.st_uid != me)
            continue;
        const UniqueFd run(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        if (!run.valid() || ::fstat(run.get(), &opened) != 0 || !sameInode(opened, named)) continue;
        if (flockRetrying(run.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its run is still going
        // Holding the lock now: make sure the name still leads to what we locked.
        struct stat again {};
        if (::fstatat(folder.get(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || !sameInode(again, opened))
            continue;
        const std::optional<std::vector<Listed>> listed = readRecord(run.get());
        if (!listed) continue;
        for (const Listed& entry : *listed) removeListed(entry);
        removeContents(run.get(), 0);
        if (::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0) ++removed;
    }
    return removed;
}

}  // namespace tess

#pragma once
// What runs leave behind when they end before they could clean up (a kill, a
// crash, a power cut), and how a later run removes it: by record, never by
// name.
//
// Every run has a folder of its own, "<temp>/tessarine-run-XXXXXX", locked
// (flock) for the run's whole life. In it the run keeps its record: first the
// device and inode of the folder itself, then each file the run creates
// elsewhere for a while (the partial files of an extraction, the
// "<archive>.saving-*" file of a save, a rebuilt archive being kept, a copy
// being made, an archive's lock file), with the device, inode and birth time
// of the file and the device and inode of the folder it is in, and a line
// when the file is no longer the run's to remove. A folder whose lock can be taken has no run left; when its
// record names that very folder, a later run removes the recorded files still
// there under their recorded inode, then the folder. A name that merely looks
// like one of ours, a folder without a record, or a file that has since been
// replaced is never touched, and nothing is reached through a symbolic link.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/output_place.h"

namespace tess {

// The name of the record inside a run folder.
inline constexpr const char* kRunRecordName = "run.record";

// A file this run noted as made by it: what recordGone() takes back.
struct RecordedFile {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    [[nodiscard]] bool noted() const { return device != 0 || inode != 0; }
};

// Notes that this run just created the file open as `fd` at `path` (an
// absolute path; `folderFd` is its folder when the caller has it open, else
// -1). Nothing happens when no run record is active (see ScopedRunRecord).
RecordedFile recordCreated(const std::filesystem::path& path, int fd, int folderFd = -1);
// The file is no longer this run's to remove: it was renamed into place,
// removed, or handed to the user.
void recordGone(const RecordedFile& file);

// The record of the running process, kept in its run folder (open as
// `folderFd`, locked by the caller) while the object lives: the one that
// recordCreated() and recordGone() write to. One at a time per process; a
// second one made while the first lives stays inactive.
class ScopedRunRecord {
public:
    // Writes the record's first line. Throws std::system_error on failure.
    explicit ScopedRunRecord(int folderFd);
    ~ScopedRunRecord();
    ScopedRunRecord(const ScopedRunRecord&) = delete;
    ScopedRunRecord& operator=(const ScopedRunRecord&) = delete;

private:
    // Called by these two only, under their lock.
    friend RecordedFile recordCreated(const std::filesystem::path& path, int fd, int folderFd);
    friend void recordGone(const RecordedFile& file);
    void created(const std::string& line, const RecordedFile& file);
    void gone(const RecordedFile& file);
    void compact();

    int folder_;
    UniqueFd file_;
    std::string header_;
    std::vector<std::pair<RecordedFile, std::string>> live_;  // with their lines
    std::size_t goneLines_ = 0;
    bool active_ = false;
};

// Removes everything in this run's folder (open as `folderFd`), its record
// last, when the run ends.
void emptyRunFolder(int folderFd);

// Removes the run folders "<prefix>*" directly in `parent` whose run has
// ended (lock free, record naming the folder), with what their records list.
// The number of folders removed.
std::size_t sweepEndedRuns(const std::filesystem::path& parent, const std::string& prefix);

}  // namespace tess

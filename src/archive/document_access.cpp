// The document's side of sharing an archive file with other processes: the
// lock against other writers, read-only archives, and keeping a rebuilt
// archive a save could not put in place.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/document.h"
#include "platform/archive_file.h"

namespace tess {

namespace fs = std::filesystem;

void ArchiveDocument::setChangeLock(std::optional<LockWait> wait, std::function<void()> onWaiting) {
    changeLock_ = wait;
    onLockWait_ = std::move(onWaiting);
}

bool ArchiveDocument::refuseChangeIfReadOnly() {
    if (noArchive_ || !readOnly_) return false;
    ui_.messageBox(changedElsewhere_
                       ? path_ + " is being changed by another Tessarine process; it is open for reading only"
                       : path_ + " is read-only; it cannot be changed",
                   "ERROR", MessageIcon::Error);
    return true;
}

// The archive is only ever read through this stream; a save renames a rebuilt
// file over it. A writer locks it first, so the catalogue it reads here is the
// one its save merges, whatever other processes do meanwhile.
bool ArchiveDocument::openNamedArchiveFile() {
    readOnly_ = !archiveWritable(store_.archiveFilePath_);
    changedElsewhere_ = false;
    createdFile_ = false;
    if (changeLock_ && !readOnly_) {
        if (!lock_.stillAt(store_.archiveFilePath_)) {
            const Result<void> locked = lock_.acquire(store_.archiveFilePath_, *changeLock_, onLockWait_);
            const bool busy = !locked && locked.error().code == ErrorCode::Busy;
            if (busy && readOnlyWhenBusy_) {
                readOnly_ = true;
                changedElsewhere_ = true;
            } else if (busy) {
                ui_.messageBox(path_ + " is being changed by another Tessarine process", "ERROR", MessageIcon::Error);
                return false;
            } else if (!locked && !isDanglingLink(store_.archiveFilePath_)) {
                ui_.messageBox(path_ + " cannot be locked against other writers: " +
                                   ArchiveLock::lockFileOf(store_.archiveFilePath_).string() + ": " +
                                   std::strerror(locked.error().error),
                               "ERROR", MessageIcon::Error);
                return false;
            }
        }
    } else {
        lock_.release();
    }
    // Opened once the lock is held: what is read is what the save will merge.
    Result<OpenedArchive> opened = openArchiveReadOnly(store_.archiveFilePath_, true);
    int error = opened ? 0 : opened.error().error;
    if (opened) {
        createdFile_ = opened->created;
        store_.archive_ = ::fdopen(opened->fd.get(), "rb");
        if (store_.archive_) {
            (void)opened->fd.release();  // the stream owns it now
            return true;
        }
        error = errno;
    }
    lock_.release();
    if (error == ENOENT && isDanglingLink(store_.archiveFilePath_)) {
        ui_.messageBox(path_ + " is a symbolic link to a missing file, so it cannot be opened or created", "ERROR",
                       MessageIcon::Error);
        return false;
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "ERRNO: %d ", error);
    ui_.messageBox(std::string(prefix) + "Error Opening " + path_, "ERROR", MessageIcon::Error);
    return false;
}

}  // namespace tess

// The save, as the store's work: the merge of the surviving old members into
// the working files, the header and catalogue of the new archive, and putting
// it in place. The old archive stays untouched until the complete new one has
// been renamed over it.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "archive/key_index.h"
#include "archive/store.h"
#include "crypto/digest.h"
#include "platform/archive_file.h"
#include "platform/file_ops.h"

namespace tess {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kClosingText = "Closing Archive.. Please wait.";
constexpr std::uint64_t kMaxArchiveSize = 0xFFFFFFFFu;  // offsets are 32-bit

std::string describe(const std::string& what, int error) { return what + ": " + ioErrorText(error); }

// Counts the copied bytes as done and stops the copy on a cancel request.
std::function<bool(std::uint64_t)> chunkCounter(JobControl* control) {
    if (!control) return {};
    return [control, last = std::uint64_t{0}](std::uint64_t soFar) mutable {
        control->addDone(soFar - last);
        last = soFar;
        return !control->cancelRequested();
    };
}

}  // namespace

void ArchiveStore::runClose(ClosePlan& plan, JobControl* control) {
    if (!plan.save) return;
    SaveTarget& target = plan.target;
    const auto cancelled = [control] { return control != nullptr && control->cancelRequested(); };
    const auto abandonTemp = [&target] {
        if (target.temp) std::fclose(target.temp);
        target.temp = nullptr;
        std::error_code ec;
        if (!target.tempPath.empty()) fs::remove(target.tempPath, ec);
        recordGone(target.record);
        target.record = {};
    };
    // What the save is about to change, for a cancel to put back.
    const std::optional<std::uint64_t> dataLength = streamLength(dataWork_);
    const std::optional<std::uint64_t> pendingLength = streamLength(pending_);
    if (!dataLength || !pendingLength) {
        plan.failed = true;
        plan.failure = describe("cannot read the working files", errno);
        abandonTemp();
        return;
    }
    rollback_ = SaveRollback{*dataLength, *pendingLength, pendingIndex_, header_};
    if (control) {
        const std::optional<std::uint64_t> archiveLength = streamLength(archive_);
        control->setDone(0);
        control->setTotal(2 * (archiveLength ? *archiveLength : 0) + *dataLength);
    }

    std::optional<SaveFailure> failure = merge(control);
    if (!failure && !cancelled()) failure = finishSave(plan.scramble, control);
    if (!failure && cancelled()) {
        abandonTemp();
        rollBackSave();
        plan.cancelled = true;
        return;
    }
    if (failure) {
        // The rebuilt archive is incomplete: nothing worth keeping, and the
        // old archive is unchanged.
        abandonTemp();
        plan.failed = true;
        plan.failure = failure->cause;
        return;
    }
    const std::string finalPath = plan.path.empty() ? target.finalPath.string() : plan.path;
    plan.savedPath = finalPath;
    failure = commit(target, finalPath, control);
    if (failure && failure->cancelled) {
        rollBackSave();
        plan.cancelled = true;
        return;
    }
    if (failure) {
        // Keep the complete rebuilt archive where the next open will not
        // overwrite it, and say where it is.
        // Beside the archive, else in the data directory: never in the run's
        // own folder, which goes when the run ends.
        const std::string kept = keepRebuilt(finalPath);
        plan.failed = true;
        plan.kept = true;
        plan.failure = failure->cause;
        plan.keptPath = kept;
    }
}

// Puts the working files, the pending index and the header back as they were
// before the save began: the document goes on as if it had not been tried.
void ArchiveStore::rollBackSave() {
    if (dataWork_) {
        static const std::uint8_t kPlaceholder[kArchiveHeaderSize] = {};
        truncateStream(dataWork_, rollback_.dataLength);
        // Best effort: the placeholder is rewritten by every save anyway.
        if (std::fseek(dataWork_, 0, SEEK_SET) == 0) (void)writeAll(dataWork_, kPlaceholder, sizeof kPlaceholder);
        std::fflush(dataWork_);
        std::fseek(dataWork_, 0, SEEK_END);
    }
    if (pending_) truncateStream(pending_, rollback_.pendingLength);
    pendingIndex_ = std::move(rollback_.pendingIndex);
    header_ = rollback_.header;
    rollback_ = SaveRollback{};
}

std::optional<ArchiveStore::SaveFailure> ArchiveStore::merge(JobControl* control) {
    const std::optional<std::uint64_t> archiveLength = streamLength(archive_);
    if (!archiveLength) return SaveFailure{describe("cannot read the archive", errno)};
    if (*archiveLength == 0) return std::nullopt;

    // The catalogue copy holds the checked catalogue as it was opened; its
    // offsets are trusted, the archive file's current bytes are not.
    CatalogueReader reader(catalogueCopy_, 0, header_.catalogueLength);
    StoredEntry entry;
    // Only what was pending before the merge replaces an old entry: the
    // entries the merge itself copies must not, or an archive that holds one
    // key twice would lose all but the first at every save.
    const std::optional<std::uint64_t> pendingBefore = streamLength(pending_);
    if (!pendingBefore) return SaveFailure{describe("cannot read the working files", errno)};
    for (;;) {
        const std::uint64_t offset = reader.position();  // names this entry in the delete list
        const CatalogueReader::Step step = reader.next(entry);
        if (step == CatalogueReader::Step::End) break;
        if (step != CatalogueReader::Step::Entry)
            return SaveFailure{describe(std::string("cannot read ") + kCatalogueCopyName,
                                        step == CatalogueReader::Step::ReadError ? reader.error() : EIO)};
        const Result<std::string> plain = plainKey(entry);
        if (!plain) return SaveFailure{std::string(kNoLockKeyText)};
        const std::string& key = *plain;
        // Replaced by a member added since the open.
        const Result<std::optional<IndexedEntry>> pending = findIndexed(pending_, pendingIndex_, key);
        if (!pending) return SaveFailure{std::string(kNoLockKeyText)};
        if (*pending && (*pending)->offset < *pendingBefore) continue;
        if (control) {
            if (control->cancelRequested()) return std::nullopt;
            control->setItem("updating: " + key);
        }
        if (deleted_.contains(offset)) continue;

        if (std::fseek(pending_, 0, SEEK_END) != 0 || std::fseek(dataWork_, 0, SEEK_END) != 0)
            return SaveFailure{describe("cannot write the working files", errno)};
        const off_t newStart = ::ftello(dataWork_);
        if (newStart < 0 || static_cast<std::uint64_t>(newStart) + entry.header.storedSize > kMaxArchiveSize)
            return SaveFailure{describe("the archive would grow beyond 4 GiB", EFBIG)};
        if (::fseeko(archive_, static_cast<off_t>(entry.header.dataStart), SEEK_SET) != 0)
            return SaveFailure{describe("cannot read the archive", errno)};
        const int error = copyStream(archive_, dataWork_, entry.header.storedSize, copyBuffer_, chunkCounter(control));
        if (error == kCopyStopped) return std::nullopt;
        if (error != 0) return SaveFailure{describe("cannot copy " + key, error)};
        EntryHeader moved = entry.header;
        moved.dataStart = static_cast<std::uint32_t>(newStart);
        moved.dataEnd = static_cast<std::uint32_t>(newStart + static_cast<off_t>(entry.header.storedSize));
        const off_t entryOffset = ::ftello(pending_);
        if (entryOffset < 0 || !writeEntry(pending_, moved, entry.name, entry.path))
            return SaveFailure{describe(std::string("cannot write ") + kPendingCatalogueName, errno)};
        pendingIndex_.add(hashKey(key, false), static_cast<std::uint64_t>(entryOffset));
    }
    return std::nullopt;
}

std::optional<ArchiveStore::SaveFailure> ArchiveStore::finishSave(bool scramble, JobControl* control) {
    if (scramble) {
        header_.flags = 1;
        random_.fill(header_.lockSalt.data(), header_.lockSalt.size());
        const Digest verifier = lockVerifier(header_.lockSalt.data());
        std::copy_n(verifier.bytes.begin(), header_.lockVerifier.size(), header_.lockVerifier.begin());
    }
    // Scrambling off: flags and bytes 14..43 stay as read (zero for an
    // archive that was created empty).
    header_.signature = kArchiveSignature;
    header_.version = kFormatVersion;
    header_.marker = kStructureMarker;
    const std::optional<std::uint64_t> dataLength = streamLength(dataWork_);
    const std::optional<std::uint64_t> catalogueLength = streamLength(pending_);
    if (!dataLength || !catalogueLength) return SaveFailure{describe("cannot write the working files", errno)};
    if (*dataLength + *catalogueLength > kMaxArchiveSize)
        return SaveFailure{describe("the archive would grow beyond 4 GiB", EFBIG)};
    header_.catalogueOffset = static_cast<std::uint32_t>(*dataLength);
    header_.catalogueLength = static_cast<std::uint32_t>(*catalogueLength);

    std::uint8_t bytes[kArchiveHeaderSize];
    header_.serialize(bytes);
    if (std::fseek(dataWork_, 0, SEEK_SET) != 0 || std::fwrite(bytes, 1, sizeof bytes, dataWork_) != sizeof bytes ||
        std::fseek(dataWork_, 0, SEEK_END) != 0 || std::fseek(pending_, 0, SEEK_SET) != 0)
        return SaveFailure{describe(std::string("cannot write ") + kDataWorkFileName, errno)};
    const int error = copyStream(pending_, dataWork_, *catalogueLength, copyBuffer_, chunkCounter(control));
    if (error == kCopyStopped) return std::nullopt;
    if (error != 0 || std::fflush(dataWork_) != 0)
        return SaveFailure{describe(std::string("cannot write ") + kDataWorkFileName, error ? error : errno)};
    // The other working files and the old archive stay open until the new
    // archive is in place, so that a cancel or a failure can go on from them.
    return std::nullopt;
}

std::optional<ArchiveStore::SaveFailure> ArchiveStore::prepareTarget(const fs::path& finalPath, SaveTarget& target) {
    std::error_code ec;
    // Replace what a link points at, not the link itself.
    fs::path resolved = fs::canonical(finalPath, ec);
    if (ec) resolved = finalPath;
    struct stat old {};
    const bool exists = ::stat(resolved.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return SaveFailure{describe(resolved.string(), EISDIR)};
    const fs::path dir = resolved.parent_path();
    // Owner-only until it takes the old file's permissions; a new archive
    // gets what any new file gets.
    UniqueFile temp = createUniqueFile(dir, resolved.filename().string() + ".saving-", "", exists ? 0600 : 0666);
    if (!temp.file) return SaveFailure{describe("cannot create a file in " + dir.string(), temp.error)};
    if (exists) ::fchmod(::fileno(temp.file), old.st_mode & 07777);
    target.finalPath = resolved;
    target.tempPath = temp.path;
    target.temp = temp.file;
    target.record = temp.record;
    return std::nullopt;
}

std::optional<ArchiveStore::SaveFailure> ArchiveStore::commit(SaveTarget& target, const std::string& finalPath,
                                                              JobControl* control) {
    if (!target.temp) {
        if (std::optional<SaveFailure> failure = prepareTarget(finalPath, target)) return failure;
    }
    const auto abandonTemp = [&target] {
        if (target.temp) std::fclose(target.temp);
        target.temp = nullptr;
        std::error_code ec;
        fs::remove(target.tempPath, ec);
        recordGone(target.record);
        target.record = {};
    };
    // The new file must belong to whoever owned the old one; when it cannot
    // be given back, the old archive stays.
    if (const Result<void> owner = giveOwnerAndModeOf(::fileno(target.temp), target.finalPath); !owner) {
        abandonTemp();
        return SaveFailure{describe(
            "cannot give the new file the owner and permissions of " + target.finalPath.string(), owner.error().error)};
    }
    if (control && control->cancelRequested()) {
        abandonTemp();
        return SaveFailure{"", true};
    }
    if (control) control->setItem(std::string(kClosingText));
    if (const std::optional<int> moved = moveIntoPlace(target)) {
        abandonTemp();
        if (*moved == 0) return std::nullopt;
        return SaveFailure{describe("cannot replace " + target.finalPath.string(), *moved)};
    }
    const std::optional<std::uint64_t> length = streamLength(dataWork_);
    if (!length || std::fseek(dataWork_, 0, SEEK_SET) != 0) {
        const int error = errno;
        abandonTemp();
        return SaveFailure{describe(std::string("cannot read ") + kDataWorkFileName, error)};
    }
    if (control) control->setItem(std::string(kClosingText));
    int error = copyStream(dataWork_, target.temp, *length, copyBuffer_, chunkCounter(control));
    if (error == kCopyStopped) {
        abandonTemp();
        return SaveFailure{"", true};
    }
    if (error == 0) error = syncFile(target.temp);
    if (error == 0) {
        const int closed = std::fclose(target.temp);
        target.temp = nullptr;
        if (closed != 0) error = errno;
    }
    if (error != 0) {
        abandonTemp();
        return SaveFailure{describe("cannot write " + target.tempPath.string(), error)};
    }
    if (int renamed = replaceFile(target.tempPath, target.finalPath); renamed != 0) {
        abandonTemp();
        return SaveFailure{describe("cannot replace " + target.finalPath.string(), renamed)};
    }
    recordGone(target.record);
    target.record = {};
    std::fclose(dataWork_);
    dataWork_ = nullptr;
    std::error_code ec;
    fs::remove(workFile(kDataWorkFileName), ec);
    return std::nullopt;
}

// When the working directory and the archive share a file system, the rebuilt
// archive is renamed into place instead of copied: the rename is just as
// atomic and a large archive is not written twice. Returns nullopt when that
// is not possible (the caller then copies), else 0 or the errno of the failure.
std::optional<int> ArchiveStore::moveIntoPlace(SaveTarget& target) {
    const fs::path built = workFile(kDataWorkFileName);
    struct stat from {};
    struct stat dir {};
    struct stat temp {};
    if (::fstat(::fileno(dataWork_), &from) != 0 || ::stat(target.finalPath.parent_path().c_str(), &dir) != 0 ||
        from.st_dev != dir.st_dev || ::fstat(::fileno(target.temp), &temp) != 0)
        return std::nullopt;
    // The file made beside the archive carries the owner and permissions the new one should have.
    if (::fchmod(::fileno(dataWork_), temp.st_mode & 07777) != 0 ||
        !giveOwnerAndModeOf(::fileno(dataWork_), target.tempPath))
        return std::nullopt;
    int error = syncFile(dataWork_);
    if (error == 0) {
        error = replaceFile(built, target.finalPath);
        // Only the directory sync failed: the rename itself stands.
        if (error != 0 && !fileExists(built)) error = 0;
    }
    if (error == EXDEV) return std::nullopt;
    if (error == 0) {
        std::fclose(dataWork_);
        dataWork_ = nullptr;
    }
    return error;
}

// Beside the archive, else in the data directory: never in the run's own
// folder, which goes when the run ends.
std::string ArchiveStore::keepRebuilt(const std::string& archivePath) {
    const std::optional<fs::path> kept = keepRebuiltArchive(workFile(kDataWorkFileName), fs::path(archivePath));
    return kept ? kept->string() : std::string();
}

}  // namespace tess

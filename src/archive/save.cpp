// The save, as the store's work: the merge of the surviving old members into
// the working files, the header and catalogue of the new archive, and putting
// it in place. The old archive stays untouched until the complete new one has
// been renamed over it.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/key_index.h"
#include "archive/store.h"
#include "crypto/digest.h"
#include "platform/archive_file.h"
#include "platform/file_ops.h"
#include "platform/positional_io.h"

namespace tess {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kClosingText = "Closing Archive.. Please wait.";
constexpr std::uint64_t kMaxArchiveSize = 0xFFFFFFFFu;  // offsets are 32-bit

std::string describe(const std::string& what, const Error& error) { return what + ": " + ioErrorText(error); }
std::string describe(const std::string& what, int error) { return describe(what, ioError(error)); }

// Counts the copied bytes as done and stops the copy on a cancel request.
std::function<bool(std::uint64_t)> chunkCounter(JobControl* control) {
    if (!control) return {};
    return [control, last = std::uint64_t{0}](std::uint64_t soFar) mutable {
        control->addDone(soFar - last);
        last = soFar;
        return !control->cancelRequested();
    };
}

// Bytes written one after another from a place in a file, a megabyte at a
// time, counted as done and handed to the disk as they go.
class AppendBuffer {
public:
    AppendBuffer(int fd, std::uint64_t start, JobControl* control)
        : fd_(fd), written_(start), handedToDisk_(start), control_(control) {
        bytes_.reserve(kFlushSize + 1024);
    }
    // Where the next appended byte goes in the file.
    [[nodiscard]] std::uint64_t end() const { return written_ + bytes_.size(); }
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    int flushIfFull() { return bytes_.size() >= kFlushSize ? flush() : 0; }
    int flush() {
        if (bytes_.empty()) return 0;
        if (const Result<void> done = writeAt(fd_, bytes_.data(), bytes_.size(), written_, FileStep::Write); !done)
            return done.error().error;
        written_ += bytes_.size();
        if (control_) control_->addDone(bytes_.size());
        bytes_.clear();
        if (written_ - handedToDisk_ >= kWritebackBatch) handToDisk();
        return 0;
    }
    void handToDisk() {
        if (written_ > handedToDisk_) startWriteback(fd_, handedToDisk_, written_ - handedToDisk_);
        handedToDisk_ = written_;
    }

private:
    static constexpr std::size_t kFlushSize = std::size_t{1} << 20;
    static constexpr std::uint64_t kWritebackBatch = std::uint64_t{8} << 20;
    int fd_;
    std::uint64_t written_;
    std::uint64_t handedToDisk_;
    JobControl* control_;
    std::vector<std::uint8_t> bytes_;
};

struct CopyResult {
    std::optional<Error> error;  // an Io error with the errno, or UnexpectedEnd
    bool stopped = false;        // a cancel request
    std::uint64_t entry = 0;     // the catalogue copy's entry being copied when it failed
};

// Appends the data of the members a save keeps to the data working file.
// Members whose data follow one another in the archive are gathered and
// copied as one run, chunk by chunk; the written data are handed to the disk
// as they go, so that the save's sync finds little left to write.
class SurvivorCopy {
public:
    SurvivorCopy(int from, int to, std::uint64_t end, std::span<std::uint8_t> buffer, JobControl* control)
        : from_(from), to_(to), end_(end), written_(end), handedToDisk_(end), buffer_(buffer), control_(control) {}

    // Where the next member's data go.
    [[nodiscard]] std::uint64_t end() const { return end_; }

    // `entry` names the member in a failure: its offset in the catalogue copy.
    CopyResult add(std::uint64_t start, std::uint64_t size, std::uint64_t entry) {
        CopyResult result;
        const bool follows = size == 0 || start == runFrom_ + runLength_;
        if (!runEntries_.empty() && (!follows || runEntries_.size() >= kMaxRunMembers)) result = copyRun();
        if (result.error || result.stopped) return result;
        if (runEntries_.empty()) runFrom_ = start;
        runLength_ += size;
        runEnds_.push_back(runFrom_ + runLength_);
        runEntries_.push_back(entry);
        end_ += size;
        return result;
    }

    // Copies what is gathered.
    CopyResult finish() {
        CopyResult result = copyRun();
        if (!result.error && !result.stopped && written_ > handedToDisk_)
            startWriteback(to_, handedToDisk_, written_ - handedToDisk_);
        return result;
    }

private:
    // Keeps what a failure may need to name small.
    static constexpr std::size_t kMaxRunMembers = 4096;
    static constexpr std::uint64_t kWritebackBatch = std::uint64_t{8} << 20;

    CopyResult copyRun() {
        CopyResult result;
        for (std::uint64_t done = 0; done < runLength_;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), runLength_ - done));
            int error = 0;
            if (readAt(from_, buffer_.data(), want, runFrom_ + done, &error) != want)
                result.error = error != 0 ? ioError(error) : unexpectedEnd();
            else if (Result<void> written = writeAt(to_, buffer_.data(), want, written_, FileStep::Write); !written)
                result.error = std::move(written.error());
            if (result.error) {
                result.entry = entryAt(runFrom_ + done);
                return result;
            }
            done += want;
            written_ += want;
            if (written_ - handedToDisk_ >= kWritebackBatch) {
                startWriteback(to_, handedToDisk_, written_ - handedToDisk_);
                handedToDisk_ = written_;
            }
            if (control_) {
                control_->addDone(want);
                if (control_->cancelRequested() && done < runLength_) {
                    result.stopped = true;
                    return result;
                }
            }
        }
        runLength_ = 0;
        runEnds_.clear();
        runEntries_.clear();
        return result;
    }

    // The entry of the gathered member whose data hold `offset` of the archive.
    [[nodiscard]] std::uint64_t entryAt(std::uint64_t offset) const {
        const auto it = std::upper_bound(runEnds_.begin(), runEnds_.end(), offset);
        const auto index = static_cast<std::size_t>(it - runEnds_.begin());
        return runEntries_[std::min(index, runEntries_.size() - 1)];
    }

    int from_;
    int to_;
    std::uint64_t end_;           // the data file's end with the gathered run
    std::uint64_t written_;       // ... without it
    std::uint64_t handedToDisk_;  // written data up to here were handed to the disk
    std::span<std::uint8_t> buffer_;
    JobControl* control_;
    std::uint64_t runFrom_ = 0;
    std::uint64_t runLength_ = 0;
    std::vector<std::uint64_t> runEnds_;  // where each gathered member's data end in the archive
    std::vector<std::uint64_t> runEntries_;
};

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
        (void)truncateStream(dataWork_, rollback_.dataLength);
        // Best effort: the placeholder is rewritten by every save anyway.
        if (std::fseek(dataWork_, 0, SEEK_SET) == 0) (void)writeAll(dataWork_, kPlaceholder, sizeof kPlaceholder);
        std::fflush(dataWork_);
        std::fseek(dataWork_, 0, SEEK_END);
    }
    if (pending_) (void)truncateStream(pending_, rollback_.pendingLength);
    pendingIndex_ = std::move(rollback_.pendingIndex);
    header_ = rollback_.header;
    rollback_ = SaveRollback{};
}

std::optional<std::uint64_t> ArchiveStore::keptDataOfListed() const {
    if (!listedSaved_ || headers_.savedCount() + deleted_.keys().size() != *listedSaved_) return std::nullopt;
    return headers_.savedStoredSize();
}

// Leaves in header_ where the new catalogue goes in the data working file
// and its length: the entries of the pending catalogue first, then those of
// the survivors, which the merge has written there already.
std::optional<ArchiveStore::SaveFailure> ArchiveStore::merge(JobControl* control) {
    const std::uint64_t catalogueLength = header_.catalogueLength;  // of the catalogue copy
    if (std::fflush(pending_) != 0 || std::fflush(dataWork_) != 0)
        return SaveFailure{describe("cannot write the working files", errno)};
    const std::optional<std::uint64_t> pendingBefore = streamLength(pending_);
    const std::optional<std::uint64_t> dataBefore = streamLength(dataWork_);
    if (!pendingBefore || !dataBefore) return SaveFailure{describe("cannot read the working files", errno)};
    header_.catalogueOffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(*dataBefore, kMaxArchiveSize));
    header_.catalogueLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(*pendingBefore, kMaxArchiveSize));
    if (*dataBefore + *pendingBefore > kMaxArchiveSize)
        return SaveFailure{describe("the archive would grow beyond 4 GiB", EFBIG)};

    const std::optional<std::uint64_t> archiveLength = streamLength(archive_);
    if (!archiveLength) return SaveFailure{describe("cannot read the archive", errno)};
    if (*archiveLength == 0) return std::nullopt;

    // The catalogue copy holds the checked catalogue as it was opened; its
    // offsets are trusted, the archive file's current bytes are not.
    if (std::fflush(catalogueCopy_) != 0)
        return SaveFailure{describe(std::string("cannot read ") + kCatalogueCopyName, errno)};
    const bool anyPending = pendingIndex_.size() != 0;
    const std::vector<std::uint64_t> deleted = deleted_.sortedOffsets();
    StoredEntry entry;  // names only when a scrambled key must be decoded
    std::string key;
    enum class Fate { Kept, Dropped, Failed, Stopped };
    std::optional<SaveFailure> failure;
    // Whether the entry at `offset` of the catalogue copy, with its stored
    // `name` and `path`, survives the save: not deleted and not replaced by a
    // member added since the open (only what was pending before the merge
    // replaces an old entry, so an archive that holds one key twice keeps
    // both). The key is made only when a pending member may replace it or
    // when the progress shows it.
    const auto fateOf = [&](std::uint64_t offset, std::string_view name, std::string_view path, bool announce) {
        if (control && control->cancelRequested()) return Fate::Stopped;
        const bool scrambled = (entry.header.flags & kFlagScrambled) != 0;
        if (scrambled && !keys_.lockKeyEntered()) {
            failure = SaveFailure{std::string(kNoLockKeyText)};
            return Fate::Failed;
        }
        announce = announce && control && control->itemSeen();
        if (anyPending || announce) {
            if (scrambled) {
                entry.name.assign(name);
                entry.path.assign(path);
                Result<std::string> plain = plainKey(entry);
                if (!plain) {
                    failure = SaveFailure{std::string(kNoLockKeyText)};
                    return Fate::Failed;
                }
                key = std::move(*plain);
            } else {
                assignMemberKey(key, name, path);
            }
        }
        if (anyPending) {
            const Result<std::optional<IndexedEntry>> pending = findIndexed(pending_, pendingIndex_, key);
            if (!pending) {
                failure = SaveFailure{std::string(kNoLockKeyText)};
                return Fate::Failed;
            }
            if (*pending && (*pending)->offset < *pendingBefore) return Fate::Dropped;
        }
        if (announce) control->setItem("updating: ", key);
        return std::binary_search(deleted.begin(), deleted.end(), offset) ? Fate::Dropped : Fate::Kept;
    };
    std::vector<std::uint8_t> scanBuffer(std::size_t{1} << 20);
    const auto walkFailure = [](const CatalogueScanner& reader, CatalogueReader::Step step) {
        return SaveFailure{describe(std::string("cannot read ") + kCatalogueCopyName,
                                    step == CatalogueReader::Step::ReadError ? reader.error() : ioError(EIO))};
    };

    // First the survivors' data size, which places the new catalogue. With
    // nothing pending it is the sum over the listed entries, when they still
    // stand for the whole catalogue copy; else a walk of the copy finds it.
    // Either way the copy below must end exactly there, or the save fails.
    std::uint64_t keptData = 0;
    if (const std::optional<std::uint64_t> listed = anyPending ? std::nullopt : keptDataOfListed()) {
        keptData = *listed;
    } else {
        CatalogueScanner reader(::fileno(catalogueCopy_), 0, catalogueLength, scanBuffer);
        for (;;) {
            const std::uint64_t offset = reader.position();
            std::string_view name;
            std::string_view path;
            const CatalogueReader::Step step = reader.next(entry.header, name, path);
            if (step == CatalogueReader::Step::End) break;
            if (step != CatalogueReader::Step::Entry) return walkFailure(reader, step);
            const Fate fate = fateOf(offset, name, path, false);
            if (fate == Fate::Failed) return failure;
            if (fate == Fate::Stopped) return std::nullopt;
            if (fate == Fate::Kept) keptData += entry.header.storedSize;
        }
    }
    if (*dataBefore + keptData + *pendingBefore > kMaxArchiveSize)
        return SaveFailure{describe("the archive would grow beyond 4 GiB", EFBIG)};
    const std::uint64_t catalogueStart = *dataBefore + keptData;

    // Then the survivors' data and entries, through large buffers at
    // explicit offsets: a save of many small members costs a few big reads
    // and writes, not a seek and a flush for each member.
    SurvivorCopy copy(::fileno(archive_), ::fileno(dataWork_), *dataBefore, copyBuffer_, control);
    AppendBuffer entries(::fileno(dataWork_), catalogueStart + *pendingBefore, control);
    // The stream's position and buffer know nothing of the writes above.
    const auto stop = [this](std::optional<SaveFailure> result) {
        std::fflush(dataWork_);
        std::fseek(dataWork_, 0, SEEK_END);
        return result;
    };
    // A member named in a failure: its key read again from the catalogue copy.
    const auto keyOf = [&](std::uint64_t offset) {
        CatalogueReader one(catalogueCopy_, offset, catalogueLength);
        StoredEntry named;
        if (one.next(named) != CatalogueReader::Step::Entry) return std::string();
        const Result<std::string> plain = plainKey(named);
        return plain ? *plain : std::string();
    };
    CatalogueScanner reader(::fileno(catalogueCopy_), 0, catalogueLength, scanBuffer);
    for (;;) {
        const std::uint64_t offset = reader.position();  // names this entry in the delete list
        std::string_view name;
        std::string_view path;
        const CatalogueReader::Step step = reader.next(entry.header, name, path);
        if (step == CatalogueReader::Step::End) break;
        if (step != CatalogueReader::Step::Entry) return stop(walkFailure(reader, step));
        const Fate fate = fateOf(offset, name, path, true);
        if (fate == Fate::Failed) return stop(failure);
        if (fate == Fate::Stopped) return stop(std::nullopt);
        if (fate == Fate::Dropped) continue;

        const std::uint64_t newStart = copy.end();
        if (newStart + entry.header.storedSize > catalogueStart)  // the catalogue copy changed under us
            return stop(SaveFailure{describe(std::string("cannot read ") + kCatalogueCopyName, EIO)});
        const CopyResult copied = copy.add(entry.header.dataStart, entry.header.storedSize, offset);
        if (copied.stopped) return stop(std::nullopt);
        if (copied.error) return stop(SaveFailure{describe("cannot copy " + keyOf(copied.entry), *copied.error)});
        // The entry as stored, with its data's new place (the open checked
        // that each entry's range is as long as its stored size).
        const std::span<std::uint8_t> stored = reader.entryBytes();
        if (newStart != entry.header.dataStart)
            EntryHeader::setDataRange(*reinterpret_cast<std::uint8_t(*)[kEntryHeaderSize]>(stored.data()),
                                      static_cast<std::uint32_t>(newStart),
                                      static_cast<std::uint32_t>(newStart + entry.header.storedSize));
        entries.bytes().insert(entries.bytes().end(), stored.begin(), stored.end());
        if (const int error = entries.flushIfFull())
            return stop(SaveFailure{describe(std::string("cannot write ") + kDataWorkFileName, error)});
    }
    const CopyResult copied = copy.finish();
    if (copied.stopped) return stop(std::nullopt);
    if (copied.error) return stop(SaveFailure{describe("cannot copy " + keyOf(copied.entry), *copied.error)});
    if (copy.end() != catalogueStart)
        return stop(SaveFailure{describe(std::string("cannot read ") + kCatalogueCopyName, EIO)});
    if (const int error = entries.flush())
        return stop(SaveFailure{describe(std::string("cannot write ") + kDataWorkFileName, error)});
    entries.handToDisk();
    const std::uint64_t newCatalogueLength = entries.end() - catalogueStart;
    if (catalogueStart + newCatalogueLength > kMaxArchiveSize)
        return stop(SaveFailure{describe("the archive would grow beyond 4 GiB", EFBIG)});
    header_.catalogueOffset = static_cast<std::uint32_t>(catalogueStart);
    header_.catalogueLength = static_cast<std::uint32_t>(newCatalogueLength);
    return stop(std::nullopt);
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
    // The pending catalogue's entries go first in the new catalogue, where
    // the merge left room for them.
    const std::optional<std::uint64_t> pendingLength = streamLength(pending_);
    if (!pendingLength) return SaveFailure{describe("cannot write the working files", errno)};
    if (std::uint64_t{header_.catalogueOffset} + *pendingLength > kMaxArchiveSize)
        return SaveFailure{describe("the archive would grow beyond 4 GiB", EFBIG)};

    std::uint8_t bytes[kArchiveHeaderSize];
    header_.serialize(bytes);
    if (std::fseek(dataWork_, 0, SEEK_SET) != 0 || std::fwrite(bytes, 1, sizeof bytes, dataWork_) != sizeof bytes ||
        ::fseeko(dataWork_, static_cast<off_t>(header_.catalogueOffset), SEEK_SET) != 0 ||
        std::fseek(pending_, 0, SEEK_SET) != 0)
        return SaveFailure{describe(std::string("cannot write ") + kDataWorkFileName, errno)};
    const Result<void> copied = copyStream(pending_, dataWork_, *pendingLength, copyBuffer_, chunkCounter(control));
    if (!copied && copied.error().code == ErrorCode::Cancelled) return std::nullopt;
    if (!copied) return SaveFailure{describe(std::string("cannot write ") + kDataWorkFileName, copied.error())};
    if (std::fflush(dataWork_) != 0 || std::fseek(dataWork_, 0, SEEK_END) != 0 ||
        std::fseek(pending_, 0, SEEK_END) != 0)
        return SaveFailure{describe(std::string("cannot write ") + kDataWorkFileName, errno)};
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
    const Result<UniqueFile> made =
        createUniqueFile(dir, resolved.filename().string() + ".saving-", "", exists ? 0600 : 0666);
    if (!made) return SaveFailure{describe("cannot create a file in " + dir.string(), made.error())};
    const UniqueFile& temp = *made;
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
    if (const std::optional<Result<void>> moved = moveIntoPlace(target)) {
        abandonTemp();
        if (*moved) return std::nullopt;
        return SaveFailure{describe("cannot replace " + target.finalPath.string(), moved->error())};
    }
    const std::optional<std::uint64_t> length = streamLength(dataWork_);
    if (!length || std::fseek(dataWork_, 0, SEEK_SET) != 0) {
        const int error = errno;
        abandonTemp();
        return SaveFailure{describe(std::string("cannot read ") + kDataWorkFileName, error)};
    }
    if (control) control->setItem(std::string(kClosingText));
    Result<void> written = copyStream(dataWork_, target.temp, *length, copyBuffer_, chunkCounter(control));
    if (!written && written.error().code == ErrorCode::Cancelled) {
        abandonTemp();
        return SaveFailure{"", true};
    }
    if (written) written = syncFile(target.temp);
    if (written) {
        const int closed = std::fclose(target.temp);
        target.temp = nullptr;
        if (closed != 0) written = ioError(errno);
    }
    if (!written) {
        abandonTemp();
        return SaveFailure{describe("cannot write " + target.tempPath.string(), written.error())};
    }
    if (const Result<void> renamed = replaceFile(target.tempPath, target.finalPath); !renamed) {
        abandonTemp();
        return SaveFailure{describe("cannot replace " + target.finalPath.string(), renamed.error())};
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
// is not possible (the caller then copies), else how the move went.
std::optional<Result<void>> ArchiveStore::moveIntoPlace(SaveTarget& target) {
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
    Result<void> moved = syncFile(dataWork_);
    if (moved) {
        moved = replaceFile(built, target.finalPath);
        // Only the directory sync failed: the rename itself stands.
        if (!moved && !fileExists(built)) moved = Result<void>();
    }
    if (!moved && moved.error().error == EXDEV) return std::nullopt;
    if (moved) {
        std::fclose(dataWork_);
        dataWork_ = nullptr;
    }
    return moved;
}

// Beside the archive, else in the data directory: never in the run's own
// folder, which goes when the run ends.
std::string ArchiveStore::keepRebuilt(const std::string& archivePath) {
    const std::optional<fs::path> kept = keepRebuiltArchive(workFile(kDataWorkFileName), fs::path(archivePath));
    return kept ? kept->string() : std::string();
}

}  // namespace tess

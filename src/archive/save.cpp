// Saving: the merge of the surviving old members into the working files, the
// header and catalogue of the new archive, and putting it in place. The old
// archive stays untouched until the complete new one has been renamed over it.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "archive/document.h"
#include "archive/key_index.h"
#include "crypto/digest.h"
#include "platform/archive_file.h"
#include "platform/file_ops.h"

namespace tess {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kClosingText = "Closing Archive.. Please wait.";
constexpr std::uint64_t kMaxArchiveSize = 0xFFFFFFFFu;  // offsets are 32-bit

std::string describe(const std::string& what, int error) { return what + ": " + ioErrorText(error); }

}  // namespace

void ArchiveDocument::saveArchive(SaveTarget& target) {
    std::optional<SaveFailure> failure = merge();
    if (!failure) failure = finishSave();
    if (failure) {
        // The rebuilt archive is incomplete: nothing worth keeping.
        if (target.temp) {
            std::fclose(target.temp);
            target.temp = nullptr;
            std::error_code ec;
            fs::remove(target.tempPath, ec);
        }
        progressWindow_.destroy();
        const std::string shownPath = named_ ? path_ : target.finalPath.string();
        ui_.messageBox("Unable to save " + shownPath + ": " + failure->cause + "\r\nThe archive file was not changed.",
                       "ERROR", MessageIcon::Error);
        lastSaveFailed_ = true;
        discard();
        return;
    }
    if (!named_) path_ = target.finalPath.string();
    failure = commit(target);
    if (failure) {
        // Keep the complete rebuilt archive where the next open will not
        // overwrite it, and say where it is.
        const std::string kept = keepRebuilt();  // beside the archive, else in the data directory
        ui_.messageBox("Unable to save " + path_ + ": " + failure->cause + "\r\nThe archive file was not changed. " +
                           (kept.empty() ? std::string("The rebuilt archive could not be kept.")
                                         : "The rebuilt archive was kept as " + kept),
                       "ERROR", MessageIcon::Error);
        lastSaveFailed_ = true;
    }
    endSave();
}

std::optional<ArchiveDocument::SaveFailure> ArchiveDocument::merge() {
    const std::optional<std::uint64_t> archiveLength = streamLength(archive_);
    if (!archiveLength) return SaveFailure{describe("cannot read the archive", errno)};
    if (*archiveLength == 0) return std::nullopt;

    progressWindow_.create();
    // The catalogue copy holds the checked catalogue as it was opened; its
    // offsets are trusted, the archive file's current bytes are not.
    CatalogueReader reader(catalogueCopy_, 0, header_.catalogueLength);
    StoredEntry entry;
    for (;;) {
        const CatalogueReader::Step step = reader.next(entry);
        if (step == CatalogueReader::Step::End) break;
        if (step != CatalogueReader::Step::Entry)
            return SaveFailure{describe(std::string("cannot read ") + kCatalogueCopyName,
                                        step == CatalogueReader::Step::ReadError ? reader.error() : EIO)};
        const std::string key = plainKey(entry);
        // Replaced by a member added since the open (or an earlier entry of the same key).
        if (findIndexed(pending_, pendingIndex_, key)) continue;
        const std::string text = "updating: " + key;
        if (ui_.hasStatusBar()) ui_.setStatusText(text);
        progressWindow_.setItemText(text);
        if (deleted_.contains(key)) continue;

        const std::uint64_t total = entry.header.storedSize == 0 ? 1 : entry.header.storedSize;
        if (std::fseek(pending_, 0, SEEK_END) != 0 || std::fseek(dataWork_, 0, SEEK_END) != 0)
            return SaveFailure{describe("cannot write the working files", errno)};
        const off_t newStart = ::ftello(dataWork_);
        if (newStart < 0 || static_cast<std::uint64_t>(newStart) + entry.header.storedSize > kMaxArchiveSize)
            return SaveFailure{describe("the archive would grow beyond 4 GiB", EFBIG)};
        if (::fseeko(archive_, static_cast<off_t>(entry.header.dataStart), SEEK_SET) != 0)
            return SaveFailure{describe("cannot read the archive", errno)};
        const int error =
            copyStream(archive_, dataWork_, entry.header.storedSize, copyBuffer_, [&](std::uint64_t done) {
                progressWindow_.setPercent(static_cast<long long>(done * 100 / total));
                ui_.processPendingEvents();
            });
        if (error != 0) return SaveFailure{describe("cannot copy " + key, error)};
        EntryHeader moved = entry.header;
        moved.dataStart = static_cast<std::uint32_t>(newStart);
        moved.dataEnd = static_cast<std::uint32_t>(newStart + static_cast<off_t>(entry.header.storedSize));
        const off_t entryOffset = ::ftello(pending_);
        if (entryOffset < 0 || !writeEntry(pending_, moved, entry.name, entry.path))
            return SaveFailure{describe(std::string("cannot write ") + kPendingCatalogueName, errno)};
        pendingIndex_.add(hashKey(key, false), static_cast<std::uint64_t>(entryOffset));
    }
    progressWindow_.destroy();
    return std::nullopt;
}

std::optional<ArchiveDocument::SaveFailure> ArchiveDocument::finishSave() {
    if (settings_.record.scrambleNames()) {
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
    const int error = copyStream(pending_, dataWork_, *catalogueLength, copyBuffer_,
                                 [this](std::uint64_t) { ui_.processPendingEvents(); });
    if (error != 0 || std::fflush(dataWork_) != 0)
        return SaveFailure{describe(std::string("cannot write ") + kDataWorkFileName, error ? error : errno)};

    for (std::FILE** file : {&pending_, &catalogueCopy_, &archive_}) {
        std::fclose(*file);
        *file = nullptr;
    }
    std::error_code ec;
    fs::remove(workFile(kPendingCatalogueName), ec);
    fs::remove(workFile(kCatalogueCopyName), ec);
    return std::nullopt;
}

bool ArchiveDocument::chooseSaveAsTarget(SaveTarget& target) {
    for (;;) {
        std::string chosen;
        if (!ui_.promptSaveAs(chosen)) return false;
        const bool created = !chosen.empty() && !prepareTarget(fs::absolute(chosen), target).has_value();
        if (created) return true;
        ui_.messageBox(chosen, "ERROR OPENING", MessageIcon::Error);
    }
}

std::optional<ArchiveDocument::SaveFailure> ArchiveDocument::prepareTarget(const fs::path& finalPath,
                                                                           SaveTarget& target) {
    std::error_code ec;
    // Replace what a link points at, not the link itself.
    fs::path resolved = fs::canonical(finalPath, ec);
    if (ec) resolved = finalPath;
    struct stat old {};
    const bool exists = ::stat(resolved.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return SaveFailure{describe(resolved.string(), EISDIR)};
    const fs::path dir = resolved.parent_path();
    UniqueFile temp = createUniqueFile(dir, resolved.filename().string() + ".saving-", "", 0666);
    if (!temp.file) return SaveFailure{describe("cannot create a file in " + dir.string(), temp.error)};
    // The new file takes the old one's permissions.
    if (exists) ::fchmod(::fileno(temp.file), old.st_mode & 07777);
    target.finalPath = resolved;
    target.tempPath = temp.path;
    target.temp = temp.file;
    return std::nullopt;
}

std::optional<ArchiveDocument::SaveFailure> ArchiveDocument::commit(SaveTarget& target) {
    if (!target.temp) {
        if (std::optional<SaveFailure> failure = prepareTarget(path_, target)) return failure;
    }
    const auto abandonTemp = [this, &target] {
        lock_.cancelHandOver();
        if (target.temp) std::fclose(target.temp);
        target.temp = nullptr;
        std::error_code ec;
        fs::remove(target.tempPath, ec);
    };
    // The new file must belong to whoever owned the old one; when it cannot
    // be given back, the old archive stays.
    if (const int owner = giveOwnerAndModeOf(::fileno(target.temp), target.finalPath); owner != 0) {
        abandonTemp();
        return SaveFailure{
            describe("cannot give the new file the owner and permissions of " + target.finalPath.string(), owner)};
    }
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
    progressWindow_.create();
    progressWindow_.setItemText(kClosingText);
    const std::uint64_t total = *length == 0 ? 1 : *length;
    int error = copyStream(dataWork_, target.temp, *length, copyBuffer_, [&](std::uint64_t done) {
        progressWindow_.setPercent(static_cast<long long>(done * 100 / total));
        ui_.processPendingEvents();
    });
    if (error == 0) error = syncFile(target.temp);
    if (error == 0) error = lock_.prepareHandOver(::fileno(target.temp));  // before the close lets go of it
    if (error == 0) {
        const int closed = std::fclose(target.temp);
        target.temp = nullptr;
        if (closed != 0) error = errno;
    }
    progressWindow_.destroy();
    if (error != 0) {
        abandonTemp();
        return SaveFailure{describe("cannot write " + target.tempPath.string(), error)};
    }
    if (int renamed = replaceFile(target.tempPath, target.finalPath); renamed != 0) {
        abandonTemp();
        return SaveFailure{describe("cannot replace " + target.finalPath.string(), renamed)};
    }
    lock_.completeHandOver();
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
std::optional<int> ArchiveDocument::moveIntoPlace(SaveTarget& target) {
    const fs::path built = workFile(kDataWorkFileName);
    struct stat from {};
    struct stat dir {};
    struct stat temp {};
    if (::fstat(::fileno(dataWork_), &from) != 0 || ::stat(target.finalPath.parent_path().c_str(), &dir) != 0 ||
        from.st_dev != dir.st_dev || ::fstat(::fileno(target.temp), &temp) != 0)
        return std::nullopt;
    // The file made beside the archive carries the owner and permissions the new one should have.
    if (::fchmod(::fileno(dataWork_), temp.st_mode & 07777) != 0 ||
        giveOwnerAndModeOf(::fileno(dataWork_), target.tempPath) != 0)
        return std::nullopt;
    progressWindow_.create();
    progressWindow_.setItemText(kClosingText);
    int error = syncFile(dataWork_);
    if (error == 0) error = lock_.prepareHandOver(::fileno(dataWork_));
    if (error == 0) {
        error = replaceFile(built, target.finalPath);
        // Only the directory sync failed: the rename itself stands.
        if (error != 0 && !fileExists(built)) error = 0;
    }
    if (error == 0)
        lock_.completeHandOver();
    else
        lock_.cancelHandOver();
    progressWindow_.destroy();
    if (error == EXDEV) return std::nullopt;
    if (error == 0) {
        std::fclose(dataWork_);
        dataWork_ = nullptr;
    }
    return error;
}

// The state every save ends in: no archive open, named, clean.
void ArchiveDocument::endSave() {
    closeFiles();
    std::error_code ec;
    if (!named_) fs::remove(archiveFilePath_, ec);  // the placeholder
    for (const char* name : {kPendingCatalogueName, kCatalogueCopyName}) fs::remove(workFile(name), ec);
    if (!lastSaveFailed_) fs::remove(workFile(kDataWorkFileName), ec);
    named_ = true;
    enterNoArchiveState();
}

}  // namespace tess

// The document's lifecycle entry points and the way they differ: what each
// clears, whether it reopens, and when the settings record is written.
#include "archive/document.h"

#include <system_error>

#include "crypto/member_stream.h"
#include "platform/file_ops.h"

namespace tess {

namespace fs = std::filesystem;

ArchiveDocument::ArchiveDocument(UserInterface& ui, SettingsFile& settings, fs::path workDir)
    : ui_(ui), settings_(settings), workDir_(std::move(workDir)), copyBuffer_(kChunkSize) {}

ArchiveDocument::~ArchiveDocument() {
    // Nothing is saved here: the front end closes or exits first. Working
    // files must not outlive the document either way.
    if (!noArchive_) {
        closeFiles();
        std::error_code ec;
        for (const char* name : {kDataWorkFileName, kPendingCatalogueName, kCatalogueCopyName})
            fs::remove(workFile(name), ec);
        if (!named_) fs::remove(archiveFilePath_, ec);
    }
    deleteViewTempFiles();
}

bool ArchiveDocument::close() {
    if (!saveOrDiscard()) return false;
    completeClose();
    return true;
}

bool ArchiveDocument::newArchive() {
    if (!noArchive_ && !close()) return false;
    return openUnnamed();
}

bool ArchiveDocument::openArchive(const std::string& path) {
    if (!noArchive_ && !close()) return false;
    return openNamed(path);
}

bool ArchiveDocument::save() {
    if (noArchive_) return true;
    if (!saveOrDiscard(true)) return false;
    completeSave();
    return true;
}

bool ArchiveDocument::exitProgram() {
    if (!saveOrDiscard()) return false;
    completeExit();
    return true;
}

void ArchiveDocument::completeClose() {
    clearLists();
    path_.clear();
    ui_.setWindowTitle("");
    fileCommands_ = false;
    refreshStatus();
}

bool ArchiveDocument::openUnnamed() {
    named_ = false;
    path_ = kUnnamedArchiveName;
    return openCommon();
}

bool ArchiveDocument::openNamed(const std::string& path) {
    named_ = true;
    path_ = path;
    return openCommon();
}

void ArchiveDocument::completeSave() {
    clearLists();
    if (lastSaveFailed_) {
        path_.clear();
        ui_.setWindowTitle("");
        fileCommands_ = false;
        refreshStatus();
        return;
    }
    // A discarded unnamed archive comes back as a fresh unnamed one; a saved
    // one has its chosen name by now.
    openCommon();
}

void ArchiveDocument::completeExit() {
    writeSettingsOnce();
    headers_.clear();
    deleted_.clear();
    exited_ = true;
}

bool ArchiveDocument::queryClose(bool programEnding) {
    if (!exited_) {
        if (!saveOrDiscard()) return false;
        headers_.clear();
        deleted_.clear();
    }
    if (programEnding) writeSettingsOnce();
    return true;
}

bool ArchiveDocument::saveOrDiscard(bool reopening) {
    ClosePlan plan;
    if (!prepareClose(plan, reopening)) return false;
    runClose(plan, nullptr);
    finishClose(plan);
    return true;
}

bool ArchiveDocument::prepareClose(ClosePlan& plan, bool reopening) {
    lastSaveFailed_ = false;
    plan = ClosePlan{};
    plan.reopening = reopening;
    if (noArchive_ || !modified_) return true;
    // Refused before anything is written: the changes cannot be saved, and
    // the close discards them.
    if (refuseChangeIfReadOnly()) {
        lastSaveFailed_ = true;
        return true;
    }
    if (!named_ && !reopening) {
        // A new archive may be thrown away: nothing of it exists anywhere
        // but in the working files.
        switch (ui_.askSaveNewArchive()) {
            case NewArchiveChoice::KeepOpen:
                return false;
            case NewArchiveChoice::Discard:
                return true;  // no save: the close discards the working files
            case NewArchiveChoice::Save:
                break;
        }
    }
    // An unnamed archive needs its name before anything is changed, so that a
    // cancelled dialog leaves the archive open and intact.
    if (!named_ && !chooseSaveAsTarget(plan.target)) return false;
    plan.save = true;
    return true;
}

void ArchiveDocument::closeFiles() {
    for (std::FILE** file : {&archive_, &dataWork_, &pending_, &catalogueCopy_}) {
        if (*file) std::fclose(*file);
        *file = nullptr;
    }
}

void ArchiveDocument::discard() {
    closeFiles();
    std::error_code ec;
    for (const char* name : {kDataWorkFileName, kPendingCatalogueName, kCatalogueCopyName})
        fs::remove(workFile(name), ec);
    // The placeholder of an unnamed archive is a working file too.
    if (!named_ && !archiveFilePath_.empty()) fs::remove(archiveFilePath_, ec);
    enterNoArchiveState();
}

// What every close ends in, whether it saved or discarded.
void ArchiveDocument::enterNoArchiveState() {
    noArchive_ = true;
    modified_ = false;
    readOnly_ = false;
    changedElsewhere_ = false;
    if (!keepLockForReopen_ || lastSaveFailed_) lock_.release();
    keys_.forgetLockKeyEntered();
    // A password typed for this archive is not offered for the next one,
    // unless the person asked for it to be remembered. Save reopens the same
    // archive and keeps it.
    if (!keepLockForReopen_ && !password_.remember) {
        password_.password.clear();
        password_.confirmation.clear();
    }
    deleteViewTempFiles();
    savedIndex_.clear();
    pendingIndex_.clear();
    if (members_.size() != 0) {
        members_.clear();
        ui_.memberListChanged();
    }
}

void ArchiveDocument::clearLists() {
    if (members_.size() != 0) {
        members_.clear();
        ui_.memberListChanged();
    }
    viewTempFiles_.clear();
    headers_.clear();
    deleted_.clear();
}

void ArchiveDocument::writeSettingsOnce() {
    if (settingsWritten_) return;
    settings_.save();
    settingsWritten_ = true;
}

void ArchiveDocument::registerViewTempFile(const fs::path& path) { viewTempFiles_.push_back(path); }

void ArchiveDocument::deleteViewTempFiles() {
    std::error_code ec;
    for (const fs::path& file : viewTempFiles_) fs::remove(file, ec);
    viewTempFiles_.clear();
}

}  // namespace tess

// The document's lifecycle entry points and the way they differ: what each
// clears, whether it reopens, and when the settings record is written; and
// the front end's side of a close: Save As, the messages of a failed save and
// the closed state.
#include "archive/document.h"

#include <system_error>

namespace tess {

namespace fs = std::filesystem;

ArchiveDocument::ArchiveDocument(UserInterface& ui, SettingsFile& settings, fs::path workDir)
    : ui_(ui), settings_(settings), store_(std::move(workDir)) {}

ArchiveDocument::~ArchiveDocument() {
    // Nothing is saved here: the front end closes or exits first. Working
    // files must not outlive the document either way.
    if (!noArchive_) {
        store_.removeWorkFiles();
        std::error_code ec;
        if (!named_) fs::remove(store_.archiveFilePath_, ec);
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
    clearLists();  // rows share their entries' keys: they go together
    exited_ = true;
}

bool ArchiveDocument::queryClose(bool programEnding) {
    if (!exited_) {
        if (!saveOrDiscard()) return false;
        clearLists();
    }
    if (programEnding) writeSettingsOnce();
    return true;
}

bool ArchiveDocument::saveOrDiscard(bool reopening) {
    ClosePlan plan;
    if (!prepareClose(plan, reopening)) return false;
    store_.runClose(plan, nullptr);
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
    if (named_) plan.path = path_;
    plan.scramble = settings_.record.scrambleNames();
    plan.save = true;
    return true;
}

void ArchiveDocument::discard() {
    store_.removeWorkFiles();
    std::error_code ec;
    // The placeholder of an unnamed archive is a working file too.
    if (!named_ && !store_.archiveFilePath_.empty()) fs::remove(store_.archiveFilePath_, ec);
    enterNoArchiveState();
}

// What every close ends in, whether it saved or discarded.
void ArchiveDocument::enterNoArchiveState() {
    noArchive_ = true;
    modified_ = false;
    readOnly_ = false;
    changedElsewhere_ = false;
    if (!keepLockForReopen_ || lastSaveFailed_) lock_.release();
    store_.keys_.forgetLockKeyEntered();
    // A password typed for this archive is not offered for the next one,
    // unless the person asked for it to be remembered. Save reopens the same
    // archive and keeps it.
    if (!keepLockForReopen_ && !password_.remember) {
        password_.password.clear();
        password_.confirmation.clear();
    }
    deleteViewTempFiles();
    store_.savedIndex_.clear();
    store_.pendingIndex_.clear();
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
    store_.headers_.clear();
    store_.listedSaved_.reset();
    store_.deleted_.clear();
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

void ArchiveDocument::finishClose(ClosePlan& plan) {
    if (noArchive_) return;
    keepLockForReopen_ = plan.reopening;
    finishCloseSteps(plan);
    keepLockForReopen_ = false;
}

void ArchiveDocument::finishCloseSteps(ClosePlan& plan) {
    if (!plan.save) {
        discard();
        return;
    }
    if (plan.cancelled) return;  // still open, still modified
    if (plan.failed && !plan.kept) {
        const std::string shownPath = named_ ? path_ : plan.target.finalPath.string();
        ui_.messageBox("Unable to save " + shownPath + ": " + plan.failure + "\r\nThe archive file was not changed.",
                       "ERROR", MessageIcon::Error);
        lastSaveFailed_ = true;
        discard();
        return;
    }
    if (!named_) path_ = plan.savedPath;
    if (plan.failed) {
        ui_.messageBox("Unable to save " + path_ + ": " + plan.failure + "\r\nThe archive file was not changed. " +
                           (plan.keptPath.empty() ? std::string("The rebuilt archive could not be kept.")
                                                  : "The rebuilt archive was kept as " + plan.keptPath),
                       "ERROR", MessageIcon::Error);
        lastSaveFailed_ = true;
    }
    endSave();
}

bool ArchiveDocument::chooseSaveAsTarget(ClosePlan::Target& target) {
    for (;;) {
        std::string chosen;
        if (!ui_.promptSaveAs(chosen)) return false;
        const bool created = !chosen.empty() && !store_.prepareTarget(fs::absolute(chosen), target).has_value();
        if (created) return true;
        ui_.messageBox(chosen, "ERROR OPENING", MessageIcon::Error);
    }
}

// The state every save ends in: no archive open, named, clean.
void ArchiveDocument::endSave() {
    store_.closeFiles();
    std::error_code ec;
    if (!named_) fs::remove(store_.archiveFilePath_, ec);  // the placeholder
    for (const char* name : {kPendingCatalogueName, kCatalogueCopyName}) fs::remove(store_.workFile(name), ec);
    if (!lastSaveFailed_) fs::remove(store_.workFile(kDataWorkFileName), ec);
    named_ = true;
    enterNoArchiveState();
}

}  // namespace tess

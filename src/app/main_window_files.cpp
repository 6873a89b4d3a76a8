// The commands on the archive file as a whole: Copy, Move, Delete and Rename
// Archive. Move, Delete and Rename close the archive first (saving it when it
// is modified); the file work happens once the close job has finished.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/application.h"
#include "app/file_command_job.h"
#include "app/main_window.h"
#include "app/recent_files.h"
#include "archive/document.h"
#include "dialogs/dialog_factory.h"
#include "dialogs/dialog_support.h"
#include "platform/file_commands.h"

namespace tess::gui {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDestinationTitle = "Select a destination:";
constexpr const char* kErrorCaption = "Error";

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ignored;
    return fs::equivalent(a, b, ignored);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string renameRefusalText(RenameRefusal refusal, const std::string& name) {
    switch (refusal) {
        case RenameRefusal::Empty:
            return "The new name is empty. Enter a file name.";
        case RenameRefusal::HasSeparator:
            return "A file name cannot contain \"/\".";
        case RenameRefusal::DotName:
            return quoted(name) + " cannot be used as a file name.";
        case RenameRefusal::Exists:
            return "A file named " + quoted(name) + " already exists in this folder.";
        case RenameRefusal::None:
            break;
    }
    return {};
}

}  // namespace

std::string nameExtension(const std::string& name) {
    // A leading dot starts a hidden name, not an extension.
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

std::string withArchiveExtension(std::string typed, const std::string& oldName) {
    // Refused names stay as typed, for the refusal to name them.
    if (typed.empty() || typed == "." || typed == ".." || typed.find('/') != std::string::npos) return typed;
    if (nameExtension(typed).size() > 1) return typed;
    if (typed.back() == '.') typed.pop_back();  // "name." has no extension either
    return typed + nameExtension(oldName);
}

void MainWindow::fileError(const std::string& text) { dialogs_.message(this, text, kErrorCaption, MessageIcon::Error); }

bool MainWindow::confirmReplace(const std::string& target, const char* caption) {
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(target, ignored))) return true;
    const fs::path path(target);
    const std::string text = "The folder " + quoted(path.parent_path().string()) + " already has a file named " +
                             quoted(path.filename().string()) + ".\n\nDo you want to replace it?";
    return dialogs_.question(this, text, caption);
}

void MainWindow::runFileCommand(bool move, const std::string& source, const std::string& folder,
                                std::function<void(const FileCommandResult&)> done) {
    auto job = std::make_unique<FileCommandJob>(move ? FileCommandJob::Kind::Move : FileCommandJob::Kind::Copy, source,
                                                folder);
    startJob(std::move(job),
             [done = std::move(done)](Job& finished) { done(static_cast<FileCommandJob&>(finished).result()); });
}

void MainWindow::copyArchive() {
    const std::string source = doc_->path();
    const QString chosen = dialogs_.folder(this, QString::fromLatin1(kDestinationTitle),
                                           toQString(fs::path(source).parent_path().string()));
    if (chosen.isEmpty()) return;
    const std::string folder = chosen.toStdString();
    const fs::path target = destinationIn(source, folder);
    // The file on disk is copied as it is: changes not yet saved stay out.
    if (sameFile(source, target)) {
        fileError("Cannot copy " + quoted(source) + ": it is already in that folder.");
        return;
    }
    if (!confirmReplace(target.string(), "Copy Archive")) return;
    runFileCommand(false, source, folder, [this, source](const FileCommandResult& copied) {
        if (!copied && copied.error().code != ErrorCode::Cancelled)
            fileError("Cannot copy " + quoted(source) + ": " + std::strerror(copied.error().error));
    });
}

void MainWindow::moveArchive() {
    const std::string source = doc_->path();
    const QString chosen = dialogs_.folder(this, QString::fromLatin1(kDestinationTitle),
                                           toQString(fs::path(source).parent_path().string()));
    if (chosen.isEmpty()) return;
    const std::string folder = chosen.toStdString();
    runCloseJob(AfterClose::Nothing, {}, [this, source, folder](CloseJob& close) {
        // A save cancelled from the progress window keeps the archive open
        // and modified: then nothing is moved.
        if (!close.closed()) return;
        // From here on the archive stays closed, whatever happens to the move.
        const fs::path target = destinationIn(source, folder);
        if (sameFile(source, target)) {
            fileError("Cannot move " + quoted(source) + ": it is already in that folder.");
            return;
        }
        if (!confirmReplace(target.string(), "Move Archive")) return;
        runFileCommand(true, source, folder, [this, source, target](const FileCommandResult& moved) {
            if (moved) app_.recentFiles().replace(source, target.string());
            if (!moved && moved.error().code != ErrorCode::Cancelled)
                fileError("Cannot move " + quoted(source) + ": " + std::strerror(moved.error().error));
        });
    });
}

void MainWindow::deleteArchive() {
    const std::string file = doc_->path();
    runCloseJob(AfterClose::Nothing, {}, [this, file](CloseJob& close) {
        if (!close.closed()) return;
        // Whatever the answer and the outcome, the window ends with no archive
        // and no current archive name.
        app_.setCurrentPath({});
        const std::string text = "Do you want to permanently delete " + quoted(file) +
                                 "?\n\nIt does not go to the trash and cannot be recovered.";
        if (!dialogs_.question(this, text, "Delete Archive")) return;
        const FileCommandResult result = deleteFileForGood(file);
        if (result.ok() || result.error().error == ENOENT) app_.recentFiles().remove(file);
        if (!result.ok()) fileError("Cannot delete " + quoted(file) + ": " + std::strerror(result.error().error));
    });
}

void MainWindow::renameArchive() {
    const fs::path file = doc_->path();
    const std::string oldName = file.filename().string();
    QString name = toQString(oldName);
    // The name is selected without its extension, so typing replaces the name alone.
    const int selected =
        static_cast<int>(toQString(oldName.substr(0, oldName.size() - nameExtension(oldName).size())).size());
    if (!dialogs_.linePrompt(this, QStringLiteral("Rename File"), QStringLiteral("Enter the new name:"), name,
                             selected))
        return;
    const std::string newName = withArchiveExtension(name.toStdString(), oldName);
    // Names the rename would refuse are refused before the archive is closed,
    // so a refused name changes nothing at all.
    if (const RenameRefusal refusal = renameRefusal(file, newName); refusal != RenameRefusal::None) {
        fileError(renameRefusalText(refusal, newName));
        return;
    }
    runCloseJob(AfterClose::Nothing, {}, [this, file, newName](CloseJob& close) {
        if (!close.closed()) return;
        std::string reopen = file.string();
        if (newName != file.filename().string()) {
            const FileCommandResult result = renameFileTo(file, newName);
            if (result.ok()) {
                reopen = result->string();
                app_.recentFiles().replace(file.string(), reopen);
            } else
                // The archive comes back under its old name.
                fileError("Cannot rename " + quoted(file.string()) + " to " + quoted(newName) + ": " +
                          std::strerror(result.error().error));
        }
        app_.setCurrentPath(reopen);
        runCloseJob(AfterClose::Open, reopen);
    });
}

}  // namespace tess::gui

#include "app/application.h"

#include <QApplication>
#include <filesystem>

#include "app/commands.h"
#include "app/main_window.h"
#include "app/recent_files.h"
#include "app/single_instance.h"
#include "archive/catalogue.h"
#include "archive/document.h"
#include "archive/settings.h"
#include "dialogs/dialog_factory.h"
#include "dialogs/dialog_support.h"
#include "dialogs/help.h"
#include "platform/desktop_association.h"
#include "platform/workdir.h"

namespace tess::gui {

std::string absolutePath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(path, ec);
    return ec ? path : whole.lexically_normal().string();
}

std::string fileExtension(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

Application::Application(DialogFactory& dialogs, Options options) : dialogs_(dialogs), options_(std::move(options)) {
    if (!options_.pathExists)
        options_.pathExists = [](const std::string& path) {
            std::error_code ignored;
            return std::filesystem::exists(path, ignored);
        };
}

Application::~Application() { delete window_.data(); }

bool Application::start(std::string_view argumentText) {
    // Every window shows the program's icon, the second copy's message too.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::setWindowIcon(programIcon());
    const std::filesystem::path settingsDir = settingsDirectory();
    recent_ = std::make_unique<RecentFiles>(settingsDir / kSettingsIniName);

    std::filesystem::path lockDir = options_.lockDirectory;
    if (lockDir.empty()) {
        if (const Result<std::filesystem::path> dir = instanceLockDirectory()) lockDir = *dir;
    }
    lock_ = std::make_unique<SingleInstanceLock>(lockDir.empty() ? settingsDir : lockDir);
    const CommandLine commandLine = parseCommandLine(argumentText, options_.pathExists);
    if (!lock_->acquired()) {
        dialogs_.message(nullptr, "An instance of this app is already running.", "Too many apps", MessageIcon::None);
        // Every copy shares the user's working files: a second one may only
        // remove the association, never open an archive.
        if (commandLine.unregister) unregisterDesktopAssociation();
        exitCode_ = 0;
        return false;
    }

    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        HelpSystem::instance().install(*application);
    // The dialogs' Help buttons name the dialog's own topic.
    setHelpHandler(
        [](QWidget* from, int helpId) { HelpSystem::instance().showTopic(helpId, from, HelpSource::Control); });

    // Without a working directory of its own no archive could be opened.
    Result<std::unique_ptr<ScopedWorkDirectory>> workDir = ScopedWorkDirectory::create();
    if (!workDir) {
        dialogs_.message(nullptr, "Unsafe working directory: " + workDir.error().subject, "ERROR", MessageIcon::Error);
        exitCode_ = 1;
        return false;
    }
    window_ = new MainWindow(dialogs_, *this, settingsDir, std::move(*workDir));
    if (!window_->settingsLoaded()) {
        dialogs_.message(nullptr, "unable to open config", "FATAL ERROR", MessageIcon::Error);
        exitCode_ = 1;
        return false;
    }
    window_->showNormal();

    if (commandLine.unregister) unregisterDesktopAssociation();
    if (commandLine.openFile) {
        // Relative to the folder the program was started in, and kept whole:
        // the archive-file commands and the recent list need the full path.
        currentPath_ = absolutePath(commandLine.path);
        openArchiveFile();
    }
    return true;
}

void Application::openArchiveFile(const std::string& path) {
    if (!path.empty()) currentPath_ = absolutePath(path);
    if (!window_ || window_->runner().busy()) return;
    recent_->add(currentPath_);
    window_->runCloseJob(AfterClose::Open, currentPath_);
}

void Application::openRecent(int slot) {
    const std::string path = recent_->slot(slot);
    if (path.empty() || !window_ || window_->runner().busy()) return;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) {
        // Opening would make a new empty archive under the old name: say so
        // and forget the entry; the open archive stays as it is.
        recent_->remove(path);
        dialogs_.message(
            window_,
            "The archive \"" + path + "\" no longer exists. It has been removed from the list of recent files.",
            "Tessarine", MessageIcon::Warning);
        return;
    }
    openArchiveFile(path);
}

void Application::dropFiles(std::vector<std::string> paths) {
    if (!window_ || window_->runner().busy() || paths.empty()) return;
    // One archive dropped on its own opens. In a drop of several items an
    // archive is added like any other file: which one to open would be a guess.
    std::error_code ec;
    if (paths.size() == 1 && upperAscii(fileExtension(paths.front())) == ".KXA" &&
        !std::filesystem::is_directory(paths.front(), ec)) {
        openArchiveFile(paths.front());
        return;
    }
    if (window_->document().isOpen()) {
        window_->addFiles(std::move(paths));
        return;
    }
    QPointer<MainWindow> window = window_;
    window_->runCloseJob(AfterClose::New, {}, [window, paths = std::move(paths)](CloseJob&) mutable {
        if (window && window->document().isOpen()) window->addFiles(std::move(paths));
    });
}

void Application::command(Command id) {
    if (!window_) return;
    switch (id) {
        case Command::NewArchive:
            window_->runCloseJob(AfterClose::New);
            break;
        case Command::OpenArchive: {
            // The open archive is closed (and saved) before the dialog shows;
            // cancelling the dialog leaves no archive open.
            QPointer<Application> self = this;
            window_->runCloseJob(AfterClose::Nothing, {}, [self](CloseJob& job) {
                if (!self || !self->window_ || !job.closed()) return;
                self->currentPath_.clear();
                const QString chosen = self->dialogs_.openArchive(self->window_);
                if (!chosen.isEmpty()) self->openArchiveFile(chosen.toStdString());
            });
            break;
        }
        case Command::HelpContents:
            HelpSystem::instance().showContents(window_);
            break;
        case Command::UsingHelp:
            HelpSystem::instance().showUsingHelp(window_);
            break;
        case Command::About:
            dialogs_.about(window_);
            break;
        default:
            break;
    }
}

void Application::closing() {
    // The help window goes too, however it was opened (menu or F1): left
    // open, it would keep the process running after the main window has gone.
    HelpSystem::instance().close();
}

}  // namespace tess::gui

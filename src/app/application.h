#pragma once
// The application object: the single-instance rule, the main window, the
// command line, the recent-files list, drops and the application-level
// commands (New, Open, Help, About, recent files).
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/commands.h"

namespace tess::gui {

class DialogFactory;
class SingleInstanceLock;
class MainWindow;
class RecentFiles;

class Application : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Where the single-instance lock lives; empty: instanceLockDirectory().
        std::filesystem::path lockDirectory;
        // Tells an absolute path from a "/" option; null: the file system.
        PathExists pathExists;
    };

    Application(DialogFactory& dialogs, Options options);
    explicit Application(DialogFactory& dialogs) : Application(dialogs, Options{}) {}
    ~Application() override;

    // Start-up up to the event loop: recent-files list, single instance, main
    // window, command line, the archive it names. False when the program is
    // to end at once (another copy runs, the settings cannot be opened); the
    // exit status is then exitCode().
    bool start(std::string_view argumentText);
    [[nodiscard]] int exitCode() const { return exitCode_; }

    MainWindow* window() const { return window_; }
    RecentFiles& recentFiles() { return *recent_; }
    [[nodiscard]] const std::string& currentPath() const { return currentPath_; }
    // The archive-file commands change the current name (Rename, Delete).
    void setCurrentPath(std::string path) { currentPath_ = std::move(path); }

    // Puts `path` (or the current path when empty) at the top of the recent
    // list, then opens it, closing the open archive first.
    void openArchiveFile(const std::string& path = {});
    void openRecent(int slot);
    // Files and folders dropped on the window: one file ending ".kxa" (any
    // case) opens; otherwise everything is added, in one job.
    void dropFiles(std::vector<std::string> paths);
    // New Archive, Open Archive, Help Contents, Using Help, About.
    void command(Command id);
    // The main window is going away for good.
    void closing();

private:
    DialogFactory& dialogs_;
    Options options_;
    std::unique_ptr<RecentFiles> recent_;
    std::unique_ptr<SingleInstanceLock> lock_;
    QPointer<MainWindow> window_;
    std::string currentPath_;
    int exitCode_ = 0;
};

// `path` made absolute against the current folder, without resolving links;
// empty stays empty.
std::string absolutePath(const std::string& path);

// The extension of the file name in `path` ("" when it has none), as typed.
std::string fileExtension(std::string_view path);

// The extension of a file name, dot included; a name's leading dot does not
// start one (".kxa" has none).
std::string nameExtension(const std::string& name);
// The name a rename gives: `typed`, or with the old name's extension when it
// has none of its own ("b" for "a.kxa" gives "b.kxa").
std::string withArchiveExtension(std::string typed, const std::string& oldName);

}  // namespace tess::gui

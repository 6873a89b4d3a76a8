#pragma once
// The main window: menus, toolbar, status bar and the member list around the
// one archive document it owns, with the settings and the seam object the
// document talks through. Long commands run as jobs through the JobRunner.
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/commands.h"
#include "app/job_runner.h"
#include "archive/settings.h"
#include "ops/jobs.h"
#include "platform/file_commands.h"

class QLabel;
class QMenu;
class QMimeData;

namespace tess {
class ArchiveDocument;
class ScopedWorkDirectory;
}  // namespace tess

namespace tess::gui {

class DialogFactory;
class FileOpener;
class FindDialog;
class QtUserInterface;
class Application;
class MemberListView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Loads the settings from `settingsDir` (see settingsLoaded()) and builds
    // the list with the columns the settings ask for.
    // `workDir` holds the open archive's working files for the window's life.
    MainWindow(DialogFactory& dialogs, Application& app, const std::filesystem::path& settingsDir,
               std::unique_ptr<ScopedWorkDirectory> workDir);
    ~MainWindow() override;

    [[nodiscard]] bool settingsLoaded() const { return settingsLoaded_; }
    ArchiveDocument& document() { return *doc_; }
    SettingsFile& settings() { return settings_; }
    JobRunner& runner() { return runner_; }
    MemberListView& memberListView() { return *list_; }
    DialogFactory& dialogs() { return dialogs_; }

    // The action of a command id (menus, toolbar and context menu share it).
    QAction* action(Command id) const;
    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* contextMenu() const { return contextMenu_; }
    QLabel* summaryLabel() const { return summary_; }
    FindDialog* findDialog() const;

    // Greys and enables every command for the current state.
    void updateCommandStates();
    [[nodiscard]] bool isCommandEnabled(Command id) const;
    // Runs a command as if chosen from the menu; greyed commands do nothing.
    void runCommand(Command id);
    // The recent-file items of the File menu, rebuilt from the list's file.
    void rebuildRecentMenu();

    // Closes the archive (saving it when modified), then `after`; `done`
    // receives the finished close job.
    void runCloseJob(AfterClose after, const std::string& path = {}, std::function<void(CloseJob&)> done = {});
    // Adds files and folders (a drop) to the open archive, in one job.
    void addFiles(std::vector<std::string> paths);

    // The search behind Find and Find Next, with the current find text.
    void setFindText(const QString& text) { findText_ = text; }
    [[nodiscard]] const QString& findText() const { return findText_; }
    void runSearch();

    // Files dropped on the window (text/uri-list); false when nothing was taken.
    bool dropMimeData(const QMimeData& mime);

    // What opens a member after a double click (the desktop's default
    // application unless replaced).
    void setFileOpener(std::unique_ptr<FileOpener> opener);
    // Whether the open archive was opened read-only (this user may not change it).
    [[nodiscard]] bool archiveReadOnly() const { return readOnly_; }

    // The status bar's message area; every text the window puts there goes
    // through here.
    void showStatusText(const QString& text);

signals:
    void statusTextShown(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void onCommand(Command id);
    void startJob(std::unique_ptr<Job> job, JobRunner::Done done = {});
    void viewSelectedMember();
    // Action > Delete: asks before the selected members go.
    void deleteMembers();
    // The archive-file commands.
    void copyArchive();
    void moveArchive();
    void deleteArchive();
    void renameArchive();
    // Copies or moves the archive file on a worker with the progress window;
    // `done` gets the command's result (a Cancelled error after Cancel).
    void runFileCommand(bool move, const std::string& source, const std::string& folder,
                        std::function<void(const FileCommandResult&)> done);
    // True when `target` may be written: no file there, or the user agreed to
    // replace it.
    bool confirmReplace(const std::string& target, const char* caption);
    void fileError(const std::string& text);
    void startExit();
    void showFind();
    void findNext();
    void updateKeyboardLeds();

    DialogFactory& dialogs_;
    Application& app_;
    SettingsFile settings_;
    bool settingsLoaded_ = false;
    std::unique_ptr<ScopedWorkDirectory> workDir_;
    std::unique_ptr<QtUserInterface> ui_;
    std::unique_ptr<ArchiveDocument> doc_;
    MemberListView* list_ = nullptr;
    JobRunner runner_;

    std::map<Command, QAction*> actions_;
    QMenu* fileMenu_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    QAction* exitAction_ = nullptr;
    std::vector<QAction*> recentActions_;

    QLabel* summary_ = nullptr;
    QLabel* caps_ = nullptr;
    QLabel* num_ = nullptr;
    QLabel* scroll_ = nullptr;
    QTimer keyboardLedTimer_;

    std::unique_ptr<FileOpener> opener_;
    bool readOnly_ = false;

    QPointer<FindDialog> find_;
    QString findText_;

    bool closingAllowed_ = false;  // the exit close has run: let the window go
    bool closeAfterJob_ = false;   // closed during a job: close once it ends
    bool exiting_ = false;         // the exit close job is running
};

}  // namespace tess::gui

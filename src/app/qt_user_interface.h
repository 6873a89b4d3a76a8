#pragma once
// The core's front-end seam answered by the desktop program: every dialog goes
// through the DialogFactory (so tests can answer them), and what the core
// shows in the window (status, title, list changes) is passed to callbacks the
// main window sets.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "archive/user_interface.h"
#include "dialogs/dialog_factory.h"

namespace tess::gui {

class QtUserInterface : public UserInterface {
public:
    QtUserInterface(QWidget* window, DialogFactory& dialogs);

    std::function<void(const QString&)> onStatus;
    std::function<void(const QString&)> onTitle;
    std::function<void()> onListChanged;

    bool promptPassword(PasswordRecord& record) override;
    bool promptText(std::string_view caption, std::string_view prompt, SecretString& text,
                    std::size_t maxLength) override;
    bool promptSaveAs(std::string& path) override;
    bool runAddFilesDialog(AddFilesRecord& record) override;
    bool runExtractDialog(ExtractRecord& record) override;
    void messageBox(std::string_view text, std::string_view caption, MessageIcon icon) override;
    bool acceptWeakPassword(WeakPassword why) override;
    NewArchiveChoice askSaveNewArchive() override;
    void showResults(std::string_view text) override;
    void showResultsWithSummary(std::string_view text, std::string_view summary) override;
    bool hasStatusBar() const override { return true; }
    void setStatusText(std::string_view text) override;
    void setWindowTitle(std::string_view title) override;
    void memberListChanged() override;

protected:
    QWidget* window() const { return window_; }
    DialogFactory& dialogs() { return dialogs_; }

private:
    QPointer<QWidget> window_;
    DialogFactory& dialogs_;
};

// The seam object a main window uses.
std::unique_ptr<QtUserInterface> makeQtUserInterface(QWidget* window, DialogFactory& dialogs);

}  // namespace tess::gui

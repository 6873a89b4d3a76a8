#pragma once
// Every modal window the desktop program shows goes through a DialogFactory,
// so that tests can answer them without real widgets (and without sleeping).
// The real factory builds the dialogs of this folder; tests replace it.
#include <QString>
#include <memory>
#include <string>
#include <string_view>

#include "archive/settings.h"
#include "archive/user_interface.h"
#include "platform/secret.h"

class QWidget;

namespace tess::gui {

class DialogFactory {
public:
    virtual ~DialogFactory() = default;

    // Password dialog (PasswordDialog): edits the record; true for OK.
    virtual bool password(QWidget* parent, PasswordRecord& record) = 0;
    // One-line masked text prompt (SecretPromptDialog: the lock and unlock prompts).
    virtual bool secretPrompt(QWidget* parent, std::string_view caption, std::string_view prompt, SecretString& text,
                              std::size_t maxLength) = 0;
    // Save As for a new archive: `path` holds the proposal, the choice on OK.
    virtual bool saveAs(QWidget* parent, std::string& path) = 0;
    // Add Files (AddFilesDialog) and Extract (ExtractDialog).
    virtual bool addFiles(QWidget* parent, AddFilesRecord& record) = 0;
    virtual bool extract(QWidget* parent, ExtractRecord& record) = 0;
    // Configuration (OptionsDialog): edits the record on OK only.
    virtual bool options(QWidget* parent, SettingsRecord& record) = 0;
    // Message box; returns when dismissed.
    virtual void message(QWidget* parent, std::string_view text, std::string_view caption, MessageIcon icon) = 0;
    // A yes/no question (confirmations of the archive-file commands); true for Yes.
    virtual bool question(QWidget* parent, std::string_view text, std::string_view caption) = 0;
    // A question with Yes, No and Cancel (Yes is the default button).
    enum class Answer { Yes, No, Cancel };
    virtual Answer questionWithCancel(QWidget* parent, std::string_view text, std::string_view caption) = 0;
    // Results window (ResultsWindow).
    virtual void results(QWidget* parent, std::string_view text) = 0;
    // About box (AboutDialog).
    virtual void about(QWidget* parent) = 0;
    // Open dialog for archives ("Tessarine Files (*.kxa)", "All Files"); empty = Cancel.
    virtual QString openArchive(QWidget* parent) = 0;
    // Folder chooser with a title ("Select a destination:"); empty = Cancel.
    virtual QString folder(QWidget* parent, const QString& title, const QString& start) = 0;
    // One-line plain text input (LinePromptDialog: "Rename File" / "Enter the
    // new name:") opening with the first `selected` characters of `value`
    // selected (all when negative); false = Cancel.
    virtual bool linePrompt(QWidget* parent, const QString& caption, const QString& prompt, QString& value,
                            int selected) = 0;
};

// The factory of real dialogs.
std::unique_ptr<DialogFactory> makeWidgetDialogFactory();

}  // namespace tess::gui

// The dialog factory of the real program: every modal window as a widget.
#include <QFileDialog>
#include <QMessageBox>

#include "dialogs/about_dialog.h"
#include "dialogs/dialog_factory.h"
#include "dialogs/dialog_support.h"
#include "dialogs/folder_dialogs.h"
#include "dialogs/options_dialog.h"
#include "dialogs/password_dialog.h"
#include "dialogs/prompt_dialogs.h"
#include "dialogs/results_window.h"

namespace tess::gui {

namespace {

// Maps MessageIcon to the Qt icon; None, and any value the switch does not list, give NoIcon.
QMessageBox::Icon messageBoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// Each method builds its dialog on the stack with the given parent, runs it modally with exec()
// and, where it returns bool, returns whether it ended with OK. The dialogs write their results
// into the caller's record or string themselves.
class WidgetDialogFactory final : public DialogFactory {
public:
    bool password(QWidget* parent, PasswordRecord& record) override {
        PasswordDialog dialog(record, parent);
        // True only when the dialog's accept() went through; the record then holds what accept()
        // copied into it.
        return dialog.exec() == QDialog::Accepted;
    }

    bool secretPrompt(QWidget* parent, std::string_view caption, std::string_view prompt, SecretString& text,
                      std::size_t maxLength) override {
        // caption and prompt are converted here; text changes only if the prompt is accepted.
        SecretPromptDialog dialog(toQString(caption), toQString(prompt), text, maxLength, parent);
        return dialog.exec() == QDialog::Accepted;
    }

    bool saveAs(QWidget* parent, std::string& path) override { return runSaveAsDialog(parent, path); }

    bool addFiles(QWidget* parent, AddFilesRecord& record) override {
        AddFilesDialog dialog(record, parent);
        return dialog.exec() == QDialog::Accepted;
    }

    bool extract(QWidget* parent, ExtractRecord& record) override {
        ExtractDialog dialog(record, parent);
        return dialog.exec() == QDialog::Accepted;
    }

    bool options(QWidget* parent, SettingsRecord& record) override {
        OptionsDialog dialog(record, parent);
        return dialog.exec() == QDialog::Accepted;
    }

    void message(QWidget* parent, std::string_view text, std::string_view caption, MessageIcon icon) override {
        QMessageBox box(messageBoxIcon(icon), toQString(caption), toQString(text), QMessageBox::Ok, parent);
        // Plain text, so names containing "<" or "&" appear as typed and are not taken as rich
        // text.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    bool question(QWidget* parent, std::string_view text, std::string_view caption) override {
        QMessageBox box(QMessageBox::Question, toQString(caption), toQString(text), QMessageBox::Yes | QMessageBox::No,
                        parent);
        box.setTextFormat(Qt::PlainText);
        // The questions guard deleting and replacing files: No unless chosen.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }

    Answer questionWithCancel(QWidget* parent, std::string_view text, std::string_view caption) override {
        QMessageBox box(QMessageBox::Question, toQString(caption), toQString(text),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
        box.setTextFormat(Qt::PlainText);
        // Unlike question(), Yes is the default here.
        box.setDefaultButton(QMessageBox::Yes);
        switch (box.exec()) {
            case QMessageBox::Yes:
                return Answer::Yes;
            case QMessageBox::No:
                return Answer::No;
            // Cancel, Esc and closing the box all count as Cancel.
            default:
                return Answer::Cancel;
        }
    }

    void results(QWidget* parent, std::string_view text) override {
        ResultsWindow dialog(text, parent);
        // Only a Close button, so the exec() result carries nothing and is ignored.
        dialog.exec();
    }

    void about(QWidget* parent) override {
        AboutDialog dialog(parent);
        dialog.exec();
    }

    QString openArchive(QWidget* parent) override {
        // Returns an empty string on cancel. All Files is offered and, unlike Save As, no
        // extension is added.
        return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                            QStringLiteral("Tessarine Files (*.kxa);;All Files (*)"));
    }

    QString folder(QWidget* parent, const QString& title, const QString& start) override {
        return chooseExistingFolder(parent, title, start);
    }

    bool linePrompt(QWidget* parent, const QString& caption, const QString& prompt, QString& value,
                    int selected) override {
        // value is changed only when the prompt is accepted.
        LinePromptDialog dialog(caption, prompt, value, selected, parent);
        return dialog.exec() == QDialog::Accepted;
    }
};

}  // namespace

// Each call makes a new factory, owned by the caller.
std::unique_ptr<DialogFactory> makeWidgetDialogFactory() { return std::make_unique<WidgetDialogFactory>(); }

}  // namespace tess::gui

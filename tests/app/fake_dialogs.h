#pragma once
// A DialogFactory for tests: answers from queues (an empty queue answers
// Cancel) and records what would have been shown. The Add Files and Extract
// answers drive the real dialogs: their folder chooser returns the queued
// folder and a posted action sets the options and presses OK or Cancel.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/dialog_factory.h"
#include "dialogs/folder_dialogs.h"

namespace tess::gui::test {

struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon;
};

struct AddAnswer {
    QString folder;  // what the folder chooser returns (empty: chooser cancelled)
    QString mask = QStringLiteral("*.*");
    bool recurse = false;
    bool saveFolderInfo = false;
    bool ok = true;
};

struct ExtractAnswer {
    QString folder;
    bool useFolderNames = false;
    bool overwrite = false;
    bool ok = true;
    // When set, the dialog's own folder chooser runs and this is typed into it.
    QString typedFolder;
};

struct Asked {
    std::string text;
    std::string caption;
};

// Presses the dialog's button with `text` (the real widgets' own buttons).
inline void pressButton(QDialog& dialog, const QString& text) {
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        if (button->text() == text) {
            button->click();
            return;
        }
    dialog.reject();
}

class FakeDialogs : public DialogFactory {
public:
    std::deque<AddAnswer> addAnswers;
    std::deque<ExtractAnswer> extractAnswers;
    std::deque<bool> questionAnswers;                    // an empty queue answers No
    std::deque<Answer> cancelQuestionAnswers;            // an empty queue answers Cancel
    std::deque<QString> folderAnswers;                   // an empty queue answers Cancel
    std::deque<std::optional<QString>> lineAnswers;      // nullopt = Cancel
    std::deque<std::optional<std::string>> textAnswers;  // the lock prompts; nullopt = Cancel
    std::vector<std::string> textPrompts;
    std::vector<Asked> questions;
    std::vector<QString> folderTitles;    // every folder chooser, the dialogs' own included
    std::vector<QString> linePrompts;     // caption + "|" + prompt + "|" + initial text
    std::vector<QString> lineSelections;  // the part of the initial text selected

    std::deque<std::string> passwords;  // each answers OK with that password
    std::deque<QString> openAnswers;
    std::deque<std::string> saveAsAnswers;                    // each answers OK with that path
    std::deque<std::optional<SettingsRecord>> optionAnswers;  // nullopt = Cancel
    std::vector<ShownMessage> messages;
    std::vector<std::string> resultTexts;
    std::function<void()> onResults;  // called as each results text is shown
    int aboutShown = 0;
    int passwordPrompts = 0;
    int optionsShown = 0;

    std::vector<std::string> passwordsOffered;  // what each Password dialog opened with
    bool password(QWidget*, PasswordRecord& record) override {
        passwordsOffered.emplace_back(record.password.view());
        ++passwordPrompts;
        if (passwords.empty()) return false;
        record.password = SecretString(passwords.front());
        record.confirmation = record.password;
        passwords.pop_front();
        if (!record.cipher) record.cipher = tess::Cipher::Blowfish;
        if (!record.hash) record.hash = tess::Hash::Md5;
        return true;
    }
    bool secretPrompt(QWidget*, std::string_view, std::string_view prompt, SecretString& text, std::size_t) override {
        textPrompts.emplace_back(prompt);
        if (textAnswers.empty() || !textAnswers.front()) {
            if (!textAnswers.empty()) textAnswers.pop_front();
            return false;
        }
        text = *textAnswers.front();
        textAnswers.pop_front();
        return true;
    }
    bool saveAs(QWidget*, std::string& path) override {
        if (saveAsAnswers.empty()) return false;
        path = saveAsAnswers.front();
        saveAsAnswers.pop_front();
        return true;
    }
    bool addFiles(QWidget* parent, AddFilesRecord& record) override {
        if (addAnswers.empty()) return false;
        const AddAnswer answer = addAnswers.front();
        addAnswers.pop_front();
        AddFilesDialog dialog(record, parent, chooser(answer.folder));
        QTimer::singleShot(0, &dialog, [&dialog, answer] {
            dialog.maskEdit()->setText(answer.mask);
            dialog.recurseBox()->setChecked(answer.recurse);
            dialog.saveFolderInfoBox()->setChecked(answer.saveFolderInfo);
            pressButton(dialog, answer.ok ? QStringLiteral("Ok") : QStringLiteral("Cancel"));
        });
        return dialog.exec() == QDialog::Accepted;
    }
    bool extract(QWidget* parent, ExtractRecord& record) override {
        if (extractAnswers.empty()) return false;
        const ExtractAnswer answer = extractAnswers.front();
        extractAnswers.pop_front();
        const auto answerDialog = [answer](ExtractDialog& dialog) {
            dialog.useFolderNamesBox()->setChecked(answer.useFolderNames);
            dialog.overwriteBox()->setChecked(answer.overwrite);
            pressButton(dialog, answer.ok ? QStringLiteral("OK") : QStringLiteral("Cancel"));
        };
        if (answer.typedFolder.isEmpty()) {
            ExtractDialog dialog(record, parent, chooser(answer.folder));
            QTimer::singleShot(0, &dialog, [&dialog, answerDialog] { answerDialog(dialog); });
            return dialog.exec() == QDialog::Accepted;
        }
        // The real chooser: the name is typed into it once it is up, then
        // the dialog is answered once it is up in turn.
        ExtractDialog dialog(record, parent);
        QTimer poll;
        bool typed = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!typed) {
                auto* chooser = qobject_cast<NewFolderChooser*>(QApplication::activeModalWidget());
                if (!chooser) return;
                folderTitles.push_back(chooser->windowTitle());
                chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(answer.typedFolder);
                chooser->accept();
                typed = true;
            } else if (dialog.isVisible()) {
                poll.stop();
                answerDialog(dialog);
            }
        });
        poll.start(10);
        return dialog.exec() == QDialog::Accepted;
    }
    bool options(QWidget*, SettingsRecord& record) override {
        ++optionsShown;
        if (optionAnswers.empty()) return false;
        auto answer = optionAnswers.front();
        optionAnswers.pop_front();
        if (!answer) return false;
        record = *answer;
        return true;
    }
    void message(QWidget*, std::string_view text, std::string_view caption, MessageIcon icon) override {
        messages.push_back({std::string(text), std::string(caption), icon});
    }
    bool question(QWidget*, std::string_view text, std::string_view caption) override {
        questions.push_back({std::string(text), std::string(caption)});
        if (questionAnswers.empty()) return false;
        const bool yes = questionAnswers.front();
        questionAnswers.pop_front();
        return yes;
    }
    Answer questionWithCancel(QWidget*, std::string_view text, std::string_view caption) override {
        questions.push_back({std::string(text), std::string(caption)});
        if (cancelQuestionAnswers.empty()) return Answer::Cancel;
        const Answer answer = cancelQuestionAnswers.front();
        cancelQuestionAnswers.pop_front();
        return answer;
    }
    void results(QWidget*, std::string_view text) override {
        resultTexts.emplace_back(text);
        if (onResults) onResults();
    }
    void about(QWidget*) override { ++aboutShown; }
    QString openArchive(QWidget*) override {
        if (openAnswers.empty()) return {};
        QString answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
    QString folder(QWidget*, const QString& title, const QString&) override {
        folderTitles.push_back(title);
        if (folderAnswers.empty()) return {};
        QString answer = folderAnswers.front();
        folderAnswers.pop_front();
        return answer;
    }
    bool linePrompt(QWidget*, const QString& caption, const QString& prompt, QString& value, int selected) override {
        linePrompts.push_back(caption + QLatin1Char('|') + prompt + QLatin1Char('|') + value);
        lineSelections.push_back(selected < 0 ? value : value.left(selected));
        if (lineAnswers.empty() || !lineAnswers.front()) {
            if (!lineAnswers.empty()) lineAnswers.pop_front();
            return false;
        }
        value = *lineAnswers.front();
        lineAnswers.pop_front();
        return true;
    }

private:
    FolderChooser chooser(const QString& folder) {
        return [this, folder](QWidget*, const QString& title, const QString&) {
            folderTitles.push_back(title);
            return folder;
        };
    }
};

}  // namespace tess::gui::test

#pragma once
// A DialogFactory for tests: answers from queues (an empty queue answers
// Cancel) and records what would have been shown.
#include <QString>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/dialog_factory.h"

namespace tess::gui::test {

struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon;
};

class FakeDialogs : public DialogFactory {
public:
    std::deque<std::string> passwords;  // each answers OK with that password
    std::deque<QString> openAnswers;
    std::deque<std::string> saveAsAnswers;                    // each answers OK with that path
    std::deque<std::optional<SettingsRecord>> optionAnswers;  // nullopt = Cancel
    std::vector<ShownMessage> messages;
    std::vector<std::string> resultTexts;
    int aboutShown = 0;
    int optionsShown = 0;

    bool password(QWidget*, PasswordRecord& record) override {
        if (passwords.empty()) return false;
        record.password = SecretString(passwords.front());
        record.confirmation = record.password;
        passwords.pop_front();
        if (!(record.diamond2 | record.blowfish | record.cast128 | record.des)) record.blowfish = 1;
        if (!(record.md5 | record.sha1 | record.ripemd160)) record.md5 = 1;
        return true;
    }
    bool text(QWidget*, std::string_view, std::string_view, SecretString&, std::size_t) override { return false; }
    bool saveAs(QWidget*, std::string& path) override {
        if (saveAsAnswers.empty()) return false;
        path = saveAsAnswers.front();
        saveAsAnswers.pop_front();
        return true;
    }
    bool addFiles(QWidget*, AddFilesRecord&) override { return false; }
    bool extract(QWidget*, ExtractRecord&) override { return false; }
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
    bool question(QWidget*, std::string_view, std::string_view) override { return false; }
    void results(QWidget*, std::string_view text) override { resultTexts.emplace_back(text); }
    void about(QWidget*) override { ++aboutShown; }
    QString openArchive(QWidget*) override {
        if (openAnswers.empty()) return {};
        QString answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
    QString folder(QWidget*, const QString&, const QString&) override { return {}; }
    bool line(QWidget*, const QString&, const QString&, QString&) override { return false; }
};

}  // namespace tess::gui::test

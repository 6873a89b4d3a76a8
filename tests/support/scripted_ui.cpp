/*
 * Implements each UserInterface call by appending a line to `log` and recording what was shown;
 * prompts and questions also pop the front of that call's answer queue. The constructor hooks the
 * public `control`, so item texts from jobs run with it are collected.
 */
#include "support/scripted_ui.h"

namespace tess::test {

ScriptedUi::ScriptedUi() {
    // Only a change from the last recorded item is kept, so the items A, A, B, A record A, B, A;
    // empty items are skipped.
    control.setListener(
        [this](const JobControl& c) {
            std::string item = c.snapshot().item;
            if (!item.empty() && (itemTexts.empty() || itemTexts.back() != item)) itemTexts.push_back(std::move(item));
        },
        std::chrono::milliseconds(0));
}

bool ScriptedUi::promptPassword(PasswordRecord& record) {
    // The record is copied before any answer fills it.
    passwordPrompts.push_back(record);
    log.push_back("password");
    // An empty queue cancels without consuming anything, while a not-ok answer cancels and is
    // popped.
    if (passwords.empty() || !passwords.front().ok) {
        if (!passwords.empty()) passwords.pop_front();
        log.push_back("password:cancel");
        return false;
    }
    PasswordAnswer a = std::move(passwords.front());
    passwords.pop_front();
    record.password = a.password;
    record.confirmation = a.confirmation ? *a.confirmation : a.password;
    record.remember = a.remember ? 1 : 0;
    // `edit` runs after the password, confirmation and remember fields are set, so it can change
    // any of them.
    if (a.edit) a.edit(record);
    return true;
}

bool ScriptedUi::promptText(std::string_view caption, std::string_view prompt, SecretString& text,
                            std::size_t maxLength) {
    textPrompts.emplace_back(prompt);
    log.push_back("text:" + std::string(caption) + ":" + std::string(prompt));
    // An empty queue and a not-ok answer both return false, but only the not-ok answer is popped.
    if (texts.empty()) return false;
    TextAnswer a = std::move(texts.front());
    texts.pop_front();
    if (!a.ok) return false;
    // Longer answers are cut to maxLength: "abcdef" with 4 gives "abcd".
    text = std::string_view(a.text).substr(0, maxLength);
    return true;
}

bool ScriptedUi::promptSaveAs(std::string& path) {
    log.push_back("saveas");
    if (saveAs.empty()) return false;
    auto a = std::move(saveAs.front());
    saveAs.pop_front();
    if (!a) return false;
    path = *a;
    return true;
}

bool ScriptedUi::runAddFilesDialog(AddFilesRecord& record) {
    log.push_back("adddialog");
    if (addDialogs.empty()) return false;
    auto a = std::move(addDialogs.front());
    addDialogs.pop_front();
    if (!a) return false;
    record = *a;
    return true;
}

bool ScriptedUi::runExtractDialog(ExtractRecord& record) {
    log.push_back("extractdialog");
    if (extractDialogs.empty()) return false;
    auto a = std::move(extractDialogs.front());
    extractDialogs.pop_front();
    if (!a) return false;
    record = *a;
    return true;
}

void ScriptedUi::messageBox(std::string_view text, std::string_view caption, MessageIcon icon) {
    messages.push_back({std::string(text), std::string(caption), icon});
    log.push_back("message:" + std::string(caption) + ":" + std::string(text));
}

bool ScriptedUi::acceptWeakPassword(WeakPassword why) {
    weakPasswordQuestions.push_back(why);
    log.push_back(why == WeakPassword::Empty ? "weakpassword:empty" : "weakpassword:default");
    if (weakPasswordAnswers.empty()) return true;
    const bool yes = weakPasswordAnswers.front();
    weakPasswordAnswers.pop_front();
    return yes;
}

NewArchiveChoice ScriptedUi::askSaveNewArchive() {
    ++newArchiveQuestions;
    log.push_back("savenew");
    if (newArchiveAnswers.empty()) return NewArchiveChoice::Save;
    const NewArchiveChoice choice = newArchiveAnswers.front();
    newArchiveAnswers.pop_front();
    return choice;
}

void ScriptedUi::showResults(std::string_view text) {
    results.emplace_back(text);
    log.push_back("results");
}

void ScriptedUi::showResultsWithSummary(std::string_view text, std::string_view summary) {
    // With both empty, nothing is recorded, not even in `log`. A summary is kept only when it is
    // nonempty, while the text goes through showResults even when it is empty.
    if (text.empty() && summary.empty()) return;
    if (!summary.empty()) summaries.emplace_back(summary);
    showResults(text);
}
void ScriptedUi::setStatusText(std::string_view text) { statusTexts.emplace_back(text); }
void ScriptedUi::setWindowTitle(std::string_view title) { titles.emplace_back(title); }
void ScriptedUi::memberListChanged() { ++listChanges; }

}  // namespace tess::test

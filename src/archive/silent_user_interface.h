#pragma once
// A front end for programs that run the core without a user: every dialog
// answers Cancel and everything shown is dropped. Benchmarks and fuzzers derive
// from it and override the little they need.
#include "archive/user_interface.h"

namespace tess {

class SilentUserInterface : public UserInterface {
public:
    bool promptPassword(PasswordRecord&) override { return false; }
    bool promptText(std::string_view, std::string_view, SecretString&, std::size_t) override { return false; }
    bool promptSaveAs(std::string&) override { return false; }
    bool runAddFilesDialog(AddFilesRecord&) override { return false; }
    bool runExtractDialog(ExtractRecord&) override { return false; }
    void messageBox(std::string_view, std::string_view, MessageIcon) override {}
    bool acceptWeakPassword(WeakPassword) override { return true; }
    NewArchiveChoice askSaveNewArchive() override { return NewArchiveChoice::Save; }
    void showResults(std::string_view) override {}
    bool hasStatusBar() const override { return true; }
    void setStatusText(std::string_view) override {}
    void setWindowTitle(std::string_view) override {}
    void memberListChanged() override {}
};

}  // namespace tess

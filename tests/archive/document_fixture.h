#pragma once
// A document with a scripted front end, a private working directory and a
// scratch directory for archives; plus adding a member the way adding does
// (data to the data working file, entry to the pending catalogue).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/document.h"
#include "support/archive_builder.h"
#include "support/scripted_ui.h"

namespace tess::test {

// Sets an environment variable for the life of the object.
class ScopedEnvForTest {
public:
    ScopedEnvForTest(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvForTest() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnvForTest(const ScopedEnvForTest&) = delete;
    ScopedEnvForTest& operator=(const ScopedEnvForTest&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class DocumentTest : public ::testing::Test {
protected:
    DocumentTest();

    std::filesystem::path writeArchive(const std::string& name, const ArchiveRecipe& recipe);
    [[nodiscard]] bool anyWorkFileLeft() const;
    [[nodiscard]] std::vector<std::string> rowKeys() const;
    void setScramble(bool on);
    // Encrypts `member` with `password` into the open document as adding would.
    void addMember(const MemberRecipe& member, const std::string& password = "secret");
    // Marks the entry of the first row of `key` deleted as deleting would.
    void deleteMember(const std::string& key);

    TempDir dir;
    std::filesystem::path work;
    // Close (or Save, with `reopen`) in the three steps a close job runs,
    // the work reporting to the scripted front end's recording control.
    // False when abandoned or cancelled.
    bool closeInSteps(bool reopen = false) {
        ClosePlan plan;
        if (!doc->prepareClose(plan)) return false;
        doc->store().runClose(plan, &ui.control);
        doc->finishClose(plan);
        if (plan.cancelled) return false;
        if (reopen)
            doc->completeSave();
        else
            doc->completeClose();
        return true;
    }

    ScriptedUi ui;
    SettingsFile settings;
    std::unique_ptr<ArchiveDocument> doc;
};

}  // namespace tess::test

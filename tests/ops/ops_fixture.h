#pragma once
// An open archive in a scratch folder with a scripted front end, a folder of
// source files to add, and the steps the operations' tests repeat: answering
// the password and the dialogs, saving and reopening, selecting rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/document.h"
#include "ops/outcome.h"
#include "support/archive_builder.h"
#include "support/scripted_ui.h"

namespace tess::test {

class OpsTest : public ::testing::Test {
protected:
    OpsTest();

    // Source files below `src`; folders in `relative` are created.
    std::filesystem::path writeSource(const std::string& relative, const std::string& content);
    [[nodiscard]] std::string sourceDir() const { return (dir / "src").string() + "/"; }
    [[nodiscard]] std::string outDir() const { return (dir / "out").string() + "/"; }
    static std::string readText(const std::filesystem::path& file);

    // Opens (creating) the archive at dir/name.
    void openArchive(const std::string& name = "test.kxa");
    // Saves by closing and opens the same archive again.
    void saveAndReopen();
    // Opens a crafted archive.
    void openBuilt(const ArchiveRecipe& recipe, const std::string& name = "built.kxa");

    void useCipher(int settingsCipher, int settingsHash);
    void queuePassword(const std::string& password);
    // Adds `folder` (default: the source folder) with the given options.
    OperationOutcome addFolder(const std::string& password, bool recurse, bool keepPaths,
                               const std::string& mask = "*.*", std::string folder = {});

    void selectAll();
    void selectOnly(const std::vector<std::string>& keys);
    OperationOutcome extractAll(const std::string& password, bool folderNames, bool overwrite,
                                std::string destination = {});

    [[nodiscard]] std::vector<std::string> rowKeys() const;
    [[nodiscard]] std::string allResults() const;

    TempDir dir;
    std::filesystem::path work;
    ScriptedUi ui;
    SettingsFile settings;
    std::unique_ptr<ArchiveDocument> doc;
    std::filesystem::path archivePath;
};

}  // namespace tess::test

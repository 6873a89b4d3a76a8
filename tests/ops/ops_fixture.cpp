/*
 * Sets up a scratch folder holding the work, source and output folders, and an archive document
 * that uses the work folder. Each operation helper pushes its password answer and dialog record
 * onto the scripted front end before calling the operation, which reads them from there. The
 * helpers that open an archive set archivePath, and saveAndReopen reuses it, so an archive must be
 * opened first.
 */
#include "ops/ops_fixture.h"

#include <fstream>
#include <sstream>

#include "platform/workdir.h"
#include "support/inline_jobs.h"

namespace tess::test {

namespace fs = std::filesystem;

// work is built from dir, which the header declares earlier and so is already constructed.
OpsTest::OpsTest() : work(dir / "work") {
    // A failure is recorded, but construction goes on.
    EXPECT_TRUE(ensurePrivateDirectory(work).ok());
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "out");
    // The document is made last, once the front end and settings it is given exist.
    doc = std::make_unique<ArchiveDocument>(ui, settings, work);
}

fs::path OpsTest::writeSource(const std::string& relative, const std::string& content) {
    const fs::path file = dir / "src" / relative;
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete on
    // return. Binary mode keeps the bytes as given.
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

std::string OpsTest::readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void OpsTest::openArchive(const std::string& name) {
    archivePath = dir / name;
    // ASSERT returns only from this helper, and the calling test carries on.
    ASSERT_TRUE(doc->openArchive(archivePath.string()));
}

void OpsTest::saveAndReopen() {
    ASSERT_TRUE(doc->close());
    ASSERT_TRUE(doc->openArchive(archivePath.string()));
}

void OpsTest::openBuilt(const ArchiveRecipe& recipe, const std::string& name) {
    archivePath = dir / name;
    writeBytes(archivePath, buildArchive(recipe));
    ASSERT_TRUE(doc->openArchive(archivePath.string()));
}

void OpsTest::useCipher(int settingsCipher, int settingsHash) {
    // The settings fields are 16-bit, so the values are narrowed.
    settings.record.defaultCipher = static_cast<std::int16_t>(settingsCipher);
    settings.record.defaultHash = static_cast<std::int16_t>(settingsHash);
}

void OpsTest::queuePassword(const std::string& password) {
    PasswordAnswer answer;
    answer.password = password;
    ui.passwords.push_back(answer);
}

OperationOutcome OpsTest::addFolder(const std::string& password, bool recurse, bool keepPaths, const std::string& mask,
                                    std::string folder) {
    queuePassword(password);
    AddFilesRecord record;
    // An empty folder means the source folder, with its trailing slash.
    record.directory = folder.empty() ? sourceDir() : std::move(folder);
    record.mask = mask;
    record.recurse = recurse ? 1 : 0;
    record.saveFolderInfo = keepPaths ? 1 : 0;
    ui.addDialogs.push_back(record);
    return addFromFolder(*doc, &ui.control);
}

void OpsTest::selectAll() { doc->members().selectAll(true); }

void OpsTest::selectOnly(const std::vector<std::string>& keys) {
    MemberList& rows = doc->members();
    // Clearing first leaves only the listed keys selected. Keys with no row are ignored.
    rows.selectAll(false);
    for (std::size_t row = 0; row < rows.size(); ++row)
        for (const std::string& key : keys)
            if (rows.keyAt(row) == key) rows.setSelected(row, true);
}

OperationOutcome OpsTest::extractAll(const std::string& password, bool folderNames, bool overwrite,
                                     std::string destination) {
    selectAll();
    queuePassword(password);
    ExtractRecord record;
    record.folder = destination.empty() ? outDir() : std::move(destination);
    record.useFolderNames = folderNames ? 1 : 0;
    record.overwrite = overwrite ? 1 : 0;
    ui.extractDialogs.push_back(record);
    return extractSelected(*doc, &ui.control);
}

std::vector<std::string> OpsTest::rowKeys() const {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < doc->members().size(); ++i) keys.emplace_back(doc->members().keyAt(i));
    return keys;
}

std::string OpsTest::allResults() const {
    std::string text;
    // The result texts are joined with no separator.
    for (const std::string& r : ui.results) text += r;
    return text;
}

}  // namespace tess::test

// The operations driven through the real main window offscreen: the dialogs
// are answered by the fake factory (the Add Files and Extract dialogs are the
// real ones, their folder chooser answered), jobs run through the window's
// runner, and every archive the window leaves is compared with what the core
// alone makes of the same steps.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "app/application.h"
#include "app/commands.h"
#include "app/file_opener.h"
#include "app/main_window.h"
#include "app/member_list_view.h"
#include "archive/document.h"
#include "fake_dialogs.h"
#include "ops/job.h"
#include "platform/archive_lock.h"
#include "platform/file_ops.h"
#include "platform/workdir.h"
#include "support/archive_builder.h"
#include "support/inline_jobs.h"
#include "support/scripted_ui.h"

using namespace tess::gui;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so line endings and zero bytes come back unchanged and
// contents can be compared byte for byte.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first, so one call can write a deep path such as src/sub/c.txt into a
// fresh scratch folder.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
    // so the file is complete before the caller reads or archives it.
    std::ofstream(file, std::ios::binary) << text;
}

// Fills `size` bytes with values fixed by position and seed, so each file is reproducible and
// different seeds give different files; with seed 1, byte 0 is 17, byte 1 is 131+17 = 148, and
// byte 512 is (67072+17+1) & 0xFF = 18, the i >> 9 term adding one more every 512 bytes.
std::string pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
    return s;
}

// Relative path -> content of every file below `root`.
std::map<std::string, std::string> filesBelow(const fs::path& root) {
    std::map<std::string, std::string> files;
    // A missing root gives an empty map instead of letting the directory iterator throw, so a
    // destination that was never made compares equal to an empty one.
    if (!fs::exists(root)) return files;
    // Only regular files are kept, so empty folders do not count; the map is ordered by relative
    // path, which makes two maps equal regardless of the order the walks visited files.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = readText(e.path());
    return files;
}

// What two archives made from the same files must share: per entry in
// catalogue order the key, sizes, CRC-32, cipher and digest, date and time
// (IVs and verifiers are random).
using EntryFacts = std::tuple<std::string, std::uint32_t, std::uint32_t, std::uint32_t, unsigned, unsigned, unsigned>;
// One tuple per parsed entry in catalogue order, so comparing two vectors checks both the entries
// and their order; the key joins the entry's path and name, and the flags keep only the bits under
// the 0x3C mask.
std::vector<EntryFacts> entryFacts(const fs::path& archive) {
    std::vector<EntryFacts> facts;
    for (const auto& e : tess::test::parseArchive(archive).entries)
        facts.emplace_back(e.path + e.name, e.header.fileSize, e.header.storedSize, e.header.crc32,
                           e.header.flags & 0x3Cu, e.header.date, e.header.time);
    return facts;
}

// The core alone, with the scripted front end: the reference for each flow.
struct Core {
    // Queues of scripted answers: the password, add and extract records pushed below are taken
    // from here as the core's commands ask for them, and its results and summaries are recorded
    // here.
    tess::test::ScriptedUi ui;
    tess::SettingsFile settings;
    std::unique_ptr<tess::ArchiveDocument> doc;

    // Throws when the private working folder cannot be made, so a broken setup stops the test at
    // once instead of letting the document work in a folder that is not there.
    explicit Core(const fs::path& work) {
        if (!tess::ensurePrivateDirectory(work)) throw std::runtime_error("no working directory");
        doc = std::make_unique<tess::ArchiveDocument>(ui, settings, work);
    }
    // Queues one password answer, to be given when the core next asks for a password.
    void password(const std::string& pw) {
        tess::test::PasswordAnswer answer;
        answer.password = pw;
        ui.passwords.push_back(answer);
    }
    // Queues the password before the add record and then runs the add, so both answers are waiting
    // when addFromFolder asks; `keepPaths` becomes the record's saveFolderInfo, and the mask
    // defaults to every file.
    void addFolder(const std::string& folder, bool recurse, bool keepPaths, const std::string& mask = "*.*") {
        password("pw");
        tess::AddFilesRecord record;
        record.directory = folder;
        record.mask = mask;
        record.recurse = recurse;
        record.saveFolderInfo = keepPaths;
        ui.addDialogs.push_back(record);
        tess::addFromFolder(*doc);
    }
    // Clears the whole selection first, then selects each row whose key is listed; a key that
    // matches no row selects nothing.
    void selectKeys(const std::vector<std::string>& keys) {
        auto& rows = doc->members();
        rows.selectAll(false);
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (std::find(keys.begin(), keys.end(), rows.keyAt(r)) != keys.end()) rows.setSelected(r, true);
    }
    // Clears earlier results and summaries before extracting, so shown() returns this run's text
    // only, and an empty string when this run showed no results window.
    std::string extractAll(const std::string& folder, bool folderNames, bool overwrite) {
        doc->members().selectAll(true);
        password("pw");
        tess::ExtractRecord record;
        record.folder = folder;
        record.useFolderNames = folderNames;
        record.overwrite = overwrite;
        ui.extractDialogs.push_back(record);
        ui.results.clear();
        ui.summaries.clear();
        tess::extractSelected(*doc);
        return shown();
    }
    // Like extractAll but runs an integrity test over every member; no extract record is queued
    // because the test writes nothing.
    std::string testAll() {
        doc->members().selectAll(true);
        password("pw");
        ui.results.clear();
        ui.summaries.clear();
        tess::testSelected(*doc);
        return shown();
    }
    // The results window's text: the lines, a blank line and the summary.
    std::string shown() const {
        if (ui.results.empty()) return {};
        // With no summary only the last results text is returned; otherwise the summary follows it
        // after CRLF and ends with CRLF, the form the window's results text is compared against.
        return ui.summaries.empty() ? ui.results.back() : ui.results.back() + "\r\n" + ui.summaries.back() + "\r\n";
    }
    // Member keys in the core document's row order, to compare with windowKeys.
    std::vector<std::string> rowKeys() const {
        std::vector<std::string> keys;
        for (std::size_t r = 0; r < doc->members().size(); ++r) keys.emplace_back(doc->members().keyAt(r));
        return keys;
    }
};

// Only the bytes a to z change, so separators and other bytes stay as they are; "tmp/case2/src"
// becomes "TMP/CASE2/SRC", the form in which folder names come back on extraction.
std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The one key among `keys` that ends with `tail`.
std::string keyEndingWith(const std::vector<std::string>& keys, const std::string& tail) {
    // The size check comes first so that key.size() - tail.size() cannot wrap around for a key
    // shorter than the tail; the first match is returned and an empty string when none matches.
    for (const auto& key : keys)
        if (key.size() >= tail.size() && key.compare(key.size() - tail.size(), tail.size(), tail) == 0) return key;
    return {};
}

// Member keys in the window document's row order, which is the order of the rows in the member
// list.
std::vector<std::string> windowKeys(MainWindow* window) {
    std::vector<std::string> keys;
    const auto& rows = window->document().members();
    for (std::size_t r = 0; r < rows.size(); ++r) keys.emplace_back(rows.keyAt(r));
    return keys;
}

// Records every path it is asked to open and the file's bytes at that moment, and returns
// `answer`; by default that is kNoAssociation, so the window reports that no program could open
// the copy.
class StubOpener : public FileOpener {
public:
    int answer = kNoAssociation;
    std::vector<QString> opened;
    std::vector<std::string> contents;  // the file as it was when opened
    int open(const QString& path) override {
        opened.push_back(path);
        // The content is read at once because the extracted copy is removed when the archive
        // closes.
        contents.push_back(readText(path.toStdString()));
        return answer;
    }
};

// Removes the copy before the real opener looks: a copy gone missing.
class VanishingOpener : public FileOpener {
public:
    // The file is deleted first and the now-missing path is handed to the desktop opener, so the
    // window gets that opener's own report for a file that is not there.
    int open(const QString& path) override {
        fs::remove(path.toStdString());
        return DesktopFileOpener(QStringLiteral("true")).open(path);
    }
};

// A close job that reports one save item and then waits until released.
class HoldingSaveJob : public tess::CloseJob {
public:
    explicit HoldingSaveJob(tess::ArchiveDocument& doc) : CloseJob(doc) {}
    // Atomic, so that the flag set by the test is read without a data race by the polling loop in
    // run.
    std::atomic<bool> release{false};
    bool prepare(tess::ArchiveDocument&) override { return true; }
    // Publishes one item text, then polls every 2 ms and returns only when released or when the
    // runner asks to cancel, so the job stays busy for as long as the test needs.
    void run(tess::JobControl& control, tess::ArchiveStore&) override {
        control.setItem("updating: \\DOCS\\A.TXT");
        while (!release && !control.cancelRequested()) QThread::msleep(2);
    }
    void finish(tess::ArchiveDocument&) override {}
    // Reports an archive that closed and a save that did not fail, with nothing done in prepare or
    // finish.
    bool closed() const override { return true; }
    bool saveFailed() const override { return false; }
};

}  // namespace

class OperationsTest : public QObject {
    Q_OBJECT
    QTemporaryDir home_;
    // Numbers the scratch folders; one counter per test object, so each case gets a new folder
    // name.
    int serial_ = 0;
    fs::path dir() const { return home_.path().toStdString(); }

    // A fresh scratch folder per test.
    fs::path scratch() {
        // Folders case1, case2 and so on under the temporary home keep each case's files apart
        // from every other case.
        const fs::path d = dir() / ("case" + std::to_string(++serial_));
        fs::create_directories(d);
        return d;
    }
    // Three files, one in a subfolder: a.txt, b.bin (two chunks and a bit), sub/c.txt.
    static std::string sourceTree(const fs::path& base) {
        // b.bin is 0xFC00 * 2 + 77 = 129101 bytes.
        writeText(base / "src/a.txt", "alpha");
        writeText(base / "src/b.bin", pattern(0xFC00 * 2 + 77, 1));
        writeText(base / "src/sub/c.txt", "charlie");
        // The trailing slash is part of the folder string the add dialogs are given, both the
        // window's and the core's.
        return (base / "src").string() + "/";
    }
    // An archive made by the core from the source tree, with folder names.
    static std::string coreArchive(const fs::path& base, const std::string& name = "core.kxa") {
        // Builds the tree and archives it with recursion and folder names on; the close saves the
        // archive to disk, so the returned path names a finished archive.
        const std::string src = sourceTree(base);
        Core core(base / "corework-make");
        const std::string path = (base / name).string();
        core.doc->openArchive(path);
        core.addFolder(src, true, true);
        core.doc->close();
        return path;
    }
    // Polls for up to 20 seconds, processing events meanwhile, until the window's runner has no
    // job; every command that starts a job is followed by this before its effects are checked.
    static void waitIdle(MainWindow* window) { QTRY_VERIFY_WITH_TIMEOUT(!window->runner().busy(), 20000); }
    static void open(Application& app, const std::string& path) {
        // Opening runs as a job, so the wait comes before the check that the document is open.
        app.openArchiveFile(path);
        waitIdle(app.window());
        QVERIFY(app.window()->document().isOpen());
    }

private slots:
    // Runs once before the first case: settings, runtime files and temporary copies are sent to
    // owner-only folders inside the temporary home instead of the user's real ones.
    void initTestCase() {
        QVERIFY(home_.isValid());
        for (const char* sub : {"config", "tmp", "run"}) {
            fs::create_directories(dir() / sub);
            // owner_all leaves only the owner's read, write and execute bits, mode 0700.
            fs::permissions(dir() / sub, fs::perms::owner_all);
        }
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir() / "config").string()));
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((dir() / "run").string()));
        qputenv("TMPDIR", QByteArray::fromStdString((dir() / "tmp").string()));
    }

    void newAddSaveAsCloseReopenMatchesTheCore() {
        const fs::path base = scratch();
        const std::string src = sourceTree(base);
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();

        // A new archive starts untitled, which is why the file commands stay disabled until it has
        // been saved under a name.
        window->runCommand(Command::NewArchive);
        waitIdle(window);
        QVERIFY(window->document().isOpen());
        QVERIFY(!window->isCommandEnabled(Command::CopyArchive));  // untitled: no file commands

        // The password is queued first, then the add dialog's answer: the folder, the mask and
        // three flags.
        dialogs.passwords.push_back("pw");
        dialogs.addAnswers.push_back({QString::fromStdString(src), QStringLiteral("*.*"), true, true, true});
        window->runCommand(Command::Add);
        waitIdle(window);
        // The three rows are a.txt, b.bin and sub/c.txt; the QTRY form keeps processing events
        // until the list model has caught up.
        QTRY_COMPARE(window->memberListView().model().rowCount(), 3);
        QCOMPARE(dialogs.folderTitles.back(), QStringLiteral("Select a folder to add:"));
        QVERIFY(dialogs.resultTexts.empty());  // a clean add shows no results window
        QVERIFY(window->document().isModified());

        const std::string saved = (base / "gui.kxa").string();
        // Saving an untitled archive asks for a name, so the save-as answer is queued before Save
        // runs.
        dialogs.saveAsAnswers.push_back(saved);
        window->runCommand(Command::Save);
        waitIdle(window);
        QCOMPARE(window->document().path(), saved);
        QVERIFY(window->isCommandEnabled(Command::CopyArchive));
        window->runCommand(Command::Close);
        waitIdle(window);
        QVERIFY(!window->document().isOpen());
        QCOMPARE(window->memberListView().model().rowCount(), 0);
        // Reopening reads the saved file back, so the rows compared below come from disk and not
        // from the session that made them.
        open(app, saved);

        // The core alone, same folder and options.
        Core core(base / "corework");
        // The core adds the same folder with the same flags; its close saves, and the reopen gives
        // it rows read from its own file for the rowKeys comparison.
        const std::string reference = (base / "core.kxa").string();
        core.doc->openArchive(reference);
        core.addFolder(src, true, true);
        core.doc->close();
        core.doc->openArchive(reference);
        QCOMPARE(entryFacts(saved), entryFacts(reference));
        QCOMPARE(windowKeys(window), core.rowKeys());
        QCOMPARE(entryFacts(saved).size(), std::size_t(3));
    }

    void extractTestAndDeleteFromMenuToolbarAndContextMenuMatchTheCore() {
        const fs::path base = scratch();
        // The window will open and change this file, while the copy made next stays as the core's
        // starting point for the delete at the end.
        const std::string archive = coreArchive(base);
        // The core's own copy for the delete at the end.
        const std::string coreCopy = (base / "core-delete.kxa").string();
        fs::copy_file(archive, coreCopy);
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        open(app, archive);
        Core core(base / "corework");
        // The window holds the writers' lock on the archive: the core's
        // reference reads it as another reader would.
        core.doc->setChangeLock(std::nullopt);
        // The core's read-only view of the same archive is the reference for the extract and test
        // results compared below.
        QVERIFY(core.doc->openArchive(archive));

        // Extract with folder names, from the toolbar button.
        window->runCommand(Command::SelectAll);
        dialogs.passwords.push_back("pw");
        dialogs.extractAnswers.push_back(
            {QString::fromStdString((base / "gui-names").string()), true, false, true, {}});
        // Both destination folders exist before each side extracts, so the window and the core
        // start from the same state.
        fs::create_directories(base / "gui-names");
        auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("Toolbar"));
        QVERIFY(toolbar);
        QWidget* extractButton = toolbar->widgetForAction(window->action(Command::Extract));
        QVERIFY(extractButton);
        // A real click on the toolbar's Extract button, not a direct runCommand call.
        QTest::mouseClick(extractButton, Qt::LeftButton);
        waitIdle(window);
        fs::create_directories(base / "core-names");
        // The core is given the same choices: folder names on, Overwrite off.
        core.extractAll((base / "core-names").string() + "/", true, false);
        QCOMPARE(filesBelow(base / "gui-names"), filesBelow(base / "core-names"));
        QCOMPARE(filesBelow(base / "gui-names").size(), std::size_t(3));
        // Folder names recreated below the destination: the source's own folders, upper case.
        const fs::path srcUpper = fs::path(upperAscii((base / "src").relative_path().string()));
        QCOMPARE(readText(base / "gui-names" / srcUpper / "SUB/C.TXT"), std::string("charlie"));

        // Without folder names, from the menu; then again without Overwrite:
        // every file is reported, as the core reports it.
        for (int round = 0; round < 2; ++round) {
            window->runCommand(Command::SelectAll);
            dialogs.passwords.push_back("pw");
            dialogs.extractAnswers.push_back(
                {QString::fromStdString((base / "gui-flat").string()), false, false, true, {}});
            fs::create_directories(base / "gui-flat");
            // The number of results windows before this run, to tell whether this run opened one.
            const auto shown = dialogs.resultTexts.size();
            window->runCommand(Command::Extract);
            waitIdle(window);
            fs::create_directories(base / "core-flat");
            const std::string coreResults = core.extractAll((base / "core-flat").string() + "/", false, false);
            QCOMPARE(filesBelow(base / "gui-flat"), filesBelow(base / "core-flat"));
            if (round == 0) {
                // A clean extraction into an empty folder opens no results window.
                QCOMPARE(dialogs.resultTexts.size(), shown);
            } else {
                QCOMPARE(dialogs.resultTexts.size(), shown + 1);
                // The core's text names its own destination folder; each occurrence is replaced by
                // the window's folder so the two texts can be compared whole.
                std::string expected = coreResults;
                const std::string coreDir = (base / "core-flat").string(), guiDir = (base / "gui-flat").string();
                for (auto at = expected.find(coreDir); at != std::string::npos; at = expected.find(coreDir, at))
                    expected.replace(at, coreDir.size(), guiDir);
                QCOMPARE(dialogs.resultTexts.back(), expected);
                // Confirms that the second round really met existing files and was not a clean
                // run.
                QVERIFY(expected.find(" already exists. Did not overwrite\r\n") != std::string::npos);
            }
        }

        // Test, from the context menu.
        window->runCommand(Command::SelectAll);
        dialogs.passwords.push_back("pw");
        QAction* testItem = nullptr;
        // The menu text carries the & mnemonic marker, so it is matched with it.
        for (QAction* item : window->contextMenu()->actions())
            if (item->text() == QStringLiteral("&Test")) testItem = item;
        QVERIFY(testItem && testItem->isEnabled());
        // The job, as its results are shown, has counted every member and
        // kept no outcome per member: the window reads neither list.
        std::optional<std::pair<std::size_t, std::size_t>> passedAndKept;
        // The fake dialogs call this hook when the window shows results, so the current job is
        // read while it is still the runner's job.
        dialogs.onResults = [&] {
            const tess::Job* job = window->runner().currentJob();
            if (job) passedAndKept = {job->outcome().count(tess::MemberResult::Done), job->outcome().members.size()};
        };
        testItem->trigger();
        waitIdle(window);
        // Cleared so that later results windows do not run the hook, whose captures refer to
        // locals of this case.
        dialogs.onResults = nullptr;
        // Three members passed, and the per-member outcome list is empty.
        QCOMPARE(passedAndKept, (std::optional<std::pair<std::size_t, std::size_t>>{{3, 0}}));
        QVERIFY(!dialogs.resultTexts.empty());
        // The window's results text must match the core's test of the same archive, line for line.
        QCOMPARE(dialogs.resultTexts.back(), core.testAll());
        QVERIFY(dialogs.resultTexts.back().find("passed integrity test") != std::string::npos);

        // Delete one member, save, and compare with the core doing the same.
        window->runCommand(Command::DeselectAll);
        const auto keys = windowKeys(window);
        // The member that came from sub/c.txt, found by the tail of its key, since the start of
        // the key depends on the scratch path.
        const std::string victim = keyEndingWith(keys, "\\SUB\\C.TXT");
        // The row index is the key's position in windowKeys, which follows the list's row order.
        window->memberListView().selectRows(
            {static_cast<int>(std::find(keys.begin(), keys.end(), victim) - keys.begin())});
        dialogs.questionAnswers.push_back(true);  // Yes to "Delete the ... selected ..."
        dialogs.passwords.push_back("pw");
        window->runCommand(Command::Delete);
        waitIdle(window);
        // The row goes at once, before any save; the save below keeps the count at two.
        QCOMPARE(window->memberListView().model().rowCount(), 2);
        QVERIFY(window->document().isModified());
        window->runCommand(Command::Save);
        waitIdle(window);
        QCOMPARE(window->memberListView().model().rowCount(), 2);

        // The core's reader is closed before the files are compared.
        core.doc->close();
        Core deleter(base / "corework-delete");
        QVERIFY(deleter.doc->openArchive(coreCopy));
        // The deleter removes the same key from its untouched copy, and its close saves, giving
        // the reference for the window's saved result.
        deleter.selectKeys({victim});
        deleter.password("pw");
        tess::deleteSelected(*deleter.doc);
        deleter.doc->close();
        const auto guiFacts = entryFacts(archive);
        const auto coreFacts = entryFacts(coreCopy);
        QCOMPARE(guiFacts.size(), std::size_t(2));
        QCOMPARE(guiFacts, coreFacts);
    }

    void dropAddsWhatTheCoreAdds() {
        const fs::path base = scratch();
        writeText(base / "note.txt", "dropped note");
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        const std::string archive = (base / "drop.kxa").string();
        // The archive does not exist yet; opening that path leaves an open, empty archive.
        open(app, archive);
        dialogs.passwords.push_back("pw");
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((base / "note.txt").string()))});
        // A drop with one local file URL, answered by the queued password.
        QVERIFY(window->dropMimeData(mime));
        waitIdle(window);
        QCOMPARE(window->memberListView().model().rowCount(), 1);
        // Closing saves, so the comparison below reads the archive the drop produced.
        window->runCommand(Command::Close);
        waitIdle(window);

        Core core(base / "corework");
        const std::string reference = (base / "core.kxa").string();
        core.doc->openArchive(reference);
        core.password("pw");
        // The core adds the same dropped file, with the same password queued.
        tess::addDroppedFile(*core.doc, (base / "note.txt").string());
        core.doc->close();
        QCOMPARE(entryFacts(archive), entryFacts(reference));
    }

    // The window asks for a new archive's lock key twice before it scrambles a
    // name with it, and says so when the two differ.
    void scrambledDropAsksForTheLockKeyTwice() {
        const fs::path base = scratch();
        writeText(base / "note.txt", "dropped note");
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // Sets the scramble option bit in the window's own settings before the archive is opened.
        window->settings().record.optionFlags |= tess::kOptionScramble;
        // The first text prompt, given the key while the archive is opened.
        dialogs.textAnswers.push_back(std::string("key"));  // the open's lock prompt
        open(app, (base / "locked.kxa").string());
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((base / "note.txt").string()))});
        dialogs.passwords.push_back("pw");
        // The confirmation differs from the key given at open, so the drop is refused and nothing
        // is added.
        dialogs.textAnswers.push_back(std::string("kye"));
        QVERIFY(window->dropMimeData(mime));
        waitIdle(window);
        QCOMPARE(window->memberListView().model().rowCount(), 0);
        QCOMPARE(dialogs.textPrompts.back(), std::string("Enter the key to LOCK this archive again, to confirm it"));
        QVERIFY(!dialogs.messages.empty());
        QCOMPARE(dialogs.messages.back().text, std::string("The lock keys typed do not match."));
        dialogs.passwords.push_back("pw");
        // This time the confirmation matches the key given at open.
        dialogs.textAnswers.push_back(std::string("key"));
        QVERIFY(window->dropMimeData(mime));
        waitIdle(window);
        QCOMPARE(window->memberListView().model().rowCount(), 1);
        // Three prompts: one at open and one confirmation per drop, so each drop asks only for the
        // confirmation and checks it against the key given at open.
        QCOMPARE(dialogs.textPrompts.size(), std::size_t{3});
        window->runCommand(Command::Close);
        waitIdle(window);
    }

    void statusBarFollowsTheSaveItems() {
        const fs::path base = scratch();
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        open(app, coreArchive(base));

        // While a close job works, its item text is the status bar's.
        auto job = std::make_unique<HoldingSaveJob>(window->document());
        HoldingSaveJob* holding = job.get();
        QVERIFY(window->runner().start(std::move(job)));
        // Waits, with events processed, until the item text set inside run reaches the summary
        // label.
        QTRY_COMPARE(window->summaryLabel()->text(), QStringLiteral("updating: \\DOCS\\A.TXT"));
        holding->release = true;
        waitIdle(window);

        // A real save: every text shown ends with the summary of the reopened archive.
        QSignalSpy shown(window, &MainWindow::statusTextShown);
        // Marks the document changed, so Save has work to do.
        window->document().setModified();
        window->runCommand(Command::Save);
        waitIdle(window);
        QVERIFY(!shown.isEmpty());
        // After the save the label shows the reopened archive's summary, which counts its three
        // members.
        QVERIFY(window->summaryLabel()->text().contains(QStringLiteral("3 Items")));
    }

    void copyArchiveKeepsItOpenAndLeavesUnsavedChangesOut() {
        const fs::path base = scratch();
        const std::string archive = coreArchive(base);
        // The archive's bytes before any change, the only content a copy may have.
        const auto before = tess::test::readBytes(archive);
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        open(app, archive);
        // Marked changed without changing any member, so a copy that saved first would still
        // differ from the bytes on disk.
        window->document().setModified();  // unsaved changes

        const fs::path dest = base / "dest";
        fs::create_directories(dest);
        // Chooser cancelled: nothing.
        window->runCommand(Command::CopyArchive);
        waitIdle(window);
        QCOMPARE(dialogs.folderTitles.back(), QStringLiteral("Select a destination:"));
        QVERIFY(!fs::exists(dest / "core.kxa"));

        dialogs.folderAnswers.push_back(QString::fromStdString(dest.string()));
        window->runCommand(Command::CopyArchive);
        waitIdle(window);
        // The copy equals the file on disk, not the unsaved state, and the archive stays open,
        // still changed, under its own path.
        QCOMPARE(tess::test::readBytes(dest / "core.kxa"), before);
        QVERIFY(window->document().isOpen());
        QVERIFY(window->document().isModified());
        QCOMPARE(window->document().path(), archive);
        QVERIFY(dialogs.questions.empty());
        QVERIFY(dialogs.messages.empty());

        // A file of that name is there: answered No, it stays; Yes replaces it.
        writeText(dest / "core.kxa", "someone else's file");
        for (bool yes : {false, true}) {
            dialogs.folderAnswers.push_back(QString::fromStdString(dest.string()));
            dialogs.questionAnswers.push_back(yes);
            window->runCommand(Command::CopyArchive);
            waitIdle(window);
            QVERIFY(dialogs.questions.back().text.find("core.kxa") != std::string::npos);
            if (yes)
                QCOMPARE(tess::test::readBytes(dest / "core.kxa"), before);
            else
                QCOMPARE(readText(dest / "core.kxa"), std::string("someone else's file"));
        }
        // Exactly one question per round of the loop.
        QCOMPARE(dialogs.questions.size(), std::size_t(2));

        // Its own folder: refused with a message, the archive untouched.
        dialogs.folderAnswers.push_back(QString::fromStdString(base.string()));
        window->runCommand(Command::CopyArchive);
        waitIdle(window);
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QCOMPARE(dialogs.messages[0].caption, std::string("Error"));
        QCOMPARE(dialogs.messages[0].icon, tess::MessageIcon::Error);
        QCOMPARE(tess::test::readBytes(archive), before);

        // A folder that cannot take it: the error's text.
        dialogs.folderAnswers.push_back(QString::fromStdString((base / "missing").string()));
        window->runCommand(Command::CopyArchive);
        waitIdle(window);
        QCOMPARE(dialogs.messages.size(), std::size_t(2));
        QVERIFY(dialogs.messages[1].text.find(std::strerror(ENOENT)) != std::string::npos);
        QVERIFY(window->document().isOpen());
    }

    void moveArchiveSavesClosesAndDoesNotReopen() {
        const fs::path base = scratch();
        const std::string archive = coreArchive(base);
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        open(app, archive);
        // Delete one member so the move has a save to make first.
        window->runCommand(Command::DeselectAll);
        // Deleting row 0 leaves the document changed, so the move must save before it moves.
        window->memberListView().selectRows({0});
        const std::string deleted(window->document().members().keyAt(0));
        dialogs.questionAnswers.push_back(true);  // Yes to "Delete the ... selected ..."
        dialogs.passwords.push_back("pw");
        window->runCommand(Command::Delete);
        waitIdle(window);
        QVERIFY(window->document().isModified());

        const fs::path dest = base / "moved";
        fs::create_directories(dest);
        dialogs.folderAnswers.push_back(QString::fromStdString(dest.string()));
        window->runCommand(Command::MoveArchive);
        waitIdle(window);
        // The original is gone, and the moved file holds the saved state: two entries, none of
        // them the deleted key.
        QVERIFY(!fs::exists(archive));
        const auto facts = entryFacts(dest / "core.kxa");
        QCOMPARE(facts.size(), std::size_t(2));
        for (const auto& f : facts) QVERIFY(std::get<0>(f) != deleted);
        QVERIFY(!window->document().isOpen());
        QCOMPARE(window->memberListView().model().rowCount(), 0);
        // With no archive open, none of the file commands stay enabled.
        for (Command id : {Command::CopyArchive, Command::MoveArchive, Command::RenameArchive, Command::DeleteArchive})
            QVERIFY(!window->isCommandEnabled(id));

        // Into the folder it is already in: closed, not reopened, still there.
        const std::string moved = (dest / "core.kxa").string();
        // The moved archive is opened, then moved into the folder it is already in.
        open(app, moved);
        dialogs.folderAnswers.push_back(QString::fromStdString(dest.string()));
        window->runCommand(Command::MoveArchive);
        waitIdle(window);
        QVERIFY(!window->document().isOpen());
        QVERIFY(fs::exists(moved));
        QCOMPARE(dialogs.messages.back().caption, std::string("Error"));

        // A file of that name in the destination, answered No: closed, nothing moved.
        const fs::path other = base / "other";
        // A file of that name sits in the other folder; no answer is queued for the replace
        // question.
        writeText(other / "core.kxa", "keep me");
        open(app, moved);
        dialogs.folderAnswers.push_back(QString::fromStdString(other.string()));
        window->runCommand(Command::MoveArchive);
        waitIdle(window);
        QVERIFY(!window->document().isOpen());
        QVERIFY(fs::exists(moved));
        QCOMPARE(readText(other / "core.kxa"), std::string("keep me"));
        // The delete's confirmation, then the one about replacing.
        QCOMPARE(dialogs.questions.size(), std::size_t(2));
        QCOMPARE(dialogs.questions.back().caption, std::string("Move Archive"));
    }

    void deleteArchiveAsksAndEndsWithNoArchive() {
        const fs::path base = scratch();
        const std::string archive = coreArchive(base);
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();

        // Answered No, then Yes; both times the archive ends closed and no path is current, and
        // the file is gone only after Yes.
        for (bool yes : {false, true}) {
            open(app, archive);
            QCOMPARE(app.currentPath(), archive);
            dialogs.questionAnswers.push_back(yes);
            window->runCommand(Command::DeleteArchive);
            waitIdle(window);
            // The question names the archive's full path and asks whether to delete it
            // permanently.
            QVERIFY(dialogs.questions.back().text.find("permanently delete") != std::string::npos);
            QVERIFY(dialogs.questions.back().text.find(archive) != std::string::npos);
            QCOMPARE(fs::exists(archive), !yes);
            QVERIFY(!window->document().isOpen());
            QCOMPARE(window->memberListView().model().rowCount(), 0);
            QVERIFY(app.currentPath().empty());
            QVERIFY(!window->isCommandEnabled(Command::DeleteArchive));
        }
        QVERIFY(dialogs.messages.empty());
    }

    void renameArchiveRefusesBadNamesAndReopensUnderTheNewOne() {
        const fs::path base = scratch();
        const std::string archive = coreArchive(base, "orig.kxa");
        writeText(base / "taken.kxa", "taken");
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        open(app, archive);
        // Marked changed, so the checks below can tell that a refused rename leaves the document
        // untouched.
        window->document().setModified();

        // Cancel and the refused names change nothing: still open, still modified.
        dialogs.lineAnswers.push_back(std::nullopt);
        for (const char* bad : {"", "a/b.kxa", "taken.kxa", ".."})
            dialogs.lineAnswers.push_back(QString::fromLatin1(bad));
        // Five runs, one for each queued answer.
        for (int i = 0; i < 5; ++i) {
            window->runCommand(Command::RenameArchive);
            waitIdle(window);
            QVERIFY(window->document().isOpen());
            QVERIFY(window->document().isModified());
            QCOMPARE(window->document().path(), archive);
        }
        // The fake records the caption, the prompt and the proposed name joined by '|'; the
        // proposed name is the current file name.
        QCOMPARE(dialogs.linePrompts.front(), QStringLiteral("Rename File|Enter the new name:|orig.kxa"));
        // One error per refused name and none for the cancel.
        QCOMPARE(dialogs.messages.size(), std::size_t(4));
        for (const auto& m : dialogs.messages) {
            QCOMPARE(m.caption, std::string("Error"));
            QCOMPARE(m.icon, tess::MessageIcon::Error);
        }
        // Message 2 belongs to the third refused name, taken.kxa, and the file by that name keeps
        // its content.
        QVERIFY(dialogs.messages[2].text.find("taken.kxa") != std::string::npos);
        QCOMPARE(readText(base / "taken.kxa"), std::string("taken"));

        // The rows before the rename, to show that reopening under the new name lists the same
        // members.
        const auto rows = windowKeys(window);
        dialogs.lineAnswers.push_back(QStringLiteral("renamed.kxa"));
        window->runCommand(Command::RenameArchive);
        waitIdle(window);
        const std::string renamed = (base / "renamed.kxa").string();
        QVERIFY(!fs::exists(archive));
        QVERIFY(fs::exists(renamed));
        QCOMPARE(window->document().path(), renamed);
        QCOMPARE(app.currentPath(), renamed);
        QVERIFY(window->document().isOpen());
        QVERIFY(!window->document().isModified());  // saved on the way
        QCOMPARE(windowKeys(window), rows);
        QVERIFY(window->isCommandEnabled(Command::RenameArchive));
        QVERIFY(window->windowTitle().endsWith(QString::fromStdString(renamed)));
    }

    void doubleClickOpensTheLastSelectedMember() {
        const fs::path base = scratch();
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // The stub is installed before the archive opens and is owned by the window, so the
        // pointer kept here reads what it recorded.
        auto stub = std::make_unique<StubOpener>();
        StubOpener* opener = stub.get();
        window->setFileOpener(std::move(stub));
        open(app, coreArchive(base));
        // The view must be shown before visualRect can give a real cell.
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // A real double click on the row of A.TXT.
        const auto keys = windowKeys(window);
        const std::string key = keyEndingWith(keys, "\\A.TXT");
        const int row = static_cast<int>(std::find(keys.begin(), keys.end(), key) - keys.begin());
        // A key that was not found would give index 3, one past the last row.
        QVERIFY(row < 3);
        QTreeView* view = window->memberListView().reportView();
        const QRect cell = view->visualRect(window->memberListView().model().index(row, 0));
        QVERIFY(cell.isValid());
        // A password for the extraction of the copy to be opened.
        dialogs.passwords.push_back("pw");
        // A double click is a press, a release and a second press and release.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        waitIdle(window);
        // One open, given a copy extracted with A.TXT's own name and content.
        QCOMPARE(opener->opened.size(), std::size_t(1));
        QCOMPARE(opener->contents[0], std::string("alpha"));
        const std::string copy = opener->opened[0].toStdString();
        QCOMPARE(fs::path(copy).filename().string(), std::string("A.TXT"));
        // No program for it: the message of code 31, the copy's path as caption.
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QCOMPARE(dialogs.messages[0].text, std::string(openFailureText(FileOpener::kNoAssociation)));
        // The message's caption is the copy's path, and its text is the one openFailureText gives
        // for the stub's answer.
        QCOMPARE(dialogs.messages[0].caption, copy);
        QCOMPARE(dialogs.messages[0].icon, tess::MessageIcon::Error);

        // Several rows selected: the lowest in the list is opened.
        window->runCommand(Command::SelectAll);
        dialogs.passwords.push_back("pw");
        opener->answer = FileOpener::kOpened;
        emit window->memberListView().rowActivated();
        waitIdle(window);
        QCOMPARE(opener->opened.size(), std::size_t(2));
        QCOMPARE(fs::path(opener->opened[1].toStdString()).filename().string(),
                 keys.back().substr(keys.back().find_last_of('\\') + 1));
        // kOpened leaves the single earlier message as the only one.
        QCOMPARE(dialogs.messages.size(), std::size_t(1));  // opened: no message

        // The copy goes when the archive closes.
        QVERIFY(fs::exists(copy));
        window->runCommand(Command::Close);
        waitIdle(window);
        QVERIFY(!fs::exists(copy));
    }

    void doubleClickOnAMissingCopyReportsFileNotFound() {
        const fs::path base = scratch();
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // The vanishing opener deletes each copy before trying to open it.
        window->setFileOpener(std::make_unique<VanishingOpener>());
        open(app, coreArchive(base));
        window->runCommand(Command::SelectAll);
        dialogs.passwords.push_back("pw");
        emit window->memberListView().rowActivated();
        waitIdle(window);
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QCOMPARE(dialogs.messages[0].text, std::string("The specified file was not found."));
        // The caption begins with '/', an absolute path to the copy that vanished.
        QVERIFY(dialogs.messages[0].caption.find("/") == 0);
    }

    void readOnlyArchiveGreysWhatWouldChangeIt() {
        const fs::path base = scratch();
        const std::string archive = coreArchive(base);
        writeText(base / "note.txt", "note");
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // Tests run as any user, root included: the file system is made to
        // say that this user may not write the archive.
        tess::setFileFaultHookForTesting(
            [](tess::FileStep step) { return step == tess::FileStep::CheckWritable ? EACCES : 0; });
        // A scope guard: the deleter resets the hook when this case returns, failing checks
        // included; `this` only supplies a non-null pointer, since unique_ptr never calls its
        // deleter on null.
        const std::unique_ptr<void, void (*)(void*)> hookReset(this,
                                                               [](void*) { tess::setFileFaultHookForTesting({}); });
        open(app, archive);
        QCOMPARE(window->windowTitle(),
                 QStringLiteral("Tessarine - %1 (read-only)").arg(QString::fromStdString(archive)));
        // Each command that would change the archive is disabled both in the window's command
        // state and on its action; the help id in the failure message names the command that
        // failed.
        for (Command id :
             {Command::Add, Command::Delete, Command::MoveArchive, Command::RenameArchive, Command::DeleteArchive})
            QVERIFY2(!window->isCommandEnabled(id) && !window->action(id)->isEnabled(),
                     qPrintable(QString::number(helpIdOf(id))));
        // Reading commands stay on, as do Copy Archive and Close.
        for (Command id : {Command::Extract, Command::Test, Command::CopyArchive, Command::Close})
            QVERIFY2(window->isCommandEnabled(id), qPrintable(QString::number(helpIdOf(id))));
        for (QAction* item : window->contextMenu()->actions())
            if (item->text() == QStringLiteral("&Add")) QVERIFY(!item->isEnabled());
        // A drop would add: refused as well.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString((base / "note.txt").string()))});
        // A drop would add a member, so on a read-only archive it must leave the three rows and
        // the unchanged state as they were.
        window->dropMimeData(mime);
        waitIdle(window);
        QCOMPARE(window->memberListView().model().rowCount(), 3);
        QVERIFY(dialogs.passwords.empty() && !window->document().isModified());

        // Another archive that may be written: everything back.
        tess::setFileFaultHookForTesting({});
        const std::string writable = (base / "writable.kxa").string();
        open(app, writable);
        QCOMPARE(window->windowTitle(), QStringLiteral("Tessarine - %1").arg(QString::fromStdString(writable)));
        QVERIFY(window->isCommandEnabled(Command::Add));
        QVERIFY(window->isCommandEnabled(Command::RenameArchive));
    }

    // Another process changing the archive: it opens anyway, for reading.
    void anArchiveAnotherProcessChangesOpensForReading() {
        const fs::path base = scratch();
        const std::string archive = coreArchive(base);
        tess::ArchiveLock other;
        // Another holder takes the archive's lock first without waiting, as another process
        // changing it would.
        QVERIFY(other.acquire(archive, tess::LockWait::NoWait).ok());
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // The archive opens with no message, read-only, and lists its three members.
        open(app, archive);
        QVERIFY(dialogs.messages.empty());
        QCOMPARE(window->windowTitle(),
                 QStringLiteral("Tessarine - %1 (read-only)").arg(QString::fromStdString(archive)));
        QCOMPARE(window->memberListView().model().rowCount(), 3);
        for (Command id :
             {Command::Add, Command::Delete, Command::MoveArchive, Command::RenameArchive, Command::DeleteArchive})
            QVERIFY2(!window->isCommandEnabled(id), qPrintable(QString::number(helpIdOf(id))));
        QVERIFY(window->isCommandEnabled(Command::Extract));
        // Once the lock is released, reopening gives a writable archive again.
        other.release();
        open(app, archive);
        QCOMPARE(window->windowTitle(), QStringLiteral("Tessarine - %1").arg(QString::fromStdString(archive)));
        QVERIFY(window->isCommandEnabled(Command::Add));
    }

    void aLinkToAMissingFileIsRefusedWithAMessage() {
        const fs::path base = scratch();
        // The link points into a folder that does not exist.
        fs::create_symlink(base / "gone" / "x.kxa", base / "dangling.kxa");
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile((base / "dangling.kxa").string());
        waitIdle(window);
        QVERIFY(!window->document().isOpen());
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QCOMPARE(dialogs.messages[0].text,
                 (base / "dangling.kxa").string() +
                     " is a symbolic link to a missing file, so it cannot be opened or created");
        // The refused open did not create the link's missing target folder.
        QVERIFY(!fs::exists(base / "gone"));
    }

    void cancelInTheMiddleOfALargeAdd() {
        const fs::path base = scratch();
        constexpr int kFiles = 48;
        // 48 files of 1 << 20 = 1048576 bytes each, named f100 to f147, each with its own seed.
        for (int i = 0; i < kFiles; ++i) writeText(base / "big" / ("f" + std::to_string(100 + i)), pattern(1 << 20, i));
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        const std::string archive = (base / "cancel-add.kxa").string();
        open(app, archive);
        dialogs.passwords.push_back("pw");
        // Folder, mask, and three flags, the first two off, as in the core's addFolder call with
        // recurse and keepPaths false.
        dialogs.addAnswers.push_back(
            {QString::fromStdString((base / "big").string()), QStringLiteral("*.*"), false, false, true});
        // A slow disk, so that a few members are in and more are to come
        // when the cancel arrives, however fast or slow this build runs.
        tess::setFileFaultHookForTesting([](tess::FileStep step) {
            if (step == tess::FileStep::MemberWrite) QThread::usleep(1000);
            return 0;
        });
        const std::unique_ptr<void, void (*)(void*)> hookReset(this,
                                                               [](void*) { tess::setFileFaultHookForTesting({}); });
        window->runCommand(Command::Add);
        // Each file is about 2 percent of the whole: past 5, at least one is
        // in even with two of them under way at once.
        QTRY_VERIFY(window->runner().progressWindow() && window->runner().progressWindow()->bar()->value() >= 5);
        // A real click on the progress window's Cancel button.
        QTest::mouseClick(window->runner().progressWindow()->cancelButton(), Qt::LeftButton);
        waitIdle(window);
        QVERIFY(!dialogs.resultTexts.empty());
        QVERIFY(dialogs.resultTexts.back().find("Cancelled by the user.") != std::string::npos);
        const int added = window->memberListView().model().rowCount();
        // Some members went in before the cancel and not all of them did.
        QVERIFY(added >= 1 && added < kFiles);

        // What was added before the cancel is whole: saved, listed and intact.
        window->runCommand(Command::Close);
        waitIdle(window);
        QCOMPARE(entryFacts(archive).size(), std::size_t(added));
        Core core(base / "corework");
        QVERIFY(core.doc->openArchive(archive));
        fs::create_directories(base / "out");
        // An empty string means no results window opened, so every saved member extracted without
        // error.
        QCOMPARE(core.extractAll((base / "out").string() + "/", false, false), std::string());
        // Without folder names the extracted files are plain names; each is lower-cased, F100 to
        // f100, to find its source file.
        for (const auto& [name, content] : filesBelow(base / "out"))
            QCOMPARE(content, readText(base / "big" / [&] {
                         std::string lower = name;
                         std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                         return lower;
                     }()));
        QCOMPARE(filesBelow(base / "out").size(), std::size_t(added));
    }

    void cancelInTheMiddleOfASave() {
        const fs::path base = scratch();
        for (int i = 0; i < 48; ++i) writeText(base / "big" / ("f" + std::to_string(100 + i)), pattern(1 << 20, i));
        Core maker(base / "corework-make");
        const std::string archive = (base / "cancel-save.kxa").string();
        QVERIFY(maker.doc->openArchive(archive));
        // The core builds the starting archive from the 48 files, without folder names, and closes
        // it to save.
        maker.addFolder((base / "big").string() + "/", false, false);
        maker.doc->close();
        // The bytes of the saved archive, which a cancelled save must leave as they are.
        const auto before = tess::test::readBytes(archive);

        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        open(app, archive);
        window->runCommand(Command::DeselectAll);
        // Deleting row 0 gives the save work to do: 47 members to copy.
        window->memberListView().selectRows({0});
        dialogs.questionAnswers.push_back(true);  // Yes to "Delete the ... selected ..."
        dialogs.passwords.push_back("pw");
        window->runCommand(Command::Delete);
        waitIdle(window);
        QVERIFY(window->document().isModified());

        // A slow disk, so that the save is still copying when the progress
        // window shows it under way.
        tess::setFileFaultHookForTesting([](tess::FileStep step) {
            if (step == tess::FileStep::Write) QThread::usleep(2000);
            return 0;
        });
        const std::unique_ptr<void, void (*)(void*)> hookReset(this,
                                                               [](void*) { tess::setFileFaultHookForTesting({}); });
        window->runCommand(Command::Save);
        // Waits, with events processed, until the progress window shows the save under way.
        QTRY_VERIFY(window->runner().progressWindow() && window->runner().progressWindow()->bar()->value() > 0);
        QTest::mouseClick(window->runner().progressWindow()->cancelButton(), Qt::LeftButton);
        waitIdle(window);
        QVERIFY(dialogs.resultTexts.back().find("Cancelled by the user.") != std::string::npos);
        QVERIFY(window->document().isOpen());
        QVERIFY(window->document().isModified());
        // After the cancel the file on disk is still the old archive, while the window keeps its
        // unsaved change and 47 rows.
        QCOMPARE(tess::test::readBytes(archive), before);
        QCOMPARE(window->memberListView().model().rowCount(), 47);
    }
};

// Creates the application object and runs each private slot in turn, initTestCase first.
QTEST_MAIN(OperationsTest)
#include "operations_test.moc"

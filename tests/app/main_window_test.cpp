// The main window driven offscreen: command enabling in every state, the
// recent-files menu, Find, drops, configuration and the second copy.
#include "app/main_window.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <QUrl>
#include <atomic>
#include <set>

#include "app/application.h"
#include "app/commands.h"
#include "app/find_dialog.h"
#include "app/member_list_view.h"
#include "app/recent_files.h"
#include "app/single_instance.h"
#include "archive/document.h"
#include "dialogs/help.h"
#include "fake_dialogs.h"
#include "platform/paths.h"
#include "support/archive_builder.h"

using namespace tess::gui;

namespace {

// A job that works until released, so a test can look at the window mid-job.
class HoldingJob : public tess::Job {
public:
    // The test sets release on the GUI thread while run() polls it on the worker thread.
    std::atomic<bool> release{false};
    bool prepare() override { return true; }
    void run(tess::JobControl& control) override {
        while (!release && !control.cancelRequested()) QThread::msleep(2);
        // Recording a cancel lets the done callback of closingDuringAJobCancelsItThenCloses see
        // that closing the window stopped the job.
        outcome_.cancelled = control.cancelRequested();
    }
    void finish() override {}
};

// Each State is one row of the enabling test; JobRunning starts from an opened archive.
enum State { NoArchive, Untitled, Named, Modified, JobRunning };

}  // namespace

// home_ stands in for the person's home: initTestCase points the configuration, runtime and
// temporary folders into it, so settings, the instance lock and the working folders all stay
// inside it.
class MainWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir home_;
    std::filesystem::path dir() const { return home_.path().toStdString(); }

    // Each key is split at its last backslash into the member's folder and its name:
    // "\\DOCS\\B.TXT" gives "\\DOCS\\" and "B.TXT", and "\\A" gives "\\" and "A". A key without a
    // backslash gives npos + 1 = 0, so the folder is empty and the whole key is the name.
    std::string makeArchive(const std::string& name, const std::vector<std::string>& keys) {
        tess::test::ArchiveRecipe recipe;
        recipe.password = "pw";
        for (const auto& key : keys) {
            tess::test::MemberRecipe member;
            const auto slash = key.find_last_of('\\');
            member.path = key.substr(0, slash + 1);
            member.name = key.substr(slash + 1);
            member.content = "content of " + key;
            recipe.members.push_back(member);
        }
        const auto path = dir() / name;
        tess::test::writeBytes(path, tess::test::buildArchive(recipe));
        return path.string();
    }

    // Polls until the window's runner is idle, since opening and closing archives run as jobs.
    static void waitIdle(MainWindow* window) { QTRY_VERIFY(!window->runner().busy()); }

private slots:
    void initTestCase() {
        // The runtime and temporary folders are restricted to their owner before the environment
        // variables point at them.
        QVERIFY(home_.isValid());
        std::filesystem::create_directories(dir() / "config");
        std::filesystem::create_directories(dir() / "tmp");
        std::filesystem::create_directories(dir() / "run");
        std::filesystem::permissions(dir() / "run", std::filesystem::perms::owner_all);
        std::filesystem::permissions(dir() / "tmp", std::filesystem::perms::owner_all);
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir() / "config").string()));
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((dir() / "run").string()));
        qputenv("TMPDIR", QByteArray::fromStdString((dir() / "tmp").string()));
    }

    void enablingFollowsTheState_data() {
        QTest::addColumn<int>("state");
        QTest::newRow("no archive") << int(NoArchive);
        QTest::newRow("untitled") << int(Untitled);
        QTest::newRow("named") << int(Named);
        QTest::newRow("modified") << int(Modified);
        QTest::newRow("job running") << int(JobRunning);
    }
    void enablingFollowsTheState() {
        QFETCH(int, state);
        test::FakeDialogs dialogs;
        // Each row starts a fresh Application, so no state carries over from one row to the next.
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        const std::string archive = makeArchive("state.kxa", {"\\A.TXT"});
        HoldingJob* holding = nullptr;
        // Untitled is reached by running the close job with AfterClose::New, which leaves a new,
        // unnamed archive open.
        if (state == Untitled) window->runCloseJob(tess::AfterClose::New);
        if (state == Named || state == Modified || state == JobRunning) app.openArchiveFile(archive);
        waitIdle(window);
        if (state == Modified) window->document().setModified();
        // JobRunning holds a job on top of an opened archive, so the document is loaded but the
        // window must still treat it as not open.
        if (state == JobRunning) {
            auto job = std::make_unique<HoldingJob>();
            holding = job.get();
            QVERIFY(window->runner().start(std::move(job)));
        }
        // Both are called explicitly so the actions and the recent-files menu reflect the state
        // just set up.
        window->updateCommandStates();
        window->rebuildRecentMenu();

        // While a job runs, every command that needs an open archive is disabled, even though one
        // is loaded.
        const bool open = state != NoArchive && state != JobRunning;
        const bool idle = state != JobRunning;
        struct Expect {
            Command id;
            bool enabled;
        };
        // The table gives the expected enabling of each command: Save only when the archive is
        // modified, Move, Copy, Rename and Delete only when it has a name, and the commands marked
        // false disabled in every state.
        const std::vector<Expect> table{
            {Command::NewArchive, idle},
            {Command::OpenArchive, idle},
            {Command::Close, open},
            {Command::Save, state == Modified},
            {Command::Information, false},
            {Command::CreateShortCut, false},
            {Command::MoveArchive, state == Named || state == Modified},
            {Command::CopyArchive, state == Named || state == Modified},
            {Command::RenameArchive, state == Named || state == Modified},
            {Command::DeleteArchive, state == Named || state == Modified},
            {Command::Exit, true},
            {Command::Add, open},
            {Command::Extract, open},
            {Command::Delete, open},
            {Command::Test, open},
            {Command::SelectAll, true},
            {Command::DeselectAll, true},
            {Command::ListView, true},
            {Command::DetailedView, true},
            {Command::Configuration, idle},
            {Command::Undo, false},
            {Command::Cut, false},
            {Command::Copy, false},
            {Command::Paste, false},
            {Command::ClearAll, false},
            {Command::EditDelete, false},
            {Command::Find, true},
            {Command::FindNext, true},
            {Command::HelpContents, true},
            {Command::UsingHelp, true},
            {Command::About, true},
            {Command::FirstRecent, idle},
        };
        for (const auto& row : table) {
            // The help id names the failing command in the failure message.
            QVERIFY2(window->isCommandEnabled(row.id) == row.enabled, qPrintable(QString::number(helpIdOf(row.id))));
            // Commands with no action are checked only through isCommandEnabled.
            if (QAction* action = window->action(row.id))
                QVERIFY2(action->isEnabled() == row.enabled, qPrintable(QString::number(helpIdOf(row.id))));
        }
        // The context menu follows the same rules.
        for (QAction* item : window->contextMenu()->actions()) QCOMPARE(item->isEnabled(), open);
        // The held job is released so the window is destroyed while idle.
        if (holding) {
            holding->release = true;
            waitIdle(window);
        }
    }

    void everyCommandCarriesItsHelpId() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        // Every command in the table except separators must have an action whose helpId property
        // equals helpIdOf(command).
        for (const auto& command : commandTable()) {
            if (command.id == Command::Separator) continue;
            QAction* action = app.window()->action(command.id);
            QVERIFY(action);
            QCOMPARE(action->property("helpId").toInt(), helpIdOf(command.id));
        }
        QCOMPARE(app.window()->action(Command::FindNext)->shortcut(), QKeySequence(Qt::Key_F3));
    }

    void everyCommandHasAHelpTopic() {
        // The help document knows the commands by their numbers: a command
        // renumbered, or added without a topic, would show the contents.
        std::vector<Command> commands;
        // The recent-file slots are commands too, so their ids need help topics as well.
        for (const auto& command : commandTable())
            if (command.id != Command::Separator) commands.push_back(command.id);
        for (int slot = 0; slot < RecentFiles::kCapacity; ++slot) commands.push_back(recentFileCommand(slot));
        for (Command command : commands)
            QVERIFY2(!HelpSystem::topicUrl(helpIdOf(command), HelpSource::Command).isEmpty(),
                     qPrintable(QString::number(helpIdOf(command))));
    }

    void recentFilesHaveTheFourIdsFrom31990() {
        // The recent-file slots take consecutive help ids from 31990, so slot 0 is 31990 and slot
        // 3 is 31993. The ids just outside that range, and any other command such as Exit, map to
        // no slot.
        QCOMPARE(helpIdOf(recentFileCommand(0)), 31990);
        QCOMPARE(helpIdOf(recentFileCommand(3)), 31993);
        for (int slot = 0; slot < RecentFiles::kCapacity; ++slot)
            QCOMPARE(recentFileSlot(recentFileCommand(slot)), std::optional<int>(slot));
        for (int outside : {31989, 31994}) QCOMPARE(recentFileSlot(static_cast<Command>(outside)), std::nullopt);
        QCOMPARE(recentFileSlot(Command::Exit), std::nullopt);
    }

    void recentMenuIsRebuiltAboveExit() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // Five archives are opened in turn, while the menu shows only four, the newest first: r5,
        // r4, r3, r2. r1 falls off the list.
        for (int i = 1; i <= 5; ++i) {
            app.openArchiveFile(makeArchive("r" + std::to_string(i) + ".kxa", {"\\A.TXT"}));
            waitIdle(window);
        }
        window->rebuildRecentMenu();
        const auto actions = window->fileMenu()->actions();
        // The expected layout above Exit is a separator, the four entries and another separator,
        // so Exit must be at index 6 or later.
        const int exit = static_cast<int>(actions.indexOf(window->action(Command::Exit)));
        QVERIFY(exit >= 6);
        QVERIFY(actions[exit - 1]->isSeparator());
        for (int i = 0; i < 4; ++i) {
            QAction* item = actions[exit - 5 + i];
            const auto expected = (dir() / ("r" + std::to_string(5 - i) + ".kxa")).string();
            QCOMPARE(item->text(), QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(expected)));
        }
        QVERIFY(actions[exit - 6]->isSeparator());
        // Choosing an entry opens it and moves it to the top.
        window->runCommand(recentFileCommand(3));
        // recentFileCommand(3) is the fourth entry, r2; choosing it opens r2 and moves it to slot
        // 0.
        waitIdle(window);
        QCOMPARE(window->document().path(), (dir() / "r2.kxa").string());
        QCOMPARE(app.recentFiles().slot(0), (dir() / "r2.kxa").string());
        // Rebuilding twice does not repeat the items.
        window->rebuildRecentMenu();
        // Rebuilding removes the previous entries before adding new ones, so after two rebuilds
        // the menu has as many actions as before.
        window->rebuildRecentMenu();
        QCOMPARE(window->fileMenu()->actions().size(), actions.size());
    }

    void findSelectsEveryWholeMatchAndKeepsSelections() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(makeArchive("find.kxa", {"\\DOCS\\B.TXT", "\\A.TXT", "\\B.TXT", "\\OTHER.TXT"}));
        waitIdle(window);
        auto& rows = window->document().members();
        QCOMPARE(rows.size(), std::size_t(4));
        const auto rowOf = [&rows](const std::string& key) {
            for (std::size_t r = 0; r < rows.size(); ++r)
                if (rows.keyAt(r) == key) return static_cast<int>(r);
            return -1;
        };
        // An earlier selection stays.
        window->memberListView().selectRows({rowOf("\\A.TXT")});
        // F3 before any search: the empty text matches nothing.
        window->runCommand(Command::FindNext);
        // The row selected before the first search stays selected through every search. FindNext
        // before any search looks for the empty text and selects nothing more.
        QCOMPARE(rows.selectedRows().size(), std::size_t(1));

        window->runCommand(Command::Find);
        FindDialog* find = window->findDialog();
        QVERIFY(find);
        window->runCommand(Command::Find);
        // A second Find command returns the same dialog instead of opening another one.
        QCOMPARE(window->findDialog(), find);  // a second Find does nothing

        find->edit()->setText("b.txt");  // a part of the text: no match
        // Emitting findNext does what the dialog's button does. Only whole keys match, so "b.txt"
        // matches none of the keys that end in B.TXT.
        emit find->findNext(find->text());
        QCOMPARE(rows.selectedRows().size(), std::size_t(1));

        find->edit()->setText("\\docs\\b.TXT");
        window->runCommand(Command::FindNext);
        // Case is ignored, so "\\docs\\b.TXT" matches "\\DOCS\\B.TXT" but not "\\B.TXT", and the
        // row selected earlier stays selected.
        QVERIFY(rows.isSelected(static_cast<std::size_t>(rowOf("\\DOCS\\B.TXT"))));
        QVERIFY(rows.isSelected(static_cast<std::size_t>(rowOf("\\A.TXT"))));
        QVERIFY(!rows.isSelected(static_cast<std::size_t>(rowOf("\\B.TXT"))));
        // The search text is kept upper-cased, and FindNext reuses it after the dialog is closed.
        QCOMPARE(window->findText(), QStringLiteral("\\DOCS\\B.TXT"));
        find->close();
        // Closing the dialog clears the window's pointer to it only once the event loop has run,
        // hence the QTRY.
        QTRY_VERIFY(window->findDialog() == nullptr);
    }

    void selectAllAndDeselectAllReachTheDocument() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(makeArchive("sel.kxa", {"\\A", "\\B", "\\C"}));
        waitIdle(window);
        window->runCommand(Command::SelectAll);
        // SelectAll selects all three rows, and the test expects "\\A" as the last selected key.
        QCOMPARE(window->document().members().selectedRows().size(), std::size_t(3));
        QCOMPARE(window->document().members().lastSelectedKey(), std::string("\\A"));
        window->runCommand(Command::DeselectAll);
        QVERIFY(window->document().members().selectedRows().empty());
    }

    void listShowsRowTextsAndTheChosenColumns() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(makeArchive("cols.kxa", {"\\A.TXT"}));
        waitIdle(window);
        auto& model = window->memberListView().model();
        // With extended information on there are five columns, and column 3 shows the cipher name.
        QCOMPARE(model.columnCount(), 5);  // Show Extended Information is on by default
        QCOMPARE(model.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Crypt"));
        QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("\\A.TXT"));
        QCOMPARE(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("05-07-2024 13:33"));
        QCOMPARE(model.data(model.index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("BlowFish"));
        // Control bytes in a name (one the lock key did not decode, or one made
        // elsewhere) show escaped.
        app.openArchiveFile(makeArchive("ctl.kxa", {"\\RED\x1b[2J\x7f.TXT"}));
        // Control bytes are shown as \xHH escapes, ESC as \x1B and DEL as \x7F, while the
        // printable characters around them are shown as they are.
        waitIdle(window);
        QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("\\RED\\x1B[2J\\x7F.TXT"));
        // cols.kxa is opened again so the title and the summary refer to it.
        app.openArchiveFile(makeArchive("cols.kxa", {"\\A.TXT"}));
        waitIdle(window);
        QCOMPARE(window->windowTitle(),
                 QStringLiteral("Tessarine - %1").arg(QString::fromStdString((dir() / "cols.kxa").string())));
        QVERIFY(window->summaryLabel()->text().contains(QStringLiteral("1 Items")));

        // Configuration keeps the record on OK; the columns wait for a restart.
        tess::SettingsRecord off = window->settings().record;
        // Clearing the extended-information flag and queuing the record makes the dialog answer OK
        // with it; the settings take the new flags, but the model keeps five columns.
        off.optionFlags &= ~tess::kOptionExtendedInfo;
        dialogs.optionAnswers.push_back(off);
        window->runCommand(Command::Configuration);
        QCOMPARE(window->settings().record.optionFlags, off.optionFlags);
        QCOMPARE(model.columnCount(), 5);
        // A queued nullopt answers Cancel, which leaves the record as it was; optionsShown counts
        // both dialogs.
        dialogs.optionAnswers.push_back(std::nullopt);
        window->runCommand(Command::Configuration);
        QCOMPARE(window->settings().record.optionFlags, off.optionFlags);
        QCOMPARE(dialogs.optionsShown, 2);
    }

    // Turns the paths into local-file URLs as a file manager would. The drop must be accepted, and
    // the jobs it starts must end before the caller checks anything.
    static void drop(MainWindow* window, const std::vector<std::string>& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
        mime.setUrls(urls);
        QVERIFY(window->dropMimeData(mime));
        waitIdle(window);
    }

    // The status bar's summary gives way in the middle where the window is
    // too narrow for it, with the whole text as its tooltip; the lock fields
    // beside it stay as wide as their own text.
    void statusSummaryFitsOrShowsItselfWholeInItsTooltip() {
        // The archive's long name makes the summary wider than a narrow window.
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(makeArchive("an-archive-with-a-name-long-enough-for-a-narrow-window.kxa", {"\\A.TXT"}));
        waitIdle(window);
        QLabel* summary = window->summaryLabel();
        const QString whole = summary->text();
        // The summary ends with the item count and the byte count, which follow the archive's
        // path.
        QVERIFY(whole.endsWith(QStringLiteral("  1 Items  17 Bytes")));
        // A long summary does not make the window wider than the screen may be.
        QVERIFY(window->minimumSizeHint().width() < summary->fontMetrics().horizontalAdvance(whole));
        struct Case {
            int width;
            bool fits;
        };
        // The window is made wide, then narrow, then wide again, so the last case checks that the
        // tooltip is cleared once the text fits again.
        for (const Case c : {Case{1600, true}, Case{380, false}, Case{1600, true}}) {
            window->resize(c.width, 500);
            QTRY_COMPARE(window->width(), c.width);
            // The tooltip is empty while the summary fits and holds the whole text while it does
            // not; the label's own text is never changed.
            QTRY_COMPARE(summary->toolTip(), c.fits ? QString() : whole);
            QCOMPARE(summary->text(), whole);
            const int textWidth = summary->fontMetrics().horizontalAdvance(whole);
            QCOMPARE(summary->contentsRect().width() >= textWidth, c.fits);
            // The summary and the fields after it lie within the status bar.
            for (QLabel* label : summary->parentWidget()->findChildren<QLabel*>()) {
                // Every visible label must end inside the status bar. Each non-empty label other
                // than the summary may be no wider than its text plus its two frames and the width
                // of one 'x'.
                if (!label->isVisible()) continue;
                QVERIFY(label->geometry().right() < summary->parentWidget()->width());
                if (label == summary || label->text().isEmpty()) continue;  // a lock known to be off
                const int own = label->fontMetrics().horizontalAdvance(label->text());
                QVERIFY2(label->width() <= own + 2 * label->frameWidth() + label->fontMetrics().horizontalAdvance('x'),
                         qPrintable(label->text()));
            }
        }
    }

    // Files, a folder and an archive dropped together, with no archive open:
    // a new archive, one password, every file, and one window saying what
    // was left out.
    void dropAddsEveryFileAndFolderWithOnePassword() {
        // The dropped folder holds a hidden file, a .git folder, two subfolders, a read-only file
        // and a link, besides one ordinary file.
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        const std::filesystem::path base = dir() / "dropped";
        const std::filesystem::path docs = base / "docs";
        std::filesystem::create_directories(docs / "sub");
        std::filesystem::create_directories(docs / "sub2");
        std::filesystem::create_directories(docs / ".git");
        tess::test::writeBytes(docs / "sub" / "deep.txt", {'d'});
        for (const auto& name : {"a.txt", "b.txt"}) tess::test::writeBytes(base / name, {'x'});
        for (const auto& name : {"one.txt", ".hidden", "readonly.txt"}) tess::test::writeBytes(docs / name, {'y'});
        std::filesystem::permissions(docs / "readonly.txt", std::filesystem::perms::owner_read);
        std::filesystem::create_symlink(docs / "one.txt", docs / "link.txt");
        // An archive dropped together with other files is added as a member (OTHER.KXA), not
        // opened.
        const std::string other = makeArchive("dropped/Other.KXA", {"\\X"});

        // One queued password is enough: the whole drop must prompt for a password only once.
        dialogs.passwords.push_back("pw");
        drop(window, {(base / "a.txt").string(), (base / "b.txt").string(), docs.string(), other});
        QTRY_VERIFY(window->document().isOpen());
        QVERIFY(!window->document().isNamed());
        QCOMPARE(dialogs.passwordPrompts, 1);
        std::set<std::string> keys;
        for (std::size_t r = 0; r < window->document().members().size(); ++r)
            keys.emplace(window->document().members().keyAt(r));
        // Files named one by one keep their folder; a folder's files are
        // stored as Add stores them by default, under their names alone.
        const std::string folder = tess::memberPathFromDirectory(base.string() + "/");
        // Files dropped one by one are stored under the member folder derived from their own
        // folder; of the dropped folder, only one.txt is added, under its name alone.
        QCOMPARE(keys, (std::set<std::string>{folder + "A.TXT", folder + "B.TXT", folder + "OTHER.KXA", "ONE.TXT"}));
        // A single results text lists what the dropped folder left out and why.
        QCOMPARE(dialogs.resultTexts.size(), std::size_t(1));
        QCOMPARE(dialogs.resultTexts[0], docs.string() +
                                             ": 2 folders in it were not added (Add with Recurse Folders adds them)\r\n"
                                             "skipped 1 hidden, 1 read-only, 1 link\r\n");
    }

    void dropOfOneArchiveOpensItAndOfOneFileAddsIt() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // The name ends in ".txt", so the file is added as a member, not opened as an archive.
        const std::string note = (dir() / "report.kxa.txt").string();
        tess::test::writeBytes(note, {'h', 'i'});
        // No archive open: the untitled archive is made, then the file added.
        dialogs.passwords.push_back("pw");
        // With no archive open, the drop creates an untitled archive, asks for one password, adds
        // the file and shows no results text.
        drop(window, {note});
        QTRY_COMPARE(window->document().members().size(), std::size_t(1));
        QVERIFY(!window->document().isNamed());
        QVERIFY(dialogs.resultTexts.empty());

        // ".KxA" in any case opens; the untitled archive is saved first.
        const std::string archive = makeArchive("Dropped.KxA", {"\\ONE", "\\TWO"});
        // Opening the dropped archive closes the modified untitled one first: Yes answers the save
        // question, and the save-as answer gives it a path. The saved file then holds the one
        // member added before.
        const std::string saved = (dir() / "untitled-saved.kxa").string();
        dialogs.cancelQuestionAnswers.push_back(DialogFactory::Answer::Yes);  // save the new archive
        dialogs.saveAsAnswers.push_back(saved);
        drop(window, {archive});
        QCOMPARE(window->document().path(), archive);
        QCOMPARE(window->document().members().size(), std::size_t(2));
        // The archive opened by the drop goes to the top of the recent-files list.
        QCOMPARE(app.recentFiles().slot(0), archive);
        QCOMPARE(tess::test::parseArchive(saved).entries.size(), std::size_t(1));

        // A folder whose name ends ".kxa" is a folder: its files are added.
        std::filesystem::create_directories(dir() / "folder.kxa");
        // The ".kxa" folder is added to the archive that is open, which stays open with three
        // members.
        tess::test::writeBytes(dir() / "folder.kxa" / "inside.txt", {'i'});
        dialogs.passwords.push_back("pw");
        drop(window, {(dir() / "folder.kxa").string()});
        QCOMPARE(window->document().path(), archive);
        QCOMPARE(window->document().members().size(), std::size_t(3));

        // A file the attribute rule leaves out is not passed over in silence.
        const std::string locked = (dir() / "locked.txt").string();
        // The read-only file is left out, so the count stays at three, and a results text reports
        // it.
        tess::test::writeBytes(locked, {'l'});
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
        dialogs.passwords.push_back("pw");
        drop(window, {locked});
        QCOMPARE(window->document().members().size(), std::size_t(3));
        QCOMPARE(dialogs.resultTexts.back(), std::string("skipped 1 read-only\r\n"));
    }

    void openCommandClosesFirstAndCancelLeavesNothingOpen() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // OpenArchive closes the current archive before asking; with no open answer queued, the
        // chooser returns an empty path and nothing is open afterwards.
        app.openArchiveFile(makeArchive("o1.kxa", {"\\A"}));
        waitIdle(window);
        window->runCommand(Command::OpenArchive);  // no answer queued: Cancel
        waitIdle(window);
        QVERIFY(!window->document().isOpen());
        const std::string second = makeArchive("o2.kxa", {"\\B"});
        dialogs.openAnswers.push_back(QString::fromStdString(second));
        window->runCommand(Command::OpenArchive);
        waitIdle(window);
        QCOMPARE(window->document().path(), second);
    }

    void closingDuringAJobCancelsItThenCloses() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        // QPointer keeps the checks from using a dangling pointer if the window is deleted once it
        // closes.
        QPointer<MainWindow> window = app.window();
        auto job = std::make_unique<HoldingJob>();
        bool cancelled = false;
        window->runner().start(std::move(job), [&](tess::Job& j) { cancelled = j.outcome().cancelled; });
        // Closing while a job runs requests its cancel; the window stays visible until the job has
        // ended and only then closes.
        window->close();
        QVERIFY(window->isVisible());  // still there until the job has ended
        QTRY_VERIFY(cancelled);
        QTRY_VERIFY(!window->isVisible());
    }

    void commandLineOpensTheNamedArchive() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        const std::string archive = makeArchive("with blank.kxa", {"\\A"});
        // The quotes make the path with a blank reach the application as one argument; the archive
        // opens and goes to the top of the recent files.
        QVERIFY(app.start("\"" + archive + "\""));
        waitIdle(app.window());
        QCOMPARE(app.window()->document().path(), archive);
        QCOMPARE(app.recentFiles().slot(0), archive);
    }

    void secondCopyShowsTheMessageAndOpensNothing() {
        // The first lock is taken in the same folder the application uses, so the second start
        // must fail. It shows one message, opens no window and exits with code 0.
        SingleInstanceLock first(instanceLockDirectory().value());
        QVERIFY(first.acquired());
        test::FakeDialogs dialogs;
        Application second(dialogs);
        QVERIFY(!second.start(makeArchive("never.kxa", {"\\A"})));
        QVERIFY(second.window() == nullptr);
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QCOMPARE(dialogs.messages[0].text, std::string("An instance of this app is already running."));
        QCOMPARE(dialogs.messages[0].caption, std::string("Too many apps"));
        QCOMPARE(second.exitCode(), 0);
    }

    // With no working directory to be had the program says why and ends,
    // instead of ending on an exception out of the window's construction.
    void startWithoutAWorkingDirectoryShowsWhyAndEnds() {
        // TMPDIR points at a folder that does not exist and is restored before the checks, so a
        // failing check cannot leave it set for later tests. The start then fails with one "ERROR"
        // message and exit code 1.
        const QByteArray tmpdir = qgetenv("TMPDIR");
        const std::string missing = (dir() / "no such folder").string();
        qputenv("TMPDIR", QByteArray::fromStdString(missing));
        test::FakeDialogs dialogs;
        Application app(dialogs);
        const bool started = app.start("");
        qputenv("TMPDIR", tmpdir);
        QVERIFY(!started);
        QVERIFY(app.window() == nullptr);
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QCOMPARE(dialogs.messages[0].text,
                 "Unsafe working directory: cannot create a directory in " + missing + ": No such file or directory");
        QCOMPARE(dialogs.messages[0].caption, std::string("ERROR"));
        QCOMPARE(app.exitCode(), 1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

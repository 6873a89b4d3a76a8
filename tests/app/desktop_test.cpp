// What a person meets on a fresh desktop: icons that draw, help that answers
// from every dialog and menu, an Exit that ends the program, paths that hold
// whatever folder the program was started from, a recent list that follows
// the files, and a progress window wide enough to read.
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <atomic>
#include <filesystem>

#include "app/application.h"
#include "app/commands.h"
#include "app/main_window.h"
#include "app/member_list_view.h"
#include "app/recent_files.h"
#include "archive/document.h"
#include "dialogs/about_dialog.h"
#include "dialogs/dialog_support.h"
#include "dialogs/folder_dialogs.h"
#include "dialogs/help.h"
#include "dialogs/options_dialog.h"
#include "dialogs/password_dialog.h"
#include "dialogs/progress_window.h"
#include "fake_dialogs.h"
#include "support/archive_builder.h"

using namespace tess::gui;
namespace fs = std::filesystem;

namespace {

// Share of the icon's pixels that are drawn (not transparent).
double drawnShare(const QIcon& icon) {
    // Rendered at 24x24 and converted to ARGB32 so qAlpha reads a real alpha channel; a null image
    // gives a share of 0.
    const QImage image = icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return 0.0;
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 32) ++drawn;
    // For example, 100 drawn pixels of 576 give about 0.17, above the 0.1 the tests require.
    return double(drawn) / (image.width() * image.height());
}

// A job that names a long path and works until released.
class LongItemJob : public tess::Job {
public:
    // Set from the test thread while run loops on the worker thread, hence atomic.
    std::atomic<bool> release{false};
    std::string item;
    bool prepare() override { return true; }
    void run(tess::JobControl& control) override {
        // The item is set once and the loop adds no progress, so the window keeps showing the long
        // path.
        control.setItem(item);
        control.setTotal(100);
        while (!release && !control.cancelRequested()) QThread::msleep(2);
    }
    void finish() override {}
};

// A job that moves through 400 MB at a steady pace until released.
class SteadyJob : public tess::Job {
public:
    std::atomic<bool> release{false};
    bool prepare() override { return true; }
    void run(tess::JobControl& control) override {
        control.setItem("Encrypting: /data/big.bin");
        // 400,000,000 bytes, read back by the test as "400 MB".
        control.setTotal(400'000'000);
        while (!release && !control.cancelRequested()) {
            // 1,000,000 bytes every 20 ms is about 50 MB per second, so the whole total would take
            // about 8 seconds, long enough for a time-left estimate to appear.
            control.addDone(1'000'000);
            QThread::msleep(20);
        }
    }
    void finish() override {}
};

// Notes every progress window that is shown while it lives.
class ProgressWatch : public QObject {
public:
    int shown = 0;
    // An application-wide filter sees Show events of every object, windows made later included;
    // the destructor removes it so it does not outlive the watch.
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<ProgressWindow*>(watched)) ++shown;
        // Returning false passes every event on to its target unchanged.
        return false;
    }
};

// The first visible ProgressWindow among the top-level widgets, or null; hidden ones are skipped.
ProgressWindow* progressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<ProgressWindow*>(w); p && p->isVisible()) return p;
    return nullptr;
}

// File name and fragment of the help system's current URL, such as "add_files_dialog.html" and
// "mask".
QString helpPage() { return HelpSystem::instance().currentUrl().fileName(); }
QString helpFragment() { return HelpSystem::instance().currentUrl().fragment(); }

}  // namespace

// Each test builds its own Application on FakeDialogs, whose answer queues are filled before the
// command that consumes them.
class DesktopTest : public QObject {
    Q_OBJECT
    QTemporaryDir home_;
    // Base of every file and environment directory of the test case; QTemporaryDir removes it when
    // the test object is destroyed.
    fs::path dir() const { return home_.path().toStdString(); }

    // Each member's content names its key, and the archive password is "pw", the one the tests
    // later queue as an answer.
    std::string makeArchive(const fs::path& path, const std::vector<std::string>& keys) {
        tess::test::ArchiveRecipe recipe;
        recipe.password = "pw";
        for (const auto& key : keys) {
            tess::test::MemberRecipe member;
            member.name = key;
            member.content = "content of " + key;
            recipe.members.push_back(member);
        }
        tess::test::writeBytes(path, tess::test::buildArchive(recipe));
        return path.string();
    }

    // QTRY_VERIFY polls while processing events, so queued work on the front-end thread can
    // complete before the runner reads as idle.
    static void waitIdle(MainWindow* window) { QTRY_VERIFY(!window->runner().busy()); }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        // Settings, runtime, temporary and working folders all live in the temporary home, away
        // from the real user's directories.
        for (const char* sub : {"config", "tmp", "run", "work"}) fs::create_directories(dir() / sub);
        // Owner-only, the mode the XDG base directory rules ask of a runtime directory.
        fs::permissions(dir() / "run", fs::perms::owner_all);
        fs::permissions(dir() / "tmp", fs::perms::owner_all);
        // Set before any Application starts, so the config and runtime locations and TMPDIR, which
        // systemTempDirectory reads, point into the temporary home.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir() / "config").string()));
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((dir() / "run").string()));
        qputenv("TMPDIR", QByteArray::fromStdString((dir() / "tmp").string()));
    }

    // Runs after every test, so a help window left by one test cannot satisfy the next one's
    // checks.
    void cleanup() { HelpSystem::instance().close(); }

    // Eleven non-separator toolbar actions, the member row icon, the window icons and the About
    // pixmap must each draw at least a tenth of their area.
    void toolbarRowAndWindowIconsDraw() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        auto* bar = window->findChild<QToolBar*>(QStringLiteral("Toolbar"));
        QVERIFY(bar);
        int buttons = 0;
        for (QAction* action : bar->actions()) {
            if (action->isSeparator()) continue;
            ++buttons;
            // The action's text becomes the failure message, naming the icon that failed.
            QVERIFY2(drawnShare(action->icon()) > 0.1, qPrintable(action->text()));
        }
        QCOMPARE(buttons, 11);
        app.openArchiveFile(makeArchive(dir() / "icons.kxa", {"A.TXT"}));
        waitIdle(window);
        auto& model = window->memberListView().model();
        // The decoration of the first row, once the one-member archive has loaded.
        QVERIFY(drawnShare(model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>()) > 0.1);
        // The program's own icon on its windows and in the About box.
        QVERIFY(drawnShare(QApplication::windowIcon()) > 0.1);
        QVERIFY(drawnShare(window->windowIcon()) > 0.1);
        AboutDialog about(window);
        bool found = false;
        for (QLabel* label : about.findChildren<QLabel*>()) {
            const QPixmap shown = label->pixmap();
            if (shown.isNull()) continue;
            found = true;
            // Each pixmap label in the About box must equal the program icon rendered at that
            // label's own size.
            QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32),
                     programIcon().pixmap(shown.size()).toImage().convertToFormat(QImage::Format_ARGB32));
        }
        QVERIFY(found);
    }

    // The Help button of every dialog, through the handler the program itself
    // installs as it starts.
    void everyDialogsHelpButtonOpensItsTopic() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        tess::PasswordRecord password;
        tess::SettingsRecord settings;
        tess::AddFilesRecord add;
        tess::ExtractRecord extract;
        // A folder chooser that returns an empty string for every call.
        const FolderChooser none = [](QWidget*, const QString&, const QString&) { return QString(); };
        PasswordDialog passwordDialog(password, window);
        OptionsDialog optionsDialog(settings, window);
        AddFilesDialog addDialog(add, window, none);
        ExtractDialog extractDialog(extract, window, none);
        // Each dialog paired with the help page its Help button must open.
        const std::vector<std::pair<QDialog*, QString>> table{
            {&passwordDialog, QStringLiteral("password_dialog.html")},
            {&optionsDialog, QStringLiteral("configuration.html")},
            {&addDialog, QStringLiteral("add_files_dialog.html")},
            {&extractDialog, QStringLiteral("extract_dialog.html")},
        };
        for (const auto& [dialog, page] : table) {
            // Closed before each row, so the page read after the click is this dialog's own.
            HelpSystem::instance().close();
            dialog->show();
            // The control must exist and be a push button, or the cast gives null and the test
            // fails.
            auto* help = qobject_cast<QPushButton*>(findControl(dialog, 9));
            QVERIFY(help);
            help->click();
            QCOMPARE(helpPage(), page);
            QVERIFY(HelpSystem::instance().window()->isVisible());
            dialog->hide();
        }
    }

    // F1 as a window system delivers it: to the window, which hands it on to
    // the focused control or the highlighted menu item.
    void f1ThroughTheWindowReachesTheFocusedControlsTopic() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        tess::AddFilesRecord add;
        AddFilesDialog addDialog(add, window, [](QWidget*, const QString&, const QString&) { return QString(); });
        addDialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&addDialog));
        addDialog.activateWindow();
        addDialog.maskEdit()->setFocus();
        QTRY_VERIFY(addDialog.maskEdit()->hasFocus());
        // The key goes to the dialog's window, not the edit, so the hand-on to the focused control
        // is what gets tested; the fragment names that control's topic.
        QTest::keyClick(addDialog.windowHandle(), Qt::Key_F1);
        QCOMPARE(helpPage(), QStringLiteral("add_files_dialog.html"));
        QCOMPARE(helpFragment(), QStringLiteral("mask"));
        addDialog.hide();

        tess::PasswordRecord password;
        PasswordDialog passwordDialog(password, window);
        passwordDialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&passwordDialog));
        passwordDialog.activateWindow();
        // The control whose topic is the "remember" fragment checked below.
        QWidget* remember = findControl(&passwordDialog, 103);
        remember->setFocus();
        QTRY_VERIFY(remember->hasFocus());
        QTest::keyClick(passwordDialog.windowHandle(), Qt::Key_F1);
        QCOMPARE(helpPage(), QStringLiteral("password_dialog.html"));
        QCOMPARE(helpFragment(), QStringLiteral("remember"));
        passwordDialog.hide();

        // A highlighted menu item: its command's topic, and the command does not run.
        window->activateWindow();
        QMenu* file = window->fileMenu();
        file->popup(window->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        // The Open Archive item is only highlighted, never triggered.
        file->setActiveAction(window->action(Command::OpenArchive));
        QTest::keyClick(file->windowHandle(), Qt::Key_F1);
        QCOMPARE(helpPage(), QStringLiteral("open_archive.html"));
        // F1 also closes the menu; an idle runner shows the command started no job.
        QTRY_VERIFY(!file->isVisible());
        QVERIFY(!window->runner().busy());
    }

    // helpWindowGeometry must stay inside the available area, keep 40 pixels below for a frame and
    // never exceed the wanted size; 680x540 on 1280x776 is kept exactly.
    void helpWindowFitsTheScreenAtEveryScale() {
        struct Row {
            QSize wanted;
            QRect available;
        };
        // 1x and 2x of a 1280x800 screen with a panel, and a small one.
        const std::vector<Row> rows{
            {{680, 540}, {0, 0, 1280, 776}},
            {{680, 540}, {0, 0, 640, 388}},
            {{680, 540}, {100, 24, 500, 300}},
        };
        // The second row is smaller than 680x540 both ways, so the window must shrink; the third
        // has an offset origin.
        for (const auto& row : rows) {
            const QRect placed = helpWindowGeometry(row.wanted, row.available);
            QVERIFY(row.available.contains(placed));
            // The frame a window manager adds below the title still fits.
            QVERIFY(placed.bottom() + 40 <= row.available.bottom());
            QVERIFY(placed.width() <= row.wanted.width() && placed.height() <= row.wanted.height());
        }
        QCOMPARE(helpWindowGeometry({680, 540}, {0, 0, 1280, 776}).size(), QSize(680, 540));
    }

    // Exit with a help window open: the event loop ends, as it does without one.
    void exitWithHelpOpenEndsTheProgram() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // Opened as if from a command, so a second top-level window is visible when Exit runs.
        HelpSystem::instance().showTopic(helpIdOf(Command::Find), window, HelpSource::Command);
        QVERIFY(HelpSystem::instance().window()->isVisible());
        // A zero timer queues Exit so it runs inside exec below, not before the loop starts.
        QTimer::singleShot(0, window, [window] { window->runCommand(Command::Exit); });
        bool timedOut = false;
        // A 10-second fallback ends the loop with 1; exec returning 0 with timedOut false shows
        // Exit itself ended it.
        QTimer::singleShot(10000, qApp, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
        QVERIFY(HelpSystem::instance().window() == nullptr);
    }

    // Started as `tessarine ren.kxa` from the archive's folder.
    void archiveOpenedByARelativePathRenamesAndDeletes() {
        const fs::path work = dir() / "work";
        makeArchive(work / "ren.kxa", {"A.TXT"});
        const fs::path before = fs::current_path();
        // The current directory changes only around start, so "ren.kxa" resolves inside work.
        fs::current_path(work);
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start("ren.kxa"));
        MainWindow* window = app.window();
        waitIdle(window);
        // Restored right after opening, so rename and delete below can only succeed through the
        // absolute path the document stored.
        fs::current_path(before);  // the program must not depend on it from here on
        QCOMPARE(window->document().path(), (work / "ren.kxa").string());

        // Rename takes a bare name from the line prompt; the file stays in its folder.
        dialogs.lineAnswers.push_back(QStringLiteral("renamed.kxa"));
        window->runCommand(Command::RenameArchive);
        waitIdle(window);
        // Any message box fails the test, with the first message's text printed.
        QVERIFY2(dialogs.messages.empty(), dialogs.messages.empty() ? "" : dialogs.messages[0].text.c_str());
        QVERIFY(!fs::exists(work / "ren.kxa"));
        QVERIFY(fs::exists(work / "renamed.kxa"));
        QCOMPARE(window->document().path(), (work / "renamed.kxa").string());
        QCOMPARE(window->document().members().size(), std::size_t(1));
        QCOMPARE(app.recentFiles().slot(0), (work / "renamed.kxa").string());

        // Yes to the delete question; then the file is gone and no recent entry names it.
        dialogs.questionAnswers.push_back(true);
        window->runCommand(Command::DeleteArchive);
        waitIdle(window);
        QVERIFY(dialogs.messages.empty());
        QVERIFY(!fs::exists(work / "renamed.kxa"));
        for (const auto& entry : app.recentFiles().entries()) QVERIFY(entry != (work / "renamed.kxa").string());
    }

    void recentFilesFollowTheFiles() {
        const fs::path folder = dir() / "recent";
        fs::create_directories(folder / "elsewhere");
        const std::string gone = makeArchive(folder / "gone.kxa", {"A.TXT"});
        const std::string moved = makeArchive(folder / "moved.kxa", {"B.TXT"});
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // Opened in this order, the later one is slot 0 and gone sits in slot 1.
        app.openArchiveFile(gone);
        waitIdle(window);
        app.openArchiveFile(moved);
        waitIdle(window);
        QCOMPARE(app.recentFiles().slot(1), gone);

        // Move Archive: the entry follows the file.
        dialogs.folderAnswers.push_back(QString::fromStdString((folder / "elsewhere").string()));
        // Takes the folder answer queued above.
        window->runCommand(Command::MoveArchive);
        waitIdle(window);
        const std::string movedTo = (folder / "elsewhere" / "moved.kxa").string();
        QTRY_VERIFY(fs::exists(movedTo));
        QCOMPARE(app.recentFiles().slot(0), movedTo);

        // A file removed behind the program's back: said, dropped, nothing made.
        fs::remove(gone);
        // Reopening movedTo keeps it at slot 0 and gone at slot 1, where recentFileCommand(1)
        // looks.
        app.openArchiveFile(movedTo);
        waitIdle(window);
        QCOMPARE(app.recentFiles().slot(1), gone);
        dialogs.messages.clear();
        // Choosing the missing entry must give exactly one message, drop the entry, create no file
        // there and leave the open archive as it was.
        window->runCommand(recentFileCommand(1));
        waitIdle(window);
        QVERIFY(!fs::exists(gone));
        QCOMPARE(dialogs.messages.size(), std::size_t(1));
        QCOMPARE(dialogs.messages[0].text,
                 "The archive \"" + gone + "\" no longer exists. It has been removed from the list of recent files.");
        QCOMPARE(window->document().path(), movedTo);  // what was open stays open
        for (const auto& entry : app.recentFiles().entries()) QVERIFY(entry != gone);

        // A new archive is listed as soon as it is saved under a name.
        window->runCommand(Command::NewArchive);
        waitIdle(window);
        const fs::path note = folder / "note.txt";
        tess::test::writeBytes(note, {'h', 'i'});
        // The password the add asks for.
        dialogs.passwords.push_back("pw");
        window->addFiles({note.string()});
        waitIdle(window);
        const std::string saved = (folder / "saved.kxa").string();
        dialogs.cancelQuestionAnswers.push_back(DialogFactory::Answer::Yes);
        dialogs.saveAsAnswers.push_back(saved);
        window->runCommand(Command::Close);
        waitIdle(window);
        QVERIFY(fs::exists(saved));
        QCOMPARE(app.recentFiles().slot(0), saved);
    }

    void progressWindowIsWideEnoughToReadAndShowsTheFileName() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        auto job = std::make_unique<LongItemJob>();
        LongItemJob* held = job.get();
        held->item =
            "Encrypting: /tmp/a-rather-long-folder-name/with/several/levels/of/sub/folders/inside/data/big/"
            "quarterly-figures.bin";
        // Started straight on the runner, with no command involved.
        QVERIFY(window->runner().start(std::move(job)));
        ProgressWindow* progress = nullptr;
        QTRY_VERIFY((progress = progressWindow()) != nullptr);
        // At least the width dluX gives for 253 at the window's own font.
        QVERIFY(progress->width() >= dluX(progress->font(), 253));
        // The label must show both the start and the end of the long item.
        auto* item = qobject_cast<QLabel*>(findControl(progress, 16000));
        QVERIFY(item);
        QTRY_VERIFY(item->text().endsWith(QStringLiteral("quarterly-figures.bin")));
        QVERIFY(item->text().startsWith(QStringLiteral("Encrypting: ")));
        // Ends the run loop; waiting for idle keeps a running job from reaching the next test.
        held->release = true;
        waitIdle(window);
    }

    void progressWindowShowsTheBytesAndTheTimeLeft() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        auto job = std::make_unique<SteadyJob>();
        SteadyJob* held = job.get();
        QVERIFY(window->runner().start(std::move(job)));
        ProgressWindow* progress = nullptr;
        QTRY_VERIFY((progress = progressWindow()) != nullptr);
        // First only the done and total amounts; the time left follows once a rate is known.
        QTRY_VERIFY(progress->amountsText().endsWith(QStringLiteral(" MB of 400 MB")));
        // About 50 MB/s: an estimate once the work has run a while.
        QTRY_VERIFY_WITH_TIMEOUT(progress->amountsText().endsWith(QStringLiteral(" left")), 5000);
        QVERIFY(progress->amountsText().contains(QStringLiteral(" of 400 MB, ")));
        QVERIFY(progress->percentText().endsWith(QStringLiteral(" percent done")));
        held->release = true;
        waitIdle(window);
    }

    // Deleting every member with Yes and the password queued must show no progress window; the
    // summary label names the deletion instead.
    void deletingMembersShowsNoProgressWindow() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(makeArchive(dir() / "del.kxa", {"A.TXT", "B.TXT"}));
        waitIdle(window);
        window->runCommand(Command::SelectAll);
        dialogs.questionAnswers.push_back(true);  // Yes to "Delete the ... selected ..."
        dialogs.passwords.push_back("pw");
        // Made just before the command, so only windows shown by the delete are counted.
        ProgressWatch watch;
        window->runCommand(Command::Delete);
        waitIdle(window);
        QCOMPARE(window->document().members().size(), std::size_t(0));
        QCOMPARE(watch.shown, 0);
        QVERIFY(window->summaryLabel()->text().startsWith(QStringLiteral("Deleting: ")));
    }
};

// Creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"

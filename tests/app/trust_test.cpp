// The window asks before what cannot be taken back and says how things went:
// a weak password for new members, a new archive that may be thrown away, a
// password not carried over to another archive, summaries in the results.
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/application.h"
#include "app/commands.h"
#include "app/main_window.h"
#include "archive/document.h"
#include "fake_dialogs.h"
#include "support/archive_builder.h"

using namespace tess::gui;
namespace fs = std::filesystem;
using Answer = DialogFactory::Answer;

// Each test starts its own Application on a fresh FakeDialogs and queues the answers the fake
// dialogs will give before running the step that asks. It then checks what was asked and what was
// shown.
class TrustTest : public QObject {
    Q_OBJECT
    QTemporaryDir home_;
    // Counts scratch directories so that each test gets its own.
    int serial_ = 0;
    fs::path dir() const { return home_.path().toStdString(); }
    fs::path scratch() {
        // The first call gives <home>/case1 and the second gives case2, so files from one test
        // never collide with another's.
        const fs::path d = dir() / ("case" + std::to_string(++serial_));
        fs::create_directories(d);
        return d;
    }
    // Commands run in the background; QTRY_VERIFY keeps processing events and retries until the
    // runner is idle, or fails the test when its timeout runs out.
    static void waitIdle(MainWindow* window) { QTRY_VERIFY(!window->runner().busy()); }
    // Builds an archive with password "pw" and two members, A.TXT and B.TXT, each holding its own
    // name as content. It returns the path as a string for openArchiveFile.
    static std::string archive(const fs::path& path) {
        tess::test::ArchiveRecipe recipe;
        recipe.password = "pw";
        for (const char* name : {"A.TXT", "B.TXT"}) {
            tess::test::MemberRecipe member;
            member.name = name;
            member.content = name;
            recipe.members.push_back(member);
        }
        tess::test::writeBytes(path, tess::test::buildArchive(recipe));
        return path.string();
    }
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        for (const char* sub : {"config", "tmp", "run"}) fs::create_directories(dir() / sub);
        // Only the owner may use the runtime and temporary directories, which is the mode
        // XDG_RUNTIME_DIR is expected to have.
        fs::permissions(dir() / "run", fs::perms::owner_all);
        fs::permissions(dir() / "tmp", fs::perms::owner_all);
        // Pointing configuration, runtime and temporary files into the temporary home keeps the
        // tests away from the user's own settings.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir() / "config").string()));
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((dir() / "run").string()));
        qputenv("TMPDIR", QByteArray::fromStdString((dir() / "tmp").string()));
    }

    void addingUnderTheDefaultPasswordAsksFirst() {
        const fs::path base = scratch();
        write(base / "note.txt", "note");
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // The path does not exist yet, so this opens a new, empty archive there.
        app.openArchiveFile((base / "new.kxa").string());
        waitIdle(window);
        // The Password dialog takes its answers from passwords in order, and the warning question
        // takes its answer from questionAnswers.
        dialogs.passwords.push_back("VOLT");       // the default password, as the dialog offers it
        dialogs.questionAnswers.push_back(false);  // No: back to the Password dialog
        dialogs.passwords.push_back("a real one");
        window->addFiles({(base / "note.txt").string()});
        waitIdle(window);
        // One warning, two Password dialogs and one member show that No led back to the dialog and
        // that the second password was used.
        QCOMPARE(dialogs.questions.size(), std::size_t(1));
        QCOMPARE(dialogs.questions[0].caption, std::string("Password"));
        QVERIFY(dialogs.questions[0].text.find("anyone can open") != std::string::npos);
        QCOMPARE(dialogs.passwordsOffered.size(), std::size_t(2));
        QCOMPARE(window->document().members().size(), std::size_t(1));
    }

    void newArchiveCanBeDiscardedOrKeptOpen() {
        const fs::path base = scratch();
        write(base / "note.txt", "note");
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        window->runCommand(Command::NewArchive);
        waitIdle(window);
        dialogs.passwords.push_back("pw");
        window->addFiles({(base / "note.txt").string()});
        waitIdle(window);
        // The added file leaves the new archive modified, which is what makes the close steps
        // below ask about saving.
        QVERIFY(window->document().isModified());

        // The window's close button: Cancel keeps the person in, with everything.
        dialogs.cancelQuestionAnswers.push_back(Answer::Cancel);
        // Closing the window asks the save question as well; Cancel must leave the window visible
        // and the document open and modified.
        window->close();
        waitIdle(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->document().isOpen() && window->document().isModified());
        QCOMPARE(dialogs.questions.back().caption, std::string("Tessarine"));
        QCOMPARE(
            dialogs.questions.back().text,
            std::string("Do you want to save the new archive?\n\nIf you do not, the files added to it are not kept."));

        // Close, No: discarded without a Save As.
        dialogs.cancelQuestionAnswers.push_back(Answer::No);
        window->runCommand(Command::Close);
        waitIdle(window);
        // No closes the document without showing Save As, and it asks exactly one question,
        // bringing the total to two.
        QVERIFY(!window->document().isOpen());
        QVERIFY(dialogs.saveAsAnswers.empty());
        QCOMPARE(dialogs.questions.size(), std::size_t(2));
    }

    void passwordTypedForOneArchiveIsNotOfferedForTheNext() {
        const fs::path base = scratch();
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(archive(base / "one.kxa"));
        waitIdle(window);
        window->runCommand(Command::SelectAll);
        dialogs.passwords.push_back("pw");
        // Testing the selected members asks for a password, which comes from the queue.
        window->runCommand(Command::Test);
        waitIdle(window);
        app.openArchiveFile(archive(base / "two.kxa"));
        waitIdle(window);
        window->runCommand(Command::SelectAll);
        dialogs.passwords.push_back("pw");
        window->runCommand(Command::Test);
        waitIdle(window);
        // There is one Password dialog for each Test. The second offers "VOLT", not the "pw" typed
        // for one.kxa.
        QCOMPARE(dialogs.passwordsOffered.size(), std::size_t(2));
        QCOMPARE(dialogs.passwordsOffered[1], std::string("VOLT"));
    }

    void resultsEndWithASummaryAndSayWhatAFolderAddLeftOut() {
        const fs::path base = scratch();
        fs::create_directories(base / "src");
        write(base / "src" / "plain.txt", "1");
        write(base / "src" / ".hidden", "2");
        // The link target is relative, so it points at plain.txt in the same folder.
        QVERIFY(::symlink("plain.txt", (base / "src" / "link.txt").c_str()) == 0);
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(archive(base / "sum.kxa"));
        waitIdle(window);
        window->runCommand(Command::SelectAll);
        dialogs.passwords.push_back("pw");
        window->runCommand(Command::Test);
        waitIdle(window);
        QVERIFY(!dialogs.resultTexts.empty());
        const std::string& tested = dialogs.resultTexts.back();
        // Each result line ends in CRLF, and the text must end with a blank line and a summary
        // that counts both members as passed.
        QVERIFY(tested.find("passed integrity test\r\n") != std::string::npos);
        const std::string ending = "\r\n\r\nSummary: 2 passed, 0 failed, 0 skipped\r\n";
        QVERIFY(tested.size() > ending.size() &&
                tested.compare(tested.size() - ending.size(), ending.size(), ending) == 0);

        dialogs.passwords.push_back("pw");
        // The Add dialog answers with the src folder, so the whole folder is added.
        dialogs.addAnswers.push_back({QString::fromStdString((base / "src").string())});
        const auto shown = dialogs.resultTexts.size();
        window->runCommand(Command::Add);
        waitIdle(window);
        // Exactly one new result text appears, and it reports what was left out: .hidden and
        // link.txt.
        QCOMPARE(dialogs.resultTexts.size(), shown + 1);
        QCOMPARE(dialogs.resultTexts.back(), std::string("skipped 1 hidden, 1 link\r\n"));
    }
};

// QTEST_MAIN creates an application object, which the window needs.
QTEST_MAIN(TrustTest)
#include "trust_test.moc"

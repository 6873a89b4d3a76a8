// The habits of a desktop program, driven through the main window offscreen:
// the usual shortcuts and one mnemonic per item, a question before members
// are deleted, the filter above the list, whole names in tooltips, and the
// name proposed by Rename Archive.
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <set>

#include "app/application.h"
#include "app/commands.h"
#include "app/find_dialog.h"
#include "app/main_window.h"
#include "app/member_list_view.h"
#include "archive/document.h"
#include "dialogs/dialog_factory.h"
#include "dialogs/prompt_dialogs.h"
#include "fake_dialogs.h"
#include "platform/ascii.h"
#include "platform/paths.h"
#include "support/archive_builder.h"

using namespace tess::gui;
namespace fs = std::filesystem;

namespace {

// The mnemonic letter of a menu text ("&Add" gives 'a'), 0 when it has none.
QChar mnemonic(const QString& text) {
    // Scans for an '&' that is followed by another character. An "&&" pair is a literal ampersand
    // and is skipped whole. For "Save &&&As", the '&' at index 5 pairs with index 6, then the '&'
    // at index 7 is followed by 'A', giving 'a'. A lone '&' as the last character is never
    // examined.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    // A default QChar is the null character, which callers test with isNull().
    return {};
}

// The rows shown, top to bottom (the newest member first), and as a set.
std::vector<std::string> shownKeys(MemberListView& list) {
    // Rows are read in the model's own order from column 0's display text, so the result reflects
    // what the filter currently lets through, not the document's full member list.
    std::vector<std::string> keys;
    auto& model = list.model();
    for (int r = 0; r < model.rowCount(); ++r)
        keys.push_back(model.data(model.index(r, 0), Qt::DisplayRole).toString().toStdString());
    return keys;
}
// Set form lets tests compare shown rows without depending on the newest-first order.
std::set<std::string> shownSet(MemberListView& list) {
    const auto keys = shownKeys(list);
    return {keys.begin(), keys.end()};
}
// Gives -1 when the key is not shown, and model().index(-1, 0) is then an invalid index.
int rowShowing(MemberListView& list, const std::string& key) {
    const auto keys = shownKeys(list);
    const auto it = std::find(keys.begin(), keys.end(), key);
    return it == keys.end() ? -1 : static_cast<int>(it - keys.begin());
}

// Keys go where a window system sends them: to the widget with the focus.
void press(QWidget* window, const QString& keys) {
    // PortableText parses names such as "Ctrl+Shift+A" the same on every platform. With nothing
    // focused, the sequence goes to the window itself.
    QWidget* focused = QApplication::focusWidget();
    QTest::keySequence(focused ? focused : window, QKeySequence(keys, QKeySequence::PortableText));
}

// Text typed key by key, each key to whichever widget has the focus by then.
void typeKeys(const QString& text) {
    // The focus widget is looked up again for every character because the first key can move the
    // focus. In the list, a printable key hands the focus to the filter, and the rest of the text
    // must follow it there.
    for (const QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
}

// Turns the document's selected row numbers into their keys, so the checks compare the document's
// own selection rather than the view's, independent of row order.
std::set<std::string> selectedKeys(tess::ArchiveDocument& doc) {
    std::set<std::string> keys;
    for (std::size_t row : doc.members().selectedRows()) keys.emplace(doc.members().keyAt(row));
    return keys;
}

}  // namespace

// Each slot builds its own Application over FakeDialogs, opens archives written into one temporary
// home, and checks behaviour through the main window. Answers, passwords and typed folders are
// queued on the fakes before the command that consumes them runs.
class WindowHabitsTest : public QObject {
    Q_OBJECT
    QTemporaryDir home_;
    // Every archive, folder and environment directory of the run lives under this one temporary
    // directory.
    fs::path dir() const { return home_.path().toStdString(); }

    // Every member is written with the password "pw", which is why tests that rewrite or read an
    // archive queue that password first.
    std::string makeArchive(const std::string& name, const std::vector<std::string>& keys) {
        tess::test::ArchiveRecipe recipe;
        recipe.password = "pw";
        for (const auto& key : keys) {
            tess::test::MemberRecipe member;
            // Splits at the last backslash, keeping it on the path. "\\DOCS\\REPORT.TXT" gives
            // path "\\DOCS\\" and name "REPORT.TXT"; "\\A" gives "\\" and "A". Without a
            // backslash, npos + 1 wraps to 0, so the path is empty.
            const auto slash = key.find_last_of('\\');
            member.path = key.substr(0, slash + 1);
            member.name = key.substr(slash + 1);
            // The extraction test relies on this content, comparing the extracted size with the
            // length of the same string.
            member.content = "content of " + key;
            recipe.members.push_back(member);
        }
        const auto path = dir() / name;
        tess::test::writeBytes(path, tess::test::buildArchive(recipe));
        return path.string();
    }

    // QTRY_VERIFY keeps processing events until the runner is idle or the timeout expires. A
    // failure inside this helper returns only from the helper, so the calling test carries on.
    static void waitIdle(MainWindow* window) { QTRY_VERIFY(!window->runner().busy()); }

    // Shortcuts and focus checks need the window to be the active one, because press() aims at
    // QApplication::focusWidget(). The window is therefore shown, exposed and activated before any
    // key is sent.
    static void showActive(MainWindow* window) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == window);
    }

private slots:
    // Points configuration, runtime and temporary files at the test home so no run reads or writes
    // the user's real settings.
    void initTestCase() {
        QVERIFY(home_.isValid());
        for (const char* sub : {"config", "tmp", "run"}) fs::create_directories(dir() / sub);
        // owner_all is mode 0700. An XDG runtime directory is expected to be private to its owner,
        // and Qt warns about one that is not.
        fs::permissions(dir() / "run", fs::perms::owner_all);
        fs::permissions(dir() / "tmp", fs::perms::owner_all);
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir() / "config").string()));
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((dir() / "run").string()));
        qputenv("TMPDIR", QByteArray::fromStdString((dir() / "tmp").string()));
    }

    // Compares each shortcut as a QKeySequence, so the check covers the binding, not just the
    // visible text.
    void menusShowTheUsualShortcutsAndOneMnemonicPerItem() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // Pairs each command with the shortcut it must carry, in portable text.
        const std::vector<std::pair<Command, QString>> table{
            {Command::NewArchive, QStringLiteral("Ctrl+N")},
            {Command::OpenArchive, QStringLiteral("Ctrl+O")},
            {Command::Save, QStringLiteral("Ctrl+S")},
            {Command::Close, QStringLiteral("Ctrl+W")},
            {Command::Exit, QStringLiteral("Ctrl+Q")},
            {Command::SelectAll, QStringLiteral("Ctrl+A")},
            {Command::DeselectAll, QStringLiteral("Ctrl+Shift+A")},
            {Command::Find, QStringLiteral("Ctrl+F")},
            {Command::FindNext, QStringLiteral("F3")},
        };
        // An action missing from the table is not checked here. Only these nine bindings are
        // pinned down.
        for (const auto& [id, keys] : table)
            QCOMPARE(window->action(id)->shortcut(), QKeySequence(keys, QKeySequence::PortableText));
        // Exit names both ways out; the Edit menu keeps its texts and does nothing.
        QCOMPARE(window->action(Command::Exit)->text(), QStringLiteral("E&xit\tCtrl+Q, Alt+F4"));
        QCOMPARE(window->action(Command::Cut)->text(), QStringLiteral("Cu&t\tShift+Del"));
        QVERIFY(!window->action(Command::Cut)->isEnabled());
        QCOMPARE(window->action(Command::Add)->text(), QStringLiteral("&Add"));
        // The ampersands are removed before comparing, so only the words are fixed and the
        // mnemonic letter may sit anywhere.
        QCOMPARE(window->action(Command::CreateShortCut)->text().remove(QLatin1Char('&')),
                 QStringLiteral("Create ShortCut"));

        // No two items of a menu (the recent files included) share a letter.
        app.openArchiveFile(makeArchive("m.kxa", {"\\A"}));
        waitIdle(window);
        // An archive has just been opened, so the recent-files menu holds an entry that joins the
        // mnemonic check.
        window->rebuildRecentMenu();
        // The context menu is checked alongside the submenu of every item in the menu bar.
        std::vector<QMenu*> menus{window->contextMenu()};
        const QList<QAction*> bar = window->menuBar()->actions();
        for (QAction* item : bar) menus.push_back(item->menu());
        for (QMenu* menu : menus) {
            std::set<QChar> seen;
            for (QAction* item : menu->actions()) {
                const QChar letter = mnemonic(item->text());
                // Items without a mnemonic are exempt. A second item with the same letter fails
                // the insert and names the menu and item.
                if (letter.isNull()) continue;
                QVERIFY2(seen.insert(letter).second, qPrintable(menu->title() + ": " + item->text()));
            }
        }
        // Titles are inserted even when they have no mnemonic. Two titles without one would
        // collide on the null character, so at most one top-level title may lack a letter.
        std::set<QChar> titles;
        for (QAction* item : bar) QVERIFY2(titles.insert(mnemonic(item->text())).second, qPrintable(item->text()));
    }

    // The keys as a person presses them in the window.
    void shortcutsRunTheirCommands() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        showActive(window);
        // A new, unsaved archive is titled with the placeholder name shown in the expected title.
        press(window, QStringLiteral("Ctrl+N"));
        waitIdle(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Tessarine - NONAME.JOB"));
        press(window, QStringLiteral("Ctrl+W"));
        waitIdle(window);
        QVERIFY(!window->document().isOpen());

        app.openArchiveFile(makeArchive("keys.kxa", {"\\A", "\\B", "\\C"}));
        waitIdle(window);
        // Ctrl+A is tested with the list focused, because inside the filter field it selects the
        // field's text instead.
        window->memberListView().currentView()->setFocus();
        press(window, QStringLiteral("Ctrl+A"));
        QCOMPARE(window->document().members().selectedRows().size(), std::size_t(3));
        press(window, QStringLiteral("Ctrl+Shift+A"));
        QVERIFY(window->document().members().selectedRows().empty());
        // Marking the document modified and then refreshing the command states enables Save. A
        // disabled QAction would ignore its shortcut, and the spy would stay at 0.
        window->document().setModified();
        QSignalSpy saved(window->action(Command::Save), &QAction::triggered);
        window->updateCommandStates();
        // The spy counts triggered signals, so exactly one means the key reached the action once.
        press(window, QStringLiteral("Ctrl+S"));
        QCOMPARE(saved.count(), 1);
        waitIdle(window);
        // Saving shows a progress window that takes the focus. Reactivating the main window is
        // needed before the next key can reach it.
        showActive(window);  // the progress window of the save had the focus
        press(window, QStringLiteral("Ctrl+F"));
        QVERIFY(window->findDialog());
        window->findDialog()->close();
    }

    void deleteAsksFirstAndNoKeepsTheMembers() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(makeArchive("del.kxa", {"\\A", "\\B", "\\C"}));
        waitIdle(window);
        auto& rows = window->document().members();

        // Nothing selected: nothing to ask about.
        window->runCommand(Command::Delete);
        // With no selection, Delete returns without asking, so the question list stays empty and
        // no queued answer is consumed.
        waitIdle(window);
        QVERIFY(dialogs.questions.empty());

        window->runCommand(Command::SelectAll);
        // Answers are queued before the command, because the fake question dialog takes them in
        // order. "false" stands for No.
        dialogs.questionAnswers.push_back(false);
        window->runCommand(Command::Delete);
        waitIdle(window);
        QCOMPARE(dialogs.questions.size(), std::size_t(1));
        QCOMPARE(dialogs.questions[0].text, std::string("Delete the 3 selected members from the archive?"));
        QCOMPARE(dialogs.questions[0].caption, std::string("Delete"));
        // After No, all three members remain and the document is not marked modified.
        QCOMPARE(rows.size(), std::size_t(3));
        QVERIFY(!window->document().isModified());

        window->runCommand(Command::DeselectAll);
        // Selects the second shown row, so the question uses the singular "member".
        window->memberListView().selectRows({1});
        dialogs.questionAnswers.push_back(true);
        // A confirmed delete rewrites the archive and asks for its password, which makeArchive set
        // to "pw".
        dialogs.passwords.push_back("pw");
        window->runCommand(Command::Delete);
        waitIdle(window);
        QCOMPARE(dialogs.questions.back().text, std::string("Delete the 1 selected member from the archive?"));
        QCOMPARE(rows.size(), std::size_t(2));
        QVERIFY(window->document().isModified());
    }

    // The real question box: Return answers No.
    void deleteQuestionDefaultsToNo() {
        // This factory builds real widget dialogs, unlike the fakes the Application receives, so
        // the default button of the real message box is under test.
        auto real = makeWidgetDialogFactory();
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        QString shown;
        // question() blocks in the box's own event loop. A zero timer fires inside that loop,
        // finds the modal box, records its text and presses Return. If no box is modal, the text
        // stays empty and the comparison below fails.
        QTimer::singleShot(0, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            shown = box->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        // A false result after Return shows that No is the default button.
        QVERIFY(!real->question(window, "Delete the 2 selected members from the archive?", "Delete"));
        QCOMPARE(shown, QStringLiteral("Delete the 2 selected members from the archive?"));
    }

    void filterShowsMatchingNamesAsYouType() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // Keys made elsewhere may hold small letters; UTF-8 bytes are kept as they are.
        app.openArchiveFile(makeArchive(
            "filter.kxa", {"\\DOCS\\REPORT.TXT", "\\MAIL\\Report-2.eml", "\\PHOTO.BIN", "\\\xC3\x89T\xC3\x89.TXT"}));
        waitIdle(window);
        MemberListView& list = window->memberListView();
        QLineEdit* filter = list.filterEdit();
        // The count label is hidden while the filter is empty.
        QVERIFY(!list.filterCount()->isVisibleTo(window));

        // "rEp" matches "REPORT" and "Report" alike, so matching ignores letter case, and the
        // ".eml" key keeps its small letters.
        QTest::keyClicks(filter, QStringLiteral("rEp"));
        QCOMPARE(shownSet(list), (std::set<std::string>{"\\DOCS\\REPORT.TXT", "\\MAIL\\Report-2.eml"}));
        QCOMPARE(list.filterCount()->text(), QStringLiteral("2 of 4 members shown"));
        QVERIFY(list.filterCount()->isVisibleTo(window));
        // The text is now "rEport.", which "Report-2.eml" does not hold, because a hyphen follows
        // its "Report".
        QTest::keyClicks(filter, QStringLiteral("ort."));
        QCOMPARE(shownSet(list), (std::set<std::string>{"\\DOCS\\REPORT.TXT"}));
        // Backspace leaves "rEport", which both report keys hold again.
        QTest::keyClick(filter, Qt::Key_Backspace);
        QCOMPARE(shownKeys(list).size(), std::size_t(2));
        // Part of a folder name, and a name beyond ASCII.
        filter->setText(QStringLiteral("s\\rep"));
        // The text is matched against the whole key, folder included: "S\\REP" spans the end of
        // "DOCS" and the start of "REPORT".
        QCOMPARE(shownSet(list), (std::set<std::string>{"\\DOCS\\REPORT.TXT"}));
        filter->setText(QString::fromUtf8("\xC3\x89T"));
        QCOMPARE(shownSet(list), (std::set<std::string>{"\\\xC3\x89T\xC3\x89.TXT"}));
        filter->setText(QStringLiteral("nothing like it"));
        // With no key matching, the model is empty rather than showing a placeholder row.
        QCOMPARE(list.model().rowCount(), 0);
        filter->clear();
        QCOMPARE(list.model().rowCount(), 4);
        QVERIFY(!list.filterCount()->isVisibleTo(window));
    }

    // Commands act only on rows the person can see.
    void selectionStaysWithinTheShownRows() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(makeArchive("sel.kxa", {"\\KEEP\\A.TXT", "\\GO\\B.TXT", "\\GO\\C.TXT", "\\KEEP\\D.TXT"}));
        waitIdle(window);
        MemberListView& list = window->memberListView();
        tess::ArchiveDocument& doc = window->document();

        window->runCommand(Command::SelectAll);
        // Rows the filter hides leave the document's selection. The two KEEP rows drop out, and
        // the two GO rows stay selected.
        list.filterEdit()->setText(QStringLiteral("go"));
        QCOMPARE(selectedKeys(doc), (std::set<std::string>{"\\GO\\B.TXT", "\\GO\\C.TXT"}));
        QCOMPARE(list.selectionModel()->selectedRows().size(), 2);
        // Clearing the filter brings the rows back, not their selection.
        list.filterEdit()->clear();
        // The KEEP rows return unselected: a row deselected by hiding it does not become selected
        // again.
        QCOMPARE(selectedKeys(doc), (std::set<std::string>{"\\GO\\B.TXT", "\\GO\\C.TXT"}));

        window->runCommand(Command::DeselectAll);
        list.filterEdit()->setText(QStringLiteral("keep"));
        window->runCommand(Command::SelectAll);
        QCOMPARE(selectedKeys(doc), (std::set<std::string>{"\\KEEP\\A.TXT", "\\KEEP\\D.TXT"}));
        // A selection made in the view reaches the document through the filter.
        window->runCommand(Command::DeselectAll);
        // Selects by view row through the selection model directly. The document sees the key
        // behind that filtered row, not the row number.
        list.selectionModel()->select(list.model().index(rowShowing(list, "\\KEEP\\D.TXT"), 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(selectedKeys(doc), (std::set<std::string>{"\\KEEP\\D.TXT"}));

        // Delete counts and removes what is shown and selected, nothing hidden.
        window->runCommand(Command::SelectAll);
        // Only the two shown KEEP rows are counted and deleted. The two GO rows survive, hidden by
        // the filter.
        dialogs.questionAnswers.push_back(true);
        dialogs.passwords.push_back("pw");
        window->runCommand(Command::Delete);
        waitIdle(window);
        QCOMPARE(dialogs.questions.back().text, std::string("Delete the 2 selected members from the archive?"));
        QCOMPARE(list.model().rowCount(), 0);
        // The filter stays "keep" with no row matching, so the label reads 0 of the remaining 2.
        QCOMPARE(list.filterCount()->text(), QStringLiteral("0 of 2 members shown"));
        list.filterEdit()->clear();
        QCOMPARE(shownSet(list), (std::set<std::string>{"\\GO\\B.TXT", "\\GO\\C.TXT"}));

        // Find keeps its whole-name rule; a found row the filter hides brings
        // every row back so that it can be seen selected.
        list.filterEdit()->setText(QStringLiteral("c.txt"));
        // The find text is in small letters and still finds "\\GO\\B.TXT", which the "c.txt"
        // filter hides, so the match ignores case.
        window->setFindText(QStringLiteral("\\go\\b.txt"));
        window->runCommand(Command::FindNext);
        QVERIFY(list.filterEdit()->text().isEmpty());
        QCOMPARE(selectedKeys(doc), (std::set<std::string>{"\\GO\\B.TXT"}));
        QCOMPARE(list.selectionModel()->selectedRows().size(), 1);
    }

    // Select All, then rows taken out of it and put back one by one or as a
    // shift-range, with and without a filter: the document's selection, its
    // count and the Delete question follow the view exactly.
    void selectAllThenChangesInTheView() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(makeArchive("all.kxa", {"\\A.TXT", "\\B.TXT", "\\C.TXT", "\\D.TXT", "\\E.TXT"}));
        waitIdle(window);
        MemberListView& list = window->memberListView();
        tess::ArchiveDocument& doc = window->document();
        const auto& rows = doc.members();
        QItemSelectionModel* selection = list.selectionModel();
        // Maps a key to its model index in the current shown order. Rows are listed newest first,
        // so "\\E.TXT" sits above "\\A.TXT".
        const auto rowOf = [&](const char* key) { return list.model().index(rowShowing(list, key), 0); };
        // Selects or deselects every row between two keys, inclusive, in whichever order their
        // rows fall, like a Shift+click range.
        const auto change = [&](const char* from, const char* to, QItemSelectionModel::SelectionFlags flags) {
            const int a = rowOf(from).row();
            const int b = rowOf(to).row();
            selection->select(
                QItemSelection(list.model().index(std::min(a, b), 0), list.model().index(std::max(a, b), 0)),
                flags | QItemSelectionModel::Rows);
        };
        // Answers No so nothing is removed, and returns the most recent question text, or an empty
        // string if none was asked.
        const auto deleteQuestion = [&] {
            dialogs.questionAnswers.push_back(false);
            window->runCommand(Command::Delete);
            waitIdle(window);
            return dialogs.questions.empty() ? std::string() : dialogs.questions.back().text;
        };

        window->runCommand(Command::SelectAll);
        QCOMPARE(rows.selectedCount(), std::size_t(5));
        change("\\C.TXT", "\\C.TXT", QItemSelectionModel::Deselect);  // Ctrl+click on a selected row
        QCOMPARE(selectedKeys(doc), (std::set<std::string>{"\\A.TXT", "\\B.TXT", "\\D.TXT", "\\E.TXT"}));
        QCOMPARE(rows.selectedCount(), std::size_t(4));
        QCOMPARE(deleteQuestion(), std::string("Delete the 4 selected members from the archive?"));
        // With E first, the range from E to C covers E, D and C, leaving A and B.
        change("\\E.TXT", "\\C.TXT", QItemSelectionModel::Deselect);  // the newest rows come first
        QCOMPARE(selectedKeys(doc), (std::set<std::string>{"\\A.TXT", "\\B.TXT"}));
        change("\\D.TXT", "\\C.TXT", QItemSelectionModel::Select);
        QCOMPARE(selectedKeys(doc), (std::set<std::string>{"\\A.TXT", "\\B.TXT", "\\C.TXT", "\\D.TXT"}));
        QCOMPARE(rows.selectedCount(), std::size_t(4));

        // Under a filter Select All takes the shown rows; the selection
        // comes through a filter that shows every row, and a row taken out
        // under it stays out after it.
        window->runCommand(Command::DeselectAll);
        QCOMPARE(rows.selectedCount(), std::size_t(0));
        // "b.t" shows only B.TXT, so Select All selects B alone.
        list.filterEdit()->setText(QStringLiteral("b.t"));
        window->runCommand(Command::SelectAll);
        // "txt" shows all five rows again, but only B stays selected: widening the filter does not
        // extend the selection.
        list.filterEdit()->setText(QStringLiteral("txt"));
        QCOMPARE(selectedKeys(doc), (std::set<std::string>{"\\B.TXT"}));
        window->runCommand(Command::SelectAll);
        // A is deselected while every row is shown. Clearing the filter afterwards must not
        // restore it.
        change("\\A.TXT", "\\A.TXT", QItemSelectionModel::Deselect);
        list.filterEdit()->clear();
        QCOMPARE(selectedKeys(doc), (std::set<std::string>{"\\B.TXT", "\\C.TXT", "\\D.TXT", "\\E.TXT"}));
        QCOMPARE(selection->selectedRows().size(), 4);
        QCOMPARE(deleteQuestion(), std::string("Delete the 4 selected members from the archive?"));
        // The view agrees with the document: A's row stays unselected after the No answer.
        QVERIFY(!selection->isRowSelected(rowOf("\\A.TXT").row(), {}));
    }

    // A filter text every shown row still holds changes no row: the view
    // keeps its rows, selection and current row, and the count is shown. A
    // text that changes the rows starts the view again from them.
    void filterKeepingTheRowsKeepsTheView() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(makeArchive("keep.kxa", {"\\DOCS\\REPORT.TXT", "\\DOCS\\REPLY.TXT", "\\MAIL\\NOTE.TXT"}));
        waitIdle(window);
        MemberListView& list = window->memberListView();
        tess::ArchiveDocument& doc = window->document();
        QItemSelectionModel* selection = list.selectionModel();
        // Counts model resets, the signal a filter change that alters the rows should emit.
        QSignalSpy resets(&list.model(), &QAbstractItemModel::modelReset);
        // Makes the key's row current and the only selected row, like a plain click.
        const auto select = [&](const std::string& key) {
            const QModelIndex index = list.model().index(rowShowing(list, key), 0);
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        };
        // Reads the name of the current row, or an empty string when there is none, as after a
        // reset.
        const auto current = [&] {
            const QModelIndex index = selection->currentIndex();
            return index.isValid() ? list.model().data(index.siblingAtColumn(0), Qt::DisplayRole).toString()
                                   : QString();
        };

        // Each step gives a filter text, the rows it must show, and whether applying it must reset
        // the model.
        struct Step {
            const char* text;
            std::set<std::string> shown;
            bool reset;
        };
        const std::set<std::string> all{"\\DOCS\\REPORT.TXT", "\\DOCS\\REPLY.TXT", "\\MAIL\\NOTE.TXT"};
        const std::set<std::string> docs{"\\DOCS\\REPORT.TXT", "\\DOCS\\REPLY.TXT"};
        const Step steps[] = {
            {"t", all, false},        // every name holds it
            {"tx", all, false},       // still every name, filtered to filtered
            {"", all, false},         // no filter after one that hid nothing
            {"rep", docs, true},      // fewer rows
            {"REP", docs, false},     // the same text in another case
            {"\\docs", docs, false},  // another text, the same rows
            {"docs\\repo", {"\\DOCS\\REPORT.TXT"}, true},
            {"", all, true},  // back to every row
        };
        // The selected key follows the steps. It stays chosen while shown, is dropped once hidden,
        // and is replaced by the first shown key when the view has no current row.
        std::string chosen = "\\DOCS\\REPLY.TXT";
        select(chosen);
        for (const Step& step : steps) {
            const QString before = current();
            // Reset counts and the current row are taken before each text, so each step is judged
            // on its own change.
            const int resetsBefore = static_cast<int>(resets.count());
            list.filterEdit()->setText(QString::fromLatin1(step.text));
            const QByteArray where = QByteArray("after \"") + step.text + "\"";
            QVERIFY2(shownSet(list) == step.shown, where.constData());
            // A reset must happen exactly when the step expects one, no more and no fewer.
            QVERIFY2((resets.count() > resetsBefore) == step.reset, where.constData());
            if (!step.reset) QVERIFY2(current() == before, where.constData());
            const QString count = QStringLiteral("%1 of 3 members shown").arg(step.shown.size());
            // An empty text hides the label. Any other text shows the count, for example "2 of 3
            // members shown" after "rep".
            QVERIFY2(
                *step.text == '\0' ? !list.filterCount()->isVisibleTo(window) : list.filterCount()->text() == count,
                where.constData());
            // The chosen row stays selected while it is shown; once hidden it
            // is deselected for good.
            if (!step.shown.count(chosen)) chosen.clear();
            // Trace: REPLY stays through "rep" and "\\docs". "docs\\repo" hides it and clears the
            // choice, so nothing is selected. The loop then picks REPORT.
            const std::set<std::string> expected =
                chosen.empty() ? std::set<std::string>{} : std::set<std::string>{chosen};
            QVERIFY2(selectedKeys(doc) == expected, where.constData());
            QCOMPARE(selection->selectedRows().size(), static_cast<qsizetype>(expected.size()));
            if (!chosen.empty()) QVERIFY(selection->isRowSelected(rowShowing(list, chosen), {}));
            // A step without a reset keeps the current row, so no new selection is needed.
            if (!current().isEmpty()) continue;
            // std::set orders keys by byte, so "\\DOCS\\REPLY.TXT" comes before
            // "\\DOCS\\REPORT.TXT" ('L' is less than 'O').
            if (chosen.empty()) chosen = *step.shown.begin();
            select(chosen);
        }
    }

    // The filter shows the same rows however far its keys were folded when
    // the text came: not at all, partly, or wholly in the window's idle
    // moments. Rows that change while the keys are folded (another archive
    // opened, a delete) start the folding over.
    void filterMatchesHoweverFarItsKeysAreFolded() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // Hidden, the window paints nothing and so folds nothing on its own.
        window->hide();
        // Folding is driven through the model: foldedRows and keysFolded report progress, and
        // foldKeys does part of it.
        MemberListView& list = window->memberListView();
        MemberTableModel& model = list.model();
        tess::ArchiveDocument& doc = window->document();
        std::vector<std::string> keys;
        // For i = 29, i % 3 is 2 and i % 4 is 1, giving "\\DIR2\\Note29.txt". For i = 0 the key is
        // "\\DIR0\\Note0.BIN", so the names mix capital and small extensions.
        for (int i = 0; i < 30; ++i)
            keys.push_back("\\DIR" + std::to_string(i % 3) + "\\Note" + std::to_string(i) + (i % 4 ? ".txt" : ".BIN"));
        int opened = 0;
        // Each call writes a fresh file, fold1.kxa, fold2.kxa and so on, so every open loads a new
        // archive. Folding must start from zero after it.
        const auto open = [&](const std::vector<std::string>& with) {
            app.openArchiveFile(makeArchive("fold" + std::to_string(++opened) + ".kxa", with));
            waitIdle(window);
            QCOMPARE(doc.members().size(), with.size());
            QCOMPARE(model.foldedRows(), std::size_t(0));
        };
        // The rows whose key holds `text` in any letter case, from the document itself.
        const auto holding = [&](const std::string& text) {
            // The expected rows are computed from the document with ASCII upper-casing,
            // independent of the model's own folded keys.
            std::set<std::string> found;
            for (std::size_t r = 0; r < doc.members().size(); ++r) {
                const std::string key(doc.members().keyAt(r));
                if (tess::upperAscii(key).find(tess::upperAscii(text)) != std::string::npos) found.insert(key);
            }
            return found;
        };
        // The texts span one name, a single key, a folder-and-name match, an extension in both
        // cases, a short fragment, and no match at all.
        const char* texts[] = {"note2", "NOTE29", "dir2\\note", ".TXT", "e1", "bin", "nothing like it"};
        // Each text is applied, compared with the reference, then cleared. Afterwards every
        // document row must be shown again.
        const auto filterAll = [&](const char* when) {
            for (const char* text : texts) {
                list.filterEdit()->setText(QString::fromLatin1(text));
                const QByteArray where = QByteArray(when) + ", \"" + text + "\"";
                QVERIFY2(shownSet(list) == holding(text), where.constData());
                list.filterEdit()->clear();
            }
            QCOMPARE(model.rowCount(), static_cast<int>(doc.members().size()));
        };

        // Each moment puts the model in a given folding state before the same filter texts run.
        struct Moment {
            const char* what;
            std::function<void()> fold;
        };
        const Moment moments[] = {
            {"no key folded", [] {}},
            {"seven keys folded", [&] { QVERIFY(!model.foldKeys(7)); }},
            {"folded while idle",
             [&] {
                 // Shown, the window folds keys in its idle time. Polling waits until folding is
                 // complete, and hiding again stops any further idle work.
                 window->show();
                 QTRY_VERIFY(model.keysFolded());
                 window->hide();
             }},
        };
        // Each moment reopens the same keys, so each state starts from an unfolded model.
        for (const Moment& moment : moments) {
            open(keys);
            moment.fold();
            filterAll(moment.what);
        }

        // Another archive opened halfway through.
        open(keys);
        // Part of the keys are folded, with the test expecting false from foldKeys here, before a
        // different archive replaces the rows.
        QVERIFY(!model.foldKeys(4));
        std::vector<std::string> others;
        for (int i = 0; i < 30; ++i) others.push_back("\\BIN\\Paper" + std::to_string(i) + ".txt");
        // With the new keys, "bin" now matches the folder of all thirty "\\BIN\\Paper" keys
        // instead of the BIN extensions.
        open(others);
        filterAll("after another open");

        // A delete halfway through: the keys folded before it are of other rows.
        open(keys);
        // Keys are folded before the delete, so folded entries that belonged to shifted rows must
        // not be reused.
        QVERIFY(!model.foldKeys(4));
        const std::string deleted(doc.members().keyAt(0));
        // Row 0 is the newest member, the last key built (i = 29).
        QCOMPARE(deleted, std::string("\\DIR2\\Note29.txt"));
        window->memberListView().selectRows({0});
        dialogs.questionAnswers.push_back(true);
        dialogs.passwords.push_back("pw");
        window->runCommand(Command::Delete);
        waitIdle(window);
        QCOMPARE(doc.members().size(), std::size_t(29));
        // Once "\\DIR2\\Note29.txt" is gone, no key holds "NOTE29". The filter must agree rather
        // than show a stale folded key.
        QVERIFY(holding("NOTE29").empty());
        filterAll("after a delete");
    }

    void filterKeysFocusAndLeave() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(makeArchive("focus.kxa", {"\\ALPHA.TXT", "\\BETA.TXT", "\\GAMMA.TXT"}));
        waitIdle(window);
        showActive(window);
        MemberListView& list = window->memberListView();
        QLineEdit* filter = list.filterEdit();
        // Captures the view active after opening, so focus checks refer to the list itself.
        QAbstractItemView* view = list.currentView();
        QTRY_VERIFY(view->hasFocus());  // the list has the keys when the window opens

        // A printable key in the list starts the filter with it.
        typeKeys(QStringLiteral("ta"));
        // Typed in the list, "t" moves the focus to the filter and starts it, and "a" follows.
        // Only "BETA.TXT" holds "TA".
        QTRY_VERIFY(filter->hasFocus());
        QCOMPARE(filter->text(), QStringLiteral("ta"));
        QCOMPARE(shownSet(list), (std::set<std::string>{"\\BETA.TXT"}));
        // Return goes back to the list; space there does not start a filter.
        QTest::keyClick(filter, Qt::Key_Return);
        QTRY_VERIFY(view->hasFocus());
        // Space is sent straight to the view and must leave the filter text untouched.
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(filter->text(), QStringLiteral("ta"));
        QVERIFY(view->hasFocus());

        // Ctrl+L: the filter with its text selected, replaced by what is typed.
        press(window, QStringLiteral("Ctrl+L"));
        QTRY_VERIFY(filter->hasFocus());
        // Ctrl+L selects the whole existing text, so the keys typed next replace it.
        QCOMPARE(filter->selectedText(), QStringLiteral("ta"));
        QTest::keyClicks(filter, QStringLiteral("mm"));
        QCOMPARE(shownSet(list), (std::set<std::string>{"\\GAMMA.TXT"}));
        // Ctrl+A in the field is the field's own.
        press(window, QStringLiteral("Ctrl+A"));
        // The field selects its own text, and the document's member selection stays empty.
        QCOMPARE(filter->selectedText(), QStringLiteral("mm"));
        QVERIFY(window->document().members().selectedRows().empty());
        // Esc empties it and goes back to the list.
        QTest::keyClick(filter, Qt::Key_Escape);
        QTRY_VERIFY(view->hasFocus());
        QVERIFY(filter->text().isEmpty());
        QCOMPARE(list.model().rowCount(), 3);
    }

    // Members added or removed while a filter is on are shown by the same rule.
    void filterFollowsTheListAsItChanges() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        // One member holds "note" and one does not, so the filter starts at one of two rows.
        const std::string archive = makeArchive("grow.kxa", {"\\OLD-NOTE.TXT", "\\OTHER.BIN"});
        app.openArchiveFile(archive);
        waitIdle(window);
        MemberListView& list = window->memberListView();
        // The filter is set before adding, so the new members must be judged by it as they arrive.
        list.filterEdit()->setText(QStringLiteral("note"));
        const fs::path fresh = dir() / "grow" / "new-note.txt";
        fs::create_directories(fresh.parent_path());
        tess::test::writeBytes(fresh, {'n'});
        tess::test::writeBytes(dir() / "grow" / "plain.txt", {'p'});
        // Adding rewrites the archive, and the queued password answers its prompt.
        dialogs.passwords.push_back("pw");
        window->addFiles({fresh.string(), (dir() / "grow" / "plain.txt").string()});
        waitIdle(window);
        // The added key is the member path of the folder plus the file name in capitals, as the
        // expected set spells it. plain.txt counts in the total but is hidden.
        const std::string added = tess::memberPathFromDirectory(fresh.parent_path().string() + "/") + "NEW-NOTE.TXT";
        QCOMPARE(shownSet(list), (std::set<std::string>{"\\OLD-NOTE.TXT", added}));
        QCOMPARE(list.filterCount()->text(), QStringLiteral("2 of 4 members shown"));
    }

    void longNamesAreShortenedInTheMiddleAndShownWholeInATooltip() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        const std::string longKey = "\\TMP\\TESS-UX.PQQUEXAMPLE-A-RATHER-LONG-FOLDER\\AND-ANOTHER-ONE\\QUARTERLY.TXT";
        app.openArchiveFile(makeArchive("long.kxa", {"\\A.TXT", longKey}));
        waitIdle(window);
        showActive(window);
        MemberListView& list = window->memberListView();
        // Sends a tooltip help event to the viewport at the item's centre and returns the tooltip
        // text, or an empty string when no tooltip is visible.
        const auto tooltipAt = [](QAbstractItemView* view, const QModelIndex& index) {
            const QPoint pos = view->visualRect(index).center();
            // The event carries both the viewport position and its global equivalent, as a real
            // hover would.
            QHelpEvent event(QEvent::ToolTip, pos, view->viewport()->mapToGlobal(pos));
            QApplication::sendEvent(view->viewport(), &event);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        for (bool report : {true, false}) {
            window->runCommand(report ? Command::DetailedView : Command::ListView);
            QAbstractItemView* view = list.currentView();
            // Both views shorten long names in the middle, keeping the start and end of the key.
            QCOMPARE(view->textElideMode(), Qt::ElideMiddle);
            QApplication::processEvents();
            const QModelIndex longRow = list.model().index(rowShowing(list, longKey), 0);
            const QModelIndex shortRow = list.model().index(rowShowing(list, "\\A.TXT"), 0);
            QTRY_VERIFY(view->visualRect(longRow).isValid());
            // Every item of the List view is as wide as the Name column.
            if (!report) QCOMPARE(view->visualRect(longRow).width(), 250);
            QCOMPARE(tooltipAt(view, longRow), QString::fromStdString(longKey));
            // The tooltip is hidden and confirmed gone, so the next check cannot read the text
            // left over from this one.
            QToolTip::hideText();
            QTRY_VERIFY(!QToolTip::isVisible());
            // A name that fits gets no tooltip, so the empty string is expected.
            QCOMPARE(tooltipAt(view, shortRow), QString());
        }
        QToolTip::hideText();
    }

    // A destination that does not exist yet, typed into Extract's own chooser.
    void extractIntoAFolderTypedInTheChooser() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(makeArchive("out.kxa", {"\\A.TXT", "\\B.TXT"}));
        waitIdle(window);
        window->runCommand(Command::SelectAll);
        dialogs.passwords.push_back("pw");
        const fs::path destination = dir() / "not-yet" / "there";
        tess::gui::test::ExtractAnswer answer;
        // The folder is typed rather than picked, and neither it nor its parent exists yet.
        answer.typedFolder = QString::fromStdString(destination.string());
        dialogs.extractAnswers.push_back(answer);
        window->runCommand(Command::Extract);
        waitIdle(window);
        // The folder chooser was asked for exactly once, under this title. No message box
        // appeared, so the missing folder caused no error.
        QCOMPARE(dialogs.folderTitles, std::vector<QString>{QStringLiteral("Select a folder to add:")});
        QVERIFY(dialogs.messages.empty());
        // The size must equal that of "content of \\A.TXT", the content makeArchive wrote for that
        // member.
        QCOMPARE(tess::test::readBytes(destination / "A.TXT").size(), std::string("content of \\A.TXT").size());
        QVERIFY(fs::exists(destination / "B.TXT"));
    }

    void renameProposesTheNameWithoutItsExtension() {
        test::FakeDialogs dialogs;
        Application app(dialogs);
        QVERIFY(app.start(""));
        MainWindow* window = app.window();
        app.openArchiveFile(makeArchive("session.2024.kxa", {"\\A"}));
        waitIdle(window);
        // The fake line prompt records which part of the proposed text was selected and answers
        // with the queued name.
        dialogs.lineAnswers.push_back(QStringLiteral("renamed"));
        window->runCommand(Command::RenameArchive);
        waitIdle(window);
        // Only the last extension is left out of the selection, so "session.2024.kxa" proposes
        // "session.2024".
        QCOMPARE(dialogs.lineSelections.back(), QStringLiteral("session.2024"));
        QVERIFY(fs::exists(dir() / "renamed.kxa"));
        QCOMPARE(window->document().path(), (dir() / "renamed.kxa").string());

        // A typed extension is kept as typed.
        dialogs.lineAnswers.push_back(QStringLiteral("renamed.bak"));
        window->runCommand(Command::RenameArchive);
        waitIdle(window);
        QCOMPARE(window->document().path(), (dir() / "renamed.bak").string());
    }

    // Each row gives the typed name, the archive's old name, and the name withArchiveExtension
    // must return.
    void renameNameRules_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("result");
        QTest::newRow("no extension") << "new"
                                      << "old.kxa"
                                      << "new.kxa";
        QTest::newRow("own extension") << "new.bak"
                                       << "old.kxa"
                                       << "new.bak";
        QTest::newRow("trailing dot") << "new."
                                      << "old.kxa"
                                      << "new.kxa";
        // A leading dot counts as part of the name, so ".new" still takes the old extension.
        QTest::newRow("hidden name") << ".new"
                                     << "old.kxa"
                                     << ".new.kxa";
        QTest::newRow("old has none") << "new"
                                      << "old"
                                      << "new";
        QTest::newRow("old other") << "new"
                                   << "old.dat"
                                   << "new.dat";
        // ".", ".." and a name holding a slash come back unchanged, and so does an empty name.
        QTest::newRow("refused dot") << "."
                                     << "old.kxa"
                                     << ".";
        QTest::newRow("refused dots") << ".."
                                      << "old.kxa"
                                      << "..";
        QTest::newRow("refused slash") << "a/b"
                                       << "old.kxa"
                                       << "a/b";
        QTest::newRow("empty") << ""
                               << "old.kxa"
                               << "";
    }
    void renameNameRules() {
        QFETCH(QString, typed);
        QFETCH(QString, old);
        QFETCH(QString, result);
        // The rule is checked directly on strings, with no window or file involved.
        QCOMPARE(QString::fromStdString(withArchiveExtension(typed.toStdString(), old.toStdString())), result);
    }

    // The real prompt: typing replaces the name and leaves the extension.
    void renamePromptSelectsTheNameOnly() {
        QString value = QStringLiteral("session.kxa");
        // The last argument is the number of characters selected first, 7 being the length of
        // "session".
        LinePromptDialog dialog(QStringLiteral("Rename File"), QStringLiteral("Enter the new name:"), value, 7);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The selection covers only the name, so typing replaces it and leaves ".kxa" in place.
        QCOMPARE(dialog.edit()->selectedText(), QStringLiteral("session"));
        QTest::keyClicks(dialog.edit(), QStringLiteral("notes"));
        QTest::keyClick(dialog.edit(), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // On acceptance the dialog writes the edited text back into the string passed by
        // reference.
        QCOMPARE(value, QStringLiteral("notes.kxa"));
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot in order. The moc include is
// needed because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(WindowHabitsTest)
#include "window_habits_test.moc"

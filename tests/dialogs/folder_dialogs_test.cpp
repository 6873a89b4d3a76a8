// Add Files and Extract dialogs (folder chooser answered by a stand-in),
// the lock prompt and the Save As path rule.
#include "dialogs/folder_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "dialogs/dialog_support.h"
#include "dialogs/help.h"
#include "dialogs/prompt_dialogs.h"

using namespace tess::gui;
using tess::AddFilesRecord;
using tess::ExtractRecord;

namespace {

// Answers the chooser with queued paths and records each title it was asked with.
struct ScriptedChooser {
    // Answers are handed back in order, one per call. Once the list is empty, each call returns a
    // null QString, which the dialogs treat as a cancelled chooser.
    QStringList answers;
    // Gets one entry per chooser call, so its size counts how often a dialog opened the chooser;
    // the reselect test expects 2.
    QStringList titles;
    // Runs inside the chooser call, before the answer is returned. Tests use it to queue actions
    // on the dialog with a zero-delay timer, which fires once the event loop runs again.
    std::function<void()> afterAnswer;

    // The returned lambda captures this, so the ScriptedChooser must outlive every dialog given
    // it. Each test keeps both in the same scope.
    FolderChooser function() {
        return [this](QWidget*, const QString& title, const QString&) {
            titles << title;
            if (afterAnswer) afterAnswer();
            // takeFirst consumes the answer, so the next chooser call gets the next queued path.
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
    }
};

}  // namespace

class FolderDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Every test writes into this temporary folder, so a failed creation stops the whole run here.
    void initTestCase() { QVERIFY(dir_.isValid()); }
    void addOpensChooserAndKeepsRecord();
    void addChooserCancelledShowsInvalidFolder();
    void addCancelLeavesOptions();
    void addEachOpeningStartsFresh();
    void addTextsAndTabOrder();
    void extractRoundTrip();
    void extractCancelledChooserThenOk();
    void extractChooserCreatesATypedFolder();
    void extractChooserSaysWhyAFolderCannotBeMade();
    void folderRecordText_data();
    void folderRecordText();
    void secretPrompt();
    void saveAsPath_data();
    void saveAsPath();
    void saveAsDialogAnswered();

private:
    // One folder is shared by all tests for the whole run. Folders made by one test, such as
    // fresh, a/b/c and blocker, are still present for the tests that follow.
    QTemporaryDir dir_;
};

// Covers the usual path. The chooser is asked once, its answer fills the folder field with native
// separators, and OK copies the ticked box and the new mask into the record.
void FolderDialogsTest::addOpensChooserAndKeepsRecord() {
    AddFilesRecord record;
    ScriptedChooser chooser;
    chooser.answers << dir_.path();
    AddFilesDialog dialog(record, nullptr, chooser.function());
    // Set after the dialog is built and before exec, so the timer is queued only when the chooser
    // is actually called.
    chooser.afterAnswer = [&dialog] {
        // Runs once the dialog is up: tick the options, change the mask, OK.
        QTimer::singleShot(0, &dialog, [&dialog] {
            QTest::mouseClick(dialog.recurseBox(), Qt::LeftButton);
            dialog.maskEdit()->setText(QStringLiteral("*.txt"));
            QTest::keyClick(&dialog, Qt::Key_Return);
        });
    };
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(chooser.titles, QStringList{QStringLiteral("Select a folder to add:")});
    QCOMPARE(dialog.folderEdit()->text(), QDir::toNativeSeparators(dir_.path()));
    // The record keeps '/' separators plus one trailing '/', so a chosen /tmp/abc is stored as
    // /tmp/abc/.
    QCOMPARE(record.directory, toStdString(dir_.path()) + "/");
    QCOMPARE(record.mask, "*.txt");
    // One click on the recurse box from its unchecked start gives 1, while the untouched box stays
    // 0.
    QCOMPARE(record.recurse, 1u);
    QCOMPARE(record.saveFolderInfo, 0u);
}

// What a person types into the chooser's name field, then Return.
static void typeIntoChooser(NewFolderChooser& chooser, const QString& text) {
    // Finds the name field and the button box by object name. A QVERIFY failure here returns only
    // from this helper, and the caller's later checks then fail.
    auto* name = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = chooser.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QVERIFY(name && buttons);
    name->clear();
    QTest::keyClicks(name, text);
    // A folder that does not exist yet may be chosen: the button stays live.
    QPushButton* choose = buttons->button(QDialogButtonBox::Open);
    QVERIFY(choose);
    // QTRY_VERIFY keeps polling the event loop, giving the dialog time to update the button after
    // the typed text changes.
    QTRY_VERIFY(choose->isEnabled());
    QTest::mouseClick(choose, Qt::LeftButton);
}

// Each row pairs the typed text with the folder expected on disk. In the second row neither a nor
// a/b exists yet, so the chooser must create every missing level.
void FolderDialogsTest::extractChooserCreatesATypedFolder() {
    // A name below the folder shown, and a whole path with a level missing.
    const std::vector<std::pair<QString, QString>> table{
        {QStringLiteral("fresh"), dir_.filePath(QStringLiteral("fresh"))},
        {dir_.filePath(QStringLiteral("a/b/c")), dir_.filePath(QStringLiteral("a/b/c"))},
    };
    for (const auto& [typed, made] : table) {
        NewFolderChooser chooser(nullptr, QString::fromLatin1(kExtractFolderTitle), dir_.path());
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        typeIntoChooser(chooser, typed);
        // Reads result() rather than exec(), because the chooser was shown without its own loop
        // and is accepted by the click.
        QCOMPARE(chooser.result(), int(QDialog::Accepted));
        QVERIFY(QFileInfo(made).isDir());
        QCOMPARE(chooser.selectedFiles().value(0), made);
        // The created folder then passes folderRecordText, which gives an empty string for a path
        // that does not exist, and comes back with one trailing '/'.
        QCOMPARE(tess::gui::folderRecordText(chooser.selectedFiles().value(0)), toStdString(made) + "/");
    }
}

// A plain file named blocker makes blocker/inside impossible to create. Accepting must therefore
// show a message box and leave the chooser open.
void FolderDialogsTest::extractChooserSaysWhyAFolderCannotBeMade() {
    QFile blocker(dir_.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    NewFolderChooser chooser(nullptr, QString::fromLatin1(kExtractFolderTitle), dir_.path());
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    QString said;
    // The message box blocks inside the click. This 10 ms timer still fires within the box's own
    // loop, where it reads the text, dismisses the box and stops itself.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&said, &poll] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            said = box->text();
            box->accept();
            poll.stop();
        }
    });
    poll.start(10);
    typeIntoChooser(chooser, QStringLiteral("blocker/inside"));
    // Only the prefix is checked, because the reason after the colon comes from the operating
    // system.
    QVERIFY(said.startsWith(QStringLiteral("The folder \"%1\" could not be created: ")
                                .arg(dir_.filePath(QStringLiteral("blocker/inside")))));
    QVERIFY(chooser.isVisible());  // still choosing
    QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("blocker/inside"))));
    chooser.reject();
}

// A cancelled chooser clears the record's old folder at once and shows Invalid Folder, yet OK
// still accepts the dialog.
void FolderDialogsTest::addChooserCancelledShowsInvalidFolder() {
    AddFilesRecord record;
    record.directory = "/previous/";
    ScriptedChooser chooser;  // no answers: cancelled
    AddFilesDialog dialog(record, nullptr, chooser.function());
    // Accepts straight after the chooser returns, without touching any control.
    chooser.afterAnswer = [&dialog] { QTimer::singleShot(0, &dialog, &QDialog::accept); };
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));  // OK is still possible
    QCOMPARE(dialog.folderEdit()->text(), QStringLiteral("Invalid Folder"));
    QCOMPARE(record.directory, "");

    // "Select System Folder" runs the chooser again and writes at once.
    chooser.afterAnswer = nullptr;
    chooser.answers << dir_.path();
    // Uses show() instead of exec(), so mouseClick returns once the chooser has answered and the
    // record can be checked right away.
    dialog.show();
    QTest::mouseClick(dialog.selectFolderButton(), Qt::LeftButton);
    // The second title entry shows that the button asked the chooser again.
    QCOMPARE(chooser.titles.size(), 2);
    QCOMPARE(record.directory, toStdString(dir_.path()) + "/");
    // A path that is not a folder counts as no choice.
    chooser.answers << dir_.filePath(QStringLiteral("missing"));
    QTest::mouseClick(dialog.selectFolderButton(), Qt::LeftButton);
    QCOMPARE(record.directory, "");
    QCOMPARE(dialog.folderEdit()->text(), QStringLiteral("Invalid Folder"));
}

// Escape rejects the dialog, so the mask and both boxes keep the values stored before it opened.
void FolderDialogsTest::addCancelLeavesOptions() {
    AddFilesRecord record;
    record.mask = "*.doc";
    record.recurse = 1;
    record.saveFolderInfo = 1;
    ScriptedChooser chooser;
    chooser.answers << dir_.path();
    AddFilesDialog dialog(record, nullptr, chooser.function());
    chooser.afterAnswer = [&dialog] {
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.maskEdit()->setText(QStringLiteral("*.x"));
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
    };
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(record.mask, "*.doc");
    QCOMPARE(record.recurse, 1u);
    QCOMPARE(record.saveFolderInfo, 1u);
    // The folder was written when it was chosen, Cancel or not.
    QCOMPARE(record.directory, toStdString(dir_.path()) + "/");
}

// The dialog ignores the record's previous mask and boxes and starts from *.* with both boxes
// unchecked. Accepting then writes those defaults over the old values.
void FolderDialogsTest::addEachOpeningStartsFresh() {
    AddFilesRecord record;
    record.mask = "*.doc";
    record.recurse = 1;
    record.saveFolderInfo = 1;
    // The chooser always returns an empty string, so no folder is ever chosen.
    AddFilesDialog dialog(record, nullptr, [](QWidget*, const QString&, const QString&) { return QString(); });
    QCOMPARE(dialog.maskEdit()->text(), QStringLiteral("*.*"));
    QVERIFY(!dialog.recurseBox()->isChecked());
    QVERIFY(!dialog.saveFolderInfoBox()->isChecked());
    dialog.accept();
    QCOMPARE(record.mask, "*.*");
    QCOMPARE(record.recurse, 0u);
    QCOMPARE(record.saveFolderInfo, 0u);
}

void FolderDialogsTest::addTextsAndTabOrder() {
    AddFilesRecord record;
    AddFilesDialog dialog(record);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Files"));
    QCOMPARE(dialog.recurseBox()->text(), QStringLiteral("Recurse Folders"));
    QCOMPARE(dialog.saveFolderInfoBox()->text(), QStringLiteral("Save Folder Info"));
    QCOMPARE(dialog.selectFolderButton()->text(), QStringLiteral("Select System Folder"));
    // Control 1 must be the Ok button and the default button, which is why Return accepts the
    // dialog in the other tests.
    QCOMPARE(qobject_cast<QPushButton*>(findControl(&dialog, 1))->text(), QStringLiteral("Ok"));
    QVERIFY(qobject_cast<QPushButton*>(findControl(&dialog, 1))->isDefault());
    QCOMPARE(dialog.maskEdit()->maxLength(), 512);
    QCOMPARE(helpIdOf(&dialog), helpIdOf(ControlHelp::AddFilesDialog));
    // F1 on each control, and its Help button, reach a topic of their own.
    for (QWidget* control :
         std::initializer_list<QWidget*>{&dialog, dialog.folderEdit(), dialog.maskEdit(), dialog.recurseBox(),
                                         dialog.saveFolderInfoBox(), dialog.selectFolderButton()})
        QVERIFY(!HelpSystem::topicUrl(helpIdOf(control), HelpSource::Control).isEmpty());
    // Walks the focus chain once around from the folder field. Only widgets that take Tab focus
    // and are not hidden are kept, so layout-only children drop out.
    QList<QWidget*> order;
    QWidget* w = dialog.folderEdit();
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden()) order << w;
        w = w->nextInFocusChain();
    } while (w != dialog.folderEdit());
    const QList<QWidget*> expected{dialog.folderEdit(),     dialog.selectFolderButton(), dialog.maskEdit(),
                                   dialog.recurseBox(),     dialog.saveFolderInfoBox(),  findControl(&dialog, 1),
                                   findControl(&dialog, 2), findControl(&dialog, 9)};
    QCOMPARE(order, expected);
}

// Two answers are queued because each ExtractDialog calls the chooser. The first dialog lives in
// its own block, so it is destroyed before the second is built on the same record.
void FolderDialogsTest::extractRoundTrip() {
    ExtractRecord record;
    ScriptedChooser chooser;
    chooser.answers << dir_.path() << dir_.path();
    {
        ExtractDialog dialog(record, nullptr, chooser.function());
        chooser.afterAnswer = [&dialog] {
            QTimer::singleShot(0, &dialog, [&dialog] {
                QTest::mouseClick(dialog.overwriteBox(), Qt::LeftButton);
                QTest::mouseClick(dialog.useFolderNamesBox(), Qt::LeftButton);
                QTest::keyClick(&dialog, Qt::Key_Return);
            });
        };
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Extract to directory"));
    }
    // The Extract dialog asks its chooser with the same title as Add Files.
    QCOMPARE(chooser.titles.constFirst(), QStringLiteral("Select a folder to add:"));
    QCOMPARE(record.folder, toStdString(dir_.path()) + "/");
    QCOMPARE(record.overwrite, 1u);
    QCOMPARE(record.useFolderNames, 1u);

    // The second extraction starts unchecked and does not overwrite.
    ExtractDialog second(record, nullptr, chooser.function());
    chooser.afterAnswer = [&second] { QTimer::singleShot(0, &second, &QDialog::accept); };
    // Checked before exec: the box starts unchecked even though the record holds 1.
    QVERIFY(!second.overwriteBox()->isChecked());
    QCOMPARE(second.exec(), int(QDialog::Accepted));
    // Accepting with the boxes untouched writes 0 over the 1 stored by the first dialog.
    QCOMPARE(record.overwrite, 0u);
    QCOMPARE(record.useFolderNames, 0u);
}

// Cancelling the chooser clears the folder immediately, while Cancel on the dialog leaves the
// overwrite option as it was.
void FolderDialogsTest::extractCancelledChooserThenOk() {
    ExtractRecord record;
    record.folder = "/old/";
    record.overwrite = 1;
    ScriptedChooser chooser;
    ExtractDialog dialog(record, nullptr, chooser.function());
    chooser.afterAnswer = [&dialog] { QTimer::singleShot(0, &dialog, &QDialog::reject); };
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(dialog.folderEdit()->text(), QStringLiteral("Invalid Folder"));
    QCOMPARE(record.folder, "");
    QCOMPARE(record.overwrite, 1u);  // Cancel leaves the options
}

// Rows cover an existing folder with and without a trailing separator, the root (no second '/'),
// an empty choice, and a missing path, which gives empty text.
void FolderDialogsTest::folderRecordText_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << dir_.path() << dir_.path() + "/";
    QTest::newRow("trailing separator") << dir_.path() + "/" << dir_.path() + "/";
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("cancelled") << ""
                               << "";
    QTest::newRow("missing") << dir_.path() + "/nothing"
                             << "";
}

void FolderDialogsTest::folderRecordText() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    // Converting the std::string result back lets QCOMPARE print both sides as QStrings on
    // failure.
    QCOMPARE(QString::fromStdString(tess::gui::folderRecordText(chosen)), expected);
}

// The last argument caps the stored length, so typing eight characters with a limit of 5 stores
// abcde.
void FolderDialogsTest::secretPrompt() {
    tess::SecretString key;
    {
        SecretPromptDialog dialog(QStringLiteral("Archive Password"),
                                  QStringLiteral("Enter the key to LOCK this archive"), key, 5);
        QTimer::singleShot(0, &dialog, [&dialog] {
            QTest::keyClicks(dialog.edit(), "abcdefgh");
            QTest::keyClick(&dialog, Qt::Key_Return);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Archive Password"));
        QCOMPARE(dialog.edit()->echoMode(), QLineEdit::Password);
    }
    QCOMPARE(key.view(), "abcde");
    // Cancel keeps what the buffer held.
    SecretPromptDialog dialog(QStringLiteral("c"), QStringLiteral("p"), key, 253);
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.edit()->setText(QStringLiteral("other"));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(key.view(), "abcde");
}

// A name without an extension gains .kxa, while .kxa and other extensions are kept. A relative
// name becomes absolute against the current directory, and an empty choice stays empty.
void FolderDialogsTest::saveAsPath_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no extension") << "/tmp/new"
                                  << "/tmp/new.kxa";
    QTest::newRow("kxa") << "/tmp/new.kxa"
                         << "/tmp/new.kxa";
    QTest::newRow("other extension kept") << "/tmp/new.bak"
                                          << "/tmp/new.bak";
    QTest::newRow("relative") << "rel" << QDir::current().absoluteFilePath("rel.kxa");
    QTest::newRow("cancel") << ""
                            << "";
}

void FolderDialogsTest::saveAsPath() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QCOMPARE(completeSaveAsPath(chosen), expected);
}

// runSaveAsDialog blocks in a modal QFileDialog. The zero-delay timer fires inside it, checks the
// filter and default suffix, then picks chosen in the temporary folder and accepts.
void FolderDialogsTest::saveAsDialogAnswered() {
    // The starting name must be replaced by the full chosen path once the dialog is accepted.
    std::string path = "NONAME.JOB";
    QTimer::singleShot(0, [this] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Tessarine Files (*.kxa)")});
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("kxa"));
        dialog->setDirectory(dir_.path());
        dialog->selectFile(QStringLiteral("chosen"));
        static_cast<QDialog*>(dialog)->accept();
    });
    QVERIFY(runSaveAsDialog(nullptr, path));
    // The default suffix turns chosen into chosen.kxa.
    QCOMPARE(QString::fromStdString(path), dir_.filePath(QStringLiteral("chosen.kxa")));
}

QTEST_MAIN(FolderDialogsTest)
#include "folder_dialogs_test.moc"

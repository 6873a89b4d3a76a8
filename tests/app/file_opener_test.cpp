// The opener behind a double click: failure texts, the missing-file check and
// the default-application look-up, with a stand-in look-up program.
#include "app/file_opener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tess::gui;

// dir_ holds each look-up script, the log it writes and the files the tests open, so every path a
// test checks lies inside one folder that goes away with the test object.
class FileOpenerTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // A look-up program that logs its arguments one per line and prints an
    // application only for `answersFor`.
    QString lookupScript(const QString& name, const QString& answersFor) {
        // The log sits beside the script as name + ".log", so a test can tell whether the program
        // ever ran by whether that file exists.
        const QString path = dir_.filePath(name);
        QFile script(path);
        // If the script cannot be written, the empty path goes to the opener, which then has no
        // program to start.
        if (!script.open(QIODevice::WriteOnly)) return {};
        // Each argument is appended to the log on a line of its own, and viewer.desktop is printed
        // only when the third argument equals answersFor; the exit status is 0 either way, so the
        // opener can tell an answer only from the output. For example, "query default text/plain"
        // with answersFor "text/plain" prints the application. answersFor sits inside single
        // quotes in the script, so the shell takes it literally.
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n"
                                    "[ \"$3\" = '%2' ] && echo viewer.desktop\n"
                                    "exit 0\n")
                         .arg(dir_.filePath(name + QStringLiteral(".log")), answersFor)
                         .toUtf8());
        script.close();
        // Owner read, write and execute are needed because the opener starts the script directly
        // through its #! line.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

private slots:
    // Each row pairs a failure code with the text the person sees; the loop below gives the
    // generic text to every code without a text of its own, kUnknownFailure among them.
    void failureTexts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("2") << 2 << QStringLiteral("The specified file was not found.");
        QTest::newRow("31") << 31
                            << QStringLiteral(
                                   "This file does not have a program associated with it for performing "
                                   "this action.  Create an association in My Computer by clicking View "
                                   "and then clicking Options.");
        QTest::newRow("0") << 0 << QStringLiteral("The system is out of memory or resources.");
        QTest::newRow("26") << 26 << QStringLiteral("A sharing violation occurred.");
        for (int other : {5, 8, 32, FileOpener::kUnknownFailure})
            QTest::newRow(qPrintable(QString::number(other))) << other << QStringLiteral("Unkown error return code.");
    }
    void failureTexts() {
        QFETCH(int, code);
        QFETCH(QString, text);
        // openFailureText returns Latin-1 bytes, so they are converted before they are compared
        // with the expected QString.
        QCOMPARE(QString::fromLatin1(openFailureText(code)), text);
    }

    void missingFileIsReportedBeforeAnyLookUp() {
        // The file does not exist, so the opener must return kFileNotFound before it starts the
        // program; the missing never.log proves that no query was made.
        DesktopFileOpener opener(lookupScript(QStringLiteral("never"), QStringLiteral("text/plain")));
        QCOMPARE(opener.open(dir_.filePath(QStringLiteral("gone.txt"))), FileOpener::kFileNotFound);
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("never.log"))));
    }

    void noApplicationForTheTypeOrItsParents() {
        const QString file = dir_.filePath(QStringLiteral("member.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("text");
        f.close();
        // The script answers only for "no/such-type", which no type of this file matches, so every
        // query comes back empty and the result is kNoAssociation.
        DesktopFileOpener opener(lookupScript(QStringLiteral("none"), QStringLiteral("no/such-type")));
        QCOMPARE(opener.open(file), FileOpener::kNoAssociation);
        // Every type tried was asked for as "query default TYPE".
        QFile log(dir_.filePath(QStringLiteral("none.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The first query gives three lines; any parent types the opener tries afterwards add more
        // lines, so only the first three are compared.
        QVERIFY(lines.size() >= 3);
        QCOMPARE(lines.mid(0, 3),
                 (QStringList{QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")}));
    }

    void aParentTypeWithAnApplicationCounts() {
        DesktopFileOpener opener(lookupScript(QStringLiteral("parent"), QStringLiteral("text/plain")));
        // A list of types counts as having an application when any one of them gets an answer;
        // here only the second one, text/plain, does. A list in which no type gets an answer gives
        // false rather than nullopt.
        QCOMPARE(opener.hasDefaultApplication({QStringLiteral("text/x-csrc"), QStringLiteral("text/plain")}),
                 std::optional<bool>(true));
        QCOMPARE(opener.hasDefaultApplication({QStringLiteral("image/png")}), std::optional<bool>(false));
    }

    void typeNamesReachTheProgramAsOneArgument() {
        DesktopFileOpener opener(lookupScript(QStringLiteral("quoted"), QStringLiteral("a b;$(x)")));
        // The blank, the semicolon and $(x) must reach the script together as its third argument;
        // if the name were split or handed to a shell, the comparison in the script would fail and
        // the result would be false.
        QCOMPARE(opener.hasDefaultApplication({QStringLiteral("a b;$(x)")}), std::optional<bool>(true));
    }

    void noLookUpProgramLeavesTheQuestionOpen() {
        // A program path that cannot be started leaves the answer unknown (nullopt), not false.
        DesktopFileOpener opener(dir_.filePath(QStringLiteral("not-installed")));
        QCOMPARE(opener.hasDefaultApplication({QStringLiteral("text/plain")}), std::nullopt);
    }

    // A desktop without its tools for file types: nothing can be associated
    // with the file, and that is what the person is told.
    void withoutTheDesktopsToolsTheFileHasNoAssociation() {
        const QString file = dir_.filePath(QStringLiteral("letter.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("text");
        out.close();
        // Both program paths are missing, and open still reports kNoAssociation instead of a
        // failure to start a program.
        DesktopFileOpener opener(dir_.filePath(QStringLiteral("no-xdg-mime")), dir_.filePath(QStringLiteral("no-xdg-open")));
        QCOMPARE(opener.open(file), FileOpener::kNoAssociation);
    }
};

QTEST_MAIN(FileOpenerTest)
#include "file_opener_test.moc"

// The command line: options, values, names and the rest-of-line path rule.
#include "app/command_line.h"

#include <QTest>
#include <set>

using tess::gui::CommandLine;
using tess::gui::parseCommandLine;

// Table-driven checks of parseCommandLine, with an existence callback that knows one file, plus
// the joining of argv by argumentText.
class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the raw text and the expected unregister flag, open flag and path; rows with
    // both flags false expect an empty path.
    void table_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unregister");
        QTest::addColumn<bool>("openFile");
        QTest::addColumn<QString>("path");

        QTest::newRow("empty") << "" << false << false << "";
        QTest::newRow("blanks only") << " \t " << false << false << "";
        QTest::newRow("full option") << "-unregister" << true << false << "";
        QTest::newRow("slash upper") << "/UNREGISTER" << true << false << "";
        QTest::newRow("abbreviation") << "-unreg" << true << false << "";
        QTest::newRow("single letter any case") << "-U" << true << false << "";
        // Blanks between the prefix and the letters are skipped, so "-  u" still reads as the
        // option.
        QTest::newRow("blank after prefix") << "-  u" << true << false << "";
        QTest::newRow("too long") << "-unregisterx" << false << false << "";
        QTest::newRow("other letters") << "-unrig" << false << false << "";
        QTest::newRow("bare dash abbreviates nothing") << "-" << false << false << "";
        // An equals sign ends the option word, but a colon does not, as the "-u:x" row shows,
        // where nothing matches.
        QTest::newRow("option ends at equals") << "-u=x" << true << false << "";
        QTest::newRow("unregister stops the reading") << "-unregister x.kxa" << true << false << "";
        QTest::newRow("unknown option skipped") << "-x file.kxa" << false << true << "file.kxa";
        QTest::newRow("value skipped") << "=foo file.kxa" << false << true << "file.kxa";
        // Once a name starts, the rest of the line, later options included, is the path.
        QTest::newRow("name takes the rest") << "x.kxa -unregister" << false << true << "x.kxa -unregister";
        QTest::newRow("blanks in path") << "My Archives/a b.kxa" << false << true << "My Archives/a b.kxa";
        QTest::newRow("quoted path") << "\"My Archives/a b.kxa\"" << false << true << "My Archives/a b.kxa";
        QTest::newRow("colon does not end a token") << "-u:x" << false << false << "";
        QTest::newRow("leading blanks") << "  \tname.kxa" << false << true << "name.kxa";
        QTest::newRow("absolute path is a name") << "/home/me/a.kxa" << false << true << "/home/me/a.kxa";
        QTest::newRow("absolute path with blanks")
            << "/home/me/My Files/a.kxa" << false << true << "/home/me/My Files/a.kxa";
        // A slash word naming an existing file is a path, not an option; "/x" names no file and is
        // skipped as an unknown option.
        QTest::newRow("existing file in root") << "/root.kxa" << false << true << "/root.kxa";
        QTest::newRow("slash option, no such file") << "/x file.kxa" << false << true << "file.kxa";
        QTest::newRow("slash u is the option") << "/u" << true << false << "";
    }
    void table() {
        QFETCH(QString, text);
        QFETCH(bool, unregister);
        QFETCH(bool, openFile);
        QFETCH(QString, path);
        // The only path the callback reports as existing.
        const std::set<std::string> existing{"/root.kxa"};
        const CommandLine result =
            parseCommandLine(text.toStdString(), [&existing](const std::string& p) { return existing.count(p) > 0; });
        QCOMPARE(result.unregister, unregister);
        QCOMPARE(result.openFile, openFile);
        QCOMPARE(QString::fromStdString(result.path), path);
    }
    // argv[0] is skipped and the rest are joined with single blanks; argc 1 gives an empty string.
    void argumentsAreJoinedWithBlanks() {
        const char* argv[] = {"tessarine", "My", "Files/a.kxa"};
        QCOMPARE(tess::gui::argumentText(3, argv), std::string("My Files/a.kxa"));
        QCOMPARE(tess::gui::argumentText(1, argv), std::string());
    }
};

// No QApplication is made; parsing needs no widgets.
QTEST_APPLESS_MAIN(CommandLineTest)
#include "command_line_test.moc"

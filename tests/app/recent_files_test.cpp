// The recent-files list in its ini file.
#include "app/recent_files.h"

#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>

#include "archive/ini_file.h"

using tess::gui::RecentFiles;

namespace {
// Reads the whole file into one string, so a test can search the raw text and not only values
// parsed out of it.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

class RecentFilesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Every test uses the same file name in the one temporary directory, so an ini written by one
    // test would carry into the next without init.
    std::filesystem::path ini() const { return std::filesystem::path(dir_.path().toStdString()) / "Tessarine.ini"; }

private slots:
    // QtTest runs init before each test function, so each test starts with no ini file unless it
    // writes one itself.
    void init() { std::filesystem::remove(ini()); }

    void newListWritesCountAndHasFreeSlots() {
        RecentFiles recent(ini());
        // Construction alone writes Count=4 under [MRU], before anything is added.
        QCOMPARE(tess::readIniValue(ini(), "MRU", "Count"), std::optional<std::string>("4"));
        for (const auto& slot : recent.entries()) QVERIFY(slot.empty());
    }

    void mostRecentFirstAndFifthPushesOldestOut() {
        RecentFiles recent(ini());
        for (const char* path : {"/a/1.kxa", "/a/2.kxa", "/a/3.kxa", "/a/4.kxa"}) recent.add(path);
        // Four adds fill all four slots, newest first; the fifth add below drops "/a/1.kxa" off
        // the end.
        QCOMPARE(recent.entries(), (std::array<std::string, 4>{"/a/4.kxa", "/a/3.kxa", "/a/2.kxa", "/a/1.kxa"}));
        recent.add("/a/5.kxa");
        QCOMPARE(recent.entries(), (std::array<std::string, 4>{"/a/5.kxa", "/a/4.kxa", "/a/3.kxa", "/a/2.kxa"}));
    }

    void reopeningMovesToTopWithoutDuplicate() {
        RecentFiles recent(ini());
        for (const char* path : {"/a/1.kxa", "/a/2.kxa", "/a/3.kxa"}) recent.add(path);
        // The match ignores case: "/A/2.KXA" replaces "/a/2.kxa" and moves to the top in its new
        // spelling, so the list keeps three entries.
        recent.add("/A/2.KXA");
        QCOMPARE(recent.entries(), (std::array<std::string, 4>{"/A/2.KXA", "/a/3.kxa", "/a/1.kxa", ""}));
        // A slot with no entry is written to the file as "Default", not left blank.
        QCOMPARE(tess::readIniValue(ini(), "MRU", "MRU3"), std::optional<std::string>("Default"));
    }

    void freeSlotsReadAsDefaultOrEmpty() {
        {
            std::ofstream out(ini());
            out << "[MRU]\nCount=4\nMRU0=Default\nMRU1=/x/y.kxa\nMRU2=\n";
        }
        RecentFiles recent(ini());
        // "Default" and an empty value both load as an empty slot, and so does MRU3, which is not
        // in the file at all.
        QCOMPARE(recent.entries(), (std::array<std::string, 4>{"", "/x/y.kxa", "", ""}));
        recent.add("/z.kxa");
        // Adding shifts every slot down one, blanks included, so the gap stays between the entries
        // and the last slot falls off.
        QCOMPARE(recent.entries(), (std::array<std::string, 4>{"/z.kxa", "", "/x/y.kxa", ""}));
    }

    void otherSectionsAndOddPathsSurvive() {
        {
            std::ofstream out(ini());
            out << "[Settings]\nDefaultPassword=VOLT\n\n[Other]\nKey=1\n";
        }
        RecentFiles recent(ini());
        // The leading blank must be kept exactly, as slot 0 shows below.
        recent.add(" /lead blank.kxa");
        recent.add("/with\nbreak.kxa");  // refused: it would break the file
        QCOMPARE(tess::readIniValue(ini(), "Settings", "DefaultPassword"), std::optional<std::string>("VOLT"));
        QCOMPARE(tess::readIniValue(ini(), "Other", "Key"), std::optional<std::string>("1"));
        QCOMPARE(recent.slot(0), std::string(" /lead blank.kxa"));
        QCOMPARE(recent.slot(1), std::string());
        // The [MRU] section is added next to the existing sections, which keep their values.
        QVERIFY(fileText(ini()).find("[MRU]") != std::string::npos);
    }
};

// No application object is created, since nothing here builds a widget.
QTEST_APPLESS_MAIN(RecentFilesTest)
#include "recent_files_test.moc"

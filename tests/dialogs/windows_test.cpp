// The progress window, the results window and the About box.
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QWindow>
#include <QtTest>

#include "dialogs/about_dialog.h"
#include "dialogs/progress_window.h"
#include "dialogs/results_window.h"

using namespace tess::gui;

class WindowsTest : public QObject {
    Q_OBJECT
private slots:
    void percentTextBeforeClamping_data();
    void percentTextBeforeClamping();
    void itemTextKeptWhole();
    void byteSizes_data();
    void byteSizes();
    void timeLeft_data();
    void timeLeft();
    void estimateWaitsAndFollowsTheRate();
    void amountsLineBesideThePercentage();
    void cancelEscAndTitleBarRequestCancel();
    void ownerCanClose();
    void centredOnScreen();
    void resultsShowLinesReadOnly();
    void resultsEscCloses();
    void resultsEscapeControlBytes_data();
    void resultsEscapeControlBytes();
    void aboutFromProgramData();
    void aboutWithoutVersionData();
};

// The text repeats the value as given, even when negative or beyond the int range, while the bar
// and currentPercent clamp it to 0..100. So 150 shows "150 percent done" with the bar at 100, and
// -5 shows with the bar at 0.
void WindowsTest::percentTextBeforeClamping_data() {
    QTest::addColumn<long long>("percent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bar");
    QTest::newRow("start") << 0LL << "0 percent done" << 0;
    QTest::newRow("middle") << 42LL << "42 percent done" << 42;
    QTest::newRow("full") << 100LL << "100 percent done" << 100;
    QTest::newRow("over") << 150LL << "150 percent done" << 100;
    QTest::newRow("negative") << -5LL << "-5 percent done" << 0;
    QTest::newRow("beyond int") << 5000000000LL << "5000000000 percent done" << 100;
}

void WindowsTest::percentTextBeforeClamping() {
    QFETCH(long long, percent);
    QFETCH(QString, text);
    QFETCH(int, bar);
    ProgressWindow window;
    // Setting 37 first means each row replaces an earlier value, so the 0 row proves the bar can
    // go back down.
    window.setPercent(37);
    window.setPercent(percent);
    QCOMPARE(window.percentText(), text);
    QCOMPARE(window.bar()->value(), bar);
    QCOMPARE(window.currentPercent(), bar);
    QCOMPARE(window.bar()->minimum(), 0);
    QCOMPARE(window.bar()->maximum(), 100);
}

void WindowsTest::itemTextKeptWhole() {
    ProgressWindow window;
    window.show();
    // The path is over 300 characters, far wider than the window, and must come back whole.
    const QString path = QStringLiteral("Encrypting: /home/user/") + QString(300, QLatin1Char('x')) + "/file.txt";
    const int width = window.width();
    window.setItemText(path);
    QCOMPARE(window.itemText(), path);
    // A long path does not widen the window.
    QCOMPARE(window.width(), width);
    QCOMPARE(window.windowTitle(), QStringLiteral("Progress"));
}

// Sizes step by 1000, with one decimal below 100 of a unit and none from 100 up: 1500 is 1.5 kB
// and 400,000,000 is 400 MB. Rounding can carry into the next unit or past 100: 999,960 becomes
// 1.0 MB and 99,960 becomes 100 kB. The largest 64-bit value reads 18.4 EB.
void WindowsTest::byteSizes_data() {
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0ULL << "0 bytes";
    QTest::newRow("one") << 1ULL << "1 byte";
    QTest::newRow("under a kB") << 999ULL << "999 bytes";
    QTest::newRow("kB") << 1500ULL << "1.5 kB";
    QTest::newRow("tens of MB") << 12'400'000ULL << "12.4 MB";
    QTest::newRow("hundreds of MB") << 400'000'000ULL << "400 MB";
    QTest::newRow("rounds up a unit") << 999'960ULL << "1.0 MB";
    QTest::newRow("rounds to hundreds") << 99'960ULL << "100 kB";
    QTest::newRow("GB") << 1'300'000'000ULL << "1.3 GB";
    QTest::newRow("largest") << 18'446'744'073'709'551'615ULL << "18.4 EB";
}

void WindowsTest::byteSizes() {
    QFETCH(qulonglong, bytes);
    QFETCH(QString, text);
    QCOMPARE(byteSizeText(bytes), text);
}

// Short times read as "a few seconds", and tens of seconds round to a multiple of ten (21 to 20).
// 58 becomes 1 minute and 200 s becomes 3 minutes. Past an hour, minutes are added with singular
// forms where due, so 7260 s reads as 2 hours 1 minute.
void WindowsTest::timeLeft_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("moments") << 4.0 << "a few seconds left";
    QTest::newRow("tens") << 21.0 << "about 20 seconds left";
    QTest::newRow("nearly a minute") << 58.0 << "about 1 minute left";
    QTest::newRow("minutes") << 200.0 << "about 3 minutes left";
    QTest::newRow("an hour") << 3600.0 << "about 1 hour left";
    QTest::newRow("hours and minutes") << 4800.0 << "about 1 hour 20 minutes left";
    QTest::newRow("hours and a minute") << 7260.0 << "about 2 hours 1 minute left";
}

void WindowsTest::timeLeft() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(timeLeftText(seconds), text);
}

void WindowsTest::estimateWaitsAndFollowsTheRate() {
    // Too early, nothing moved yet, or all done: no estimate.
    QVERIFY(!secondsLeft(50, 100, 0, 1.0));
    QVERIFY(!secondsLeft(10, 100, 10, 5.0));
    QVERIFY(!secondsLeft(100, 100, 0, 5.0));
    // 10 MB/s measured from where the clock started: 30 MB left is 3 s.
    const auto left = secondsLeft(25'000'000, 55'000'000, 5'000'000, 2.0);
    QVERIFY(left);
    QCOMPARE(*left, 3.0);
    // With no estimate, the line holds only the two sizes; with one, the time text follows after a
    // comma.
    QCOMPARE(amountsLine(12'400'000, 400'000'000, std::nullopt), QStringLiteral("12.4 MB of 400 MB"));
    QCOMPARE(amountsLine(12'400'000, 400'000'000, 20.0), QStringLiteral("12.4 MB of 400 MB, about 20 seconds left"));
}

void WindowsTest::amountsLineBesideThePercentage() {
    ProgressWindow window;
    window.show();
    // The total not known yet: nothing to say.
    window.setAmounts(0, 1);
    QCOMPARE(window.amountsText(), QString());
    window.setPercent(3);
    window.setAmounts(12'400'000, 400'000'000);
    QCOMPARE(window.percentText(), QStringLiteral("3 percent done"));
    QCOMPARE(window.amountsText(), QStringLiteral("12.4 MB of 400 MB"));  // too early for an estimate
    auto* amounts = window.findChild<QLabel*>(QStringLiteral("amounts"));
    QVERIFY(amounts && amounts->isVisible());
    // Both lines fit in the window's width.
    QVERIFY(amounts->geometry().right() < window.cancelButton()->geometry().left());

    // Once the work has run a while, the time left; a new total (the next
    // stretch of work, such as a save after its copy) is measured afresh.
    for (int step = 1; !window.amountsText().endsWith(QStringLiteral(" left")) && step < 40; ++step) {
        // Each step waits 100 ms and adds 12.4 MB, at most 39 times or about 4 seconds, until an
        // estimate appears.
        QTest::qWait(100);
        window.setAmounts(12'400'000ULL * static_cast<unsigned>(step), 400'000'000);
    }
    QVERIFY(window.amountsText().endsWith(QStringLiteral(" left")));
    // Right after the total changes, the line holds only the sizes; 2,000,000,000 bytes shows as
    // 2.0 GB.
    window.setAmounts(500'000'000, 2'000'000'000);
    QCOMPARE(window.amountsText(), QStringLiteral("500 MB of 2.0 GB"));
}

void WindowsTest::cancelEscAndTitleBarRequestCancel() {
    ProgressWindow window;
    // The Cancel button, Escape and the title-bar close each emit cancelRequested once, and none
    // of them closes the window.
    QSignalSpy spy(&window, &ProgressWindow::cancelRequested);
    window.show();
    QCOMPARE(window.cancelButton()->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QTest::keyClick(&window, Qt::Key_Escape);
    QCOMPARE(spy.count(), 2);
    QVERIFY(window.isVisible());
    // The title bar's close arrives at the native window first, which hands
    // it to the widget as a spontaneous close event.
    QVERIFY(window.windowHandle());
    QCloseEvent close;
    QCoreApplication::sendEvent(window.windowHandle(), &close);
    // The event is ignored, so the window stays open.
    QVERIFY(!close.isAccepted());
    QCOMPARE(spy.count(), 3);
    QVERIFY(window.isVisible());
}

void WindowsTest::ownerCanClose() {
    ProgressWindow window;
    QSignalSpy spy(&window, &ProgressWindow::cancelRequested);
    window.show();
    // Closing from code, unlike the title bar's close, is accepted and emits nothing.
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(spy.count(), 0);
}

void WindowsTest::centredOnScreen() {
    ProgressWindow window;
    window.show();
    centreOnScreen(&window);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = window.frameGeometry();
    // The frame's centre lands on the primary screen's centre, with halves rounded down by integer
    // division. For example, a 1920-wide screen and a 401-wide frame give x = 960 - 200 = 760.
    QCOMPARE(frame.x(), screen.x() + screen.width() / 2 - frame.width() / 2);
    QCOMPARE(frame.y(), screen.y() + screen.height() / 2 - frame.height() / 2);
}

void WindowsTest::resultsShowLinesReadOnly() {
    std::string report;
    // These are 200 CRLF-ended lines, enough that the box must scroll, and each CR is dropped when
    // shown.
    for (int i = 0; i < 200; ++i) report += "file" + std::to_string(i) + ".txt was not found in the archive\r\n";
    ResultsWindow dialog(report);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Operation Results"));
    QPlainTextEdit* text = dialog.textBox();
    QVERIFY(text->isReadOnly());
    QVERIFY(!text->toPlainText().contains(QLatin1Char('\r')));
    QCOMPARE(text->document()->blockCount(), 201);  // the last line's break opens an empty one
    QCOMPARE(text->document()->findBlockByNumber(3).text(), QStringLiteral("file3.txt was not found in the archive"));
    QVERIFY(text->verticalScrollBar()->maximum() > 0);
    QCOMPARE(dialog.focusWidget(), text);
    // Typing changes nothing.
    QTest::keyClicks(text, "xyz");
    QVERIFY(!text->toPlainText().contains("xyz"));
    auto* heading = dialog.findChild<QLabel*>();
    QVERIFY(heading);
    QCOMPARE(heading->text(), QStringLiteral("Results"));
}

void WindowsTest::resultsEscCloses() {
    ResultsWindow dialog("a\r\nb\r\n");
    // exec() blocks in its own loop, so the Escape is sent from a zero-delay timer that runs
    // inside it. Escape pressed on the text box still closes the dialog.
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(dialog.textBox(), Qt::Key_Escape); });
    dialog.exec();
    QVERIFY(!dialog.isVisible());

    ResultsWindow again("a\r\n");
    auto* close = again.findChild<QPushButton*>();
    QCOMPARE(close->text(), QStringLiteral("Close"));
    // The same timer approach clicks the Close button, whose click ends exec() with Accepted.
    QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
    QCOMPARE(again.exec(), int(QDialog::Accepted));
}

// Bytes 0x01, 0x1B and 0x7F appear as \x01, \x1B and \x7F in uppercase hex, and a backslash
// already in the name stays single. A tab stays, a lone CR becomes a line break, and valid UTF-8
// is decoded as text.
void WindowsTest::resultsEscapeControlBytes_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain lines") << QByteArray("a.txt passed\r\nb.txt passed\r\n")
                                 << QStringLiteral("a.txt passed\nb.txt passed\n");
    QTest::newRow("undecoded name") << QByteArray("\\D\x01R\x1b[2J\x7f.TXT passed\r\n")
                                    << QStringLiteral("\\D\\x01R\\x1B[2J\\x7F.TXT passed\n");
    QTest::newRow("tab and lone CR kept as breaks") << QByteArray("a\tb\rc") << QStringLiteral("a\tb\nc");
    QTest::newRow("UTF-8 untouched") << QByteArray("\xc3\xa9t\xc3\xa9.txt passed")
                                     << QString::fromUtf8("\xc3\xa9t\xc3\xa9.txt passed");
}

// A name shown in the results must not carry raw control bytes into the text
// box (the list shows them escaped, and so does the command-line tool).
void WindowsTest::resultsEscapeControlBytes() {
    QFETCH(QByteArray, report);
    QFETCH(QString, shown);
    // The explicit size passes the bytes as they are, without relying on a terminator.
    ResultsWindow dialog(std::string_view(report.constData(), static_cast<std::size_t>(report.size())));
    QCOMPARE(dialog.textBox()->toPlainText(), shown);
}

void WindowsTest::aboutFromProgramData() {
    AboutDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About Tessarine"));
    // The product line joins the name and version from the program's own version data, and the
    // special-build line stays empty when there is none.
    QCOMPARE(dialog.productLine(), QStringLiteral("Tessarine Version 1.3"));
    QVERIFY(!dialog.legalLine().isEmpty());
    QCOMPARE(dialog.specialBuildLine(), QString());
}

void WindowsTest::aboutWithoutVersionData() {
    // With no version data at all, the product line is just "Version" and the other lines are
    // empty.
    AboutDialog bare(nullptr, VersionInfo(std::nullopt));
    QCOMPARE(bare.productLine(), QStringLiteral("Version"));
    QCOMPARE(bare.legalLine(), QString());
    QCOMPARE(bare.specialBuildLine(), QString());

    // A name without a version leaves the line alone; the others are independent.
    AboutDialog partial(
        nullptr, VersionInfo(VersionInfo::Block{{"ProductName", "Tessarine"}, {"SpecialBuild", "private build"}}));
    QCOMPARE(partial.productLine(), QStringLiteral("Version"));
    QCOMPARE(partial.specialBuildLine(), QStringLiteral("private build"));
}

QTEST_MAIN(WindowsTest)
#include "windows_test.moc"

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
#include "dialogs/progress_dialog.h"
#include "dialogs/result_dialog.h"

using namespace tess::gui;

class WindowsTest : public QObject {
    Q_OBJECT
private slots:
    void percentTextBeforeClamping_data();
    void percentTextBeforeClamping();
    void itemTextKeptWhole();
    void cancelEscAndTitleBarRequestCancel();
    void ownerCanClose();
    void centredOnScreen();
    void resultsShowLinesReadOnly();
    void resultsEscCloses();
    void aboutFromProgramData();
    void aboutWithoutVersionData();
};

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
    TProgressDlgClient window;
    window.setPercent(37);
    window.setPercent(percent);
    QCOMPARE(window.percentText(), text);
    QCOMPARE(window.bar()->value(), bar);
    QCOMPARE(window.currentPercent(), bar);
    QCOMPARE(window.bar()->minimum(), 0);
    QCOMPARE(window.bar()->maximum(), 100);
}

void WindowsTest::itemTextKeptWhole() {
    TProgressDlgClient window;
    window.show();
    const QString path = QStringLiteral("Encrypting: /home/user/") + QString(300, QLatin1Char('x')) + "/file.txt";
    const int width = window.width();
    window.setItemText(path);
    QCOMPARE(window.itemText(), path);
    // A long path does not widen the window.
    QCOMPARE(window.width(), width);
    QCOMPARE(window.windowTitle(), QStringLiteral("Progress"));
}

void WindowsTest::cancelEscAndTitleBarRequestCancel() {
    TProgressDlgClient window;
    QSignalSpy spy(&window, &TProgressDlgClient::cancelRequested);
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
    QVERIFY(!close.isAccepted());
    QCOMPARE(spy.count(), 3);
    QVERIFY(window.isVisible());
}

void WindowsTest::ownerCanClose() {
    TProgressDlgClient window;
    QSignalSpy spy(&window, &TProgressDlgClient::cancelRequested);
    window.show();
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(spy.count(), 0);
}

void WindowsTest::centredOnScreen() {
    TProgressDlgClient window;
    window.show();
    centreOnScreen(&window);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = window.frameGeometry();
    QCOMPARE(frame.x(), screen.x() + screen.width() / 2 - frame.width() / 2);
    QCOMPARE(frame.y(), screen.y() + screen.height() / 2 - frame.height() / 2);
}

void WindowsTest::resultsShowLinesReadOnly() {
    std::string report;
    for (int i = 0; i < 200; ++i) report += "file" + std::to_string(i) + ".txt was not found in the archive\r\n";
    TResultDialog dialog(report);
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
    TResultDialog dialog("a\r\nb\r\n");
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(dialog.textBox(), Qt::Key_Escape); });
    dialog.exec();
    QVERIFY(!dialog.isVisible());

    TResultDialog again("a\r\n");
    auto* close = again.findChild<QPushButton*>();
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
    QCOMPARE(again.exec(), int(QDialog::Accepted));
}

void WindowsTest::aboutFromProgramData() {
    TBrisalAboutDlg dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About Tessarine"));
    QCOMPARE(dialog.productLine(), QStringLiteral("Tessarine Version 1.3"));
    QVERIFY(!dialog.legalLine().isEmpty());
    QCOMPARE(dialog.specialBuildLine(), QString());
}

void WindowsTest::aboutWithoutVersionData() {
    TBrisalAboutDlg bare(nullptr, TProjectRCVersion(std::nullopt));
    QCOMPARE(bare.productLine(), QStringLiteral("Version"));
    QCOMPARE(bare.legalLine(), QString());
    QCOMPARE(bare.specialBuildLine(), QString());

    // A name without a version leaves the line alone; the others are independent.
    TBrisalAboutDlg partial(nullptr, TProjectRCVersion(TProjectRCVersion::Block{{"ProductName", "Tessarine"},
                                                                                {"SpecialBuild", "private build"}}));
    QCOMPARE(partial.productLine(), QStringLiteral("Version"));
    QCOMPARE(partial.specialBuildLine(), QStringLiteral("private build"));
}

QTEST_MAIN(WindowsTest)
#include "windows_test.moc"

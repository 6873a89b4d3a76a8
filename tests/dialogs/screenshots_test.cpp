// Renders every dialog and checks it is at least as large as its layout
// needs (nothing clipped). With TESS_SCREENSHOT_DIR set, writes each one as a
// PNG there for looking at, e.g. once with QT_SCALE_FACTOR=1 and once with 2.
#include <QDir>
#include <QLayout>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "dialogs/about_dialog.h"
#include "dialogs/folder_dialogs.h"
#include "dialogs/options_dialog.h"
#include "dialogs/password_dialog.h"
#include "dialogs/progress_window.h"
#include "dialogs/prompt_dialogs.h"
#include "dialogs/results_window.h"

using namespace tess::gui;

class ScreenshotsTest : public QObject {
    Q_OBJECT
private slots:
    // The folder choosers return this folder's path, so it must exist before any row runs.
    void initTestCase() { QVERIFY(folder_.isValid()); }
    void dialog_data();
    void dialog();

private:
    // These records are members so that the factories, run later in dialog() through the captured
    // this, still find them alive.
    QTemporaryDir folder_;
    tess::SettingsRecord settings_;
    tess::PasswordRecord password_;
    tess::AddFilesRecord add_;
    tess::ExtractRecord extract_;
    tess::SecretString lockKey_;
};

using Maker = std::function<std::unique_ptr<QWidget>()>;
// Registering the function type lets a Maker travel through a QTest data column.
Q_DECLARE_METATYPE(Maker)

void ScreenshotsTest::dialog_data() {
    QTest::addColumn<Maker>("make");
    // Returns the temporary folder without asking anyone, so chooseFolder in the rows below never
    // waits for input.
    const auto chooser = [this](QWidget*, const QString&, const QString&) { return folder_.path(); };
    password_.password = std::string_view("VOLT");
    password_.confirmation = std::string_view("VOLT");
    password_.cipher = tess::Cipher::Diamond2;
    password_.hash = tess::Hash::Md5;

    QTest::newRow("configuration") << Maker([this] { return std::make_unique<OptionsDialog>(settings_); });
    QTest::newRow("password") << Maker([this] { return std::make_unique<PasswordDialog>(password_); });
    // Thirty long lines give the results box more text than it can show at once.
    QTest::newRow("results") << Maker([] {
        std::string report;
        for (int i = 0; i < 30; ++i)
            report += "/home/user/Documents/report-" + std::to_string(i) + ".txt failed its CRC check\r\n";
        return std::make_unique<ResultsWindow>(report);
    });
    QTest::newRow("progress") << Maker([] {
        auto window = std::make_unique<ProgressWindow>();
        // A very long item path and a mid-run percentage fill the window's lines as they would be
        // during work.
        window->setItemText(
            QStringLiteral("Encrypting: /home/user/Documents/Projects/2024/very long folder "
                           "name/another level/quarterly-report-final.ods"));
        window->setPercent(42);
        return window;
    });
    QTest::newRow("about") << Maker([] { return std::make_unique<AboutDialog>(); });
    QTest::newRow("add-files") << Maker([this, chooser] {
        auto dialog = std::make_unique<AddFilesDialog>(add_, nullptr, chooser);
        dialog->chooseFolder();
        return dialog;
    });
    QTest::newRow("extract") << Maker([this, chooser] {
        auto dialog = std::make_unique<ExtractDialog>(extract_, nullptr, chooser);
        dialog->chooseFolder();
        return dialog;
    });
    QTest::newRow("lock-prompt") << Maker([this] {
        return std::make_unique<SecretPromptDialog>(
            QStringLiteral("Archive Password"),
            QStringLiteral("Archive is locked! Enter the key to UNLOCK the archive"), lockKey_, 253);
    });
}

void ScreenshotsTest::dialog() {
    QFETCH(Maker, make);
    // Each row builds a fresh widget, which the unique_ptr destroys when the row ends.
    std::unique_ptr<QWidget> widget = make();
    widget->show();
    // Waiting until the window is exposed lets the window system give it its final size before it
    // is measured.
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    // Every widget made here is expected to have a layout; a width or height below its minimum
    // would clip something.
    const QSize needed = widget->layout()->minimumSize();
    QVERIFY2(widget->width() >= needed.width() && widget->height() >= needed.height(),
             qPrintable(QStringLiteral("%1x%2 < %3x%4")
                            .arg(widget->width())
                            .arg(widget->height())
                            .arg(needed.width())
                            .arg(needed.height())));
    const QPixmap shot = widget->grab();
    QVERIFY(!shot.isNull());
    // Without the variable, the row only checks the size and that grabbing produced a picture.
    const QString dir = qEnvironmentVariable("TESS_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        const QString name = QStringLiteral("%1/%2@%3x.png")
                                 .arg(dir, QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(widget->devicePixelRatioF());
        QVERIFY(shot.save(name));
    }
}

QTEST_MAIN(ScreenshotsTest)
#include "screenshots_test.moc"

// The configuration dialog: record to controls, controls to record on OK
// only, and the hidden choices that still carry stored values.
#include "dialogs/options_dialog.h"

#include <QAbstractButton>
#include <QtTest>

#include "dialogs/dialog_support.h"
#include "dialogs/help.h"

using tess::SettingsRecord;
using tess::gui::OptionsDialog;

class OptionsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void showsRecordInControls_data();
    void showsRecordInControls();
    void okWritesControls();
    void okKeepsHiddenCipherAndFlags();
    void outOfRangeGroupsShowNothingAndStoreOne();
    void cancelLeavesRecord();
    void hiddenControlsAndHelpIds();
};

// Each row pairs a stored cipher value with the radio expected to be checked. By the table in
// hiddenControlsAndHelpIds, 1 to 4 select Diamond2 (102), Blowfish (103), CAST-128 (115) and DES
// (116), while 0 and 5 match none and leave all four clear.
void OptionsDialogTest::showsRecordInControls_data() {
    QTest::addColumn<int>("cipher");
    QTest::addColumn<int>("checkedCipherId");  // 0: none of the four
    QTest::newRow("diamond2") << 1 << 102;
    QTest::newRow("blowfish") << 2 << 103;
    QTest::newRow("cast128") << 3 << 115;
    QTest::newRow("des") << 4 << 116;
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("five") << 5 << 0;
}

void OptionsDialogTest::showsRecordInControls() {
    QFETCH(int, cipher);
    QFETCH(int, checkedCipherId);
    SettingsRecord record;
    record.defaultCipher = static_cast<std::int16_t>(cipher);
    record.defaultHash = 3;
    record.optionFlags = tess::kOptionScramble | tess::kOptionCompression;
    OptionsDialog dialog(record);
    // Exactly the expected radio is on and the other three off, or all four are off for the
    // out-of-range rows.
    for (int id : {102, 103, 115, 116}) QCOMPARE(dialog.button(id)->isChecked(), id == checkedCipherId);
    // The default mode, CBC, shows as 105. Hash 3 shows as RIPEMD-160 (111) rather than MD5 (109).
    // The two set flags check 112 and 114, while Show Extended Information (113) stays clear
    // because its flag is not in the record.
    QVERIFY(dialog.button(105)->isChecked());
    QVERIFY(!dialog.button(109)->isChecked());
    QVERIFY(dialog.button(111)->isChecked());
    QVERIFY(dialog.button(112)->isChecked());
    QVERIFY(!dialog.button(113)->isChecked());
    QVERIFY(dialog.button(114)->isChecked());
}

void OptionsDialogTest::okWritesControls() {
    SettingsRecord record;  // Diamond2, CBC, MD5, extended information
    OptionsDialog dialog(record);
    dialog.show();
    // Clicking Blowfish clears Diamond2 because the cipher radios are exclusive, and SHA-1 becomes
    // hash 2. Unchecking 113 removes the record's only flag, so optionFlags ends at 0.
    QTest::mouseClick(dialog.button(103), Qt::LeftButton);
    QTest::mouseClick(dialog.button(110), Qt::LeftButton);
    QTest::mouseClick(dialog.button(113), Qt::LeftButton);  // uncheck
    QVERIFY(!dialog.button(102)->isChecked());
    QTest::keyClick(&dialog, Qt::Key_Return);  // OK is the default button
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(record.defaultCipher, 2);
    // The mode was never touched, so the CBC value 1 goes back unchanged.
    QCOMPARE(record.defaultMode, 1);
    QCOMPARE(record.defaultHash, 2);
    QCOMPARE(record.optionFlags, 0u);
}

void OptionsDialogTest::okKeepsHiddenCipherAndFlags() {
    SettingsRecord record;
    record.defaultCipher = 4;
    record.defaultMode = 3;
    record.optionFlags = 0xFFFFFFFF;  // reserved bits are dropped on OK
    OptionsDialog dialog(record);
    QVERIFY(!dialog.button(102)->isChecked());
    QVERIFY(!dialog.button(103)->isChecked());
    // With DES stored, both visible cipher radios are clear, yet OK writes back cipher 4 and mode
    // 3 from the hidden controls. Of the all-ones flags, only the low three bits, 0x7, survive.
    dialog.accept();
    QCOMPARE(record.defaultCipher, 4);
    QCOMPARE(record.defaultMode, 3);
    QCOMPARE(record.optionFlags, 0x7u);
}

void OptionsDialogTest::outOfRangeGroupsShowNothingAndStoreOne() {
    SettingsRecord record;
    record.defaultCipher = -1;
    record.defaultMode = 9;
    record.defaultHash = 0;
    OptionsDialog dialog(record);
    // Every radio in all three groups is clear, since -1, 9 and 0 match no choice.
    for (int id : {102, 103, 115, 116, 105, 106, 107, 109, 110, 111}) QVERIFY(!dialog.button(id)->isChecked());
    dialog.accept();
    // A group with nothing checked is stored as 1, its first choice.
    QCOMPARE(record.defaultCipher, 1);
    QCOMPARE(record.defaultMode, 1);
    QCOMPARE(record.defaultHash, 1);
}

void OptionsDialogTest::cancelLeavesRecord() {
    SettingsRecord record;
    record.defaultCipher = 3;
    {
        // The dialog lives in its own scope, so it is destroyed before the record is checked. This
        // shows that neither Escape nor destruction writes back the clicked Blowfish or the
        // cleared flag.
        OptionsDialog dialog(record);
        dialog.show();
        QTest::mouseClick(dialog.button(103), Qt::LeftButton);
        QTest::mouseClick(dialog.button(113), Qt::LeftButton);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    QCOMPARE(record.defaultCipher, 3);
    // A default record carries only the extended-information flag, which the click on 113 would
    // otherwise have cleared.
    QCOMPARE(record.optionFlags, tess::kOptionExtendedInfo);
    // The next opening shows the stored values again.
    OptionsDialog again(record);
    // Cipher 3 shows as CAST-128 again, not the Blowfish clicked before Escape.
    QVERIFY(again.button(115)->isChecked());
    QVERIFY(again.button(113)->isChecked());
}

void OptionsDialogTest::hiddenControlsAndHelpIds() {
    SettingsRecord record;
    OptionsDialog dialog(record);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tessarine Configuration"));
    // Each row gives a control's id, its help id, whether it is shown and its label. The hidden
    // rows still exist and answer to their help ids just like the shown ones.
    const struct {
        int id;
        int helpId;
        bool visible;
        const char* text;
    } rows[] = {
        {102, 2000, true, "Diamond2 Block Cipher"},
        {103, 2001, true, "Blowfish Block Cipher"},
        {115, 2005, false, "CAST-128"},
        {116, 2006, false, "DES Block Cipher"},
        {105, 2007, true, "Cipher Block Chaining (cbc)"},
        {106, 2008, false, "Electronic Code Book (ecb)"},
        {107, 2009, false, "Output Feed Back (ofb)"},
        {109, 2002, true, "Message Digest5 (MD5)"},
        {110, 2003, true, "Secure Hash Algorithm (SHA-1)"},
        {111, 2004, true, "RIPEMD-160"},
        {112, 2010, false, "Scramble Filenames"},
        {113, 2011, true, "Show Extended Information"},
        {114, 2012, false, "Enable Compression"},
    };
    for (const auto& row : rows) {
        QAbstractButton* button = dialog.button(row.id);
        // The id is the failure message, so a missing control names itself before the null button
        // is used.
        QVERIFY2(button, qPrintable(QString::number(row.id)));
        QCOMPARE(button->isVisible(), row.visible);
        QCOMPARE(button->text(), QString::fromLatin1(row.text));
        QCOMPARE(tess::gui::helpIdOf(button), row.helpId);
    }
    // Help asks the application for a topic and leaves the dialog open.
    int asked = 0;
    // The handler captures the local asked by reference, so it is removed again before the test
    // ends.
    tess::gui::setHelpHandler([&](QWidget*, int id) { asked = id; });
    // Clicking button 9 calls the handler with the dialog's help id instead of closing the dialog.
    QTest::mouseClick(dialog.button(9), Qt::LeftButton);
    tess::gui::setHelpHandler(nullptr);
    QCOMPARE(asked, helpIdOf(tess::gui::ControlHelp::ConfigurationDialog));
    QCOMPARE(tess::gui::HelpSystem::topicUrl(asked, tess::gui::HelpSource::Control).fileName(),
             QStringLiteral("configuration.html"));
    QVERIFY(dialog.isVisible());
}

QTEST_MAIN(OptionsDialogTest)
#include "options_dialog_test.moc"

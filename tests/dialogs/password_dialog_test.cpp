// The Password dialog: presets from the record, Remember, the hidden cipher
// radios in the transfer, and a mismatch said without showing either entry.
#include "dialogs/password_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "crypto/digest.h"
#include "dialogs/dialog_support.h"

using tess::Cipher;
using tess::Hash;
using tess::PasswordRecord;
using tess::gui::PasswordDialog;

class PasswordDialogTest : public QObject {
    Q_OBJECT
private slots:
    void presetsFromRecord();
    void okCopiesControlsBack();
    void hiddenRadiosTakePartInTransfer_data();
    void hiddenRadiosTakePartInTransfer();
    void cancelLeavesRecord();
    void mismatchIsSaidPlainlyAndTypedAgain();
    void lengthLimitedInBytes();
    void layoutTextsAndHelpIds();
    void closingWipesThePasswordsTheEditsHeld();
};

// Whatever still shares the edits' text when the dialog goes (here a copy
// taken before) finds it zeroed: the buffers were wiped, not just let go.
void PasswordDialogTest::closingWipesThePasswordsTheEditsHeld() {
    PasswordRecord record;
    record.password = std::string_view("from the record");
    record.confirmation = std::string_view("from the record");
    QString shown;
    QString typed;
    {
        // The dialog sits in its own scope, so it is destroyed before the copies are checked.
        // Fifteen zero characters is the length of "from the record", the text both copies held.
        PasswordDialog dialog(record);
        dialog.show();
        shown = dialog.passwordEdit()->text();
        dialog.confirmationEdit()->clear();
        // Typed again, as the confirmation must match to be taken.
        QTest::keyClicks(dialog.confirmationEdit(), "from the record");
        typed = dialog.confirmationEdit()->text();
        QCOMPARE(shown, QStringLiteral("from the record"));
        QCOMPARE(typed, QStringLiteral("from the record"));
        dialog.accept();
    }
    // The record keeps what OK copied into it; only the text the edits held is expected to be
    // zeroed.
    QCOMPARE(record.confirmation.view(), std::string_view("from the record"));
    QCOMPARE(shown, QString(15, QChar(0)));
    QCOMPARE(typed, QString(15, QChar(0)));
}

void PasswordDialogTest::presetsFromRecord() {
    PasswordRecord record;
    record.password = std::string_view("VOLT");
    record.confirmation = std::string_view("VOLT");
    record.cipher = Cipher::Blowfish;
    record.hash = Hash::Sha1;
    // Blowfish and SHA-1 select radios 106 and 110. Both edits mask what they show, and Remember
    // starts unchecked for a record that never set it.
    PasswordDialog dialog(record);
    QCOMPARE(dialog.passwordEdit()->text(), QStringLiteral("VOLT"));
    QCOMPARE(dialog.confirmationEdit()->text(), QStringLiteral("VOLT"));
    QCOMPARE(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.confirmationEdit()->echoMode(), QLineEdit::Password);
    QVERIFY(!dialog.rememberBox()->isChecked());
    QVERIFY(dialog.button(106)->isChecked());
    QVERIFY(!dialog.button(105)->isChecked());
    QVERIFY(dialog.button(110)->isChecked());
}

void PasswordDialogTest::okCopiesControlsBack() {
    PasswordRecord record;
    record.password = std::string_view("VOLT");
    record.confirmation = std::string_view("VOLT");
    record.cipher = Cipher::Diamond2;
    record.hash = Hash::Md5;
    PasswordDialog dialog(record);
    dialog.show();
    // Clearing first matters because keyClicks adds to whatever the edit already shows, which
    // cancelLeavesRecord relies on.
    dialog.passwordEdit()->clear();
    QTest::keyClicks(dialog.passwordEdit(), "s3cret");
    dialog.confirmationEdit()->clear();
    QTest::keyClicks(dialog.confirmationEdit(), "s3cret");
    // Remember turns on, Blowfish (106) and RIPEMD-160 (111) replace Diamond II and MD5, and
    // button 1 accepts the dialog, as the Accepted result shows.
    QTest::mouseClick(dialog.rememberBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.button(106), Qt::LeftButton);
    QTest::mouseClick(dialog.button(111), Qt::LeftButton);
    QTest::mouseClick(dialog.button(1), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(record.password.view(), "s3cret");
    QCOMPARE(record.confirmation.view(), "s3cret");
    // A checked Remember is stored as 1.
    QCOMPARE(record.remember, 1u);
    QVERIFY(record.cipher == Cipher::Blowfish);
    QVERIFY(record.hash == Hash::Ripemd160);
}

// There is one row for each cipher whose radio is hidden: CAST-128 (107) and DES (112).
void PasswordDialogTest::hiddenRadiosTakePartInTransfer_data() {
    QTest::addColumn<bool>("cast");
    QTest::newRow("CAST-128") << true;
    QTest::newRow("DES") << false;
}

void PasswordDialogTest::hiddenRadiosTakePartInTransfer() {
    QFETCH(bool, cast);
    PasswordRecord record;
    record.cipher = cast ? Cipher::Cast128 : Cipher::Des;
    record.hash = Hash::Md5;
    {
        PasswordDialog dialog(record);
        dialog.show();
        // Neither hidden radio is shown, yet the stored cipher checks it and leaves both visible
        // ciphers clear, so OK writes the same cipher back.
        QVERIFY(!dialog.button(107)->isVisible());
        QVERIFY(!dialog.button(112)->isVisible());
        QVERIFY(!dialog.button(105)->isChecked());
        QVERIFY(!dialog.button(106)->isChecked());
        QVERIFY(dialog.button(cast ? 107 : 112)->isChecked());
        dialog.accept();
    }
    QVERIFY(record.cipher == (cast ? Cipher::Cast128 : Cipher::Des));

    // Picking a visible cipher clears the hidden one: one choice per group.
    PasswordDialog dialog(record);
    dialog.show();
    // After this click, accepting must store Diamond2 rather than the hidden cipher that was
    // preset.
    QTest::mouseClick(dialog.button(105), Qt::LeftButton);
    dialog.accept();
    QVERIFY(record.cipher == Cipher::Diamond2);
}

void PasswordDialogTest::cancelLeavesRecord() {
    PasswordRecord record;
    record.password = std::string_view("VOLT");
    record.confirmation = std::string_view("VOLT");
    record.cipher = Cipher::Diamond2;
    record.hash = Hash::Md5;
    PasswordDialog dialog(record);
    dialog.show();
    // The typed text is added to VOLT, Remember is toggled and Blowfish is picked, but Escape
    // rejects and none of it reaches the record.
    QTest::keyClicks(dialog.passwordEdit(), "typed");
    QTest::mouseClick(dialog.rememberBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.button(106), Qt::LeftButton);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(record.password.view(), "VOLT");
    QCOMPARE(record.remember, 0u);
    QVERIFY(record.cipher == Cipher::Diamond2);
}

void PasswordDialogTest::mismatchIsSaidPlainlyAndTypedAgain() {
    PasswordRecord record;
    record.cipher = Cipher::Diamond2;
    record.hash = Hash::Md5;
    PasswordDialog dialog(record);
    dialog.show();
    QTest::keyClicks(dialog.passwordEdit(), "one");
    // The two entries differ only in case, which is enough to count as a mismatch.
    QTest::keyClicks(dialog.confirmationEdit(), "One");
    QString caption;
    QString text;
    // The message box is modal, so the click below blocks in its loop. This zero-delay timer runs
    // inside that loop, reads the caption and text, and accepts the box. If no modal box is up, it
    // returns and leaves caption empty, so the comparison fails.
    QTimer::singleShot(0, &dialog, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        caption = box->windowTitle();
        text = box->text();
        box->accept();
    });
    QTest::mouseClick(dialog.button(1), Qt::LeftButton);
    QCOMPARE(caption, QStringLiteral("Passwords do not Match"));
    // Neither message carries either typed entry.
    QCOMPARE(text, QStringLiteral("The passwords do not match."));
    // Still open, nothing taken into the record, the confirmation to type again.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(record.password.empty());
    QVERIFY(dialog.confirmationEdit()->text().isEmpty());
    QCOMPARE(dialog.passwordEdit()->text(), QStringLiteral("one"));
    // Typing the matching text into the emptied confirmation and pressing OK again is enough to be
    // accepted.
    QTest::keyClicks(dialog.confirmationEdit(), "one");
    QTest::mouseClick(dialog.button(1), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(record.password.view(), "one");
    QCOMPARE(record.confirmation.view(), "one");
}

void PasswordDialogTest::lengthLimitedInBytes() {
    PasswordRecord record;
    PasswordDialog dialog(record);
    dialog.show();
    // The limit counts UTF-8 bytes. With ASCII letters that equals characters, so the two extra
    // letters are refused.
    const QString longest(int(tess::kMaxPasswordLength), QLatin1Char('a'));
    QTest::keyClicks(dialog.passwordEdit(), longest + QStringLiteral("bc"));
    QCOMPARE(dialog.passwordEdit()->text(), longest);
    // Two-byte characters count twice.
    dialog.confirmationEdit()->clear();
    // Each é takes two bytes, so the inserts stop being taken once another would pass the limit.
    // That leaves 123 of the 200 tried, or 246 bytes.
    for (int i = 0; i < 200; ++i) dialog.confirmationEdit()->insert(QString(QChar(0x00E9)));
    QCOMPARE(dialog.confirmationEdit()->text().toUtf8().size(), 246);
    // Both edits now match, so accept takes the password at exactly the limit.
    dialog.confirmationEdit()->setText(longest);
    dialog.accept();
    QCOMPARE(record.password.size(), tess::kMaxPasswordLength);
}

void PasswordDialogTest::layoutTextsAndHelpIds() {
    PasswordRecord record;
    PasswordDialog dialog(record);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Password"));
    QCOMPARE(tess::gui::helpIdOf(dialog.passwordEdit()), 2013);
    QCOMPARE(tess::gui::helpIdOf(dialog.confirmationEdit()), 2014);
    QCOMPARE(tess::gui::helpIdOf(dialog.rememberBox()), 2015);
    QCOMPARE(dialog.rememberBox()->text(), QStringLiteral("Remember Password"));
    // These help ids match those of the same choices in the configuration dialog (2000 for
    // Diamond, 2002 for MD5 and so on), although the button ids differ.
    const struct {
        int id;
        int helpId;
        const char* text;
    } radios[] = {{105, 2000, "Diamond II Cipher"},
                  {106, 2001, "Blowfish Cipher"},
                  {107, 2005, "CAST-128 Cipher"},
                  {112, 2006, "DES cipher"},
                  {109, 2002, "MD5"},
                  {110, 2003, "SHA-1"},
                  {111, 2004, "RIPEMD-160"}};
    for (const auto& radio : radios) {
        QCOMPARE(dialog.button(radio.id)->text(), QString::fromLatin1(radio.text));
        QCOMPARE(tess::gui::helpIdOf(dialog.button(radio.id)), radio.helpId);
    }
    // Control 104 must be a CipherGroupBox, and the first focus goes to the password edit.
    QVERIFY(qobject_cast<tess::gui::CipherGroupBox*>(tess::gui::findControl(&dialog, 104)));
    QCOMPARE(dialog.focusWidget(), dialog.passwordEdit());
}

QTEST_MAIN(PasswordDialogTest)
#include "password_dialog_test.moc"

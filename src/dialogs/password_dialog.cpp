/*
 * Builds the password dialog: two masked edits for the password and its confirmation, a remember
 * box, and cipher and hash radio groups. It copies a PasswordRecord into these controls and back.
 * Each radio's id inside its QButtonGroup is its control id, and cipherButton and hashButton map a
 * Cipher or Hash to that id in both directions. accept writes the record only when both entries
 * are equal, and the destructor wipes the entered text.
 */
#include "dialogs/password_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "crypto/digest.h"
#include "dialogs/dialog_support.h"
#include "dialogs/help.h"

namespace tess::gui {

namespace {

QLineEdit* makeSecretEdit(QWidget* parent, int id, ControlHelp helpId) {
    auto* edit = new QLineEdit(parent);
    setControlId(edit, id);
    setHelpId(edit, helpId);
    edit->setEchoMode(QLineEdit::Password);
    // The verifier carries at most this many bytes of password.
    edit->setMaxLength(static_cast<int>(kMaxPasswordLength));
    // setMaxLength counts QString characters, not bytes, so the same limit is also handed to the
    // validator on the edit.
    edit->setValidator(new Utf8LengthValidator(kMaxPasswordLength, edit));
    return edit;
}

QRadioButton* makeRadio(QWidget* parent, QButtonGroup* group, int id, const char* text, ControlHelp helpId) {
    auto* radio = new QRadioButton(QString::fromLatin1(text), parent);
    setControlId(radio, id);
    setHelpId(radio, helpId);
    // Unlike the options dialog, the group id here is the control id, so checkedId() returns 105
    // to 112, or -1 when nothing is checked.
    group->addButton(radio, id);
    return radio;
}

// The radio of each cipher and digest, by its control id.
int cipherButton(Cipher cipher) {
    // Control ids 105, 106, 107 and 112 match the radios built in the constructor; a value outside
    // the enum gives -1.
    switch (cipher) {
        case Cipher::Diamond2:
            return 105;
        case Cipher::Blowfish:
            return 106;
        case Cipher::Cast128:
            return 107;
        case Cipher::Des:
            return 112;
    }
    return -1;
}

int hashButton(Hash hash) {
    switch (hash) {
        case Hash::Md5:
            return 109;
        case Hash::Sha1:
            return 110;
        case Hash::Ripemd160:
            return 111;
    }
    return -1;
}

}  // namespace

PasswordDialog::PasswordDialog(PasswordRecord& record, QWidget* parent) : QDialog(parent), record_(record) {
    setWindowTitle(QStringLiteral("Password"));
    setHelpId(this, ControlHelp::PasswordDialog);

    password_ = makeSecretEdit(this, 101, ControlHelp::Password);
    confirmation_ = makeSecretEdit(this, 102, ControlHelp::ConfirmPassword);
    remember_ = new QCheckBox(QStringLiteral("Remember Password"), this);
    setControlId(remember_, 103);
    setHelpId(remember_, ControlHelp::RememberPassword);

    auto* cipherBox = new CipherGroupBox(QStringLiteral("Ciphers"), this);
    setControlId(cipherBox, 104);
    ciphers_ = new QButtonGroup(this);
    auto* cipherLayout = new QVBoxLayout(cipherBox);
    cipherLayout->addWidget(makeRadio(cipherBox, ciphers_, 105, "Diamond II Cipher", ControlHelp::Diamond2));
    cipherLayout->addWidget(makeRadio(cipherBox, ciphers_, 106, "Blowfish Cipher", ControlHelp::Blowfish));
    QRadioButton* cast = makeRadio(cipherBox, ciphers_, 107, "CAST-128 Cipher", ControlHelp::Cast128);
    cipherLayout->addWidget(cast);
    cipherLayout->addStretch(1);
    // DES belongs to the cipher choice but not to the box.
    QRadioButton* des = makeRadio(this, ciphers_, 112, "DES cipher", ControlHelp::Des);

    auto* hashBox = new QGroupBox(QStringLiteral("Hash"), this);
    setControlId(hashBox, 108);
    hashes_ = new QButtonGroup(this);
    auto* hashLayout = new QVBoxLayout(hashBox);
    hashLayout->addWidget(makeRadio(hashBox, hashes_, 109, "MD5", ControlHelp::Md5));
    hashLayout->addWidget(makeRadio(hashBox, hashes_, 110, "SHA-1", ControlHelp::Sha1));
    hashLayout->addWidget(makeRadio(hashBox, hashes_, 111, "RIPEMD-160", ControlHelp::Ripemd160));
    hashLayout->addStretch(1);

    const DialogButtons buttons = makeDialogButtons(this);

    auto* form = new QFormLayout;
    auto* passwordLabel = new QLabel(QStringLiteral("Password"), this);
    auto* confirmLabel = new QLabel(QStringLiteral("Confirm Password"), this);
    passwordLabel->setBuddy(password_);
    confirmLabel->setBuddy(confirmation_);
    form->addRow(passwordLabel, password_);
    form->addRow(confirmLabel, confirmation_);
    form->addRow(QString(), remember_);

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(cipherBox, 1);
    boxes->addWidget(hashBox, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(boxes, 1);
    layout->addLayout(buttonRow(buttons));

    // Record to controls. With no cipher (or digest) chosen no radio of its group is checked.
    password_->setText(toQString(record_.password));
    confirmation_->setText(toQString(record_.confirmation));
    remember_->setChecked(record_.remember != 0);
    // This runs before CAST-128 and DES are hidden, so a record naming either still gets its radio
    // checked.
    if (record_.cipher) ciphers_->button(cipherButton(*record_.cipher))->setChecked(true);
    if (record_.hash) hashes_->button(hashButton(*record_.hash))->setChecked(true);

    // Only Diamond II and Blowfish are offered; the others keep their state.
    cast->hide();
    des->hide();

    // With the password focused and selected, typing replaces a remembered password instead of
    // appending to it.
    password_->setFocus();
    password_->selectAll();
    resizeToDialogUnits(this, 192, 156);
}

PasswordDialog::~PasswordDialog() {
    // Leave no copy of the password in the widgets' buffers: wiped where they
    // are, then let go.
    for (QLineEdit* edit : {password_, confirmation_}) {
        // Runs for both edits, whether the dialog was accepted or rejected.
        wipeText(edit->text());
        edit->clear();
    }
}

void PasswordDialog::accept() {
    // The two QStrings are compared exactly, so an empty password with an empty confirmation
    // passes.
    if (password_->text() != confirmation_->text()) {
        // Said without showing either entry, and the dialog stays for the
        // person to type the confirmation again.
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Passwords do not Match"),
                        QStringLiteral("The passwords do not match."), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("passwordMismatch"));
        box.exec();
        // Only the confirmation is cleared and the password keeps what was typed. Returning before
        // QDialog::accept leaves the dialog open and the record unchanged.
        confirmation_->clear();
        confirmation_->setFocus();
        return;
    }
    record_.password = toSecret(password_->text());
    record_.confirmation = toSecret(confirmation_->text());
    // Stored as 1 or 0; the constructor treats any non-zero value as checked.
    record_.remember = remember_->isChecked() ? 1 : 0;
    // Reset first, so with no radio checked checkedId() is -1, matches no cipher, and the record
    // ends with none. A hidden but checked radio such as CAST-128 (107) matches and is kept.
    record_.cipher = std::nullopt;
    for (const Cipher cipher : kCiphers)
        if (ciphers_->checkedId() == cipherButton(cipher)) record_.cipher = cipher;
    record_.hash = std::nullopt;
    for (const Hash hash : kHashes)
        if (hashes_->checkedId() == hashButton(hash)) record_.hash = hash;
    QDialog::accept();
}

// Looks a control up by control id. Ids 101, 102, 104 and 108 name edits or group boxes, which are
// not buttons, so the cast gives null.
QAbstractButton* PasswordDialog::button(int id) const { return qobject_cast<QAbstractButton*>(findControl(this, id)); }

}  // namespace tess::gui

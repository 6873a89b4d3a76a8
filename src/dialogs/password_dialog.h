#pragma once
// The Password dialog: password, confirmation, "Remember Password" and the
// cipher and digest choices. It checks nothing itself; the key set-up that
// calls it presets the record and compares the two entries afterwards.
#include <QDialog>
#include <QGroupBox>

#include "archive/user_interface.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLineEdit;

namespace tess::gui {

// The box holding the cipher radios; it adds no behaviour to a group box.
class CipherGroupBox : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;
};

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(PasswordRecord& record, QWidget* parent = nullptr);
    ~PasswordDialog() override;

    // Copies every control into the record, then closes with OK; when the two
    // entries differ it says so and stays open for them to be typed again.
    void accept() override;

    [[nodiscard]] QLineEdit* passwordEdit() const { return password_; }
    [[nodiscard]] QLineEdit* confirmationEdit() const { return confirmation_; }
    [[nodiscard]] QCheckBox* rememberBox() const { return remember_; }
    [[nodiscard]] QAbstractButton* button(int id) const;

private:
    PasswordRecord& record_;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirmation_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QButtonGroup* ciphers_ = nullptr;
    QButtonGroup* hashes_ = nullptr;
};

}  // namespace tess::gui

#pragma once
// The configuration dialog: default cipher, mode, hash and the option flags.
#include <QDialog>
#include <array>

#include "archive/settings.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QRadioButton;

namespace tess::gui {

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    // Shows the record's values; accept() writes the controls back into it,
    // reject() leaves it untouched.
    explicit OptionsDialog(SettingsRecord& record, QWidget* parent = nullptr);

    void accept() override;

    // The radio or check box with the given control id (102..116), or null.
    [[nodiscard]] QAbstractButton* button(int id) const;

private:
    void recordToControls();

    SettingsRecord& record_;
    QButtonGroup* cipherGroup_ = nullptr;
    QButtonGroup* modeGroup_ = nullptr;
    QButtonGroup* hashGroup_ = nullptr;
    QCheckBox* scramble_ = nullptr;
    QCheckBox* extendedInfo_ = nullptr;
    QCheckBox* compression_ = nullptr;
};

// Checks the button whose 1-based position in the group equals `value`, or
// none when the value is out of range.
void checkByNumber(QButtonGroup* group, int value);
// The 1-based position of the first checked button, or 1 when none is.
int numberOfChecked(const QButtonGroup* group);

}  // namespace tess::gui

/*
 * Builds the configuration dialog from three radio groups and three check boxes, each tagged with
 * a control id and a help id, and copies values between them and a SettingsRecord. Inside each
 * QButtonGroup a radio's id is its 1-based position, so the record's defaultCipher, defaultMode
 * and defaultHash hold positions. recordToControls sets them through checkByNumber, and accept
 * reads them back through numberOfChecked. Choices that are not offered are hidden but stay in
 * their groups, and only accept writes the record.
 */
#include "dialogs/options_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialogs/dialog_support.h"
#include "dialogs/help.h"

namespace tess::gui {

namespace {

// One radio of a group: its control id, label, help topic and whether it is hidden. Its place in
// the list, not its id, decides the number stored in the record.
struct Choice {
    int id;
    const char* text;
    ControlHelp helpId;
    bool hidden;
};

QGroupBox* makeGroup(QWidget* parent, int id, const char* title, QButtonGroup* group,
                     std::initializer_list<Choice> choices) {
    auto* box = new QGroupBox(QString::fromLatin1(title), parent);
    setControlId(box, id);
    auto* layout = new QVBoxLayout(box);
    int number = 1;
    for (const Choice& choice : choices) {
        auto* radio = new QRadioButton(QString::fromLatin1(choice.text), box);
        setControlId(radio, choice.id);
        setHelpId(radio, choice.helpId);
        // The group id is the position counting from 1, so in the cipher group Diamond2 is 1,
        // Blowfish 2, CAST-128 3 and DES 4.
        group->addButton(radio, number++);
        layout->addWidget(radio);
        // Hidden choices stay in the group so stored values round-trip.
        if (choice.hidden) radio->hide();
    }
    layout->addStretch(1);
    return box;
}

QCheckBox* makeCheck(QWidget* parent, int id, const char* text, ControlHelp helpId, bool hidden) {
    auto* check = new QCheckBox(QString::fromLatin1(text), parent);
    setControlId(check, id);
    setHelpId(check, helpId);
    if (hidden) check->hide();
    return check;
}

}  // namespace

void checkByNumber(QButtonGroup* group, int value) {
    // An exclusive group will not let its checked button be turned off, so exclusivity is lifted
    // while every button is set. With a value of 0 or 5 in a four-button group, all of them end up
    // unchecked.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(group->id(b) == value);
    group->setExclusive(true);
}

int numberOfChecked(const QButtonGroup* group) {
    // Lowest position wins should several ever be checked.
    int found = 0;
    for (QAbstractButton* b : group->buttons())
        if (b->isChecked() && (found == 0 || group->id(b) < found)) found = group->id(b);
    // When no button is checked the result is position 1, so a record holding an out-of-range
    // number is saved back as 1 if the dialog is accepted unchanged.
    return found == 0 ? 1 : found;
}

OptionsDialog::OptionsDialog(SettingsRecord& record, QWidget* parent) : QDialog(parent), record_(record) {
    setWindowTitle(QStringLiteral("Tessarine Configuration"));
    setHelpId(this, ControlHelp::ConfigurationDialog);

    cipherGroup_ = new QButtonGroup(this);
    modeGroup_ = new QButtonGroup(this);
    hashGroup_ = new QButtonGroup(this);
    QGroupBox* cipherBox = makeGroup(this, 101, "Default Cipher", cipherGroup_,
                                     {{102, "Diamond2 Block Cipher", ControlHelp::Diamond2, false},
                                      {103, "Blowfish Block Cipher", ControlHelp::Blowfish, false},
                                      {115, "CAST-128", ControlHelp::Cast128, true},
                                      {116, "DES Block Cipher", ControlHelp::Des, true}});
    QGroupBox* modeBox = makeGroup(this, 104, "Default Mode", modeGroup_,
                                   {{105, "Cipher Block Chaining (cbc)", ControlHelp::ModeCbc, false},
                                    {106, "Electronic Code Book (ecb)", ControlHelp::ModeEcb, true},
                                    {107, "Output Feed Back (ofb)", ControlHelp::ModeOfb, true}});
    QGroupBox* hashBox = makeGroup(this, 108, "Default Hash", hashGroup_,
                                   {{109, "Message Digest5 (MD5)", ControlHelp::Md5, false},
                                    {110, "Secure Hash Algorithm (SHA-1)", ControlHelp::Sha1, false},
                                    {111, "RIPEMD-160", ControlHelp::Ripemd160, false}});
    scramble_ = makeCheck(this, 112, "Scramble Filenames", ControlHelp::ScrambleNames, true);
    extendedInfo_ = makeCheck(this, 113, "Show Extended Information", ControlHelp::ExtendedInformation, false);
    compression_ = makeCheck(this, 114, "Enable Compression", ControlHelp::Compression, true);
    const DialogButtons buttons = makeDialogButtons(this);

    auto* groups = new QHBoxLayout;
    groups->addWidget(cipherBox, 1);
    groups->addWidget(modeBox, 1);
    groups->addWidget(hashBox, 1);

    auto* checks = new QVBoxLayout;
    checks->addWidget(scramble_);
    checks->addWidget(extendedInfo_);
    checks->addWidget(compression_);

    auto* bottom = new QHBoxLayout;
    bottom->addLayout(checks);
    bottom->addStretch(1);
    bottom->addWidget(buttons.ok);
    bottom->addWidget(buttons.cancel);
    bottom->addWidget(buttons.help);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups, 1);
    layout->addLayout(bottom);

    // Runs after every control exists. The hidden CAST-128 or DES radio can be checked here, and
    // accept then writes its position, 3 or 4, back unchanged.
    recordToControls();
    resizeToDialogUnits(this, 367, 155);
}

void OptionsDialog::recordToControls() {
    checkByNumber(cipherGroup_, record_.defaultCipher);
    checkByNumber(modeGroup_, record_.defaultMode);
    checkByNumber(hashGroup_, record_.defaultHash);
    // Each box shows whether its own bit is set in optionFlags; the hidden scramble and
    // compression boxes still follow the record.
    scramble_->setChecked(record_.optionFlags & kOptionScramble);
    extendedInfo_->setChecked(record_.optionFlags & kOptionExtendedInfo);
    compression_->setChecked(record_.optionFlags & kOptionCompression);
}

void OptionsDialog::accept() {
    record_.defaultCipher = static_cast<std::int16_t>(numberOfChecked(cipherGroup_));
    record_.defaultMode = static_cast<std::int16_t>(numberOfChecked(modeGroup_));
    record_.defaultHash = static_cast<std::int16_t>(numberOfChecked(hashGroup_));
    // Starts from zero, so after accept optionFlags holds only these three bits, whatever else it
    // held before.
    std::uint32_t flags = 0;
    if (scramble_->isChecked()) flags |= kOptionScramble;
    if (extendedInfo_->isChecked()) flags |= kOptionExtendedInfo;
    if (compression_->isChecked()) flags |= kOptionCompression;
    record_.optionFlags = flags;
    QDialog::accept();
}

// Found by control id. An id that names a group box, such as 101, is not a button, so the cast
// gives null.
QAbstractButton* OptionsDialog::button(int id) const { return qobject_cast<QAbstractButton*>(findControl(this, id)); }

}  // namespace tess::gui

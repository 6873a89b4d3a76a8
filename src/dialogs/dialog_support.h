#pragma once
// Helpers every dialog of the desktop program shares: sizes in dialog units,
// help ids on controls, the Help button's hook, and text conversions.
#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QSize>
#include <QString>
#include <QValidator>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/secret.h"

class QAbstractButton;
class QPushButton;
class QWidget;

namespace tess::gui {

// Dialog units scaled to a font: a horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its height.
// Layouts are sized from these so they follow the font and the screen scale.
int dluX(const QFont& font, int units);
int dluY(const QFont& font, int units);
QSize dluSize(const QFont& font, int width, int height);
// Resizes a laid-out dialog to its nominal size in dialog units, or larger
// when its contents need more room.
void resizeToDialogUnits(QDialog* dialog, int width, int height);

// The help topic of a control (or of a dialog), read by the help window.
inline constexpr const char* kHelpIdProperty = "helpId";
void setHelpId(QWidget* widget, int helpId);
int helpIdOf(const QWidget* widget);  // 0 when none

// What the Help buttons call. The application installs the handler that
// opens its help window; without one the buttons do nothing.
using HelpHandler = std::function<void(QWidget* from, int helpId)>;
void setHelpHandler(HelpHandler handler);
void requestHelp(QWidget* from, int helpId);

// The "OK" / "Cancel" / "Help" row of the dialogs, in that tab order.
struct DialogButtons {
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* help = nullptr;
};
// Creates the three buttons, wires OK to accept, Cancel to reject and Help to
// requestHelp with the dialog's own help id; OK is the default button.
DialogButtons makeDialogButtons(QDialog* dialog, const QString& okText = QStringLiteral("OK"));
// The three buttons right-aligned in one row, as the dialogs lay them out.
QHBoxLayout* buttonRow(const DialogButtons& buttons);

// The program's own icon, for every window it shows (drawn from the bundled
// bitmaps, so it needs no image plugin).
QIcon programIcon();

// Identifies a control by the number it carries in the dialog's table.
void setControlId(QWidget* widget, int id);
QWidget* findControl(const QWidget* dialog, int id);

// Refuses input whose UTF-8 form is longer than the given byte count (the
// records hold bytes, and the key set-up limits them in bytes).
class Utf8LengthValidator : public QValidator {
public:
    Utf8LengthValidator(std::size_t maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}
    State validate(QString& input, int& pos) const override;

private:
    std::size_t maxBytes_;
};

QString toQString(std::string_view text);
// `text` with each control byte (below 0x20, and 0x7F) as \xNN, except the
// bytes in `kept`: a name the lock key did not decode (or one made elsewhere)
// must neither vanish nor break the line it is shown in.
QString withControlsEscaped(std::string_view text, std::string_view kept = {});
QString toQString(const SecretString& text);
std::string toStdString(const QString& text);
// Converts through a buffer that is wiped afterwards.
SecretString toSecret(const QString& text);
// Zeroes the characters of `text` where they are stored, in every copy that
// shares them (a line edit's own text included): for a password the widget
// is about to let go of, which Qt would free without wiping.
void wipeText(const QString& text);

}  // namespace tess::gui

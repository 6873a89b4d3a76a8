/*
 * Implements the shared dialog helpers. Dialog units become pixels from a font's metrics. Help ids
 * and control ids are kept as widget properties, and control ids also go into object names so
 * findControl can search by name. The one Help handler for the whole process lives in a
 * function-local static; until setHelpHandler runs, help requests are dropped. Text moves between
 * QString, std::string and SecretString, and every temporary UTF-8 copy that may hold a password
 * is wiped before it is freed.
 */
#include "dialogs/dialog_support.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace tess::gui {

namespace {

HelpHandler& helpHandler() {
    // Created on first use, so the handler can be set at any point during start-up. It stays empty
    // until setHelpHandler runs.
    static HelpHandler handler;
    return handler;
}

int averageCharWidth(const QFont& font) {
    // The average over the Latin letters, rounded, as dialog units are defined.
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    // The 52 letters add up to twice the average width, so +1 and /2 round to the nearest pixel.
    // Example: 364 px gives 364/26 = 14, then (14+1)/2 = 7; 390 px gives 15, then 8.
    return (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
}

constexpr const char* kControlIdProperty = "controlId";

}  // namespace

// Multiplies before dividing so less is lost to truncation. Example: average width 7 and 150 units
// give 150*7/4 = 262 px.
int dluX(const QFont& font, int units) { return units * averageCharWidth(font) / 4; }

// Example: a line height of 16 and 120 units give 120*16/8 = 240 px.
int dluY(const QFont& font, int units) { return units * QFontMetrics(font).height() / 8; }

QSize dluSize(const QFont& font, int width, int height) { return {dluX(font, width), dluY(font, height)}; }

void resizeToDialogUnits(QDialog* dialog, int width, int height) {
    // Activating the layout first makes sizeHint reflect the real contents. expandedTo keeps the
    // larger value in each direction, so the dialog only grows beyond its nominal size.
    if (QLayout* layout = dialog->layout()) layout->activate();
    dialog->resize(dluSize(dialog->font(), width, height).expandedTo(dialog->sizeHint()));
}

void setHelpId(QWidget* widget, int helpId) { widget->setProperty(kHelpIdProperty, helpId); }

int helpIdOf(const QWidget* widget) {
    const QVariant value = widget->property(kHelpIdProperty);
    // A widget with no property gives 0.
    return value.isValid() ? value.toInt() : 0;
}

void setHelpHandler(HelpHandler handler) { helpHandler() = std::move(handler); }

void requestHelp(QWidget* from, int helpId) {
    // With no handler installed, the request is silently ignored.
    if (helpHandler()) helpHandler()(from, helpId);
}

DialogButtons makeDialogButtons(QDialog* dialog, const QString& okText) {
    DialogButtons buttons;
    buttons.ok = new QPushButton(okText, dialog);
    buttons.cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    buttons.help = new QPushButton(QStringLiteral("Help"), dialog);
    // Fixed numbers, so findControl can reach the three buttons as "control1", "control2" and
    // "control9".
    setControlId(buttons.ok, 1);
    setControlId(buttons.cancel, 2);
    setControlId(buttons.help, 9);
    buttons.ok->setDefault(true);
    QObject::connect(buttons.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(buttons.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The dialog's help id is read at click time, so a setHelpId made after the buttons exist
    // still counts.
    QObject::connect(buttons.help, &QPushButton::clicked, dialog, [dialog] { requestHelp(dialog, helpIdOf(dialog)); });
    return buttons;
}

QHBoxLayout* buttonRow(const DialogButtons& buttons) {
    auto* row = new QHBoxLayout;
    // The leading stretch pushes the buttons to the right edge.
    row->addStretch(1);
    row->addWidget(buttons.ok);
    row->addWidget(buttons.cancel);
    row->addWidget(buttons.help);
    return row;
}

QIcon programIcon() {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/app/tessarine-%1.png").arg(side), QSize(side, side));
    return icon;
}

void setControlId(QWidget* widget, int id) {
    widget->setProperty(kControlIdProperty, id);
    // findControl looks controls up by this name, so two widgets with the same id in one dialog
    // would make the lookup ambiguous.
    widget->setObjectName(QStringLiteral("control%1").arg(id));
}

QWidget* findControl(const QWidget* dialog, int id) {
    return dialog->findChild<QWidget*>(QStringLiteral("control%1").arg(id));
}

QValidator::State Utf8LengthValidator::validate(QString& input, int&) const {
    // The input may be a password: the converted copy is wiped, not just freed.
    QByteArray bytes = input.toUtf8();
    // Length is counted in UTF-8 bytes, not QChars. Example: "é" is one QChar but two bytes. The
    // size is saved before the wipe so the comparison still sees it.
    const auto size = static_cast<std::size_t>(bytes.size());
    secureWipe(bytes.data(), size);
    return size <= maxBytes_ ? Acceptable : Invalid;
}

QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString toQString(const SecretString& text) { return toQString(text.view()); }

QString withControlsEscaped(std::string_view text, std::string_view kept) {
    const auto escape = [kept](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: with `kept` = "\n", a newline passes through unchanged but a tab becomes \x09.
        return (byte < 0x20 || byte == 0x7F) && kept.find(c) == std::string_view::npos;
    };
    // Nothing to escape: the text is converted directly, with no extra copy.
    if (std::none_of(text.begin(), text.end(), escape)) return toQString(text);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    // Each escaped byte grows from one character to four; the extra 16 covers a few of them before
    // any reallocation.
    shown.reserve(text.size() + 16);
    for (const char c : text) {
        if (!escape(c)) {
            shown.push_back(c);
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        shown += "\\x";
        // High nibble first, then low. Example: 0x1B becomes "\x1B".
        shown.push_back(kHex[byte >> 4]);
        shown.push_back(kHex[byte & 0xF]);
    }
    return toQString(shown);
}

std::string toStdString(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The explicit length keeps any embedded NUL characters.
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

void wipeText(const QString& text) {
    // Only text on the heap can be written; a literal's lives in read-only memory.
    if (text.isEmpty() || !text.data_ptr().isMutable()) return;
    secureWipe(const_cast<QChar*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

SecretString toSecret(const QString& text) {
    QByteArray bytes = text.toUtf8();
    // The secret is built from the bytes before they are zeroed, so only the temporary buffer is
    // wiped.
    SecretString secret(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    secureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return secret;
}

}  // namespace tess::gui

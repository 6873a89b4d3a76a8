#include "dialogs/results_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/dialog_support.h"

namespace tess::gui {

QString reportToDisplayText(std::string_view report) {
    // Line breaks and tabs are the report's own; any other control byte comes
    // from a name and is shown escaped, as in the list.
    QString text = withControlsEscaped(report, "\r\n\t");
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

ResultsWindow::ResultsWindow(std::string_view report, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Operation Results"));

    auto* heading = new QLabel(QStringLiteral("Results"), this);
    heading->setAlignment(Qt::AlignCenter);

    text_ = new QPlainTextEdit(this);
    setControlId(text_, 9500);
    text_->setReadOnly(true);
    // Read-only still lets the user select and copy the lines.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long paths wrap, so only the vertical scroll bar is ever needed.
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setPlainText(reportToDisplayText(report));

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    setControlId(close, 1);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(close);
    buttonRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(text_, 1);
    layout->addLayout(buttonRow);

    resizeToDialogUnits(this, 240, 120);
}

void ResultsWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    text_->setFocus();
}

}  // namespace tess::gui

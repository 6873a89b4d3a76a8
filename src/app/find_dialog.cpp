/*
 * Builds the modeless Find dialog: a labelled line edit capped at kMaxText characters, a default
 * Find Next button and Cancel. Each Find Next click emits findNext with the current text and
 * leaves the dialog open; Cancel rejects it.
 */
#include "app/find_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tess::gui {

FindDialog::FindDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Find"));
    setModal(false);
    // The dialog deletes itself when closed, so a pointer to it dangles afterwards unless it is
    // guarded.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QHBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Fi&nd what:"), this);
    edit_ = new QLineEdit(this);
    edit_->setMaxLength(kMaxText);
    // setMaxLength limits typing. left() also cuts a longer starting text to 80 characters.
    edit_->setText(text.left(kMaxText));
    edit_->setMinimumWidth(220);
    label->setBuddy(edit_);
    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    auto* next = buttons->addButton(QStringLiteral("&Find Next"), QDialogButtonBox::ActionRole);
    next->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(label);
    layout->addWidget(edit_, 1);
    layout->addWidget(buttons);
    connect(next, &QPushButton::clicked, this, [this] { emit findNext(edit_->text()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString FindDialog::text() const { return edit_->text(); }

}  // namespace tess::gui

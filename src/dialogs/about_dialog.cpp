/*
 * Shows the About box from a name-to-text block of version values. VersionInfo holds either the
 * block built from the build's macros or one supplied by the caller, possibly none. The dialog
 * reads four values into plain-text labels and leaves a label at its default when its value is
 * absent. The line accessors return what the labels finally show.
 */
#include "dialogs/about_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

#include "dialogs/dialog_support.h"

#ifndef TESS_PRODUCT_NAME
#error "TESS_PRODUCT_NAME comes from the build"
#endif

namespace tess::gui {

VersionInfo::VersionInfo() : block_(programBlock()) {}

// An empty optional gives no block, so every lookup yields nullopt.
VersionInfo::VersionInfo(std::optional<Block> block) : block_(std::move(block)) {}

VersionInfo::Block VersionInfo::programBlock() {
    Block block{{"ProductName", TESS_PRODUCT_NAME},
                {"ProductVersion", TESS_VERSION},
                {"FileDescription", TESS_FILE_DESCRIPTION},
                {"LegalCopyright", TESS_LEGAL_COPYRIGHT}};
#ifdef TESS_SPECIAL_BUILD
    // Without the macro the block has no SpecialBuild entry, so looking that name up finds
    // nothing.
    block.emplace("SpecialBuild", TESS_SPECIAL_BUILD);
#endif
    return block;
}

std::optional<std::string> VersionInfo::value(const char* name) const {
    if (!block_) return std::nullopt;
    const auto found = block_->find(name);
    if (found == block_->end()) return std::nullopt;
    return found->second;
}

AboutDialog::AboutDialog(QWidget* parent, const VersionInfo& version) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Tessarine"));

    product_ = new QLabel(QStringLiteral("Version"), this);
    setControlId(product_, 22001);
    auto* name = new QLabel(QStringLiteral("Tessarine"), this);
    legal_ = new QLabel(this);
    setControlId(legal_, 22002);
    special_ = new QLabel(this);
    setControlId(special_, 22003);
    // The special-build label is left out here because it is aligned to the right instead.
    for (QLabel* label : {product_, name, legal_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
    }
    special_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    special_->setTextFormat(Qt::PlainText);

    // Both values are needed; with name "Tessarine" and version "2.0" the line becomes "Tessarine
    // Version 2.0", otherwise it stays "Version".
    if (const auto productName = version.productName(), productVersion = version.productVersion();
        productName && productVersion) {
        product_->setText(
            QStringLiteral("%1 %2 %3").arg(toQString(*productName), product_->text(), toQString(*productVersion)));
    }
    if (const auto legal = version.legalCopyright()) legal_->setText(toQString(*legal));
    if (const auto special = version.specialBuild()) special_->setText(toQString(*special));

    auto* icon = new QLabel(this);
    // The program's own icon, whether or not the application has set one.
    const QIcon appIcon = programIcon();
    const int side = style()->pixelMetric(QStyle::PM_LargeIconSize);
    // The pixmap is taken at the dialog's device pixel ratio so the large icon stays sharp on
    // scaled screens.
    icon->setPixmap(appIcon.pixmap(QSize(side, side), devicePixelRatio()));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, 1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* lines = new QVBoxLayout;
    lines->addWidget(product_);
    lines->addWidget(name);
    lines->addWidget(legal_);
    lines->addWidget(special_);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(lines, 1);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(ok);
    buttonRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttonRow);

    // The size is given in dialog units, 204 wide and 65 high, rather than pixels.
    resizeToDialogUnits(this, 204, 65);
}

// These accessors return the labels' final text, including the composed product line.
QString AboutDialog::productLine() const { return product_->text(); }
QString AboutDialog::legalLine() const { return legal_->text(); }
QString AboutDialog::specialBuildLine() const { return special_->text(); }

}  // namespace tess::gui

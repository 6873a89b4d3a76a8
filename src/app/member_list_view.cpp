#include "app/member_list_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "archive/document.h"
#include "dialogs/dialog_support.h"

namespace tess::gui {

namespace {

struct Column {
    const char* header;
    int width;
    Qt::Alignment alignment;
};
constexpr Column kColumns[] = {
    {"Name", 250, Qt::AlignLeft | Qt::AlignVCenter},     {"Modified", 130, Qt::AlignHCenter | Qt::AlignVCenter},
    {"Size", 100, Qt::AlignRight | Qt::AlignVCenter},    {"Crypt", 100, Qt::AlignRight | Qt::AlignVCenter},
    {"Flags", 100, Qt::AlignHCenter | Qt::AlignVCenter},
};

QString shownKey(const std::string& key) { return withControlsEscaped(key); }

// Cells whose text does not fit show it whole in a tooltip. In the List view
// every item is as wide as the Name column of the Detailed view: the items
// share one size (measuring 100,000 names would cost more than showing them),
// so a name longer than that is shortened in the middle, as in the columns.
class MemberDelegate : public QStyledItemDelegate {
public:
    MemberDelegate(int itemWidth, QObject* parent) : QStyledItemDelegate(parent), itemWidth_(itemWidth) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (itemWidth_ > 0) size.setWidth(itemWidth_);
        return size;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QStyle* style = view->style();
        // The room the style gives the text, less the margins it draws it within.
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, view);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        if (!item.text.isEmpty() && item.fontMetrics.horizontalAdvance(item.text) > textRect.width() - 2 * margin)
            QToolTip::showText(event->globalPos(), item.text, view->viewport(), option.rect);
        else
            QToolTip::hideText();
        return true;
    }

private:
    int itemWidth_;
};

// The rows are one flat list: a changed selection repaints the rows in view.
// The views' own regions cost a walk per row of a range: the tree's through
// its table of rows from the row it looked at last to both ends of every
// range, the list's through the place of every row in the range.
template <class View>
class FlatView : public View {
public:
    using View::View;

protected:
    QRegion visualRegionForSelection(const QItemSelection& selection) const override {
        return selection.isEmpty() ? QRegion() : QRegion(this->viewport()->rect());
    }
};
using MemberTreeView = FlatView<QTreeView>;
using MemberItemsView = FlatView<QListView>;

}  // namespace

MemberTableModel::MemberTableModel(ArchiveDocument& doc, bool extendedColumns, QObject* parent)
    : QAbstractTableModel(parent), doc_(doc), columns_(extendedColumns ? 5 : 3) {
    rowIcon_ = QIcon::fromTheme(QStringLiteral("text-x-generic"), QIcon(QStringLiteral(":/icons/toolbar/member.svg")));
}

int MemberTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownCount(); }

int MemberTableModel::shownCount() const {
    return static_cast<int>(isFiltered() ? visible_.size() : doc_.members().size());
}

QModelIndex MemberTableModel::index(int row, int column, const QModelIndex& parent) const {
    // The tree view asks for every row as it lays them out: bounds only.
    if (parent.isValid() || row < 0 || column < 0 || column >= columns_ || row >= shownCount()) return {};
    return createIndex(row, column);
}

int MemberTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

std::size_t MemberTableModel::documentRow(int row) const {
    return isFiltered() ? visible_[static_cast<std::size_t>(row)] : static_cast<std::size_t>(row);
}

int MemberTableModel::viewRow(std::size_t documentRow) const {
    if (!isFiltered()) return documentRow < doc_.members().size() ? static_cast<int>(documentRow) : -1;
    const auto it = std::lower_bound(visible_.begin(), visible_.end(), documentRow);
    return it != visible_.end() && *it == documentRow ? static_cast<int>(it - visible_.begin()) : -1;
}

QVariant MemberTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columns_) return {};
    const std::size_t row = documentRow(index.row());
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == 0) return shownKey(std::string(doc_.members().keyAt(row)));
            return QString::fromStdString(doc_.rowText(row, index.column()));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(kColumns[index.column()].alignment);
        case Qt::DecorationRole:
            if (index.column() == 0) return rowIcon_;
            return {};
        default:
            return {};
    }
}

QVariant MemberTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kColumns[section].header);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(kColumns[section].alignment);
    return {};
}

Qt::ItemFlags MemberTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

std::vector<std::uint32_t> MemberTableModel::searchAll(std::string_view upperText) {
    keys_.buildSome(doc_.members(), doc_.members().size());
    return keys_.rowsContaining(upperText);
}

bool MemberTableModel::foldKeys(std::size_t rows) { return keys_.buildSome(doc_.members(), rows); }

void MemberTableModel::reload() {
    beginResetModel();
    // Keys folded before belong to other rows: fold from the first row again.
    if (doc_.members().size() == 0)
        keys_.clear();
    else
        keys_.restart();
    if (isFiltered()) visible_ = searchAll(filter_);
    endResetModel();
}

bool MemberTableModel::setFilter(std::string upperText) {
    if (upperText == filter_) return false;
    std::vector<std::uint32_t> shown;
    if (!upperText.empty()) {
        // A longer text matches a subset of what the shorter one matched.
        if (isFiltered() && keys_.complete() && upperText.starts_with(filter_))
            shown = keys_.rowsContaining(upperText, &visible_);
        else
            shown = searchAll(upperText);
    }
    const std::size_t rows = doc_.members().size();
    const bool allBefore = !isFiltered() || visible_.size() == rows;
    const bool allAfter = upperText.empty() || shown.size() == rows;
    // A text every row still holds (the first letters of a part all names
    // share, or no text after one that hid nothing) or one showing the same
    // rows changes no row: the views keep their rows, place and current row,
    // where a reset would make them lay out every row again.
    if ((allBefore && allAfter) || (!allBefore && !allAfter && shown == visible_)) {
        filter_ = std::move(upperText);
        visible_ = std::move(shown);
        return false;
    }
    beginResetModel();
    filter_ = std::move(upperText);
    visible_ = std::move(shown);
    endResetModel();
    return true;
}

MemberListView::MemberListView(ArchiveDocument& doc, bool extendedColumns, QWidget* parent)
    : QWidget(parent), doc_(doc) {
    model_ = new MemberTableModel(doc, extendedColumns, this);
    selection_ = new QItemSelectionModel(model_, this);

    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("filter"));
    filter_->setPlaceholderText(QStringLiteral("Filter by name (Ctrl+L)"));
    filter_->setToolTip(QStringLiteral("Shows only the members whose name contains this text, in any letter case"));
    filter_->setAccessibleName(QStringLiteral("Filter"));
    filter_->setClearButtonEnabled(true);
    filterCount_ = new QLabel(this);
    filterCount_->setObjectName(QStringLiteral("filterCount"));
    filterCount_->hide();

    report_ = new MemberTreeView(this);
    report_->setObjectName(QStringLiteral("listWindow19740"));
    report_->setModel(model_);
    report_->setSelectionModel(selection_);
    report_->setRootIsDecorated(false);
    report_->setItemsExpandable(false);
    report_->setUniformRowHeights(true);
    report_->setSortingEnabled(false);
    report_->setAllColumnsShowFocus(true);
    report_->setSelectionBehavior(QAbstractItemView::SelectRows);
    report_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    report_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The header asks at each paint whether its columns are wholly
    // selected, which this Qt answers by visiting every row. It shows
    // nothing of the selection here: it gets one of its own that stays empty.
    report_->header()->setSelectionModel(new QItemSelectionModel(model_, report_->header()));
    report_->header()->setSectionsClickable(false);
    report_->header()->setStretchLastSection(false);
    for (int c = 0; c < model_->columnCount(); ++c) {
        report_->header()->setSectionResizeMode(c, QHeaderView::Interactive);
        report_->setColumnWidth(c, kColumns[c].width);
    }

    list_ = new MemberItemsView(this);
    list_->setModel(model_);
    list_->setSelectionModel(selection_);
    list_->setViewMode(QListView::ListMode);
    list_->setFlow(QListView::TopToBottom);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(true);
    list_->setLayoutMode(QListView::Batched);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // Long names lose their middle, so the file name at the end stays in view.
    report_->setTextElideMode(Qt::ElideMiddle);
    list_->setTextElideMode(Qt::ElideMiddle);
    report_->setItemDelegate(new MemberDelegate(0, report_));
    list_->setItemDelegate(new MemberDelegate(kColumns[0].width, list_));

    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(2, 2, 6, 0);
    filterRow->addWidget(filter_, 1);
    filterRow->addWidget(filterCount_);

    stack_ = new QStackedLayout;
    stack_->addWidget(report_);
    stack_->addWidget(list_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(filterRow);
    layout->addLayout(stack_, 1);

    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(report_), static_cast<QAbstractItemView*>(list_)}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& pos) { emit contextMenuRequested(view->viewport()->mapToGlobal(pos)); });
        connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { emit rowActivated(); });
        view->installEventFilter(this);
    }
    filter_->installEventFilter(this);
    foldTimer_ = new QTimer(this);
    connect(foldTimer_, &QTimer::timeout, this, &MemberListView::foldSomeKeys);
    report_->viewport()->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    connect(selection_, &QItemSelectionModel::selectionChanged, this, &MemberListView::mirrorSelection);
    connect(filter_, &QLineEdit::textChanged, this, &MemberListView::applyFilter);
    setFocusProxy(report_);
}

QAbstractItemView* MemberListView::currentView() const {
    return isReportPresentation() ? static_cast<QAbstractItemView*>(report_) : list_;
}

void MemberListView::setReportPresentation(bool report) {
    const bool listHadFocus = currentView()->hasFocus();
    stack_->setCurrentWidget(report ? static_cast<QWidget*>(report_) : list_);
    setFocusProxy(currentView());
    if (listHadFocus) currentView()->setFocus();
    currentView()->viewport()->update();
}

bool MemberListView::isReportPresentation() const { return stack_->currentWidget() == report_; }

bool MemberListView::eventFilter(QObject* watched, QEvent* event) {
    // The list is on screen: what the filter needs is folded from now on, in
    // slices between the window's events. Never before the first paint, which
    // an open waits for, and the first slice a tenth of a second after it,
    // once the events that follow an open (the rest of the window, the
    // status bar) have gone: no one reads the list and types that fast.
    if (event->type() == QEvent::Paint && !model_->keysFolded() && !foldTimer_->isActive()) {
        constexpr int kAfterPaintMs = 100;
        foldTimer_->start(kAfterPaintMs);
    }
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == filter_) {
        switch (key->key()) {
            case Qt::Key_Escape:
                // Esc gives every row back and returns to the list.
                filter_->clear();
                [[fallthrough]];
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Down: {
                QAbstractItemView* view = currentView();
                if (!view->currentIndex().isValid() && model_->rowCount() > 0)
                    view->selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
                view->setFocus(Qt::OtherFocusReason);
                return true;
            }
            default:
                return false;
        }
    }
    // A printable character typed in the list starts a filter with it. Space
    // keeps its meaning in the list (it selects), as do keys with Ctrl or Alt.
    const QString text = key->text();
    const bool plain = (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    if (plain && !text.isEmpty() && text.at(0).isPrint() && text != QStringLiteral(" ")) {
        filter_->setText(text);
        filter_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void MemberListView::focusFilter() {
    filter_->setFocus(Qt::ShortcutFocusReason);
    filter_->selectAll();
}

void MemberListView::mirrorSelection(const QItemSelection& selected, const QItemSelection& deselected) {
    if (restoring_) return;
    auto& rows = doc_.members();
    // Select All hands over one range of a million rows: a range of rows
    // not filtered is one run of the document's rows.
    const int shown = model_->rowCount();
    const bool filtered = model_->isFiltered();
    const auto apply = [this, &rows, shown, filtered](const QItemSelection& ranges, bool value) {
        for (const auto& range : ranges) {
            const int first = std::max(range.top(), 0);
            const int last = std::min(range.bottom(), shown - 1);
            if (first > last) continue;
            if (!filtered) {
                rows.setSelectedRange(static_cast<std::size_t>(first), static_cast<std::size_t>(last), value);
                continue;
            }
            const auto& mapped = model_->shownRows();
            for (int r = first; r <= last; ++r) {
                const std::size_t row = mapped[static_cast<std::size_t>(r)];
                if (row < rows.size()) rows.setSelected(row, value);
            }
        }
    };
    apply(deselected, false);
    apply(selected, true);
}

void MemberListView::applyFilter(const QString& text) {
    restoring_ = true;
    // Rows the filter leaves as they were keep their selection in the views.
    if (model_->setFilter(upperAscii(text.toStdString()))) {
        deselectHidden();
        showDocumentSelection();
    }
    restoring_ = false;
    updateFilterCount();
}

void MemberListView::deselectHidden() {
    auto& rows = doc_.members();
    const auto& shown = model_->shownRows();
    if (!model_->isFiltered() || rows.selectedCount() == 0 || shown.size() == rows.size()) return;
    // Both ascending: one pass over the shown rows, visiting only the
    // selected ones of the document.
    std::vector<std::size_t> hidden;
    auto next = shown.begin();
    rows.forEachSelected([&](std::size_t row) {
        while (next != shown.end() && *next < row) ++next;
        if (next == shown.end() || *next != row) hidden.push_back(row);
    });
    for (const std::size_t row : hidden) rows.setSelected(row, false);
}

void MemberListView::showDocumentSelection() {
    const auto& rows = doc_.members();
    const int count = model_->rowCount();
    if (rows.selectedCount() == 0 || count == 0) return;
    const int last = model_->columnCount() - 1;
    QItemSelection ranges;
    if (rows.selectedCount() == rows.size()) {
        // Every row is selected: so is every row shown, as one range.
        ranges.select(model_->index(0, 0), model_->index(count - 1, last));
    } else {
        // One range per run of selected rows, found from the selected rows
        // alone.
        int start = -1;
        int end = -1;
        const auto close = [&] {
            if (start >= 0) ranges.select(model_->index(start, 0), model_->index(end, last));
        };
        rows.forEachSelected([&](std::size_t row) {
            const int shown = model_->viewRow(row);
            if (shown < 0) return;
            if (shown != end + 1 || start < 0) {
                close();
                start = shown;
            }
            end = shown;
        });
        close();
    }
    if (!ranges.isEmpty()) selection_->select(ranges, QItemSelectionModel::Select);
}

void MemberListView::updateFilterCount() {
    if (!model_->isFiltered()) {
        filterCount_->hide();
        return;
    }
    filterCount_->setText(QStringLiteral("%1 of %2 members shown").arg(model_->rowCount()).arg(doc_.members().size()));
    filterCount_->show();
}

void MemberListView::foldSomeKeys() {
    // Slices of a few milliseconds keep the window answering keys and paints
    // at once; a million keys take a few dozen slices.
    constexpr std::size_t kRowsAStep = 4096;
    constexpr qint64 kSliceNs = 4'000'000;
    QElapsedTimer slice;
    slice.start();
    if (foldTimer_->interval() != 0) foldTimer_->setInterval(0);  // the next slice as soon as the window is idle
    while (!model_->foldKeys(kRowsAStep))
        if (slice.nsecsElapsed() >= kSliceNs) return;
    foldTimer_->stop();
}

void MemberListView::reload() {
    restoring_ = true;
    model_->reload();
    deselectHidden();
    showDocumentSelection();
    restoring_ = false;
    updateFilterCount();
}

void MemberListView::selectAll(bool selected) {
    const int rows = model_->rowCount();
    if (selected && rows > 0) {
        selection_->select(QItemSelection(model_->index(0, 0), model_->index(rows - 1, model_->columnCount() - 1)),
                           QItemSelectionModel::Select);
    } else if (!selected) {
        selection_->clearSelection();
        doc_.members().selectAll(false);
    }
    currentView()->setFocus();
}

void MemberListView::selectRows(const std::vector<int>& rows) {
    if (rows.empty()) return;
    // Found rows are selected where the person can see them.
    if (model_->isFiltered() && std::any_of(rows.begin(), rows.end(), [this](int row) {
            return model_->viewRow(static_cast<std::size_t>(row)) < 0;
        }))
        filter_->clear();
    QItemSelection ranges;
    const int last = model_->columnCount() - 1;
    int shownLast = -1;
    for (int row : rows) {
        shownLast = model_->viewRow(static_cast<std::size_t>(row));
        if (shownLast >= 0) ranges.select(model_->index(shownLast, 0), model_->index(shownLast, last));
    }
    selection_->select(ranges, QItemSelectionModel::Select);
    if (shownLast >= 0) currentView()->scrollTo(model_->index(shownLast, 0), QAbstractItemView::EnsureVisible);
    currentView()->setFocus();
}

}  // namespace tess::gui

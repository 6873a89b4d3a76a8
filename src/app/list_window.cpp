/*
 * Shows the document's members through one table model, used by both a report (tree) view and a
 * wrapping list view; a stacked layout shows one of them at a time. Both views share one selection
 * model. Its changes are copied into the document's per-row selected flags. reload() resets the
 * model and then copies those flags back, with restoring_ set so that copy is not mirrored again.
 * The model asks the document for a cell's text only when a view requests it.
 */
#include "app/list_window.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QStackedLayout>
#include <QTreeView>
#include <algorithm>
#include <cstdio>

#include "archive/document.h"

namespace tess::gui {

namespace {

// One column's header text, initial width in pixels and alignment. A 3-column model uses only the
// first three entries.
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

// Control bytes as \xNN: a name the lock key did not decode (or one made
// elsewhere) must neither vanish nor break the row.
QString shownKey(const std::string& key) {
    // Only bytes below 0x20 and 0x7F count as control; bytes 0x80 and above pass through
    // unchanged.
    const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    // A key with no control byte is converted directly, without building a second string.
    if (std::none_of(key.begin(), key.end(), [&](char c) { return control(static_cast<unsigned char>(c)); }))
        return QString::fromStdString(key);
    std::string shown;
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (!control(byte)) {
            shown.push_back(c);
            continue;
        }
        // Four characters plus the terminator; a tab byte 0x09 becomes \x09.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        shown += escaped;
    }
    return QString::fromStdString(shown);
}

}  // namespace

MemberTableModel::MemberTableModel(ArchiveDocument& doc, bool extendedColumns, QObject* parent)
    : QAbstractTableModel(parent), doc_(doc), columns_(extendedColumns ? 5 : 3) {
    // Every row shares this one icon: the theme's generic text icon, or the bundled SVG where the
    // theme has none.
    rowIcon_ = QIcon::fromTheme(QStringLiteral("text-x-generic"), QIcon(QStringLiteral(":/icons/toolbar/member.svg")));
}

int MemberTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(doc_.members().size());
}

int MemberTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant MemberTableModel::data(const QModelIndex& index, int role) const {
    // An index past the current row or column count gives an empty value rather than reading
    // outside the document.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columns_) return {};
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
        case Qt::DisplayRole:
            // Column 0 shows the escaped key; any other column is the document's text for that row
            // and column number.
            if (index.column() == 0) return shownKey(doc_.members().keyAt(row));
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
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// An empty reset is enough: the views drop their indices and ask rowCount and data again. The
// selection is restored by TListWindow::reload.
void MemberTableModel::reload() {
    beginResetModel();
    endResetModel();
}

TListWindow::TListWindow(ArchiveDocument& doc, bool extendedColumns, QWidget* parent) : QWidget(parent), doc_(doc) {
    model_ = new MemberTableModel(doc, extendedColumns, this);
    // A single selection model for both views, so switching presentation keeps the same rows
    // selected.
    selection_ = new QItemSelectionModel(model_, this);

    report_ = new QTreeView(this);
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
    // Header clicks do nothing and sorting stays off: view rows must equal document row indices,
    // which mirrorSelection, reload and selectRows rely on.
    report_->header()->setSectionsClickable(false);
    report_->header()->setStretchLastSection(false);
    for (int c = 0; c < model_->columnCount(); ++c) {
        report_->header()->setSectionResizeMode(c, QHeaderView::Interactive);
        report_->setColumnWidth(c, kColumns[c].width);
    }

    list_ = new QListView(this);
    list_->setModel(model_);
    list_->setSelectionModel(selection_);
    // The list view lays out column 0 in top-to-bottom columns that wrap to the width. Batched
    // layout with uniform sizes keeps a large archive quick to show.
    list_->setViewMode(QListView::ListMode);
    list_->setFlow(QListView::TopToBottom);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(true);
    list_->setLayoutMode(QListView::Batched);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);

    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // Added first, the report view is the one shown at start.
    stack_->addWidget(report_);
    stack_->addWidget(list_);

    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(report_), static_cast<QAbstractItemView*>(list_)}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& pos) { emit contextMenuRequested(view->viewport()->mapToGlobal(pos)); });
        connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { emit rowActivated(); });
    }
    connect(selection_, &QItemSelectionModel::selectionChanged, this, &TListWindow::mirrorSelection);
}

QAbstractItemView* TListWindow::currentView() const {
    return isReportPresentation() ? static_cast<QAbstractItemView*>(report_) : list_;
}

void TListWindow::setReportPresentation(bool report) {
    stack_->setCurrentWidget(report ? static_cast<QWidget*>(report_) : list_);
    currentView()->viewport()->update();
}

bool TListWindow::isReportPresentation() const { return stack_->currentWidget() == report_; }

// Copies a selection change into the document's row flags. Deselected ranges are applied before
// selected ones, so a row in both ends up selected. Rows at or past the document's size are
// skipped.
void TListWindow::mirrorSelection(const QItemSelection& selected, const QItemSelection& deselected) {
    // During reload the selection comes from the document itself, so writing it back is skipped.
    if (restoring_) return;
    auto& rows = doc_.members();
    const auto apply = [&rows](const QItemSelection& ranges, bool value) {
        for (const auto& range : ranges)
            for (int r = range.top(); r <= range.bottom(); ++r)
                if (static_cast<std::size_t>(r) < rows.size()) rows.setSelected(static_cast<std::size_t>(r), value);
    };
    apply(deselected, false);
    apply(selected, true);
}

void TListWindow::reload() {
    restoring_ = true;
    model_->reload();
    // Show the document's own selection again, one range per run of rows.
    QItemSelection ranges;
    const auto& rows = doc_.members();
    const int last = model_->columnCount() - 1;
    // Example: flags set on rows 2, 3, 4 and 7 give two ranges, rows 2–4 and row 7, each spanning
    // every column.
    for (std::size_t r = 0; r < rows.size();) {
        if (!rows.isSelected(r)) {
            ++r;
            continue;
        }
        std::size_t end = r;
        while (end + 1 < rows.size() && rows.isSelected(end + 1)) ++end;
        ranges.select(model_->index(static_cast<int>(r), 0), model_->index(static_cast<int>(end), last));
        r = end + 1;
    }
    if (!ranges.isEmpty()) selection_->select(ranges, QItemSelectionModel::Select);
    restoring_ = false;
}

void TListWindow::selectAll(bool selected) {
    const int rows = model_->rowCount();
    // With no rows there is nothing to select; index(rows - 1, …) would be invalid.
    if (selected && rows > 0) {
        selection_->select(QItemSelection(model_->index(0, 0), model_->index(rows - 1, model_->columnCount() - 1)),
                           QItemSelectionModel::Select);
    } else if (!selected) {
        selection_->clearSelection();
    }
    currentView()->setFocus();
}

// Adds rows to the existing selection without clearing it. rows.back() is scrolled into view, so
// the last listed row is the one shown. An empty list changes nothing, not even the focus.
void TListWindow::selectRows(const std::vector<int>& rows) {
    if (rows.empty()) return;
    QItemSelection ranges;
    const int last = model_->columnCount() - 1;
    for (int row : rows) ranges.select(model_->index(row, 0), model_->index(row, last));
    selection_->select(ranges, QItemSelectionModel::Select);
    currentView()->scrollTo(model_->index(rows.back(), 0), QAbstractItemView::EnsureVisible);
    currentView()->setFocus();
}

}  // namespace tess::gui

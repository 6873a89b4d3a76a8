#pragma once
// The member list: a table model over the document's rows, and MemberListView,
// the report and list presentations of it sharing one selection, under a
// filter field. Cell texts come from the document when a view asks for them,
// so opening a large archive costs nothing per row here.
#include <QAbstractTableModel>
#include <QIcon>
#include <QItemSelection>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue.h"
class QItemSelectionModel;
class QLabel;
class QLineEdit;
class QListView;
class QStackedLayout;
class QTimer;
class QTreeView;
class QAbstractItemView;

namespace tess {
class ArchiveDocument;
}

namespace tess::gui {

class MemberTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    MemberTableModel(ArchiveDocument& doc, bool extendedColumns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The document's rows changed (inserted, removed, cleared): the keys for
    // the filter are folded again from the first row.
    void reload();
    // Folds up to `rows` more keys for the filter ahead of its first search
    // (which folds whatever is left); true once every key is folded.
    bool foldKeys(std::size_t rows);
    [[nodiscard]] bool keysFolded() const { return keys_.complete(); }
    [[nodiscard]] std::size_t foldedRows() const { return keys_.foldedRows(); }
    // Shows only the rows whose key holds `upperText` (upper-cased ASCII;
    // empty shows every row). False when the rows shown stay the same (the
    // model is not reset then).
    bool setFilter(std::string upperText);
    [[nodiscard]] bool isFiltered() const { return !filter_.empty(); }
    // The document row shown as `row`, and the row showing document row
    // `documentRow` (-1 when the filter hides it).
    [[nodiscard]] std::size_t documentRow(int row) const;
    [[nodiscard]] int viewRow(std::size_t documentRow) const;
    // The document rows shown while filtered, ascending.
    [[nodiscard]] const std::vector<std::uint32_t>& shownRows() const { return visible_; }

private:
    [[nodiscard]] int shownCount() const;
    // The rows whose key holds `upperText`, folding first the keys not yet
    // folded since the rows changed.
    std::vector<std::uint32_t> searchAll(std::string_view upperText);

    ArchiveDocument& doc_;
    int columns_;
    QIcon rowIcon_;

    std::string filter_;
    // The document rows shown while filtered, ascending. Only these indices
    // are kept per row: the texts are made when a view paints a row.
    std::vector<std::uint32_t> visible_;
    // The keys folded for the filter: a part at a time in idle moments after
    // the rows changed, the rest at the first search.
    FoldedKeys keys_;
};

class MemberListView : public QWidget {
    Q_OBJECT
public:
    MemberListView(ArchiveDocument& doc, bool extendedColumns, QWidget* parent = nullptr);

    MemberTableModel& model() { return *model_; }
    QTreeView* reportView() const { return report_; }
    QListView* listView() const { return list_; }
    QAbstractItemView* currentView() const;
    QItemSelectionModel* selectionModel() const { return selection_; }
    QLineEdit* filterEdit() const { return filter_; }
    // "12 of 100000 members shown" while a filter is on.
    QLabel* filterCount() const { return filterCount_; }

    // Detailed view (true) or List view (false).
    void setReportPresentation(bool report);
    [[nodiscard]] bool isReportPresentation() const;

    // The document's rows changed: reload, then show the document's selection.
    void reload();
    // Select All selects the rows shown; Deselect All every row.
    void selectAll(bool selected);
    // Adds the document rows `rows` to the selection and scrolls the last one
    // into view; a filter hiding any of them is cleared first.
    void selectRows(const std::vector<int>& rows);
    // Ctrl+L: the filter field, its text selected.
    void focusFilter();

signals:
    void rowActivated();  // double click on a row
    void contextMenuRequested(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mirrorSelection(const QItemSelection& selected, const QItemSelection& deselected);
    void applyFilter(const QString& text);
    // The rows the filter hides are deselected, so no command acts on a row
    // the person cannot see.
    void deselectHidden();
    // Puts the document's selection of the shown rows into the views.
    void showDocumentSelection();
    void updateFilterCount();
    // One slice of the filter's keys, from the idle timer.
    void foldSomeKeys();

    ArchiveDocument& doc_;
    MemberTableModel* model_;
    QItemSelectionModel* selection_;
    QLineEdit* filter_;
    QLabel* filterCount_;
    QTreeView* report_;
    QListView* list_;
    QStackedLayout* stack_;
    // Folds the filter's keys in slices of a few milliseconds once the list
    // has been painted, so that the first keystroke does not fold a million.
    QTimer* foldTimer_;
    bool restoring_ = false;
};

}  // namespace tess::gui

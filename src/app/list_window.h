#pragma once
// The member list: a table model over the document's rows, and TListWindow,
// the report and list presentations of it sharing one selection. Cell texts
// come from the document when a view asks for them, so opening a large
// archive costs nothing per row here.
#include <QAbstractTableModel>
#include <QIcon>
#include <QItemSelection>
#include <QWidget>
#include <vector>
class QItemSelectionModel;
class QListView;
class QStackedLayout;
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
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The document's rows changed (inserted, removed, cleared).
    void reload();

private:
    ArchiveDocument& doc_;
    int columns_;
    QIcon rowIcon_;
};

class TListWindow : public QWidget {
    Q_OBJECT
public:
    TListWindow(ArchiveDocument& doc, bool extendedColumns, QWidget* parent = nullptr);

    MemberTableModel& model() { return *model_; }
    QTreeView* reportView() const { return report_; }
    QListView* listView() const { return list_; }
    QAbstractItemView* currentView() const;
    QItemSelectionModel* selectionModel() const { return selection_; }

    // Detailed view (true) or List view (false).
    void setReportPresentation(bool report);
    [[nodiscard]] bool isReportPresentation() const;

    // The document's rows changed: reload, then show the document's selection.
    void reload();
    void selectAll(bool selected);
    // Adds `rows` to the selection and scrolls the last one into view.
    void selectRows(const std::vector<int>& rows);

signals:
    void rowActivated();  // double click on a row
    void contextMenuRequested(const QPoint& globalPos);

private:
    void mirrorSelection(const QItemSelection& selected, const QItemSelection& deselected);

    ArchiveDocument& doc_;
    MemberTableModel* model_;
    QItemSelectionModel* selection_;
    QTreeView* report_;
    QListView* list_;
    QStackedLayout* stack_;
    bool restoring_ = false;
};

}  // namespace tess::gui

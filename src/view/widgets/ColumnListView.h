#pragma once

#include "core/ServerTable.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>

#include <functional>

namespace pelorix
{

// A column's title as its heading shows it (the lock column's heading is a padlock: "PASSWORD"). The model gives it
// as its header, and screen readers announce it with the column and its cells.
QString columnTitle(Column column);

// One column of the server table as a list model: follows the table through its observer interface.
class ColumnModel final : public QAbstractListModel, private ServerTableObserver
{
    Q_OBJECT

  public:
    ColumnModel(ServerTable &table, Column column, QObject *parent = nullptr);
    ~ColumnModel() override;

    Column column() const { return m_column; }

    // Rows the window marks (drawn in bold) without changing their text: asked for each row as it is drawn, so the
    // mark goes with the row through sorts, refreshes and deletes. None: no row is marked.
    using RowMark = std::function<bool(int row)>;
    void setRowMark(RowMark mark);
    // What the mark says has changed for any row: every row is drawn again.
    void rowMarksChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

  signals:
    // Selection, top row, enabled, visible or scroll-bar state of the column changed in the table.
    void stateChanged();

  private:
    void rowsInserted(Column column, int first, int count) override;
    void rowsRemoved(Column column, int first, int count) override;
    void cellChanged(Column column, int row) override;
    void columnReset(Column column) override;
    void columnStateChanged(Column column) override;

    ServerTable &m_table;
    Column m_column;
    RowMark m_rowMark;
};

// The list view of one column: shows the table's selection, top row, enabled, visible and scroll-bar state,
// and reports what the user does to it. Mouse presses, moves, releases and double clicks go to the window's
// handlers through the mouse signals instead of the list's own selection logic (the check column keeps the
// list's behaviour for the left button; its other buttons do nothing).
//
// A column the table hides is first only out of sight: it paints nothing, takes no input and keeps its widget
// state (enabled, keyboard focus), so a column hidden and shown again before the event loop comes round (a
// scroll-bar step, a sort) costs no hiding, showing or repainting of the whole list. Still hidden when the loop
// comes round, it is hidden for real. A column that loses the keyboard to a hide or a disable gives it to nobody
// and takes it back when it can be used again, unless another control has taken it meanwhile.
class ColumnListView final : public QListView
{
    Q_OBJECT

  public:
    static constexpr int kRowHeight = 13;
    // True while any column view is taking over the table's state (the SyncColumns hook waits for it).
    static bool applyingAny() { return s_applyingDepth > 0; }

    ColumnListView(ServerTable &table, Column column, QWidget *parent = nullptr);

    Column column() const { return m_column; }
    ColumnModel *columnModel() const { return m_model; }
    // The top visible row as the view shows it now.
    int topRow() const;
    // Hidden by the table, not yet hidden as a widget: nothing of it is painted and it takes no input.
    bool isOutOfSight() const { return m_outOfSight; }

  signals:
    // The mouse on the list, before the list sees it.
    void mousePressed(QMouseEvent *event);
    void mouseMoved(QMouseEvent *event);
    void mouseReleased(QMouseEvent *event);
    void mouseDoubleClicked(QMouseEvent *event);
    // A key, before the list sees it; the event arrives ignored, and a receiver that accepts it consumes the key.
    void keyPressed(QKeyEvent *event);
    // The user changed this view's selection (keyboard or the check column's mouse); the table has it already.
    void userSelectionChanged(int row);
    // The user scrolled this view (wheel, keys, scroll bar); the table's top row of the column has it already.
    void userScrolled(int topRow);
    // A scroll step made with this view's own scroll bar (arrow, page or thumb; not the wheel).
    void scrollBarStep();

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

  private:
    void applyState();
    void applySight(bool visible);
    void applyEnabled(bool enabled);
    void settleOutOfSight();
    void parkFocus();
    void takeFocusBack();
    bool listHandlesMouse(const QMouseEvent *event) const;

    ServerTable &m_table;
    Column m_column;
    ColumnModel *m_model;
    static int s_applyingDepth;
    bool m_applying = false;
    bool m_rowsGoing = false;
    bool m_barAction = false;
    bool m_outOfSight = false;
    bool m_paintSkipped = false;
    bool m_settlePending = false;
    bool m_focusParked = false;
    Qt::FocusPolicy m_focusPolicyInSight = Qt::StrongFocus;
};

} // namespace pelorix

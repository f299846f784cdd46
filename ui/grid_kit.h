#pragma once

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QStyledItemDelegate>

#include <algorithm>

class QPainter;
class QTableView;

// The string grids and list boxes of both programs' windows.

namespace orvant {

// Item data that marks a cell of a grid's fixed rows or columns: drawn raised.
inline constexpr int FixedCellRole = Qt::UserRole + 1;

// The edges of a fixed cell, light at the top and left, dark at the bottom and right, as a
// string grid draws them.
void drawRaisedCell(QPainter *painter, const QRect &cell, const QPalette &palette,
                    QPalette::ColorGroup group = QPalette::Active);

// Cells and rows drawn as the platform's string grids and list boxes draw them: the text on
// one line, 2 px from the left edge, cut off where the cell ends (never shortened with an
// ellipsis), over the cell's own background (raised for a fixed cell) or, when selected, the
// highlight colours, with the focus frame round the current row.
class PlainCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

// The style's own cells, with the first fixedColumns columns drawn raised.
class FixedColumnDelegate : public QStyledItemDelegate {
public:
    explicit FixedColumnDelegate(int fixedColumns, QObject *parent = nullptr)
        : QStyledItemDelegate(parent)
        , m_fixedColumns(fixedColumns) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    int m_fixedColumns;
};

// What every string grid of the windows shares: its names, no frame, the window's colour
// under the cells, rows of rowHeight pixels without a row header, a column header only when
// headerRow, and Tab leaving the grid (the arrow keys move between its cells).
void setUpStringGrid(QTableView *grid, const QString &name, const QString &accessibleName,
                     int rowHeight, bool headerRow = false);

// A list box, over QListView or QListWidget, with the habits of the platform's list boxes
// each window asks for.
enum class ListBoxHabit {
    // While no row is chosen, the first Up or Down chooses the row under the focus frame
    // instead of passing it by (the frame sits on the first row once the list has the focus,
    // so Down would otherwise skip that row, and with one row choose nothing).
    FirstStepChoosesCurrent = 1,
    // Once a row is chosen, nothing the user does leaves the list without one: a click on the
    // empty area, Ctrl+click or Ctrl+Space on the chosen row would otherwise unchoose it.
    KeepsChoice = 2,
};

template <typename View> class ListBox : public View {
public:
    explicit ListBox(int habits, QWidget *parent = nullptr)
        : View(parent)
        , m_habits(habits) {}

protected:
    void keyPressEvent(QKeyEvent *event) override {
        const bool step = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
        QAbstractItemModel *model = this->model();
        if (has(ListBoxHabit::FirstStepChoosesCurrent) && step && model &&
            model->rowCount(this->rootIndex()) > 0 && this->selectionModel() &&
            !this->selectionModel()->hasSelection()) {
            const int row = std::max(this->currentIndex().row(), 0);
            this->selectionModel()->setCurrentIndex(model->index(row, 0, this->rootIndex()),
                                                    QItemSelectionModel::ClearAndSelect);
            return;
        }
        View::keyPressEvent(event);
    }

    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override {
        const QItemSelectionModel::SelectionFlags command = View::selectionCommand(index, event);
        if (!has(ListBoxHabit::KeepsChoice) || !event || !this->selectionModel()->hasSelection())
            return command;
        const bool selects = index.isValid() && (command.testFlag(QItemSelectionModel::Select) ||
                                                 (command.testFlag(QItemSelectionModel::Toggle) &&
                                                  !this->selectionModel()->isSelected(index)));
        const QItemSelectionModel::SelectionFlags removing = QItemSelectionModel::Clear |
                                                             QItemSelectionModel::Deselect |
                                                             QItemSelectionModel::Toggle;
        return !selects && (command & removing) ? QItemSelectionModel::NoUpdate : command;
    }

private:
    bool has(ListBoxHabit habit) const { return m_habits & int(habit); }
    int m_habits;
};

} // namespace orvant

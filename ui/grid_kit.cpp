/*
 * Paints the cells of the grids and gives the grids their common settings. PlainCellDelegate draws
 * a whole cell itself, while FixedColumnDelegate lets the style draw it and adds edges; both use
 * drawRaisedCell for the raised look. The first finds its fixed cells by FixedCellRole in the
 * model's data, the second by column number.
 */
#include "ui/grid_kit.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>

namespace orvant {

void drawRaisedCell(QPainter *painter, const QRect &r, const QPalette &palette,
                    QPalette::ColorGroup group) {
    painter->save();
    painter->setPen(palette.color(group, QPalette::Light));
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.topLeft(), r.bottomLeft());
    // The dark lines come second, so the two corners they share with the light ones end dark.
    painter->setPen(palette.color(group, QPalette::Dark));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
}

void PlainCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // Never the inactive group, so a selected row keeps its colour when the window loses the
    // focus.
    const QPalette::ColorGroup group =
        option.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    painter->save();
    painter->setClipRect(option.rect);
    const QVariant background = index.data(Qt::BackgroundRole);
    // The selection wins over the cell's own background. With neither, nothing is filled and what
    // the view painted stays.
    if (selected)
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    else if (background.canConvert<QBrush>())
        painter->fillRect(option.rect, qvariant_cast<QBrush>(background));
    if (index.data(FixedCellRole).toBool())
        drawRaisedCell(painter, option.rect, option.palette, group);
    painter->setFont(option.font);
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    // Only the left edge moves in, by 2 px; the clip set above cuts the text at the right.
    painter->drawText(option.rect.adjusted(2, 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        QStyleOptionFocusRect focus;
        // Assigns just the base part, which brings the rectangle, state and palette; the
        // background colour is the focus option's own field.
        focus.QStyleOption::operator=(option);
        focus.backgroundColor =
            option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : nullptr;
        if (style)
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

void FixedColumnDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const {
    // The style's cell goes first, or it would paint over the edges.
    QStyledItemDelegate::paint(painter, option, index);
    // Columns count from 0: with m_fixedColumns 2, columns 0 and 1 are raised, with 0 none.
    if (index.column() < m_fixedColumns)
        drawRaisedCell(painter, option.rect, option.palette, QPalette::Current);
}

void setUpStringGrid(QTableView *grid, const QString &name, const QString &accessibleName,
                     int rowHeight, bool headerRow) {
    grid->setObjectName(name);
    grid->setAccessibleName(accessibleName);
    grid->setTabKeyNavigation(false);
    grid->setFrameShape(QFrame::NoFrame);
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window)); // the menu colour
    grid->setPalette(palette);
    grid->verticalHeader()->hide();
    // The hidden header still sets the row heights. Its usual minimum depends on the style and
    // could be more than rowHeight.
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    if (!headerRow)
        grid->horizontalHeader()->hide();
}

} // namespace orvant

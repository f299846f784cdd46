/*
 * Adds figures from a results journal to the editor's list of questions. load reads them for the
 * test named in the open base's header; from then on the delegate paints a marker on the rows and
 * answers tooltips, and the panel follows the current row. Marker, tooltip and panel get their
 * figures through statsAt, which takes the row as an index into the base and looks the question up
 * by its plain text. Until figures are loaded, the list is painted as usual and the panel stays
 * hidden.
 */
#include "editor/journal_stats_view.h"

#include "base/base_model.h"
#include "journal/journal_location.h"

#include <QHelpEvent>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

// The list's own painting, then the marker: a square in the colour of the verdict and the
// share right beside it, at the right edge of the row.
class MarkerDelegate : public QStyledItemDelegate {
public:
    MarkerDelegate(const JournalStatsView *view, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_view(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!m_view->lookup().isLoaded())
            return;
        // A question without figures and one with asked at 0 look alike: a dash and a grey square.
        // facility is read when the question was asked at least once.
        const QuestionStats *q = m_view->statsAt(index.row());
        const QString text = q && q->asked ? statNumber(q->facility) : u"—"_s;
        const QColor colour = !q || !q->asked ? QColor(0x9e, 0x9e, 0x9e)
                              : q->flags      ? QColor(0xc6, 0x28, 0x28)
                                              : QColor(0x2e, 0x7d, 0x32);
        painter->save();
        const QFontMetrics fm(option.font);
        // Measured from a sample text and not from the row's own, so the squares line up down the
        // list.
        const int textWidth = fm.horizontalAdvance(u"0,00"_s) + 4;
        // At a font height of 16 the side is 10; a height of 10 would give 4 and is held at 6.
        const int side = std::max(6, fm.height() - 6);
        QRect r = option.rect;
        const QRect textRect(r.right() - textWidth, r.top(), textWidth, r.height());
        const QRect box(textRect.left() - side - 3, r.top() + (r.height() - side) / 2, side, side);
        // Over the item's own text end, so the marker is always seen.
        painter->fillRect(QRect(box.left() - 2, r.top(), r.right() - box.left() + 2, r.height()),
                          option.state & QStyle::State_Selected ? option.palette.highlight()
                                                                : option.palette.base());
        painter->fillRect(box, colour);
        painter->setPen(option.state & QStyle::State_Selected
                            ? option.palette.highlightedText().color()
                            : option.palette.text().color());
        painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, text);
        painter->restore();
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override {
        if (event->type() == QEvent::ToolTip && m_view->lookup().isLoaded()) {
            QToolTip::showText(event->globalPos(), m_view->toolTipAt(index.row()), view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    const JournalStatsView *m_view;
};

} // namespace

JournalStatsView::JournalStatsView(QListView *questions, QLabel *panel,
                                   const BaseDocument &document, const Prompts *prompts,
                                   QWidget *window)
    : QObject(window)
    , m_questions(questions)
    , m_panel(panel)
    , m_document(document)
    , m_window(window)
    , m_prompts(prompts) {
    // setItemDelegate doesn't take ownership, so the list is made the delegate's parent and
    // deletes it.
    m_questions->setItemDelegate(new MarkerDelegate(this, m_questions));
    m_panel->hide();
}

// Proposes the location already in use, or the resolved default when there is none. An empty
// answer counts as cancelling and leaves the loaded figures alone.
bool JournalStatsView::open() {
    const QString proposed =
        m_lookup.location().isEmpty() ? resolveJournalLocation({}) : m_lookup.location();
    const QString location = m_prompts->askText(
        m_window, u"Статистика из журнала"_s,
        u"Журнал результатов (файл SQLite или адрес postgresql://…):"_s, proposed);
    if (location.isEmpty())
        return false;
    return load(location);
}

// Also makes the connection that lets the panel follow the list, so it has to be called again
// after the list gets a new model. UniqueConnection keeps a second load on the same model from
// connecting twice.
bool JournalStatsView::load(const QString &location) {
    const Status status = m_lookup.load(location, m_document.Header.BaseName.toString());
    if (!status) {
        m_prompts->showMessage(m_window, QMessageBox::Warning, u"Статистика из журнала"_s,
                               status.message());
        return false;
    }
    // Each question's connection was to the old model: the list's selection follows.
    connect(m_questions->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &JournalStatsView::showSelected, Qt::UniqueConnection);
    m_questions->viewport()->update();
    m_panel->show();
    showSelected();
    return true;
}

// The sign is tested before the cast, because -1 as std::size_t would be a huge number. Null means
// no such row or no match for its text, so callers have to check.
const QuestionStats *JournalStatsView::statsAt(int row) const {
    if (row < 0 || std::size_t(row) >= m_document.Base.size())
        return nullptr;
    return m_lookup.find(m_document.Base[std::size_t(row)].Quest.plainText());
}

QString JournalStatsView::toolTipAt(int row) const {
    const QuestionStats *q = statsAt(row);
    if (!q)
        return u"В журнале нет прохождений с этим вопросом."_s;
    QString text = questionFigures(*q);
    if (q->flags)
        text += u"\n"_s + flagNames(q->flags).join(u'\n');
    return text;
}

// Below the heading comes nothing when no row is current, a notice when the question has no match,
// or else its figures, flags and response lines. Rows count from 0 and are shown from 1, so row 4
// reads as question 5.
void JournalStatsView::showSelected() {
    if (!m_lookup.isLoaded())
        return;
    const TestStats *test = m_lookup.test();
    QString head =
        test
            ? u"Журнал: %1 прохождений теста «%2»."_s.arg(test->summary.runs).arg(test->baseName)
            : u"В журнале нет прохождений теста «%1»."_s.arg(m_document.Header.BaseName.toString());
    const int row = m_questions->currentIndex().isValid() ? m_questions->currentIndex().row() : -1;
    const QuestionStats *q = statsAt(row);
    QStringList lines{head};
    if (row >= 0 && !q) {
        lines << u"Вопрос %1: в журнале его нет (новый или изменённый текст)."_s.arg(row + 1);
    } else if (q) {
        lines << u"Вопрос %1: %2."_s.arg(row + 1).arg(questionFigures(*q));
        if (q->flags)
            lines << u"Внимание: %1."_s.arg(flagsText(q->flags));
        lines << responseLines(*q);
    }
    m_panel->setText(lines.join(u'\n'));
    m_panel->setToolTip(m_panel->text());
}

} // namespace orvant::editor

#pragma once

#include "stats/question_lookup.h"
#include "ui/prompts.h"

#include <QObject>

#include <functional>

class QLabel;
class QListView;
class QWidget;

namespace orvant {
struct BaseDocument;
}

namespace orvant::editor {

// "Сервис → Статистика из журнала…": the journal's figures for each question of the open
// base, matched by its text. The questions list gets a marker at the right of each question
// (green, red when flagged, grey when the journal has no run of it) with the figures as its
// tooltip; panel (hidden until figures are read) shows the selected question's figures and
// response analysis.
class JournalStatsView : public QObject {
    Q_OBJECT
public:
    // prompts: how it asks for the journal and says what went wrong; not owned (the window's).
    JournalStatsView(QListView *questions, QLabel *panel, const orvant::BaseDocument &document,
                     const orvant::Prompts *prompts, QWidget *window);

    // Asks for the journal (the station's by default) and reads it; false when cancelled or
    // the journal could not be read (then it was said why).
    bool open();
    bool load(const QString &location);

    const orvant::QuestionLookup &lookup() const { return m_lookup; }
    // The figures of the question in that row of the list; null when none.
    const orvant::QuestionStats *statsAt(int row) const;
    // The marker's tooltip for a row: the figures and the flags.
    QString toolTipAt(int row) const;
    // Shows the selected question's figures in the panel.
    void showSelected();

private:
    QListView *m_questions;
    QLabel *m_panel;
    const orvant::BaseDocument &m_document;
    QWidget *m_window;
    orvant::QuestionLookup m_lookup;
    const orvant::Prompts *m_prompts;
};

} // namespace orvant::editor

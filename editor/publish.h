#pragma once

#include "journal/published_bases.h"

#include <QDialog>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QThread;

namespace orvant::editor {

class BaseEditor;
class TfrmMain;

// "Опубликовать в журнале": the open base, as the editor holds it now, goes into a shared
// PostgreSQL journal under a name, for a group or all, within an optional time window; the
// stations of that journal then open it from there. The server is called on a thread of its
// own; what came of it is said in the window. Hidden when closed, never destroyed.
class TfrmPublish : public QDialog {
    Q_OBJECT
public:
    // editor (not owned) must outlive the window.
    TfrmPublish(BaseEditor &editor, QWidget *parent = nullptr);
    ~TfrmPublish() override;

    // Fills the fields for the open base (the journal of this computer, the base's name) and
    // shows the window.
    void showForBase();
    void btnPublishClick();
    bool busy() const { return m_thread != nullptr; }
    // Returns once a publication under way has ended and its outcome is shown.
    void waitForIdle();

signals:
    // A publication ended: ok, and what the window says of it.
    void published(bool ok, const QString &message);

private:
    void finish(const orvant::Status &status, const orvant::PublishedBase &published,
                const QList<qint64> &replaced);
    void showState(const QString &text, bool error);

    BaseEditor &m_editor;
    QThread *m_thread = nullptr;
    QLineEdit *m_journal = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_group = nullptr;
    QCheckBox *m_useFrom = nullptr;
    QDateTimeEdit *m_from = nullptr;
    QCheckBox *m_useUntil = nullptr;
    QDateTimeEdit *m_until = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_state = nullptr;
    QPushButton *m_publish = nullptr;
};

// Gives the editor's "Файл" menu its "Опубликовать в журнале…" (after "Экспорт…"), present
// only while this computer's journal is a shared one; the window is made on first use.
void attachPublishing(TfrmMain *main, QMenu *file);

} // namespace orvant::editor

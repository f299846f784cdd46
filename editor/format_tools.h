#pragma once

#include "ui/prompts.h"

#include <QObject>
#include <QPointer>

class QAction;
class QFileDialog;
class QImage;
class QMenu;
class QTextCharFormat;
class QToolBar;
class QWidget;

namespace orvant::editor {

class RichEdit;

// "Формат" and its toolbar: character and paragraph formats, lists, pictures, tables and
// special characters for the rich editor that has (or last had) the focus. Every action is
// one edit of that editor's text, which its own undo takes back; the shortcuts act inside
// the editors only. window owns the menu and the toolbar; prompts (not owned) must outlive
// this object.
class FormatTools : public QObject {
    Q_OBJECT

public:
    FormatTools(QWidget *window, const orvant::Prompts *prompts, RichEdit *questEditor,
                RichEdit *answerEditor);

    QMenu *menu() const { return m_menu; }
    QToolBar *toolBar() const { return m_toolBar; }
    // The editor the actions work on.
    RichEdit *editor() const { return m_editor; }

    // The largest picture shown at its own size: wider ones are shown smaller (their bytes
    // kept) or reduced, as the teacher chooses.
    static int fitWidth(const RichEdit *editor);

    // Inserts the picture in fileName (PNG, JPEG, GIF, BMP, SVG) at the caret of the editor;
    // a message tells why a file cannot be used. Returns whether it was inserted.
    bool insertPictureFile(const QString &fileName);
    // Inserts a table of rows by columns with a thin border.
    void insertTable(int rows, int columns);

private:
    void follow(QWidget *focused);
    void updateChecks();
    void merge(const QTextCharFormat &format);
    void toggleList(int style);
    void clearFormat();
    void pickColor(bool background);
    void pickFont();
    void insertPicture();
    void insertTableAsked();
    void insertSymbol();
    QAction *add(const QString &name, const QString &caption, const QString &iconText,
                 const QList<QKeySequence> &keys, void (FormatTools::*handler)(),
                 bool checkable = false);

    QWidget *m_window;
    const orvant::Prompts *m_prompts;
    RichEdit *m_quest;
    RichEdit *m_answer;
    RichEdit *m_editor;
    QMenu *m_menu;
    QToolBar *m_toolBar;
    QAction *m_bold = nullptr;
    QAction *m_italic = nullptr;
    QAction *m_underline = nullptr;
    QAction *m_strikeOut = nullptr;
    QAction *m_superscript = nullptr;
    QAction *m_subscript = nullptr;
    QFileDialog *m_pictureDialog = nullptr;
};

} // namespace orvant::editor

#pragma once

#include <QTextEdit>

namespace orvant {
class RichText;
}

namespace orvant::editor {

// The visible question and answer editors. Besides plain QTextEdit editing (undo and redo
// included) they give the teacher what a word-processor control does: Ctrl+B, Ctrl+I, Ctrl+U
// toggle bold, italic and underline, Ctrl+L, Ctrl+E, Ctrl+R align left, centre and right, Ctrl+Y
// redoes as Ctrl+Shift+Z does, and
// pasting takes RTF and pictures from other programs. Pictures become image resources of the
// document, which the RTF writer saves as PNG. Copying offers RTF with the pictures
// (text/rtf, application/rtf) beside QTextEdit's own formats, whose HTML holds the pictures
// too.
class RichEdit : public QTextEdit {
    Q_OBJECT

public:
    explicit RichEdit(QWidget *parent = nullptr);

    // The font of every new text, whatever the machine has: the window's "MS Sans Serif" at
    // its 11 pixels, a face that a Windows rich-edit control knows, so the RTF names it; on
    // screen its stand-in shows.
    static QFont defaultTextFont();
    // Shows text (CopyRich); the editor keeps its own default font for what is typed next.
    // The text counts as not typed.
    void showText(const orvant::RichText &text);

    // Whether the teacher has typed (or formatted) text here since it was last shown, cleared,
    // added or replaced.
    bool hasTypedText() const;

    // Inserts image at the caret as a picture of the document, replacing the selection.
    void insertPicture(const QImage &image);

public slots:
    // Empties the editor and starts it afresh: the next text is typed in the default format,
    // not in the one the caret had at the end of the old text. Hides QTextEdit::clear(),
    // which keeps that format.
    void clear();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void toggleCharFormat(QTextFormat::Property property);
    bool insertRtf(const QByteArray &rtf);
    void settlePictures();
};

} // namespace orvant::editor

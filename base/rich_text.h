#pragma once

#include "status.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QTextDocument;

namespace orvant {

// The rich text holder: one question's or answer's formatted text, kept in a QTextDocument
// that the holder owns and that is never shown. Move-only: a holder is never shared, and a
// copy of its content is made only on purpose, with CopyRich.
class RichText
{
public:
    RichText();
    ~RichText();
    RichText(RichText &&) noexcept;
    RichText &operator=(RichText &&) noexcept;
    RichText(const RichText &) = delete;
    RichText &operator=(const RichText &) = delete;

    // Appends the whole content as RTF to out; never appends zero bytes.
    // "Failed to Save Stream" on failure, out unchanged.
    Status save(QByteArray *out) const;
    // Replaces the content with bytes read as RTF, or as Windows-1251 plain text when they are
    // not RTF. "Failed to Load Stream" when neither works; the content is then empty.
    Status load(const QByteArray &bytes);
    // The content without formatting; lines separated by '\n'.
    QString plainText() const;
    void clear();
    bool isEmpty() const;

    QTextDocument *document() { return m_document.get(); }
    const QTextDocument *document() const { return m_document.get(); }

private:
    std::unique_ptr<QTextDocument> m_document;
};

// Gives target the whole content of source with all its formatting and pictures, replacing
// what target held. Works on holders and on the documents of visible editors
// (QTextEdit::document()). Unlike a copy through the clipboard it leaves the clipboard alone.
// The target's undo history is cleared, so an editor cannot undo back to the text it showed
// before; the target's document default font becomes the source's. From a holder to a
// document (the one that shows the text) the pictures are decoded into the target, within
// the program's picture budget (rtf::showPictures); holders never hold decoded pictures.
void CopyRich(const QTextDocument &source, QTextDocument &target);
void CopyRich(const RichText &source, RichText &target);
void CopyRich(const RichText &source, QTextDocument &target);
void CopyRich(const QTextDocument &source, RichText &target);

// True when text holds a run of more than MaxUnbrokenRun characters with no place to break
// a line: Qt lays such a run out, at word boundaries, in time that grows with its square.
inline constexpr int MaxUnbrokenRun = 1000;
bool HasLongUnbrokenRun(const QTextDocument &text);
// Lets the lines of document break anywhere, or at word boundaries first (the default).
// Only the layout changes, not the text or what is saved of it. Set it before the text goes
// in: a shown document lays out what is inserted at once. CopyRich sets it from the source.
void SetWrapAnywhere(QTextDocument &document, bool anywhere);

} // namespace orvant

#pragma once

#include "rtf/status.h"

#include <QByteArray>
#include <QString>

#include <QTextDocumentFragment>

#include <memory>

class QTextDocument;

namespace orvant {

// The rich text holder: one question's or answer's formatted text. A holder read from a
// file keeps the bytes it was read from and builds its QTextDocument (owned, never shown)
// only when it is first asked for it; its plain text comes from a text-only reading of the
// bytes and is kept. As long as nobody has had its document to change, it is saved as the
// bytes it was read from. Move-only: a holder is never shared, and a copy of its content is
// made only on purpose, with CopyRich.
class RichText {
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
    // not RTF. "Failed to Load Stream" when neither works; the content is then empty. Only the
    // opening of the RTF is read now (the rest cannot fail), unless the holder has already
    // built its document, which then reads the bytes at once.
    Status load(const QByteArray &bytes);
    // The content without formatting; lines separated by '\n'.
    QString plainText() const;
    // Whether the bytes it was read from are RTF with a damaged opening, shown as plain text
    // with its codes (rtf::looksLikeDamagedRtf); false once the document was handed out.
    bool isDamagedRtf() const;
    void clear();
    bool isEmpty() const;

    // The document, built now if it was not yet. The holder then counts as changed and is
    // saved from the document. Null for a holder moved from.
    QTextDocument *document();
    // The document, built now if it was not yet and kept; the holder stays unchanged.
    const QTextDocument *document() const;
    // Whether the document has been built (the holder costs little more than its bytes until
    // then).
    bool hasDocument() const { return m_document != nullptr; }
    // The bytes the content was read from while they still are the content (a holder read
    // from a base shares them with the file image); null once the document may differ.
    const QByteArray &storedBytes() const { return m_bytes; }

private:
    void build() const;
    const QString &rawText() const;
    friend void CopyRich(const RichText &source, QTextDocument &target);
    friend bool copyRichShown(const RichText &source, QTextDocument &target);
    friend void CopyRich(const RichText &source, RichText &target);
    friend void CopyRich(const QTextDocument &source, RichText &target);
    friend class ReadDocument;

    mutable std::unique_ptr<QTextDocument> m_document;
    // The stored form while the content is unchanged; null once the document may differ.
    QByteArray m_bytes;
    mutable QString m_raw; // QTextDocument::toRawText() of m_bytes, once asked for
    mutable bool m_rawKnown = false;
    // m_bytes are not RTF (nothing, plain text, or RTF whose opening was damaged).
    bool m_plain = false;
    bool m_moved = false;
};

// The plain text of a text as QTextDocument::toRawText() gives it (RichText::plainText).
QString plainOfRawText(QStringView raw);

// A holder's document for reading it once (an export, a dump): the holder's own when it has
// one, else a document built now for this reader alone and freed with it, so a holder read
// from a file stays as cheap as its bytes and a whole base is never built at once.
class ReadDocument {
public:
    explicit ReadDocument(const RichText &text);
    ~ReadDocument();
    ReadDocument(const ReadDocument &) = delete;
    ReadDocument &operator=(const ReadDocument &) = delete;

    const QTextDocument &operator*() const { return *m_document; }
    const QTextDocument *operator->() const { return m_document; }

    // How many documents readers have built and not yet freed, and the most there were at
    // once since resetMostAlive (for a check that a tool reads one text at a time).
    static int alive();
    static int mostAlive();
    static void resetMostAlive();

private:
    std::unique_ptr<QTextDocument> m_own;
    const QTextDocument *m_document;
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

// CopyRich for a window that shows the text: Qt takes time that grows faster than the text
// to put a long one on screen (bench_shown_text: 50,000 lines take seconds, 200,000 over ten),
// so beyond MaxShownTextLines paragraphs or MaxShownTextChars characters only the beginning
// is copied (never part of a table), followed by a paragraph with ShownTextNotice. The holder,
// and the file, keep the whole text. Returns true when the text was cut.
inline constexpr int MaxShownTextLines = 5000;
inline constexpr int MaxShownTextChars = 500'000;
inline const QString ShownTextNotice =
    QStringLiteral("[Текст слишком велик для показа: показано только его начало. Полностью он "
                   "хранится в базе.]");
bool copyRichShown(const RichText &source, QTextDocument &target);
// The part of source a window shows, as a fragment to insert; *cut tells whether it is cut.
QTextDocumentFragment shownFragment(const QTextDocument &source, bool *cut = nullptr);

// True when text holds a run of more than MaxUnbrokenRun characters with no place to break
// a line: Qt lays such a run out, at word boundaries, in time that grows with its square.
inline constexpr int MaxUnbrokenRun = 1000;
bool hasLongUnbrokenRun(const QTextDocument &text);
// Lets the lines of document break anywhere, or at word boundaries first (the default).
// Only the layout changes, not the text or what is saved of it. Set it before the text goes
// in: a shown document lays out what is inserted at once. CopyRich sets it from the source.
void setWrapAnywhere(QTextDocument &document, bool anywhere);

} // namespace orvant

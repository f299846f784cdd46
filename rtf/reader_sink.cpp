#include "rtf/reader_sink.h"

#include "rtf/reader_formats.h"

#include <QTextDocument>

namespace orvant::rtf::reader {

DocumentSink::DocumentSink(QTextDocument *document, FormatTables &formats, const ListTable &lists,
                           const RowDefinition &row)
    : m_document(document)
    , m_cursor(document)
    , m_formats(formats)
    , m_listTable(lists)
    , m_tables(m_cursor, m_pendingBreak, row, formats) {}

void DocumentSink::beginContent(int level) {
    m_tables.sync(level);
    if (m_pendingBreak) {
        // The new paragraph joins its list, if any, when it ends; joining the previous one's
        // list now and leaving it again would cost two more passes over that list.
        QTextBlockFormat format = m_cursor.blockFormat();
        format.clearProperty(QTextFormat::ObjectIndex);
        m_cursor.insertBlock(format);
        m_pendingBreak = false;
    }
}

void DocumentSink::insertText(const QString &text, const CharState &format) {
    m_cursor.insertText(text, m_formats.charFormat(format));
}

void DocumentSink::insertPicture(Picture &&picture, const CharState &around) {
    QTextImageFormat format = pictureFormat(std::move(picture));
    const QTextCharFormat text = m_formats.charFormat(around);
    if (text.isAnchor()) {
        format.setAnchor(true);
        format.setAnchorHref(text.anchorHref());
    }
    m_cursor.insertImage(format);
}

void DocumentSink::applyBlock(const ParaState &para) {
    const int style = m_listTable.listStyle(para);
    const bool old = para.pnType != 0;
    const int level = old ? para.pnLevel : para.ilvl;
    m_cursor.setBlockFormat(
        m_formats.blockFormat(para, style < 0 ? level + 1 : 0, m_document->indentWidth()));
    if (style >= 0) {
        if (!old)
            m_lists.endPnLists(); // old-style numbering ends at the first paragraph outside it
        return;
    }
    m_lists.add(m_cursor, para, style, m_listTable);
}

void DocumentSink::enterCell(int level) {
    m_tables.sync(level);
    if (m_pendingBreak) {
        m_cursor.insertBlock(); // \par right before \cell: an empty last paragraph
        m_pendingBreak = false;
    }
}

void RawTextSink::beginContent(int level) {
    if (level > 0) {
        m_needsDocument = true; // the pass goes on, to no use, until the reader stops
        return;
    }
    if (m_pendingBreak) {
        m_text->append(QChar::ParagraphSeparator);
        m_pendingBreak = false;
    }
}

void RawTextSink::insertPicture(Picture &&, const CharState &) {
    // A picture is one object character in the text, which plain text leaves out.
    m_text->append(QChar::ObjectReplacementCharacter);
}

void ParagraphSink::beginContent(int level) {
    if (level > 0) {
        m_needsDocument = true;
        return;
    }
    if (m_pendingBreak) {
        // As QTextCursor::insertBlock: the new paragraph takes the current one's layout.
        QTextBlockFormat format = m_paragraphs->last().format;
        format.clearProperty(QTextFormat::ObjectIndex);
        m_paragraphs->append({format, {}});
        m_pendingBreak = false;
    }
}

void ParagraphSink::append(const QString &text, const QTextCharFormat &format) {
    if (text.isEmpty())
        return;
    // Characters a document would take for the end of a block (the reader never gives them).
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == QChar::ParagraphSeparator || u == 0xFDD0 ||
            u == 0xFDD1) {
            m_needsDocument = true;
            return;
        }
    }
    // A document's fragments of one format that follow each other are one.
    QList<TextRun> &runs = m_paragraphs->last().runs;
    if (!runs.isEmpty() && runs.last().format == format)
        runs.last().text += text;
    else
        runs.append({text, format});
}

void ParagraphSink::insertText(const QString &text, const CharState &format) {
    QTextCharFormat f = m_formats.charFormat(format);
    f.clearProperty(QTextFormat::ObjectIndex);
    append(text, f);
}

void ParagraphSink::insertPicture(Picture &&picture, const CharState &around) {
    QTextImageFormat format = pictureFormat(std::move(picture));
    const QTextCharFormat text = m_formats.charFormat(around);
    if (text.isAnchor()) {
        format.setAnchor(true);
        format.setAnchorHref(text.anchorHref());
    }
    format.clearProperty(QTextFormat::ObjectIndex);
    append(QString(QChar::ObjectReplacementCharacter), format);
}

void ParagraphSink::applyBlock(const ParaState &para) {
    if (m_listTable.listStyle(para) < 0) {
        m_needsDocument = true; // a list
        return;
    }
    // Outside lists the indent width plays no part.
    m_paragraphs->last().format = m_formats.blockFormat(para, 0, 0);
}

} // namespace orvant::rtf::reader

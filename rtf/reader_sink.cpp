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

} // namespace orvant::rtf::reader

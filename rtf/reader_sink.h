#pragma once

// Where the RTF reader puts what it reads: a document, or only its text (readRawText). The
// reader decides what the text holds; a sink only builds it. Internal to the reader.

#include "rtf/reader_lists.h"
#include "rtf/reader_pictures.h"
#include "rtf/reader_state.h"
#include "rtf/reader_tables.h"
#include "rtf/rtf_reader.h"

#include <QString>
#include <QTextCursor>

class QTextDocument;

namespace orvant::rtf::reader {

class FormatTables;

class ContentSink {
public:
    virtual ~ContentSink() = default;

    // Before the first content and after the last.
    virtual void begin() = 0;
    virtual void finish() = 0;
    // Puts what follows at table level deep (0 outside tables), in a new paragraph when one
    // is due.
    virtual void beginContent(int level) = 0;
    virtual void insertText(const QString &text, const CharState &format) = 0;
    virtual void insertPicture(Picture &&picture, const CharState &around) = 0;
    // Gives the current paragraph its layout and list.
    virtual void applyBlock(const ParaState &para) = 0;
    // The current paragraph has ended: the next content starts a new one.
    virtual void endParagraph() = 0;
    virtual bool breakPending() const = 0;
    // \cell and \nestcell of a table level deep: enters it (with the empty last paragraph
    // a \par right before gave); endCell after the cell's last paragraph has its layout.
    virtual void enterCell(int level) = 0;
    virtual void endCell() = 0;
    virtual void endRow(int level) = 0;
    // The sink met what only a document lays out (a table, a list): the reader stops, and
    // what was gathered is of no use.
    virtual bool needsDocument() const { return false; }
};

// Builds the document through one cursor.
class DocumentSink final : public ContentSink {
public:
    DocumentSink(QTextDocument *document, FormatTables &formats, const ListTable &lists,
                 const RowDefinition &row);

    void begin() override { m_cursor.beginEditBlock(); }
    void finish() override {
        m_tables.finish();
        m_cursor.endEditBlock();
    }
    void beginContent(int level) override;
    void insertText(const QString &text, const CharState &format) override;
    void insertPicture(Picture &&picture, const CharState &around) override;
    void applyBlock(const ParaState &para) override;
    void endParagraph() override { m_pendingBreak = true; }
    bool breakPending() const override { return m_pendingBreak; }
    void enterCell(int level) override;
    void endCell() override { m_tables.endCell(); }
    void endRow(int level) override { m_tables.endRow(level); }

private:
    QTextDocument *m_document;
    QTextCursor m_cursor;
    FormatTables &m_formats;
    const ListTable &m_listTable;
    bool m_pendingBreak = false;
    TableBuilder m_tables;
    ListBuilder m_lists;
};

// The text a document would hold, as QTextDocument::toRawText() gives it (paragraphs
// separated by U+2029, a picture as U+FFFC). Tables are left to a document: where their
// cells begin and end is what Qt's layout of them decides, so the first one stops the pass.
class RawTextSink final : public ContentSink {
public:
    explicit RawTextSink(QString *text)
        : m_text(text) {}

    bool needsDocument() const override { return m_needsDocument; }

    void begin() override {}
    void finish() override {}
    void beginContent(int level) override;
    void insertText(const QString &text, const CharState &) override { m_text->append(text); }
    void insertPicture(Picture &&, const CharState &) override;
    void applyBlock(const ParaState &) override {}
    void endParagraph() override { m_pendingBreak = true; }
    bool breakPending() const override { return m_pendingBreak; }
    void enterCell(int) override { m_needsDocument = true; }
    void endCell() override {}
    void endRow(int) override {}

private:
    QString *m_text;
    bool m_pendingBreak = false;
    bool m_needsDocument = false;
};

// The paragraphs and runs a document would hold (readParagraphs), made as DocumentSink makes
// its blocks and fragments; a table or a list stops the pass.
class ParagraphSink final : public ContentSink {
public:
    ParagraphSink(QList<TextParagraph> *paragraphs, FormatTables &formats, const ListTable &lists)
        : m_paragraphs(paragraphs)
        , m_formats(formats)
        , m_listTable(lists) {
        m_paragraphs->append(TextParagraph());
    }

    bool needsDocument() const override { return m_needsDocument; }

    void begin() override {}
    void finish() override {}
    void beginContent(int level) override;
    void insertText(const QString &text, const CharState &format) override;
    void insertPicture(Picture &&picture, const CharState &around) override;
    void applyBlock(const ParaState &para) override;
    void endParagraph() override { m_pendingBreak = true; }
    bool breakPending() const override { return m_pendingBreak; }
    void enterCell(int) override { m_needsDocument = true; }
    void endCell() override {}
    void endRow(int) override {}

private:
    void append(const QString &text, const QTextCharFormat &format);

    QList<TextParagraph> *m_paragraphs;
    FormatTables &m_formats;
    const ListTable &m_listTable;
    bool m_pendingBreak = false;
    bool m_needsDocument = false;
};

} // namespace orvant::rtf::reader

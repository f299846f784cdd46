#pragma once

// The RTF writer's one class, whose parts live in rtf_writer.cpp (text, paragraphs, lists,
// formats), writer_tables.cpp (tables and their column widths) and writer_pictures.cpp.
// Internal to the writer.

#include "rtf/rtf_document.h"
#include "rtf/rtf_limits.h"
#include "rtf/rtf_reader.h"
#include "rtf/status.h"

#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QTextDocument>
#include <QTextFrame>

#include <cmath>
#include <memory>

class QTextBlock;
class QTextImageFormat;
class QTextList;
class QTextTable;

namespace orvant::rtf::writer {

inline constexpr char HexDigits[] = "0123456789abcdef";

// Width of the text area that percentages and equal splits refer to: A4 less Word's margins.
inline constexpr int TableWidthTwips = 9638;
inline constexpr int DefaultCellGapTwips = 108;

// A transparent brush paints nothing; RTF has no alpha, so it is no colour at all.
inline bool visible(const QBrush &brush) {
    return brush.style() != Qt::NoBrush && brush.color().alpha() > 0;
}

// RTF parameters are signed 32-bit; lengths that come from code can be anything.
inline int rtfInt(qreal value) {
    if (!(value == value)) // NaN
        return 0;
    return static_cast<int>(std::lround(qBound(-2e9, value, 2e9)));
}

inline int twips(qreal px) {
    return rtfInt(px * TwipsPerPixel);
}

inline void appendNumber(QByteArray &out, const char *word, qint64 n) {
    out += word;
    out += QByteArray::number(n);
}

class Writer {
public:
    explicit Writer(const QTextDocument &document)
        : m_document(document)
        , m_defaultFont(document.defaultFont()) {}

    orvant::Status run(QByteArray *out);
    // The same of paragraphs without tables and lists, in the document's default font.
    orvant::Status run(const QList<TextParagraph> &paragraphs, QByteArray *out);

private:
    struct Font {
        QString name;
        int charset;
    };

    // depth: 0 outside tables, 1 in a cell, 2 in a cell of a table inside a cell, ...
    void writeFrameContents(QTextFrame::iterator it, int depth);
    void writeTable(const QTextTable &table, int depth);
    QList<int> shownColumnWidths(const QTextTable &table);
    // Widths in pixels that content asks for without wrapping: its widest line, the tables in
    // it at the widths of their columns.
    QList<qreal> naturalColumnWidths(const QTextTable &table);
    qreal naturalWidth(QTextFrame::iterator it);
    qreal naturalBlockWidth(const QTextBlock &block);
    // Whether the document's tables are few and shallow enough to be laid out for widths.
    bool tablesLaidOut();
    orvant::Status finish(QByteArray *out);
    void writeBlock(const QTextBlock &block, int depth);
    void writeFragment(const QTextCharFormat &format, const QString &text, int index);
    void writeRuns(const QList<TextRun> &runs);
    const QByteArray &runControls(const QTextCharFormat &format);
    bool applyControls(const QByteArray &controls, const QTextCharFormat &format);
    void writeListMarker(const QTextBlock &block, const QTextList &list);
    int listNumber(const QTextList &list);
    void writeFragmentText(QStringView text);
    void writeImage(const QTextImageFormat &format);
    void openField(const QString &href);
    void closeField();
    // Puts the format's controls in effect; true when it opened a group the caller must close.
    bool setCharFormat(int index, const QTextCharFormat &format);

    QByteArray charControls(const QTextCharFormat &format);
    QByteArray blockControls(const QTextBlockFormat &format, const QTextList *list);
    static void encodeText(QByteArray &out, QStringView text);

    int fontIndex(const QString &name, int charset = 204);
    int colorIndex(const QColor &color);
    QString familyOf(const QTextCharFormat &format) const;

    const QTextDocument &m_document;
    const QFont m_defaultFont;
    QByteArray m_body;
    QList<Font> m_fonts;
    QHash<std::pair<QString, int>, int> m_fontIndex; // by name and charset
    QList<QRgb> m_colors;
    QHash<QRgb, int> m_colorIndex;
    QHash<int, QByteArray> m_charCache;  // by format index in the document
    QHash<int, QByteArray> m_blockCache; // by format index, blocks outside lists
    QList<std::pair<QTextCharFormat, QByteArray>> m_runCache;
    QHash<QString, QByteArray> m_pictureCache;
    QList<QByteArray> m_lists; // \\listtable entries; list N is \\lsN and \\listidN
    QHash<const QTextList *, int> m_listNumbers;
    QByteArray m_currentControls; // character controls in effect; empty after a group opens
    QString m_fieldHref;
    QByteArray m_controlsBeforeField;
    bool m_needPar = false;
    int m_availableWidth = TableWidthTwips; // for tables: the page's or the cell's
    // A copy laid out at the page's width, for documents that no view lays out.
    std::unique_ptr<QTextDocument> m_measured;
    int m_tablesLaidOut = -1;            // tablesLaidOut(), once known
    QHash<int, QFontMetricsF> m_metrics; // by character format index
    bool m_failed = false;
};

} // namespace orvant::rtf::writer

// Clean HTML of a text for a learning platform: the structure and the emphasis the teacher set,
// none of the editor's own fonts and margins, which would look tiny and foreign there.

#include "exchange/exchange_text.h"

#include "rtf/rtf_reader.h"

#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

using namespace Qt::StringLiterals;

namespace orvant::exchange {

// For text between tags only, since line breaks become tags: "a<b", a line separator and "c" give
// "a&lt;b<br>c". Attribute values below go through Qt's toHtmlEscaped() instead. A no-break space
// is written as itself.
QString htmlEscaped(QStringView text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'<':
            out += "&lt;"_L1;
            break;
        case u'>':
            out += "&gt;"_L1;
            break;
        case u'&':
            out += "&amp;"_L1;
            break;
        case u'"':
            out += "&quot;"_L1;
            break;
        case u'\n':
        case QChar::LineSeparator:
            out += "<br>"_L1;
            break;
        case QChar::ParagraphSeparator:
            out += "<br><br>"_L1;
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

// A block's fragments, as the runs of a text read without a document are.
QList<rtf::TextRun> runsOf(const QTextBlock &block) {
    // Brings a block into the form that content() takes, so both kinds of input share the code
    // that writes text. An empty block gives an empty list.
    QList<rtf::TextRun> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        runs.append({fragment.text(), fragment.charFormat()});
    }
    return runs;
}

// Appends to m_out while it walks the text, with the lists still open kept in m_lists. A document
// goes through frame(), table() and block(); a list of paragraphs goes straight to paragraph(),
// where the two ways meet. Nothing is reset between texts, so each needs a writer of its own.
class HtmlWriter {
public:
    QString write(const QTextDocument &document) {
        // Has to be known before any text is written, as wrapped() measures font sizes against it.
        m_baseSize = commonSize(document);
        frame(document.rootFrame());
        closeLists(-1);
        return m_out;
    }

    // The same of a text without tables and lists, read without a document.
    QString write(const QList<rtf::TextParagraph> &paragraphs) {
        m_baseSize = commonSize(paragraphs);
        for (const rtf::TextParagraph &p : paragraphs)
            paragraph(p.format, p.runs);
        return m_out;
    }

private:
    void frame(QTextFrame *frame) {
        for (auto it = frame->begin(); !it.atEnd(); ++it) {
            if (QTextFrame *child = it.currentFrame()) {
                // A frame or table is not written inside a list. If the same list goes on after
                // it, block() opens it anew.
                closeLists(-1);
                // The local variable and the parameter hide the methods of the same names, hence
                // this->.
                if (auto *table = qobject_cast<QTextTable *>(child))
                    this->table(table);
                else
                    this->frame(child);
            } else {
                const QTextBlock b = it.currentBlock();
                // The empty block a document always keeps after a table comes back by itself.
                const bool afterTable = b.previous().isValid() &&
                                        QTextCursor(b.previous()).currentTable() &&
                                        !QTextCursor(b).currentTable();
                // An empty block has length 1, its separator. Only the document's last block is
                // skipped; an empty one between a table and further text is written.
                if (afterTable && b.length() <= 1 && !b.next().isValid())
                    continue;
                block(b);
            }
        }
    }

    // Of the table's look only the presence of a border is kept: any width above 0 is written as
    // 1.
    void table(QTextTable *table) {
        const QTextTableFormat format = table->format();
        m_out += format.border() > 0 ? "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">"_L1
                                     : "<table cellspacing=\"0\" cellpadding=\"2\">"_L1;
        for (int r = 0; r < table->rows(); ++r) {
            m_out += "<tr>"_L1;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // For a covered place cellAt() returns the spanning cell, which reports its top
                // left corner. With a cell over columns 0 and 1, c = 1 gets column 0 and is
                // skipped.
                if (cell.row() != r || cell.column() != c)
                    continue; // covered by a spanning cell
                m_out += "<td"_L1;
                if (cell.rowSpan() > 1)
                    m_out += u" rowspan=\"%1\""_s.arg(cell.rowSpan());
                if (cell.columnSpan() > 1)
                    m_out += u" colspan=\"%1\""_s.arg(cell.columnSpan());
                m_out += u'>';
                // Counts child frames as well as blocks, since the iterator stops at both.
                int blocks = 0;
                for (auto it = cell.begin(); !it.atEnd(); ++it)
                    ++blocks;
                // A cell has a writer of its own, so its lists and its m_inline do not mix with
                // those around the table. The base size is handed down, not counted again, to keep
                // percentages relative to the whole document.
                HtmlWriter inner;
                inner.m_inline = blocks == 1;
                inner.m_baseSize = m_baseSize;
                for (auto it = cell.begin(); !it.atEnd(); ++it) {
                    if (QTextFrame *child = it.currentFrame()) {
                        inner.closeLists(-1);
                        if (auto *nested = qobject_cast<QTextTable *>(child))
                            inner.table(nested);
                        else
                            inner.frame(child);
                    } else {
                        inner.block(it.currentBlock());
                    }
                }
                inner.closeLists(-1);
                m_out += inner.m_out + "</td>"_L1;
            }
            m_out += "</tr>"_L1;
        }
        m_out += "</table>"_L1;
    }

    // May carry a type attribute after the name. The name must stay two letters long, as
    // closeLast() cuts it out by length. Bullets of all kinds fall to the default.
    static QString listTag(const QTextListFormat &format) {
        switch (format.style()) {
        case QTextListFormat::ListDecimal:
            return u"ol"_s;
        case QTextListFormat::ListLowerAlpha:
            return u"ol type=\"a\""_s;
        case QTextListFormat::ListUpperAlpha:
            return u"ol type=\"A\""_s;
        case QTextListFormat::ListLowerRoman:
            return u"ol type=\"i\""_s;
        case QTextListFormat::ListUpperRoman:
            return u"ol type=\"I\""_s;
        default:
            return u"ul"_s;
        }
    }

    // Needs an open list. The cut to two letters turns ol type="a" into the ol that the closing
    // tag needs.
    void closeLast() {
        m_out += "</"_L1 + listTag(m_lists.last()->format()).left(2) + u'>';
        m_lists.removeLast();
    }

    // Closes the open lists indented at least indent (all for -1).
    void closeLists(int indent) {
        // Works from the innermost list outwards and stops at the first with a smaller indent.
        // With lists of indent 1 and 2 open, 2 closes the inner one and 1 closes both.
        while (!m_lists.isEmpty() && m_lists.last()->format().indent() >= indent)
            closeLast();
    }

    // Follows the lists by comparing each block's list with the innermost open one. Item A in a
    // list of indent 1, B in one of indent 2 and C in the first again give
    // "<ul><li>A</li><ul><li>B</li></ul><li>C</li></ul>": B finds its list unknown and opens it, C
    // finds its own further out and closes back to it.
    void block(const QTextBlock &block) {
        QTextList *list = block.textList();
        if (list) {
            if (m_lists.isEmpty() || m_lists.last() != list) {
                if (!m_lists.contains(list)) {
                    closeLists(list->format().indent());
                    m_lists.append(list);
                    m_out += u'<' + listTag(list->format()) + u'>';
                } else {
                    // Ends before m_lists is empty, as the list is known to be in it.
                    while (m_lists.last() != list)
                        closeLast();
                }
            }
            m_out += "<li>"_L1 + content(runsOf(block)) + "</li>"_L1;
            return;
        }
        // A block outside lists ends all that are open.
        closeLists(-1);
        paragraph(block.blockFormat(), runsOf(block));
    }

    void paragraph(const QTextBlockFormat &format, const QList<rtf::TextRun> &runs) {
        const Qt::Alignment align = format.alignment();
        QString style;
        if (align & Qt::AlignHCenter)
            style = u"text-align:center"_s;
        else if (align & Qt::AlignRight)
            style = u"text-align:right"_s;
        else if (align & Qt::AlignJustify)
            style = u"text-align:justify"_s;
        const QString inner = content(runs);
        // An aligned block keeps its <p> even when alone in a cell, because the style needs a tag
        // to sit on.
        if (m_inline && style.isEmpty()) {
            m_out += inner;
            return;
        }
        m_out += style.isEmpty() ? u"<p>"_s : u"<p style=\""_s + style + u"\">"_s;
        m_out += inner;
        m_out += "</p>"_L1;
    }

    // The size most of the text has: the editor's own, which the platform replaces by its own.
    static qreal commonSize(const QTextDocument &document) {
        // Counts characters by size in tenths of a point, so 11 and 11.04 both fall under 110.
        // Text without a point size counts under 0; if that is the most common, the base is 0 and
        // no sizes are written. The blocks in table cells are counted too.
        QHash<int, qsizetype> counts;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                counts[qRound(it.fragment().charFormat().fontPointSize() * 10)] +=
                    it.fragment().length();
        return mostCommon(counts);
    }

    static qreal commonSize(const QList<rtf::TextParagraph> &paragraphs) {
        QHash<int, qsizetype> counts;
        for (const rtf::TextParagraph &p : paragraphs)
            for (const rtf::TextRun &run : p.runs)
                counts[qRound(run.format.fontPointSize() * 10)] += run.text.size();
        return mostCommon(counts);
    }

    // On a tie the smaller size wins, since the order of a QHash is not fixed and the same text
    // should give the same HTML: with 40 characters each at 110 and 140 the result is 11. No text
    // at all gives 0.
    static qreal mostCommon(const QHash<int, qsizetype> &counts) {
        int common = 0;
        qsizetype most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most || (it.value() == most && it.key() < common)) {
                common = it.key();
                most = it.value();
            }
        return common / 10.0;
    }

    QString content(const QList<rtf::TextRun> &runs) const {
        QString out;
        for (const rtf::TextRun &run : runs) {
            const QTextCharFormat &f = run.format;
            if (f.isImageFormat()) {
                const QTextImageFormat image = f.toImageFormat();
                QString tag = u"<img src=\""_s + image.name().toHtmlEscaped() + u'"';
                // A size that is not set reads as 0 and is left out.
                if (image.width() > 0)
                    tag += u" width=\"%1\""_s.arg(qRound(image.width()));
                if (image.height() > 0)
                    tag += u" height=\"%1\""_s.arg(qRound(image.height()));
                // One image fragment may stand for several pictures of the same name.
                for (qsizetype i = 0; i < run.text.size(); ++i)
                    out += tag + u" alt=\"\">"_s;
                continue;
            }
            out += wrapped(f, htmlEscaped(run.text));
        }
        return out;
    }

    // The text comes in already escaped and is not escaped again. Start tags are appended and end
    // tags prepended, so they nest: bold italic x gives "<b><i>x</i></b>".
    QString wrapped(const QTextCharFormat &f, QString text) const {
        QStringList open, close;
        const auto add = [&](const QString &start, const QString &end) {
            open << start;
            close.prepend(end);
        };
        const bool link = f.isAnchor() && !f.anchorHref().isEmpty();
        if (link)
            add(u"<a href=\""_s + f.anchorHref().toHtmlEscaped() + u"\">"_s, u"</a>"_s);
        // Any weight above normal, a medium one included, becomes plain bold.
        if (f.fontWeight() > QFont::Normal)
            add(u"<b>"_s, u"</b>"_s);
        if (f.fontItalic())
            add(u"<i>"_s, u"</i>"_s);
        // A link's underline is left out, as browsers underline links by themselves.
        if (f.fontUnderline() && !link)
            add(u"<u>"_s, u"</u>"_s);
        if (f.fontStrikeOut())
            add(u"<s>"_s, u"</s>"_s);
        if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            add(u"<sup>"_s, u"</sup>"_s);
        else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
            add(u"<sub>"_s, u"</sub>"_s);
        QStringList style;
        // Black text, a white background and blue in a link count as defaults and are not written.
        // Blue outside a link is, as color:#0000ff.
        if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush &&
            f.foreground().color() != Qt::black && !(link && f.foreground().color() == Qt::blue))
            style << u"color:"_s + f.foreground().color().name();
        if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush &&
            f.background().color() != Qt::white)
            style << u"background-color:"_s + f.background().color().name();
        // Only a size the teacher set apart from the rest, relative to the platform's own.
        const qreal size = f.fontPointSize();
        // With a base of 11, a size of 12 is 9% off and is ignored, while 14 gives font-size:127%.
        // The test for a base above 0 also guards the division.
        if (size > 0 && m_baseSize > 0 && qAbs(size / m_baseSize - 1) > 0.1)
            style << u"font-size:%1%"_s.arg(qRound(size / m_baseSize * 100));
        if (!style.isEmpty())
            add(u"<span style=\""_s + style.join(u';') + u"\">"_s, u"</span>"_s);
        return open.join(QString()) + text + close.join(QString());
    }

    QString m_out;
    // The open lists, outermost first. They belong to the document, which must outlive the
    // writing.
    QList<QTextList *> m_lists;
    bool m_inline = false; // a table cell of one block needs no paragraph
    // In points; 0 means no known size and turns font sizes off.
    qreal m_baseSize = 0;
};

} // namespace

QString cleanHtml(const QTextDocument &document) {
    return HtmlWriter().write(document);
}

// Here m_inline stays false, so each paragraph gets its <p>, even one without runs. An empty list
// gives an empty string.
QString cleanHtml(const QList<rtf::TextParagraph> &paragraphs) {
    return HtmlWriter().write(paragraphs);
}

} // namespace orvant::exchange

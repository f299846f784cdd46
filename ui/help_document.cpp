#include "ui/help_document.h"

#include "base/file_read.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <vector>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

constexpr char16_t zeroWidthSpace = 0x200B;

// How far up the open elements an implied end tag is looked for: pages that leave their
// paragraphs, items and cells open need only the nearest few, and a deep page must not make
// each tag walk the whole stack.
constexpr int impliedCloseReach = 16;

bool isNameStart(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isNameChar(QChar c) {
    return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u':' ||
           c == u'.';
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

const QSet<QString> &voidElements() {
    static const QSet<QString> names = {
        u"area"_s,  u"base"_s, u"basefont"_s, u"br"_s,     u"col"_s,     u"embed"_s,
        u"frame"_s, u"hr"_s,   u"img"_s,      u"input"_s,  u"isindex"_s, u"keygen"_s,
        u"link"_s,  u"meta"_s, u"param"_s,    u"source"_s, u"track"_s,   u"wbr"_s};
    return names;
}

// Elements whose content is text, not markup.
const QSet<QString> &rawTextElements() {
    static const QSet<QString> names = {u"script"_s, u"style"_s, u"title"_s, u"textarea"_s,
                                        u"xmp"_s};
    return names;
}

// Elements a page may open more than once or never close, which do not nest.
const QSet<QString> &documentElements() {
    static const QSet<QString> names = {u"html"_s, u"head"_s, u"body"_s};
    return names;
}

const QSet<QString> &inlineElements() {
    static const QSet<QString> names = {
        u"a"_s,      u"abbr"_s,   u"acronym"_s, u"b"_s,    u"big"_s,  u"cite"_s,  u"code"_s,
        u"del"_s,    u"dfn"_s,    u"em"_s,      u"font"_s, u"i"_s,    u"ins"_s,   u"kbd"_s,
        u"label"_s,  u"nobr"_s,   u"q"_s,       u"s"_s,    u"samp"_s, u"small"_s, u"span"_s,
        u"strike"_s, u"strong"_s, u"sub"_s,     u"sup"_s,  u"tt"_s,   u"u"_s,     u"var"_s};
    return names;
}

// The elements a start tag of name closes when one of them is open near the top, unless one
// of the stoppers is nearer; "p" is closed by every block element and stopped by any.
struct ImpliedClose {
    QStringList closes;
    QStringList stoppers;
};

const QHash<QString, ImpliedClose> &impliedCloses() {
    static const QHash<QString, ImpliedClose> rules = {
        {u"li"_s, {{u"li"_s}, {u"ul"_s, u"ol"_s, u"menu"_s, u"dir"_s, u"table"_s}}},
        {u"dt"_s, {{u"dt"_s, u"dd"_s}, {u"dl"_s, u"table"_s}}},
        {u"dd"_s, {{u"dt"_s, u"dd"_s}, {u"dl"_s, u"table"_s}}},
        {u"tr"_s, {{u"tr"_s}, {u"table"_s, u"thead"_s, u"tbody"_s, u"tfoot"_s}}},
        {u"td"_s, {{u"td"_s, u"th"_s}, {u"tr"_s, u"table"_s}}},
        {u"th"_s, {{u"td"_s, u"th"_s}, {u"tr"_s, u"table"_s}}},
        {u"thead"_s, {{u"thead"_s, u"tbody"_s, u"tfoot"_s}, {u"table"_s}}},
        {u"tbody"_s, {{u"thead"_s, u"tbody"_s, u"tfoot"_s}, {u"table"_s}}},
        {u"tfoot"_s, {{u"thead"_s, u"tbody"_s, u"tfoot"_s}, {u"table"_s}}},
        {u"option"_s, {{u"option"_s}, {u"select"_s}}},
    };
    return rules;
}

// Measures the nesting of markup as Qt's parser builds it, closely enough to bound it, and
// leaves out the tags of elements below the limits. In Markdown a blank line ends every open
// element, as it ends the block of inline HTML the importer parses.
class Flattener {
public:
    Flattener(const QString &text, bool markdown)
        : m_text(text)
        , m_markdown(markdown) {}

    QString run(bool *flattened, bool *truncated) {
        const qsizetype n = m_text.size();
        qsizetype i = 0;
        qsizetype end = n;
        while (i < n) {
            const QChar c = m_text.at(i);
            if (c == u'<') {
                const qsizetype at = i;
                i = tag(i);
                // Qt's parser keeps a node of some hundred bytes for every element it reads.
                if (m_kept > maxHelpElements) {
                    end = at;
                    break;
                }
                continue;
            }
            if (m_markdown && c == u'\n' && !m_open.empty() && blankLineFollows(i + 1))
                closeAll();
            ++i;
        }
        if (flattened)
            *flattened = m_changed;
        if (truncated)
            *truncated = end < n;
        if (!m_changed)
            return end < n ? m_text.left(end) : m_text;
        // The tag the text is cut at may have been dropped, and copied past, already.
        if (end > m_copied)
            m_out.append(QStringView(m_text).mid(m_copied, end - m_copied));
        return m_out;
    }

private:
    struct Open {
        QString name;
        bool dropped;
    };

    bool blankLineFollows(qsizetype i) const {
        while (i < m_text.size() && (m_text.at(i) == u' ' || m_text.at(i) == u'\t'))
            ++i;
        return i >= m_text.size() || m_text.at(i) == u'\n' || m_text.at(i) == u'\r';
    }

    void closeAll() {
        m_open.clear();
        m_counts.clear();
        m_tables = 0;
    }

    // Leaves out m_text[from, to), with a line break in its place for a block element.
    void drop(qsizetype from, qsizetype to, bool block) {
        if (!m_changed) {
            m_changed = true;
            m_out.reserve(m_text.size());
        }
        m_out.append(QStringView(m_text).mid(m_copied, from - m_copied));
        m_copied = to;
        if (block && m_out.size() != m_lastBreak) {
            // Markdown's importer takes inline HTML only while its tags balance, and it counts
            // a <br> as one left open.
            m_out.append(m_markdown ? u" "_s : u"<br>"_s);
            m_lastBreak = m_out.size();
            ++m_kept;
        }
    }

    qsizetype skipPast(qsizetype from, QStringView end) const {
        const qsizetype at = m_text.indexOf(end, from);
        return at < 0 ? m_text.size() : at + end.size();
    }

    // The end of the tag starting at from (just past its '>'), or -1 when it has none.
    qsizetype tagEnd(qsizetype from) const {
        const qsizetype n = m_text.size();
        qsizetype i = from;
        while (i < n) {
            const QChar c = m_text.at(i);
            if (c == u'>')
                return i + 1;
            if (c == u'=') {
                ++i;
                while (i < n && isBlank(m_text.at(i)))
                    ++i;
                if (i < n && (m_text.at(i) == u'"' || m_text.at(i) == u'\'')) {
                    const qsizetype close = m_text.indexOf(m_text.at(i), i + 1);
                    if (close < 0)
                        return -1;
                    i = close + 1;
                }
                continue;
            }
            ++i;
        }
        return -1;
    }

    static bool isMailAutolink(QStringView tag) {
        if (!tag.contains(u'@'))
            return false;
        for (const QChar c : tag) {
            if (isBlank(c))
                return false;
        }
        return true;
    }

    qsizetype tag(qsizetype at) {
        const qsizetype n = m_text.size();
        if (m_text.mid(at, 4) == u"<!--"_s)
            return skipPast(at + 4, u"-->");
        if (at + 1 >= n)
            return n;
        const QChar next = m_text.at(at + 1);
        if (next == u'!' || next == u'?')
            return skipPast(at + 2, u">");
        const bool end = next == u'/';
        const qsizetype nameStart = at + (end ? 2 : 1);
        if (nameStart >= n || !isNameStart(m_text.at(nameStart)))
            return at + 1;
        qsizetype nameEnd = nameStart;
        while (nameEnd < n && isNameChar(m_text.at(nameEnd)))
            ++nameEnd;
        if (m_markdown && m_text.at(nameEnd - 1) == u':')
            return at + 1; // an autolink, <https://...>
        const qsizetype close = tagEnd(nameEnd);
        if (close < 0)
            return at + 1;
        if (m_markdown && isMailAutolink(QStringView(m_text).mid(at, close - at)))
            return close;
        QString name = m_text.mid(nameStart, nameEnd - nameStart).toLower();
        if (name.endsWith(u':'))
            name.chop(1);
        if (end)
            endTag(name, at, close);
        else
            startTag(name, at, close);
        if (m_rawEnd >= 0) {
            const qsizetype rawEnd = qMax(m_rawEnd, close);
            m_rawEnd = -1;
            return rawEnd;
        }
        return close;
    }

    void startTag(const QString &name, qsizetype from, qsizetype to) {
        if (rawTextElements().contains(name)) {
            ++m_kept;
            m_rawEnd = skipPast(to, QString(u"</"_s + name));
            // Case differs in old pages: look again without it when the exact one is missing.
            if (m_rawEnd == m_text.size()) {
                const qsizetype at = m_text.indexOf(u"</"_s + name, to, Qt::CaseInsensitive);
                if (at >= 0)
                    m_rawEnd = at;
            }
            return;
        }
        if (voidElements().contains(name) || documentElements().contains(name)) {
            ++m_kept;
            return;
        }
        closeImplied(name);
        const bool block = !inlineElements().contains(name);
        const bool isTable = name == u"table"_s;
        // Qt makes every cell before anything can count them.
        const bool isCell = name == u"td"_s || name == u"th"_s || name == u"tr"_s;
        const bool dropped =
            (!m_open.empty() && m_open.back().dropped) || int(m_open.size()) >= maxHelpNesting ||
            (isTable && m_tables >= maxHelpTableNesting) || (isCell && ++m_cells > maxHelpCells);
        if (dropped)
            drop(from, to, block);
        else
            ++m_kept;
        if (!dropped && isTable)
            ++m_tables;
        m_open.push_back({name, dropped});
        ++m_counts[name];
    }

    void endTag(const QString &name, qsizetype from, qsizetype to) {
        if (m_counts.value(name) == 0)
            return; // nothing of the kind is open; the parser ignores it too
        bool dropped = false;
        while (!m_open.empty()) {
            const Open top = pop();
            if (top.name == name) {
                dropped = top.dropped;
                break;
            }
        }
        if (dropped)
            drop(from, to, !inlineElements().contains(name));
    }

    Open pop() {
        Open top = std::move(m_open.back());
        m_open.pop_back();
        if (--m_counts[top.name] == 0)
            m_counts.remove(top.name);
        if (top.name == u"table"_s && !top.dropped)
            --m_tables;
        return top;
    }

    void closeImplied(const QString &name) {
        const int reach = qMin(int(m_open.size()), impliedCloseReach);
        const auto rule = impliedCloses().constFind(name);
        if (rule != impliedCloses().constEnd()) {
            for (int k = 1; k <= reach; ++k) {
                const QString &open = m_open[m_open.size() - k].name;
                if (rule->stoppers.contains(open))
                    return;
                if (rule->closes.contains(open)) {
                    for (int j = 0; j < k; ++j)
                        pop();
                    return;
                }
            }
            return;
        }
        if (name != u"p"_s && inlineElements().contains(name))
            return;
        // A block element ends an open paragraph; inline elements inside it go with it.
        for (int k = 1; k <= reach; ++k) {
            const QString &open = m_open[m_open.size() - k].name;
            if (open == u"p"_s) {
                for (int j = 0; j < k; ++j)
                    pop();
                return;
            }
            if (!inlineElements().contains(open))
                return;
        }
    }

    const QString &m_text;
    const bool m_markdown;
    std::vector<Open> m_open;
    QHash<QString, int> m_counts;
    int m_tables = 0;
    int m_cells = 0;
    int m_kept = 0; // elements left for the parser
    bool m_changed = false;
    QString m_out;
    qsizetype m_copied = 0;
    qsizetype m_lastBreak = -1;
    qsizetype m_rawEnd = -1;
};

// A Markdown line's container prefix (indentation, '>' and list markers) cut to the limits.
// Returns false when the line is within them.
bool cutMarkdownPrefix(QStringView line, QString *out) {
    const qsizetype n = line.size();
    qsizetype i = 0;
    int markers = 0;
    int columns = 0;
    bool over = false;
    QString kept;
    while (i < n) {
        const QChar c = line.at(i);
        if (c == u' ' || c == u'\t') {
            const int width = c == u'\t' ? 4 - columns % 4 : 1;
            if (columns + width > maxHelpMarkdownIndent)
                over = true;
            else
                kept += c;
            columns += width;
            ++i;
            continue;
        }
        qsizetype markerEnd = -1;
        if (c == u'>') {
            markerEnd = i + 1;
        } else if ((c == u'-' || c == u'+' || c == u'*') &&
                   (i + 1 >= n || line.at(i + 1) == u' ' || line.at(i + 1) == u'\t')) {
            markerEnd = i + 1;
        } else if (c.isDigit() && c.unicode() < 128) {
            qsizetype j = i;
            while (j < n && j - i < 9 && line.at(j).isDigit() && line.at(j).unicode() < 128)
                ++j;
            if (j < n && (line.at(j) == u'.' || line.at(j) == u')') &&
                (j + 1 >= n || line.at(j + 1) == u' ' || line.at(j + 1) == u'\t'))
                markerEnd = j + 1;
        }
        if (markerEnd < 0)
            break;
        if (markers >= maxHelpMarkdownMarkers)
            over = true;
        else
            kept += line.mid(i, markerEnd - i);
        ++markers;
        i = markerEnd;
    }
    if (!over)
        return false;
    if (!kept.isEmpty() && !kept.back().isSpace() && i < n)
        kept += u' ';
    *out = kept + line.mid(i).toString();
    return true;
}

// What a refused or unreadable picture shows: a grey frame. Qt's image handler loads a
// picture by its name itself when the document gives it nothing it can decode (any file, a
// FIFO that never answers), so the document always gives it this instead.
const QByteArray &missingPictureBytes() {
    static const QByteArray bytes = [] {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int i = 0; i < 16; ++i) {
            for (const QPoint p : {QPoint(i, 0), QPoint(i, 15), QPoint(0, i), QPoint(15, i)})
                image.setPixel(p, qRgb(128, 128, 128));
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }();
    return bytes;
}

// Qt's Markdown reader takes time with the square of the lines of one paragraph: after every
// maxHelpMarkdownParagraphLines lines in a row without a blank one, one is put in. Table rows
// are left together, a blank line would end their table.
QString splitMarkdownParagraphs(const QString &markdown) {
    QString out;
    qsizetype copied = 0;
    int run = 0;
    const qsizetype n = markdown.size();
    for (qsizetype start = 0; start < n;) {
        qsizetype end = markdown.indexOf(u'\n', start);
        if (end < 0)
            end = n;
        const QStringView line = QStringView(markdown).mid(start, end - start).trimmed();
        if (line.isEmpty() || line.startsWith(u'|')) {
            run = 0;
        } else if (++run > maxHelpMarkdownParagraphLines && end < n) {
            if (out.isEmpty())
                out.reserve(n + n / maxHelpMarkdownParagraphLines + 16);
            out.append(QStringView(markdown).mid(copied, end + 1 - copied));
            out.append(u'\n');
            copied = end + 1;
            run = 0;
        }
        start = end + 1;
    }
    if (copied == 0)
        return markdown;
    out.append(QStringView(markdown).mid(copied));
    return out;
}

bool isBreakOpportunity(QChar c) {
    return c.isSpace() || c.unicode() == zeroWidthSpace;
}

} // namespace

QString flattenHtml(const QString &html, bool *flattened, bool *truncated) {
    return Flattener(html, false).run(flattened, truncated);
}

QString flattenMarkdown(const QString &markdown, bool *flattened, bool *truncated) {
    bool cut = false;
    QString lines;
    qsizetype copied = 0;
    const qsizetype n = markdown.size();
    for (qsizetype start = 0; start < n;) {
        qsizetype end = markdown.indexOf(u'\n', start);
        if (end < 0)
            end = n;
        QString line;
        if (cutMarkdownPrefix(QStringView(markdown).mid(start, end - start), &line)) {
            if (!cut) {
                cut = true;
                lines.reserve(n);
            }
            lines.append(QStringView(markdown).mid(copied, start - copied));
            lines.append(line);
            copied = end;
        }
        start = end + 1;
    }
    if (cut)
        lines.append(QStringView(markdown).mid(copied));
    bool deep = false;
    QString result = Flattener(cut ? lines : markdown, true).run(&deep, truncated);
    if (flattened)
        *flattened = cut || deep;
    return result;
}

void breakLongRuns(QTextDocument *document) {
    std::vector<int> at; // where a break opportunity goes, in document positions
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (text.size() <= maxHelpUnbrokenRun)
            continue;
        qsizetype run = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (isBreakOpportunity(text.at(i))) {
                run = 0;
                continue;
            }
            // Never between the halves of a surrogate pair or before a combining mark.
            if (run >= maxHelpUnbrokenRun && !text.at(i).isLowSurrogate() && !text.at(i).isMark()) {
                at.push_back(block.position() + int(i));
                run = 0;
            }
            ++run;
        }
    }
    if (at.empty())
        return;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (auto it = at.rbegin(); it != at.rend(); ++it) {
        cursor.setPosition(*it);
        cursor.insertText(QString(QChar(zeroWidthSpace)));
    }
    cursor.endEditBlock();
}

HelpDocument::HelpDocument(const QString &directory, QObject *parent)
    : QTextDocument(parent)
    , m_directory(directory) {
    setUndoRedoEnabled(false);
}

bool HelpDocument::setPage(const QString &text, HelpFormat format) {
    QString shown = text;
    // Nothing shows a NUL, and a long run of them lays out as one word.
    shown.remove(QChar(0));
    m_truncated = false;
    // Markup is read in time that grows with its size; the text it makes is bounded after.
    const qsizetype sourceLimit =
        format == HelpFormat::PlainText ? maxHelpPageChars : maxHelpPageSourceChars;
    if (shown.size() > sourceLimit) {
        qsizetype end = sourceLimit;
        if (shown.at(end).isLowSurrogate())
            --end;
        shown.truncate(end);
        m_truncated = true;
    }
    if (format != HelpFormat::Html) {
        // Lines of text are lines on screen; markup's are known only once it is read.
        qsizetype at = -1;
        for (int line = 0; line < maxHelpPageLines; ++line) {
            at = shown.indexOf(u'\n', at + 1);
            if (at < 0)
                break;
        }
        if (at >= 0 && at + 1 < shown.size()) {
            shown.truncate(at);
            m_truncated = true;
        }
    }
    bool flattened = false;
    bool cut = false;
    switch (format) {
    case HelpFormat::Html:
        setHtml(flattenHtml(shown, &flattened, &cut));
        break;
    case HelpFormat::Markdown:
        setMarkdown(flattenMarkdown(splitMarkdownParagraphs(shown), &flattened, &cut));
        break;
    default:
        setPlainText(shown);
        break;
    }
    m_flattened = flattened;
    m_truncated = m_truncated || cut;
    boundFrames();
    boundLines();
    breakLongRuns(this);
    return !m_flattened;
}

namespace {

// Whether the frames in frame stay within the limits, counting cells into *cells.
bool framesWithin(QTextFrame *frame, int depth, int *cells) {
    if (depth > maxHelpFrameNesting)
        return false;
    if (auto *table = qobject_cast<QTextTable *>(frame)) {
        *cells += table->rows() * table->columns();
        if (*cells > maxHelpCells)
            return false;
    }
    for (QTextFrame *child : frame->childFrames()) {
        if (!framesWithin(child, depth + 1, cells))
            return false;
    }
    return true;
}

} // namespace

void HelpDocument::boundFrames() {
    // The markup's own nesting is bounded before it is read, but what frames Qt makes of it
    // is its parser's business (an element it reads differently, a frame of another kind):
    // the frames themselves decide, and laying them out costs the more the deeper they are.
    int cells = 0;
    if (!framesWithin(rootFrame(), 0, &cells))
        makePlain();
}

void HelpDocument::makePlain() {
    const QString text = toPlainText();
    clear();
    setPlainText(text);
    m_flattened = true;
}

void HelpDocument::boundLines() {
    // Lines are paragraphs and the line breaks inside them (<br>), which Qt lays out with
    // their paragraph, all at once.
    int lines = 0;
    int cutAt = -1;
    for (QTextBlock block = begin(); block.isValid() && cutAt < 0; block = block.next()) {
        if (++lines > maxHelpPageLines) {
            cutAt = block.position() - 1;
            break;
        }
        const QString text = block.text();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == QChar::LineSeparator && ++lines > maxHelpPageLines) {
                cutAt = block.position() + int(i);
                break;
            }
        }
    }
    cutOff(cutAt);
    if (characterCount() > maxHelpPageChars + 1)
        cutOff(maxHelpPageChars);
}

void HelpDocument::cutOff(int cutAt) {
    if (cutAt < 0)
        return;
    // A selection into a table takes the whole table: a page too long inside one is shown
    // as its text, which has no tables.
    QTextCursor probe(this);
    probe.setPosition(cutAt);
    if (probe.currentFrame() != rootFrame()) {
        makePlain();
        boundLines();
        return;
    }
    {
        QTextCursor cut(this);
        cut.setPosition(cutAt);
        cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        // A page that only ends in a line break has no more to show.
        if (!cut.selectedText().trimmed().isEmpty())
            m_truncated = true;
        cut.removeSelectedText();
    }
}

QVariant HelpDocument::loadResource(int type, const QUrl &name) {
    // The document asks again for what it has not kept itself; a picture is decoded once.
    QVariant result = loadPageResource(type, name);
    if (type == QTextDocument::ImageResource &&
        (result.userType() != QMetaType::QImage || result.value<QImage>().isNull()))
        result = missingPictureBytes();
    addResource(type, name, result);
    return result;
}

QVariant HelpDocument::loadPageResource(int type, const QUrl &name) {
    const QByteArray refused; // a valid variant: keeps Qt from loading the name itself
    if (type != QTextDocument::ImageResource && type != QTextDocument::StyleSheetResource)
        return refused;
    if (name.scheme().compare(u"data"_s, Qt::CaseInsensitive) == 0) {
        if (type != QTextDocument::ImageResource)
            return refused;
        // data:[<type>][;base64],<data>
        const QByteArray url = name.toEncoded(QUrl::RemoveScheme);
        const qsizetype comma = url.indexOf(',');
        if (comma < 0)
            return refused;
        const QByteArray data = QByteArray::fromPercentEncoding(url.mid(comma + 1));
        const bool base64 = url.left(comma).toLower().endsWith(";base64");
        const QVariant picture = decodePicture(base64 ? QByteArray::fromBase64(data) : data);
        return picture.userType() == QMetaType::QImage ? picture : QVariant(refused);
    }
    const QString path = localPath(name);
    if (path.isEmpty())
        return refused;
    const orvant::FileRead read = orvant::readRegularFile(path, maxHelpResourceSize);
    if (!read.ok())
        return refused;
    return type == QTextDocument::ImageResource ? decodePicture(read.bytes) : QVariant(read.bytes);
}

QString HelpDocument::localPath(const QUrl &name) const {
    if (m_directory.isEmpty())
        return {};
    QString path;
    if (name.scheme().isEmpty()) {
        const QString relative = name.path(QUrl::FullyDecoded);
        if (relative.isEmpty())
            return {};
        path = QDir(m_directory).absoluteFilePath(relative);
    } else if (name.isLocalFile()) {
        path = name.toLocalFile();
    } else {
        return {};
    }
    // Devices, FIFOs and folders are no pictures; links are followed to where they lead,
    // which must still be in the page's folder.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxHelpResourceSize)
        return {};
    const QString root = QFileInfo(m_directory).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    if (root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + u'/'))
        return {};
    return canonical;
}

QVariant HelpDocument::decodePicture(const QByteArray &bytes) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return bytes; // no reader knows them; shown as a missing picture
    const QSize size = reader.size();
    const qint64 decoded = size.isValid() ? qint64(size.width()) * size.height() * 4 : -1;
    if (decoded <= 0 || decoded > maxHelpPictureBytes ||
        m_pictureBytes + decoded > maxHelpPagePictureBytes) {
        ++m_refusedPictures;
        return QByteArray();
    }
    // The size in the header is the file's word; the reader's own limit holds whatever the
    // decoder finds.
    // The limit is the whole program's, and pages are also built off the GUI thread.
    static QMutex limitInUse;
    QImage image;
    {
        const QMutexLocker lock(&limitInUse);
        const int limitBefore = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(int(maxHelpPictureBytes / (1024 * 1024)));
        image = reader.read();
        QImageReader::setAllocationLimit(limitBefore);
    }
    if (image.isNull()) {
        ++m_refusedPictures;
        return QByteArray();
    }
    m_pictureBytes += qMax(decoded, qint64(image.sizeInBytes()));
    return image;
}

} // namespace orvant

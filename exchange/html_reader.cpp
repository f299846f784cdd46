// The HTML most question texts are, read straight into paragraphs and runs: Qt's HTML reader
// (QTextDocument::setHtml) with its style sheets takes most of the time of an import.

#include "exchange/exchange_text.h"

using namespace Qt::StringLiterals;

namespace orvant::exchange {

namespace {

// Qt's reader folds these into one space; other white space it may read otherwise.
bool isFoldedSpace(QChar c) {
    // A no-break space is not among them, so it stays in the text as a character and is never
    // folded.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Characters whose reading by Qt the direct reader does not follow: they send the text to it.
bool isOdd(char32_t c) {
    // Tab, line feed and carriage return pass, as text() folds them before it asks. U+00A0 passes
    // too, lying between the range below it and the space test above it, while a wide space such
    // as U+2003 is odd.
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0x7F ||
           (c >= 0x80 && c < 0xA0) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
           c == QChar::ObjectReplacementCharacter || c == 0xFDD0 || c == 0xFDD1 ||
           c == QChar::ReplacementCharacter || (c > 0xA0 && c < 0x10000 && QChar::isSpace(c));
}

// Reads in one pass from left to right and gives up at the first thing it is not sure of, so the
// result is the whole text or nothing. Every method that returns bool uses false for this, and
// read() hands it straight on. An object is good for one text: read() adds the base format to
// m_formats and resets none of the flags.
class SimpleHtml {
public:
    explicit SimpleHtml(QStringView html)
        : m_html(html) {}

    bool read(QList<rtf::TextParagraph> *paragraphs) {
        m_paragraphs = paragraphs;
        paragraphs->clear();
        // The base format lies under those of the open tags, so m_formats.last() is valid
        // throughout and m_formats is one longer than m_tags.
        m_formats.append(QTextCharFormat());
        const qsizetype n = m_html.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = m_html[i];
            if (c == u'<') {
                // On success tag() and entity() have moved i past what they read; on failure i no
                // longer matters.
                if (!tag(&i))
                    return false;
            } else if (c == u'&') {
                if (!entity(&i))
                    return false;
            } else {
                // A span of text up to the next mark, taken whole.
                qsizetype end = i;
                // The span has at least one character, as c is neither mark, so the outer loop
                // moves on.
                while (end < n && m_html[end] != u'<' && m_html[end] != u'&')
                    ++end;
                if (!text(m_html.sliced(i, end - i)))
                    return false;
                i = end;
            }
        }
        // More than one format means an emphasis tag is still open: "<b>x" ends here with two.
        if (m_inParagraph || m_formats.size() != 1)
            return false; // left open: Qt closes it in its own way
        // Reached for an empty text and for one of white space alone, which text() drops without
        // making a paragraph.
        if (m_paragraphs->isEmpty())
            return false; // nothing at all
        // Both "<p></p>" and "<p> </p>" leave a paragraph without runs, since the space at its
        // start is folded away.
        for (const rtf::TextParagraph &p : std::as_const(*m_paragraphs))
            if (p.runs.isEmpty())
                return false; // Qt drops or merges empty paragraphs
        return true;
    }

private:
    // Text outside <p> when the text has paragraphs, or <p> after such text, is laid out by
    // Qt's own rules: left to it.
    rtf::TextParagraph *current() {
        if (m_inParagraph)
            return &m_paragraphs->last();
        if (m_sawParagraph)
            return nullptr;
        // Loose text shares one paragraph, made when its first content comes.
        if (m_paragraphs->isEmpty())
            m_paragraphs->append(rtf::TextParagraph());
        // From now on paragraph() refuses a <p>, so "a<p>b</p>" is not read here.
        m_loose = true;
        return &m_paragraphs->last();
    }

    // Pieces of equal format grow one run: "a&amp;b" arrives in three calls and ends as the single
    // run "a&b". The text must not be empty, because its last character is kept to decide whether
    // white space that follows counts.
    void add(rtf::TextParagraph &p, const QString &text, const QTextCharFormat &format) {
        if (!p.runs.isEmpty() && !p.runs.last().format.isImageFormat() &&
            p.runs.last().format == format)
            p.runs.last().text += text;
        else
            p.runs.append({text, format});
        m_last = text.back();
    }

    // Folds white space across tags as well, since it starts from m_last and not from nothing. In
    // "a <b> b</b>" the first span gives "a " and the second only "b", its space coming after a
    // space. Spans are checked to the end before any of their text is added.
    bool text(QStringView span) {
        QString out;
        out.reserve(span.size());
        qsizetype i = 0;
        QChar last = m_last;
        while (i < span.size()) {
            const QChar c = span[i];
            if (isFoldedSpace(c)) {
                while (i < span.size() && isFoldedSpace(span[i]))
                    ++i;
                // One space, none at a paragraph's start, after a space or a line break.
                if (!last.isNull() && last != u' ' && last != QChar::LineSeparator) {
                    out += u' ';
                    last = u' ';
                }
                continue;
            }
            // A valid pair is copied whole, past the isOdd() test, which looks at a single unit.
            // Half a pair falls through to the test below and ends the reading.
            if (c.isHighSurrogate() && i + 1 < span.size() && span[i + 1].isLowSurrogate()) {
                out += c;
                out += span[i + 1];
                last = span[i + 1];
                i += 2;
                continue;
            }
            if (c.isSurrogate() || isOdd(c.unicode()))
                return false;
            out += c;
            last = c;
            ++i;
        }
        // White space between paragraphs Qt gives now to one, now to none.
        if (!m_inParagraph && m_sawParagraph && !span.isEmpty())
            return false;
        // Must come before current(), which would make a loose paragraph. So a line feed before
        // the first <p> leaves m_loose unset, and the <p> is still accepted.
        if (out.isEmpty())
            return true;
        rtf::TextParagraph *p = current();
        if (!p)
            return false;
        add(*p, out, m_formats.last());
        return true;
    }

    // The character goes straight to add() and not through text(), so it is not folded, and a
    // decoded < is never taken for a tag.
    bool entity(qsizetype *pos) {
        const qsizetype end = m_html.indexOf(u';', *pos);
        // A bare & with no semicolon near it is refused. At most 11 characters fit between the
        // two: in "&#x1F600;" the distance is 8.
        if (end < 0 || end - *pos > 12)
            return false;
        const QStringView name = m_html.sliced(*pos + 1, end - *pos - 1);
        char32_t c = 0;
        if (name == "amp"_L1)
            c = u'&';
        else if (name == "lt"_L1)
            c = u'<';
        else if (name == "gt"_L1)
            c = u'>';
        else if (name == "quot"_L1)
            c = u'"';
        else if (name == "nbsp"_L1)
            c = 0xA0;
        else if (name.startsWith(u'#')) {
            // With no digits, as in "&#;" or "&#x;", toUInt() gets an empty view and leaves ok
            // false.
            bool ok = false;
            const uint value = name.size() > 1 && (name[1] == u'x' || name[1] == u'X')
                                   ? name.sliced(2).toUInt(&ok, 16)
                                   : name.sliced(1).toUInt(&ok, 10);
            // White space given by number is refused, as it would get into the text unfolded:
            // &#32; fails at isSpace(), &#10; at the lower bound. &#160; passes and gives the same
            // as &nbsp;.
            if (!ok || value < 0x20 || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000) ||
                (value < 0x10000 && QChar::isSpace(value) && value != 0xA0) || isOdd(value))
                return false;
            c = value;
        } else {
            return false;
        }
        *pos = end + 1;
        rtf::TextParagraph *p = current();
        if (!p)
            return false;
        add(*p, QString::fromUcs4(&c, 1), m_formats.last());
        return true;
    }

    // Both are views into m_html, so they hold only as long as the text being read.
    struct Attribute {
        QStringView name;
        QStringView value;
    };

    // Reads the tag at *pos: its name (lower case), attributes, whether it ends (</x>) or
    // closes itself (<x/>). False for what is not a plain tag (comments, declarations).
    bool readTag(qsizetype *pos, QString *name, QList<Attribute> *attributes, bool *closing,
                 bool *selfClosing) {
        qsizetype i = *pos + 1;
        const qsizetype n = m_html.size();
        *closing = i < n && m_html[i] == u'/';
        if (*closing)
            ++i;
        const qsizetype start = i;
        // Only ASCII letters and digits make a name. For "<!--" or "< b" it stays empty, and the
        // text is refused.
        while (i < n && m_html[i].isLetterOrNumber() && m_html[i].unicode() < 128)
            ++i;
        if (i == start)
            return false;
        *name = m_html.sliced(start, i - start).toString().toLower();
        *selfClosing = false;
        for (;;) {
            while (i < n && isFoldedSpace(m_html[i]))
                ++i;
            if (i >= n)
                return false;
            if (m_html[i] == u'>') {
                *pos = i + 1;
                return true;
            }
            // A slash anywhere else before the > matches no attribute name and is refused below.
            if (m_html[i] == u'/' && i + 1 < n && m_html[i + 1] == u'>') {
                *selfClosing = true;
                *pos = i + 2;
                return true;
            }
            const qsizetype nameStart = i;
            while (i < n && (m_html[i].isLetterOrNumber() || m_html[i] == u'-') &&
                   m_html[i].unicode() < 128)
                ++i;
            // A closing tag may have white space before its >, as in "</p >", but no attributes.
            if (i == nameStart || *closing)
                return false;
            Attribute attribute{m_html.sliced(nameStart, i - nameStart), {}};
            if (i >= n || m_html[i] != u'=')
                return false; // an attribute without a value
            // White space around the = is refused: before it the test above fails, after it the
            // unquoted value is empty.
            ++i;
            if (i < n && (m_html[i] == u'"' || m_html[i] == u'\'')) {
                // The value runs to the same mark that opened it, so a > or the other mark may
                // stand inside.
                const qsizetype end = m_html.indexOf(m_html[i], i + 1);
                if (end < 0)
                    return false;
                attribute.value = m_html.sliced(i + 1, end - i - 1);
                i = end + 1;
            } else {
                // An unquoted value stops at a slash. In src=a/b.png it is "a", and the next round
                // refuses the slash, which has no > behind it; src=a/> reads well.
                const qsizetype valueStart = i;
                while (i < n && !isFoldedSpace(m_html[i]) && m_html[i] != u'>' &&
                       m_html[i] != u'/' && m_html[i] != u'"' && m_html[i] != u'\'')
                    ++i;
                if (i == valueStart)
                    return false;
                attribute.value = m_html.sliced(valueStart, i - valueStart);
            }
            // A value with a reference is decoded by Qt: left to it.
            if (attribute.value.contains(u'&'))
                return false;
            attributes->append(attribute);
        }
    }

    bool tag(qsizetype *pos) {
        QString name;
        QList<Attribute> attributes;
        bool closing = false, selfClosing = false;
        if (!readTag(pos, &name, &attributes, &closing, &selfClosing))
            return false;
        // Pictures go first, as they alone may have attributes.
        if (name == "img"_L1)
            return !closing && image(attributes);
        if (!attributes.isEmpty())
            return false;
        if (name == "br"_L1) {
            if (closing)
                return false;
            rtf::TextParagraph *p = current();
            if (!p)
                return false;
            // The break is a character of the run, not a paragraph: "a<br>b" gives one run of
            // three characters. It also becomes m_last, so white space after it is dropped.
            add(*p, QString(QChar::LineSeparator), m_formats.last());
            return true;
        }
        if (selfClosing)
            return false;
        if (name == "p"_L1)
            return paragraph(closing);
        // Starts from the format around the tag, so that nested emphasis adds up. For a closing
        // tag only the check of the name counts, and the format built here is not used.
        QTextCharFormat format = m_formats.last();
        if (name == "b"_L1 || name == "strong"_L1)
            format.setFontWeight(QFont::Bold);
        else if (name == "i"_L1 || name == "em"_L1)
            format.setFontItalic(true);
        else if (name == "u"_L1) {
            format.setProperty(QTextFormat::FontUnderline, true);
            format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        } else if (name == "s"_L1)
            format.setFontStrikeOut(true);
        else if (name == "sub"_L1)
            format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        else if (name == "sup"_L1)
            format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        else
            return false;
        // Tags must close in the reverse order of opening and under the same name:
        // "<b><i>x</b></i>" and "<b>x</strong>" are both refused.
        if (closing) {
            if (m_tags.isEmpty() || m_tags.last() != name)
                return false;
            m_tags.removeLast();
            m_formats.removeLast();
        } else {
            // Tested before the tag is added, so 17 may be open at once and the 18th is refused.
            if (m_tags.size() > 16)
                return false;
            m_tags.append(name);
            m_formats.append(format);
        }
        return true;
    }

    bool paragraph(bool closing) {
        // Emphasis may not cross a paragraph's border, neither around a <p> nor left open at its
        // </p>.
        if (!m_tags.isEmpty())
            return false;
        if (closing) {
            if (!m_inParagraph)
                return false;
            m_inParagraph = false;
            m_last = QChar(); // white space between paragraphs is nothing
            return true;
        }
        // A <p> inside an open one is refused, so paragraphs never nest and each needs its </p>.
        if (m_inParagraph || m_loose)
            return false;
        m_inParagraph = true;
        m_sawParagraph = true;
        rtf::TextParagraph p;
        // Loose text gets no margins: current() gives it a default format.
        p.format.setTopMargin(12);
        p.format.setBottomMargin(12);
        m_paragraphs->append(p);
        m_last = QChar();
        return true;
    }

    bool image(const QList<Attribute> &attributes) {
        QTextImageFormat format;
        QStringView src, alt, width, height;
        bool hasSrc = false;
        for (const Attribute &a : attributes) {
            const QString n = a.name.toString().toLower();
            if (n == "src"_L1) {
                src = a.value;
                hasSrc = true;
            } else if (n == "alt"_L1) {
                alt = a.value;
            } else if (n == "width"_L1) {
                width = a.value;
            } else if (n == "height"_L1) {
                height = a.value;
            } else {
                return false;
            }
        }
        if (!hasSrc || src.isEmpty())
            return false;
        // A missing attribute has a null view and leaves the size at -1. An empty one, width="",
        // is not null and fails in toInt(), as do "50%" and "12.5". Signs need a test of their
        // own: "+5" would parse as 5 and "-0" as 0.
        const auto size = [](QStringView value, qreal *out) {
            if (value.isNull())
                return true;
            bool ok = false;
            const int n = value.toInt(&ok);
            if (!ok || n < 0 || n > 100000 || value.startsWith(u'+') || value.startsWith(u'-'))
                return false;
            *out = n;
            return true;
        };
        qreal w = -1, h = -1;
        if (!size(width, &w) || !size(height, &h))
            return false;
        format.setName(src.toString());
        if (!alt.isEmpty())
            format.setProperty(QTextFormat::ImageAltText, alt.toString());
        // Adds the emphasis around the picture to its format. The formats in m_formats hold no
        // picture properties, so name and alternative text stay as set.
        format.merge(m_formats.last());
        if (w != -1)
            format.setWidth(w);
        if (h != -1)
            format.setHeight(h);
        rtf::TextParagraph *p = current();
        if (!p)
            return false;
        // Every picture Qt reads is an object of its own: never one run with another.
        p->runs.append({QString(QChar::ObjectReplacementCharacter), format});
        // Not a space, so white space after a picture is kept as one space.
        m_last = QChar::ObjectReplacementCharacter;
        return true;
    }

    // A view, not a copy: the caller's text must live until read() returns.
    QStringView m_html;
    QList<rtf::TextParagraph> *m_paragraphs = nullptr;
    QList<QTextCharFormat> m_formats; // the format of each open tag, the text's first
    // Names of the open emphasis tags, the innermost last; <p> is not among them but kept in
    // m_inParagraph.
    QStringList m_tags;
    QChar m_last; // the last character of the current paragraph; null at its start
    bool m_inParagraph = false;
    // Stays set after the paragraph ends. It and m_loose are never both true, as each is set only
    // while the other is false.
    bool m_sawParagraph = false;
    bool m_loose = false; // text outside paragraphs
};

} // namespace

// After false the list may hold the paragraphs read up to the point of failure, so its contents
// count only after true. What it held before is cleared in either case.
bool readSimpleHtml(QStringView html, QList<rtf::TextParagraph> *paragraphs) {
    return SimpleHtml(html).read(paragraphs);
}

} // namespace orvant::exchange

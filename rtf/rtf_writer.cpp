/*
 * Turns a document, or a list of paragraphs, into RTF bytes. The body is written first, and on the
 * way each font, colour and list it uses is registered and gets a number; finish() then puts the
 * header with those tables in front of it. Character formats become control strings that are
 * cached and written only when they differ from m_currentControls, the state a reader would be in
 * at that point. Groups restore the earlier state when they close, so code that opens one must
 * keep m_currentControls in step. A set m_failed stops the loops and makes finish() return a
 * failure.
 */
#include "rtf/rtf_writer.h"

#include "rtf/cp1251.h"
#include "rtf/writer_core.h"

#include <QTextBlock>
#include <QTextList>
#include <QTextTable>

#include <algorithm>

namespace orvant::rtf {

namespace writer {

// The first font registered gets index 0, which is what \deff0 in the header refers to, so the
// default font must be registered before anything is written.
orvant::Status Writer::run(QByteArray *out) {
    fontIndex(m_defaultFont.family().isEmpty() ? QStringLiteral("Arial") : m_defaultFont.family());
    m_body.reserve(m_document.characterCount() * 2 + 256);

    // rootFrame() makes a frame that the document then keeps; a text without tables or
    // frames has none yet, and its blocks are all there is to write.
    const QList<QTextFormat> formats = m_document.allFormats();
    if (std::any_of(formats.begin(), formats.end(),
                    [](const QTextFormat &f) { return f.isFrameFormat(); })) {
        writeFrameContents(m_document.rootFrame()->begin(), 0);
    } else {
        for (QTextBlock block = m_document.begin(); block.isValid() && !m_failed;
             block = block.next())
            writeBlock(block, 0);
    }
    return finish(out);
}

// Writes the same form as for a document, but formats here have no index to cache by. Block
// controls are therefore kept only from the previous paragraph and reused while the format stays
// equal.
orvant::Status Writer::run(const QList<TextParagraph> &paragraphs, QByteArray *out) {
    fontIndex(m_defaultFont.family().isEmpty() ? QStringLiteral("Arial") : m_defaultFont.family());
    qsizetype size = 256;
    for (const TextParagraph &p : paragraphs)
        for (const TextRun &run : p.runs)
            size += run.text.size() * 2;
    m_body.reserve(size);
    QTextBlockFormat lastFormat;
    QByteArray lastControls;
    bool known = false;
    for (const TextParagraph &p : paragraphs) {
        if (m_failed)
            break;
        if (!known || p.format != lastFormat) {
            lastFormat = p.format;
            lastControls = blockControls(p.format, nullptr);
            known = true;
        }
        m_body += "\\pard";
        m_body += lastControls;
        m_body += ' ';
        writeRuns(p.runs);
        // A TextParagraph holds no format for its mark, so an empty one takes its height from the
        // default character format.
        if (p.runs.isEmpty())
            applyControls(charControls(QTextCharFormat()), QTextCharFormat());
        m_body += "\\par\r\n";
    }
    return finish(out);
}

// Must run after the body is complete, since only then are the tables known. On failure it returns
// before touching *out; otherwise it appends to what *out already holds.
orvant::Status Writer::finish(QByteArray *out) {
    if (m_failed)
        return orvant::Status::failure(QStringLiteral("Failed to Save Stream"));

    QByteArray head;
    head.reserve(256 + m_fonts.size() * 40 + m_colors.size() * 24);
    head += "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049\\uc1{\\fonttbl";
    for (qsizetype i = 0; i < m_fonts.size(); ++i) {
        appendNumber(head, "{\\f", i);
        appendNumber(head, "\\fnil\\fcharset", m_fonts[i].charset);
        head += ' ';
        encodeText(head, QString(m_fonts[i].name).remove(u';')); // ';' ends the name
        head += ";}";
    }
    // The leading ';' is the empty entry 0, so the first colour in m_colors is number 1, as
    // colorIndex() returns it.
    head += "}\r\n{\\colortbl ;";
    for (QRgb rgb : std::as_const(m_colors)) {
        appendNumber(head, "\\red", qRed(rgb));
        appendNumber(head, "\\green", qGreen(rgb));
        appendNumber(head, "\\blue", qBlue(rgb));
        head += ';';
    }
    head += "}\r\n";
    if (!m_lists.isEmpty()) {
        head += "{\\*\\listtable";
        for (const QByteArray &list : std::as_const(m_lists))
            head += list;
        head += "}\r\n{\\*\\listoverridetable";
        // Each list has one override, and both carry the number listNumber() gave out. Counting
        // starts at 1 to match the \ls in the paragraphs.
        for (qsizetype i = 1; i <= m_lists.size(); ++i) {
            appendNumber(head, "{\\listoverride\\listid", i);
            appendNumber(head, "\\listoverridecount0\\ls", i);
            head += '}';
        }
        head += "}\r\n";
    }
    head += "\\viewkind4";

    out->reserve(out->size() + head.size() + m_body.size() + 4);
    out->append(head);
    out->append(m_body);
    out->append("}\r\n");
    return {};
}

// Frames that are not tables have no form of their own in the output: their blocks are written in
// place at the same depth. Depth is 0 outside tables and counts the nesting of tables inside them.
void Writer::writeFrameContents(QTextFrame::iterator it, int depth) {
    for (; !it.atEnd() && !m_failed; ++it) {
        if (QTextFrame *frame = it.currentFrame()) {
            if (auto *table = qobject_cast<QTextTable *>(frame))
                writeTable(*table, depth);
            else
                writeFrameContents(frame->begin(), depth);
        } else {
            writeBlock(it.currentBlock(), depth);
        }
    }
}

// Every paragraph outside tables ends with \par, the last one too, as rich edit controls
// write it: readers take a final \par as the end of the last paragraph, not as a new one.
// Paragraphs of a cell are separated by \par and the last one ends with \cell.
void Writer::writeBlock(const QTextBlock &block, int depth) {
    // In a cell the \par is written in front of the next paragraph rather than after each one, so
    // the last paragraph is left open for \cell.
    if (depth > 0) {
        if (m_needPar)
            m_body += "\\par\r\n";
        m_needPar = true;
    }

    // \pard clears the paragraph settings of the block before, which is why blockControls() can
    // leave out values that are zero. It does not reset character formatting, so m_currentControls
    // stays valid across paragraphs.
    m_body += "\\pard";
    if (depth > 0)
        m_body += "\\intbl";
    if (depth > 1)
        appendNumber(m_body, "\\itap", depth);
    // List paragraphs bypass the cache: their indents also depend on the list, so two blocks with
    // the same format index can need different controls.
    const QTextList *list = block.textList();
    if (list) {
        writeListMarker(block, *list);
        m_body += blockControls(block.blockFormat(), list);
        appendNumber(m_body, "\\ls", listNumber(*list));
    } else {
        const int index = block.blockFormatIndex();
        auto cached = m_blockCache.constFind(index);
        if (cached == m_blockCache.constEnd())
            cached = m_blockCache.insert(index, blockControls(block.blockFormat(), nullptr));
        m_body += *cached;
    }
    m_body += ' ';

    bool empty = true;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd() && !m_failed; ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        empty = false;
        writeFragment(fragment.charFormat(), fragment.text(), fragment.charFormatIndex());
    }
    // A link must not run over the paragraph's end, so its groups are closed before \par. The
    // mark's format below is skipped when it has a vertical alignment: a superscript would open a
    // group, and the result that tells of it is not used here.
    closeField();
    // An empty paragraph still has a height, given by its mark's format.
    if (empty && !block.charFormat().hasProperty(QTextFormat::TextVerticalAlignment))
        setCharFormat(block.charFormatIndex(), block.charFormat());
    if (depth == 0)
        m_body += "\\par\r\n";
}

// One fragment of a block, or run of a paragraph; index is its format's in the document, -1
// for a run.
void Writer::writeFragment(const QTextCharFormat &format, const QString &text, int index) {
    const QString href = format.isAnchor() ? format.anchorHref() : QString();
    // Neighbouring fragments with the same address share one field, so a link that is partly bold
    // stays one link. The field is switched before the format is applied, because a superscript
    // group has to open and close inside it.
    if (href != m_fieldHref) {
        closeField();
        if (!href.isEmpty())
            openField(href);
    }
    const bool picture = format.isImageFormat();
    // A picture needs no font, so its format would only switch the state back and forth.
    bool group = false;
    if (!picture || format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        group =
            index >= 0 ? setCharFormat(index, format) : applyControls(runControls(format), format);
    if (picture) {
        // Qt joins equal pictures into one fragment with a U+FFFC for each, so the picture is
        // written once per character.
        const QTextImageFormat image = format.toImageFormat();
        for (qsizetype i = 0; i < text.size() && !m_failed; ++i)
            writeImage(image);
    } else {
        writeFragmentText(text);
    }
    if (group)
        m_body += '}';
}

void Writer::writeRuns(const QList<TextRun> &runs) {
    for (const TextRun &run : runs) {
        if (m_failed)
            break;
        writeFragment(run.format, run.text, -1);
    }
    closeField();
}

// The controls of a run's format: runs have no format index, and a text has few formats.
const QByteArray &Writer::runControls(const QTextCharFormat &format) {
    for (const auto &[known, controls] : std::as_const(m_runCache))
        if (known == format)
            return controls;
    m_runCache.append({format, charControls(format)});
    return m_runCache.last().second;
}

// Word and LibreOffice number from the list table (LibreOffice shows every \\pn list as
// decimal); rich edit controls and older readers take the \\pn of each paragraph.
int Writer::listNumber(const QTextList &list) {
    const auto found = m_listNumbers.constFind(&list);
    if (found != m_listNumbers.constEnd())
        return *found;
    const QTextListFormat format = list.format();
    int nfc = 0;
    QByteArray text;
    int font = -1;
    switch (format.style()) {
    case QTextListFormat::ListDecimal:
        nfc = 0;
        break;
    case QTextListFormat::ListUpperRoman:
        nfc = 1;
        break;
    case QTextListFormat::ListLowerRoman:
        nfc = 2;
        break;
    case QTextListFormat::ListUpperAlpha:
        nfc = 3;
        break;
    case QTextListFormat::ListLowerAlpha:
        nfc = 4;
        break;
    case QTextListFormat::ListCircle:
        nfc = 23;
        // The level's text starts with its length as a hex byte, here 1 for the single bullet
        // character.
        text = "\\'01o";
        font = fontIndex(QStringLiteral("Courier New"));
        break;
    case QTextListFormat::ListSquare:
        nfc = 23;
        text = "\\'01\\'a7";
        font = fontIndex(QStringLiteral("Wingdings"), 2);
        break;
    default:
        nfc = 23;
        text = "\\'01\\'b7";
        font = fontIndex(QStringLiteral("Symbol"), 2);
        break;
    }
    QByteArray numbers;
    if (nfc != 23) {
        // the level's text: its length, then the prefix, the number (\\'00) and the suffix
        const QString prefix = format.numberPrefix();
        const QString suffix = format.hasProperty(QTextFormat::ListNumberSuffix)
                                   ? format.numberSuffix()
                                   : QStringLiteral(".");
        // With prefix "(" and suffix ")" the length is 3, which gives \'03(\'00). The number
        // stands second in that text, so \levelnumbers holds \'02. With no prefix and the default
        // suffix "." they are \'02\'00. and \'01.
        const qsizetype length = qMin<qsizetype>(prefix.size() + 1 + suffix.size(), 255);
        text = "\\'" + QByteArray(1, HexDigits[length >> 4]) + HexDigits[length & 15];
        encodeText(text, prefix);
        text += "\\'00";
        encodeText(text, suffix);
        const qsizetype position = qMin<qsizetype>(prefix.size() + 1, 255);
        numbers = "\\'" + QByteArray(1, HexDigits[position >> 4]) + HexDigits[position & 15];
    }
    // Equals the place the entry takes in m_lists counted from 1, the same count finish() uses for
    // the overrides.
    const int number = static_cast<int>(m_lists.size()) + 1;
    QByteArray entry = "{\\list\\listsimple{\\listlevel";
    appendNumber(entry, "\\levelnfc", nfc);
    appendNumber(entry, "\\levelnfcn", nfc);
    entry += "\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1{\\leveltext " + text +
             ";}{\\levelnumbers" + numbers + ";}";
    if (font >= 0)
        appendNumber(entry, "\\f", font);
    // The negative first line indent lets the marker hang left of the text, by the same distance
    // as in blockControls().
    appendNumber(entry, "\\fi", -ListMarkerTwips);
    appendNumber(entry, "\\li", twips(qMax(1, format.indent()) * m_document.indentWidth()));
    appendNumber(entry, "}\\listid", number);
    entry += '}';
    m_lists.append(entry);
    m_listNumbers.insert(&list, number);
    return number;
}

// Writes the marker twice: \pntext holds it as ready text for readers that do not number by
// themselves, and \pn describes it for those that do. Both are groups, so the font they select
// ends with them and m_currentControls needs no change.
void Writer::writeListMarker(const QTextBlock &block, const QTextList &list) {
    const QTextListFormat format = list.format();
    switch (format.style()) {
    case QTextListFormat::ListCircle:
        appendNumber(m_body, "{\\pntext\\f", fontIndex(QStringLiteral("Courier New")));
        m_body += " o\\tab}";
        appendNumber(m_body, "{\\*\\pn\\pnlvlblt\\pnf", fontIndex(QStringLiteral("Courier New")));
        m_body += "\\pnindent0{\\pntxtb o}}";
        return;
    case QTextListFormat::ListSquare:
        appendNumber(m_body, "{\\pntext\\f", fontIndex(QStringLiteral("Wingdings"), 2));
        m_body += "\\'a7\\tab}";
        appendNumber(m_body, "{\\*\\pn\\pnlvlblt\\pnf", fontIndex(QStringLiteral("Wingdings"), 2));
        m_body += "\\pnindent0{\\pntxtb\\'a7}}";
        return;
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman: {
        // Numbers are set in the font of the paragraph's mark, while bullets name a font that has
        // their character.
        const int font = fontIndex(familyOf(block.charFormat()));
        appendNumber(m_body, "{\\pntext\\f", font);
        m_body += ' ';
        encodeText(m_body, list.itemText(block));
        m_body += "\\tab}";
        appendNumber(m_body, "{\\*\\pn\\pnlvlbody\\pnf", font);
        // itemNumber() counts from 0, so the third item writes \pnstart3. Each paragraph states
        // its own number and does not depend on the ones before it.
        appendNumber(m_body, "\\pnindent0\\pnstart", list.itemNumber(block) + 1);
        switch (format.style()) {
        case QTextListFormat::ListLowerAlpha:
            m_body += "\\pnlcltr";
            break;
        case QTextListFormat::ListUpperAlpha:
            m_body += "\\pnucltr";
            break;
        case QTextListFormat::ListLowerRoman:
            m_body += "\\pnlcrm";
            break;
        case QTextListFormat::ListUpperRoman:
            m_body += "\\pnucrm";
            break;
        // Only decimal lists get here, since the outer case admits no other style.
        default:
            m_body += "\\pndec";
            break;
        }
        if (!format.numberPrefix().isEmpty()) {
            m_body += "{\\pntxtb ";
            encodeText(m_body, format.numberPrefix());
            m_body += '}';
        }
        m_body += "{\\pntxta ";
        encodeText(m_body, format.hasProperty(QTextFormat::ListNumberSuffix) ? format.numberSuffix()
                                                                             : QStringLiteral("."));
        m_body += "}}";
        return;
    }
    default: // ListDisc and styles RTF has no word for
        appendNumber(m_body, "{\\pntext\\f", fontIndex(QStringLiteral("Symbol"), 2));
        m_body += "\\'b7\\tab}";
        appendNumber(m_body, "{\\*\\pn\\pnlvlblt\\pnf", fontIndex(QStringLiteral("Symbol"), 2));
        m_body += "\\pnindent0{\\pntxtb\\'b7}}";
        return;
    }
}

// Gives only what differs from the state after \pard; an empty result means a left-aligned
// paragraph without indents or spacing. For right-to-left text the leading side is the right one,
// so leading alignment gives \qr.
QByteArray Writer::blockControls(const QTextBlockFormat &format, const QTextList *list) {
    QByteArray out;
    const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignJustify)
        out += "\\qj";
    else if (align & Qt::AlignHCenter)
        out += "\\qc";
    else if (align &
             (Qt::AlignRight |
              (format.layoutDirection() == Qt::RightToLeft ? Qt::AlignLeading : Qt::AlignTrailing)))
        out += "\\qr";

    // Added up in pixels and converted once at the end. With an indent width of 40, a left margin
    // of 10 and indent 2 give 90; in a list of indent 1 that becomes 130.
    const qreal indentWidth = m_document.indentWidth();
    qreal left = format.leftMargin() + format.indent() * indentWidth;
    qreal first = format.textIndent();
    if (list) {
        // The marker hangs left of the text, as rich edit controls lay out bullets.
        left += qMax(1, list->format().indent()) * indentWidth;
        // The marker width is brought to pixels here because twips() below converts the whole sum
        // back.
        first -= ListMarkerTwips / TwipsPerPixel;
    }
    if (const int li = twips(left))
        appendNumber(out, "\\li", li);
    if (const int ri = twips(format.rightMargin()))
        appendNumber(out, "\\ri", ri);
    if (const int fi = twips(first))
        appendNumber(out, "\\fi", fi);
    if (const int sb = twips(format.topMargin()))
        appendNumber(out, "\\sb", sb);
    if (const int sa = twips(format.bottomMargin()))
        appendNumber(out, "\\sa", sa);

    const qreal height = format.lineHeight();
    switch (format.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        // 100 percent is ordinary single spacing and needs no words. With \slmult1 the value is a
        // multiple of a single line, so 150 percent writes one and a half times SingleLineTwips.
        if (height > 0 && rtfInt(height) != 100) {
            appendNumber(out, "\\sl", rtfInt(height * (SingleLineTwips / 100)));
            out += "\\slmult1";
        }
        break;
    case QTextBlockFormat::FixedHeight:
        if (const int sl = twips(height); sl > 0) {
            // The sign carries the meaning: a negative \sl is an exact height, while the positive
            // one of MinimumHeight lets taller lines grow.
            appendNumber(out, "\\sl-", sl);
            out += "\\slmult0";
        }
        break;
    case QTextBlockFormat::MinimumHeight:
        if (const int sl = twips(height); sl > 0) {
            appendNumber(out, "\\sl", sl);
            out += "\\slmult0";
        }
        break;
    default: // single, and a distance added between lines, which RTF cannot say
        break;
    }
    if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        out += "\\pagebb";
    return out;
}

// Tries the family list, then the single family property, then the default font and at last Arial,
// so the name is never empty and fontIndex() always has something to register.
QString Writer::familyOf(const QTextCharFormat &format) const {
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
        return families.first();
    const QString family = format.stringProperty(QTextFormat::FontFamily);
    if (!family.isEmpty())
        return family;
    return m_defaultFont.family().isEmpty() ? QStringLiteral("Arial") : m_defaultFont.family();
}

// The string starts with \plain and states the whole format, so it is right whatever came before
// it and two formats can be compared by their strings. Properties the format lacks come from the
// default font. Building it registers the font and colours it names.
QByteArray Writer::charControls(const QTextCharFormat &format) {
    QByteArray out = "\\plain";
    appendNumber(out, "\\f", fontIndex(familyOf(format)));

    // An explicit point size wins over a pixel size, and both win over the default font. Pixels
    // count as 1/96 inch, so 16 pixels are 12 points.
    qreal points = 12;
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        points = format.fontPointSize();
    else if (format.hasProperty(QTextFormat::FontPixelSize) &&
             format.intProperty(QTextFormat::FontPixelSize) > 0)
        points = format.intProperty(QTextFormat::FontPixelSize) * 0.75;
    else if (m_defaultFont.pointSizeF() > 0)
        points = m_defaultFont.pointSizeF();
    else if (m_defaultFont.pixelSize() > 0)
        points = m_defaultFont.pixelSize() * 0.75;
    if (!format.hasProperty(QTextFormat::FontPointSize) &&
        !format.hasProperty(QTextFormat::FontPixelSize) &&
        format.hasProperty(QTextFormat::FontSizeAdjustment)) {
        // HTML's <small>, <big> and font size=N, scaled as Qt draws them
        static constexpr qreal scale[] = {0.7, 0.8, 1.0, 1.2, 1.5, 2.0, 2.4};
        // The adjustment is shifted by 2 to index the table, and values outside it take the
        // nearest end. With a default of 10 points, an adjustment of 1 picks 1.2 and gives 12
        // points.
        points *= scale[qBound(0, format.intProperty(QTextFormat::FontSizeAdjustment) + 2, 6)];
    }
    // \fs counts half points, so 12 points are written as \fs24.
    appendNumber(out, "\\fs", qBound(1, rtfInt(points * 2), 3276));

    const int weight =
        format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() : m_defaultFont.weight();
    if (weight >= QFont::DemiBold)
        out += "\\b";
    if (format.hasProperty(QTextFormat::FontItalic) ? format.fontItalic() : m_defaultFont.italic())
        out += "\\i";

    // A style property decides alone, even when it says no underline; the plain underline flag and
    // then the default font are asked only without one.
    QTextCharFormat::UnderlineStyle underline = QTextCharFormat::NoUnderline;
    if (format.hasProperty(QTextFormat::TextUnderlineStyle))
        underline = format.underlineStyle();
    else if (format.hasProperty(QTextFormat::FontUnderline)
                 ? format.boolProperty(QTextFormat::FontUnderline)
                 : m_defaultFont.underline())
        underline = QTextCharFormat::SingleUnderline;
    switch (underline) {
    case QTextCharFormat::NoUnderline:
        break;
    case QTextCharFormat::DashUnderline:
        out += "\\uldash";
        break;
    case QTextCharFormat::DotLine:
        out += "\\uld";
        break;
    case QTextCharFormat::DashDotLine:
        out += "\\uldashd";
        break;
    case QTextCharFormat::DashDotDotLine:
        out += "\\uldashdd";
        break;
    case QTextCharFormat::WaveUnderline:
    case QTextCharFormat::SpellCheckUnderline:
        out += "\\ulwave";
        break;
    default:
        out += "\\ul";
        break;
    }

    if (format.hasProperty(QTextFormat::FontStrikeOut) ? format.fontStrikeOut()
                                                       : m_defaultFont.strikeOut())
        out += "\\strike";
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        out += "\\super";
    else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
        out += "\\sub";

    const QFont::Capitalization caps = format.hasProperty(QTextFormat::FontCapitalization)
                                           ? format.fontCapitalization()
                                           : m_defaultFont.capitalization();
    if (caps == QFont::AllUppercase)
        out += "\\caps";
    else if (caps == QFont::SmallCaps)
        out += "\\scaps";

    const QBrush foreground = format.foreground();
    if (visible(foreground))
        appendNumber(out, "\\cf", colorIndex(foreground.color()));
    // Word shows only \chcbpat, WordPad reads \cb; \highlight would be cut to 16 colours.
    const QBrush background = format.background();
    if (visible(background)) {
        const int color = colorIndex(background.color());
        appendNumber(out, "\\chshdng0\\chcbpat", color);
        appendNumber(out, "\\cb", color);
    }
    // The space ends the last control word. Without it a text starting with "5" after \cf1 would
    // be read as \cf15.
    out += ' ';
    return out;
}

// Works like applyControls() with the strings cached by the document's format index. True means a
// group was opened, and the caller has to write its closing brace.
bool Writer::setCharFormat(int index, const QTextCharFormat &format) {
    auto cached = m_charCache.constFind(index);
    if (cached == m_charCache.constEnd())
        cached = m_charCache.insert(index, charControls(format));
    return applyControls(*cached, format);
}

bool Writer::applyControls(const QByteArray &controls, const QTextCharFormat &format) {
    // LibreOffice holds \super text back until \nosupersub or the end of a group, and drops
    // the paragraph breaks in between; a group per raised run keeps it in place.
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript) {
        // m_currentControls is left alone, because the closing brace brings the reader back to the
        // state it describes.
        m_body += '{';
        m_body += controls;
        return true;
    }
    // Text in the format already in force adds no controls, even when it starts a new paragraph.
    if (controls != m_currentControls) {
        m_currentControls = controls;
        m_body += m_currentControls;
    }
    return false;
}

void Writer::writeFragmentText(QStringView text) {
    encodeText(m_body, text);
}

void Writer::encodeText(QByteArray &out, QStringView text) {
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\' || c == '{' || c == '}')
                out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c == QChar::LineSeparator || c == '\n' || c == '\r' ||
                   c == QChar::ParagraphSeparator) {
            out += "\\line ";
        } else if (c < 0x20 || c == 0x7F || c == QChar::ObjectReplacementCharacter || c == 0xFDD0 ||
                   c == 0xFDD1) {
            // control characters and stray object or frame marks have nothing to show
        } else if (const int byte = cp1251Byte(c); byte > 0) {
            // Cyrillic U+0410 is byte 0xC0 in Windows-1251, so it is written as \' and the two
            // digits of C0.
            const char hex[4] = {'\\', '\'', HexDigits[byte >> 4], HexDigits[byte & 15]};
            out.append(hex, 4);
        } else {
            appendNumber(out, "\\u", static_cast<qint16>(c));
            out += '?';
        }
    }
}

void Writer::openField(const QString &href) {
    QString url = href;
    // A quote would end the address inside HYPERLINK "...", so it is percent-encoded. m_fieldHref
    // keeps the address unchanged for the comparison in writeFragment().
    url.replace(u'"', QStringLiteral("%22"));
    m_body += "{\\field{\\*\\fldinst{HYPERLINK \"";
    writeFragmentText(url);
    m_body += "\"}}{\\fldrslt{";
    m_fieldHref = href;
    // Controls written inside the field end with its groups, so the state outside is put aside for
    // closeField(). Clearing the current one makes the first text of the link state its format in
    // full.
    m_controlsBeforeField = m_currentControls;
    m_currentControls.clear();
}

// Does nothing when no field is open, so callers need not check. A non-empty m_fieldHref is the
// mark of an open field.
void Writer::closeField() {
    if (m_fieldHref.isEmpty())
        return;
    // Closes the inner text group, \fldrslt and \field, in that order.
    m_body += "}}}";
    m_fieldHref.clear();
    m_currentControls = m_controlsBeforeField;
}

// The index is the font's position in m_fonts, which finish() writes as \f in the same order.
// Entries must not be moved or removed once the body refers to them.
int Writer::fontIndex(const QString &name, int charset) {
    // The symbol fonts of list markers stay apart from text set in a font of the same name.
    const auto found = m_fontIndex.constFind({name, charset});
    if (found != m_fontIndex.constEnd())
        return *found;
    const int index = static_cast<int>(m_fonts.size());
    m_fonts.append({name, charset});
    m_fontIndex.insert({name, charset}, index);
    return index;
}

int Writer::colorIndex(const QColor &color) {
    // Alpha is set to opaque, so it cannot give one colour two entries.
    const QRgb rgb = color.rgb() | 0xff000000u;
    const auto found = m_colorIndex.constFind(rgb);
    if (found != m_colorIndex.constEnd())
        return *found;
    m_colors.append(rgb);
    const int index = static_cast<int>(m_colors.size()); // entry 0 is "auto"
    m_colorIndex.insert(rgb, index);
    return index;
}

} // namespace writer

// Each call uses a new Writer, so no table or format state carries over from one text to the next.
orvant::Status write(const QTextDocument &document, QByteArray *out) {
    if (!out)
        return orvant::Status::failure(QStringLiteral("Failed to Save Stream"));
    return writer::Writer(document).run(out);
}

// The content of defaults is not written; it supplies the settings that the paragraphs leave open,
// such as the indent width.
orvant::Status write(const QList<TextParagraph> &paragraphs, const QTextDocument &defaults,
                     QByteArray *out) {
    if (!out)
        return orvant::Status::failure(QStringLiteral("Failed to Save Stream"));
    return writer::Writer(defaults).run(paragraphs, out);
}

} // namespace orvant::rtf

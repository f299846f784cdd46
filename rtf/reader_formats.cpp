/*
 * Collects the fonts, colours and links met while reading and turns character and paragraph states
 * into Qt formats. Definitions fill the tables; charFormat() and blockFormat() then look states up
 * in them and remember the results. Whatever redefines a font or ends a colour entry must drop the
 * remembered character formats, since they hold values copied from the tables. The numbers of
 * distinct families and colours shown are capped by MaxFonts and MaxColors.
 */
#include "rtf/reader_formats.h"

#include "rtf/rtf_codepage.h"
#include "rtf/rtf_document.h"
#include "rtf/rtf_limits.h"

#include <climits>

namespace orvant::rtf::reader {

void FormatTables::defineFont(int n) {
    m_fontDef = n;
    // Defining a number again starts from a blank font. The remembered code page may belong to the
    // old definition, so m_pageFont is reset as well.
    m_fonts[m_fontDef] = Font();
    m_pageFont = -2;
    forgetCharFormats();
}

void FormatTables::setFontCharset(int charset) {
    if (m_fontDef < 0)
        return;
    m_fonts[m_fontDef].charset = charset;
    m_pageFont = -2;
}

void FormatTables::setFontCodepage(int codepage) {
    if (m_fontDef < 0)
        return;
    m_fonts[m_fontDef].cpg = qMax(0, codepage);
    m_pageFont = -2;
}

// The pointer leads into m_fonts, so it must not be kept across the definition of another font,
// which can move the entries.
QString *FormatTables::fontNameSink() {
    if (m_fontDef < 0)
        return nullptr;
    Font &f = m_fonts[m_fontDef];
    return f.nameDone ? nullptr : &f.name;
}

void FormatTables::endFontName() {
    if (m_fontDef >= 0)
        m_fonts[m_fontDef].nameDone = true;
}

const Codepage &FormatTables::codepage(int font, int ansiPage) {
    // Text arrives in many pieces of the same font, so the last answer is tried before the hash.
    // m_page keeps the address of what Codepage::get() returned.
    if (m_page && font == m_pageFont && ansiPage == m_pageAnsi)
        return *m_page;
    int page = 0;
    auto it = m_fonts.constFind(font);
    if (it != m_fonts.constEnd()) {
        if (it->cpg > 0)
            page = it->cpg;
        else if (it->charset >= 0)
            page = codepageForCharset(it->charset);
    }
    // Reached with 0 for an unknown font, one with neither setting, or a charset that
    // codepageForCharset() maps to 0.
    if (page == 0)
        page = ansiPage;
    m_page = &Codepage::get(page);
    m_pageFont = font;
    m_pageAnsi = ansiPage;
    return *m_page;
}

void FormatTables::setColorComponent(int component, int value) {
    const int v = qBound(0, value, 255);
    (component == 0 ? m_red : component == 1 ? m_green : m_blue) = v;
    m_colorSet = true;
}

void FormatTables::endColorEntry() {
    // An entry without components is stored as an invalid colour, so it still takes up an index: a
    // table starting with ';' has its first real colour at index 1.
    m_colors.append(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
    m_red = m_green = m_blue = 0;
    m_colorSet = false;
    forgetCharFormats();
}

void FormatTables::endColorTable() {
    if (m_colorSet) {
        m_colors.append(QColor(m_red, m_green, m_blue));
        m_colorSet = false;
    }
}

int FormatTables::addLink(const QString &href) {
    m_links.append(href);
    return int(m_links.size() - 1);
}

QTextCharFormat FormatTables::charFormat(const CharState &c) {
    // Two levels of memory: the last state, which serves runs of equal text without hashing, then
    // all states seen since the tables last changed.
    if (m_lastValid && c == m_lastChr)
        return m_lastFormat;
    auto it = m_formats.constFind(c);
    if (it == m_formats.constEnd()) {
        QTextCharFormat f;
        if (c.bold)
            f.setFontWeight(QFont::Bold);
        if (c.italic)
            f.setFontItalic(true);
        if (c.underline)
            f.setUnderlineStyle(QTextCharFormat::UnderlineStyle(c.underline));
        if (c.strike)
            f.setFontStrikeOut(true);
        if (c.valign)
            f.setVerticalAlignment(c.valign == 1 ? QTextCharFormat::AlignSuperScript
                                                 : QTextCharFormat::AlignSubScript);
        if (c.caps)
            f.setFontCapitalization(c.caps == 1 ? QFont::AllUppercase : QFont::SmallCaps);
        // The state counts in half-points: 24 gives 12 pt.
        f.setFontPointSize(c.fontSize / 2.0);
        auto font = m_fonts.find(c.font >= 0 ? c.font : m_defaultFont);
        if (font != m_fonts.end()) {
            // Decided once per font, and a name already kept passes even when the limit is
            // reached, so fonts sharing a name count once towards MaxFonts.
            if (!font->resolved) {
                font->resolved = true;
                const QString name = font->name.trimmed();
                if (font->families.isEmpty() && !name.isEmpty()) {
                    // Past the limit a family is shown in the text's default font.
                    if (m_keptFamilies.contains(name) || m_keptFamilies.size() < MaxFonts) {
                        m_keptFamilies.insert(name);
                        font->families = QStringList(name);
                    }
                }
            }
            if (!font->families.isEmpty()) {
                f.setFontFamilies(font->families);
                // Qt hashes a list property by its length alone, so thousands of fonts would
                // share one hash bucket of the document's formats; the plain family name
                // hashes by its text.
                f.setProperty(QTextFormat::FontFamily, font->families.first());
            }
        }
        if (const QColor fg = color(c.fg); fg.isValid())
            f.setForeground(fg);
        if (const QColor bg = color(c.bg); bg.isValid())
            f.setBackground(bg);
        if (c.link >= 0 && c.link < m_links.size()) {
            f.setAnchor(true);
            f.setAnchorHref(m_links[c.link]);
        }
        it = m_formats.insert(c, f);
    }
    m_lastChr = c;
    m_lastFormat = *it;
    m_lastValid = true;
    return m_lastFormat;
}

// Maps a table index to one of at most MaxColors kept colours. While there is room each new colour
// is kept; after that the nearest kept one in RGB distance stands in. The choice is stored in
// m_colorMap, so an index keeps its colour.
QColor FormatTables::color(int index) {
    if (index <= 0 || index >= m_colors.size() || !m_colors[index].isValid())
        return {};
    // The table can grow between calls; new indexes start as -1, not yet decided.
    if (m_colorMap.size() < m_colors.size())
        m_colorMap.resize(m_colors.size(), -1);
    int &shown = m_colorMap[index];
    if (shown < 0) {
        const QRgb wanted = m_colors[index].rgb();
        int nearest = -1;
        int distance = INT_MAX;
        for (int kept : std::as_const(m_keptColors)) {
            const QRgb have = m_colors[kept].rgb();
            const int dr = qRed(have) - qRed(wanted);
            const int dg = qGreen(have) - qGreen(wanted);
            const int db = qBlue(have) - qBlue(wanted);
            const int d = dr * dr + dg * dg + db * db;
            if (d < distance) {
                distance = d;
                nearest = kept;
            }
        }
        // Distance 0 means an equal colour is already kept, so the index shares it and uses no
        // room. With nothing kept yet the distance is still INT_MAX, and the first colour is
        // taken.
        if (distance != 0 && m_keptColors.size() < MaxColors) {
            m_keptColors.append(index);
            nearest = index;
        }
        shown = nearest;
    }
    return m_colors[shown];
}

// Writers give a list item's indent in \li and hang its marker with \fi; the list's own
// indent and the marker's room are taken off again.
QTextBlockFormat FormatTables::blockFormat(const ParaState &p, int listIndent, qreal indentWidth) {
    // Only the last layout is remembered. listIndent is compared too, because it changes the
    // margins of an otherwise equal paragraph.
    if (m_blockValid && p.sameLayout(m_blockPara) && listIndent == m_blockIndent)
        return m_blockFormat;
    QTextBlockFormat f;
    static const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                               Qt::AlignJustify};
    // Left, and values outside the array, leave the alignment unset.
    if (p.align > 0 && p.align < 4)
        f.setAlignment(alignments[p.align]);
    double left = p.li / TwipsPerPixel;
    double first = p.fi / TwipsPerPixel;
    if (listIndent > 0) {
        // Clamped at zero, so an item indented less than its list does not get a negative margin.
        left = qMax(0.0, left - listIndent * indentWidth);
        first = qMax(0.0, first + ListMarkerTwips / TwipsPerPixel);
    }
    // Compared in whole twips, so a rounding remainder from the subtraction does not set a margin.
    if (qRound(left * TwipsPerPixel) != 0)
        f.setLeftMargin(left);
    if (p.ri)
        f.setRightMargin(p.ri / TwipsPerPixel);
    if (qRound(first * TwipsPerPixel) != 0)
        f.setTextIndent(first);
    if (p.sb)
        f.setTopMargin(p.sb / TwipsPerPixel);
    if (p.sa)
        f.setBottomMargin(p.sa / TwipsPerPixel);
    // The sign picks the meaning: positive is a percentage with slmult (SingleLineTwips gives 100)
    // and a minimum height without it; negative is a fixed height of that size, whatever slmult
    // says.
    if (p.sl != 0) {
        if (p.slmult && p.sl > 0)
            f.setLineHeight(p.sl * 100.0 / SingleLineTwips, QTextBlockFormat::ProportionalHeight);
        else if (p.sl > 0)
            f.setLineHeight(p.sl / TwipsPerPixel, QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(-p.sl / TwipsPerPixel, QTextBlockFormat::FixedHeight);
    }
    m_blockPara = p;
    m_blockIndent = listIndent;
    m_blockFormat = f;
    m_blockValid = true;
    return f;
}

} // namespace orvant::rtf::reader

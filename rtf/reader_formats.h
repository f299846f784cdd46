#pragma once

// The reader's font and colour tables and the Qt formats made from a group's state: each
// distinct character state and paragraph layout becomes a format once. Internal to the reader.

#include "rtf/reader_state.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QVector>

namespace orvant::rtf {
class Codepage;
}

namespace orvant::rtf::reader {

class FormatTables {
public:
    // \fonttbl: \fN starts the definition of font n, which \fcharset and \cpg describe and
    // whose name is the text up to ';'.
    void defineFont(int n);
    void setFontCharset(int charset);
    void setFontCodepage(int codepage);
    // Where the name of the font being defined goes; null when none is or its name is done.
    QString *fontNameSink();
    void endFontName();
    int definedFont() const { return m_fontDef; }
    void setDefaultFont(int n) { m_defaultFont = n; }
    int defaultFont() const { return m_defaultFont; }

    // The code page of text in font (its \cpg, else its \fcharset's, else ansiPage).
    const Codepage &codepage(int font, int ansiPage);

    // \colortbl: \red \green \blue (component 0, 1, 2) and ';' ending an entry; an entry
    // with values left open at the table's end counts too.
    void setColorComponent(int component, int value);
    void endColorEntry();
    void endColorTable();

    // A link's target, for CharState::link.
    int addLink(const QString &href);

    QTextCharFormat charFormat(const CharState &c);
    // The colour shown for an index of the colour table: invalid for 0 (the default), for an
    // index outside the table and for an entry without values.
    QColor color(int index);
    // listIndent: the levels of indent a list item gets from its list, each indentWidth
    // pixels wide.
    QTextBlockFormat blockFormat(const ParaState &p, int listIndent, qreal indentWidth);

private:
    struct Font {
        QStringList families;
        QString name;
        int charset = -1;
        int cpg = 0;
        bool nameDone = false;
        bool resolved = false; // families is final: kept, or empty when over MaxFonts
    };

    void forgetCharFormats() {
        m_formats.clear();
        m_lastValid = false;
    }

    int m_defaultFont = 0;
    QHash<int, Font> m_fonts;
    int m_fontDef = -1;
    int m_pageFont = -2;
    int m_pageAnsi = 0;
    const Codepage *m_page = nullptr;
    QSet<QString> m_keptFamilies;

    QVector<QColor> m_colors;
    QVector<int> m_colorMap; // index into m_colors -> index of the colour shown; -1 not yet known
    QVector<int> m_keptColors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;

    QStringList m_links;

    QHash<CharState, QTextCharFormat> m_formats;
    CharState m_lastChr;
    QTextCharFormat m_lastFormat;
    bool m_lastValid = false;
    ParaState m_blockPara;
    QTextBlockFormat m_blockFormat;
    int m_blockIndent = 0;
    bool m_blockValid = false;
};

} // namespace orvant::rtf::reader

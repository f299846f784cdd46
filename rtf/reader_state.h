#pragma once

// What the parts of the RTF reader share: where the text of a group goes and the formatting a
// group sets. Internal to the reader.

#include <QHashFunctions>
#include <QtGlobal>

namespace orvant::rtf::reader {

// Where the text of a group goes.
enum class Dest : quint8 {
    Normal,      // the document
    Skip,        // nowhere; control words are not even looked at
    FontTable,   // font names
    ColorTable,  // ';' ends a colour
    FieldInst,   // a field's instruction
    Pict,        // hex picture data
    ListText,    // a list item's number as the writer showed it
    NoText,      // control words count, text does not (\pn, list tables, \upr's ANSI part)
    PnBefore,    // \pntxtb: a bullet, or the text before a number
    PnAfter,     // \pntxta: the text after a number
    LevelText,   // \leveltext of a list level
    ListDef,     // one \list of the list table
    OverrideDef, // one \listoverride
};

// Character formatting of a group. Plain ints so that it compares and hashes as bytes.
struct CharState {
    int bold = 0;
    int italic = 0;
    int underline = 0; // QTextCharFormat::UnderlineStyle
    int strike = 0;
    int valign = 0; // 0 normal, 1 super, 2 sub
    int hidden = 0;
    int caps = 0;      // 0, 1 all caps, 2 small caps
    int fontSize = 24; // half-points
    int font = -1;     // -1: the default font
    int fg = 0;
    int bg = 0;
    int link = -1; // index into the reader's links
    bool operator==(const CharState &) const = default;
};

inline size_t qHash(const CharState &c, size_t seed = 0) {
    return qHashBits(&c, sizeof c, seed);
}

struct ParaState {
    int align = 0; // 0 left, 1 centre, 2 right, 3 justify
    int li = 0, ri = 0, fi = 0, sb = 0, sa = 0, sl = 0, slmult = 0;
    int intbl = 0, itap = 0;
    // Old-style lists (\pn): type 0 none, 1 bullet, 2 body, 3 continuation, 4 outline level.
    int pnType = 0, pnStyle = 0, pnLevel = 0;
    int pnBullet = 0; // the bullet's QTextListFormat::Style; 0 a disc
    int pnAffix = -1; // index of the number's prefix and suffix
    // Word lists (\lsN \ilvlN).
    int ls = 0, ilvl = 0;

    bool sameLayout(const ParaState &o) const {
        return align == o.align && li == o.li && ri == o.ri && fi == o.fi && sb == o.sb &&
               sa == o.sa && sl == o.sl && slmult == o.slmult;
    }
};

// What a group sets; a group's end restores the state of the group around it.
struct State {
    CharState chr;
    ParaState para;
    Dest dest = Dest::Normal;
    Dest savedDest = Dest::Normal; // the destination \ud returns to
    bool destOwner = false;        // this group set dest (its end finishes the destination)
    bool shapePicture = false;     // this group is a \shppict
    int uc = 1;
    int field = -1;
};

} // namespace orvant::rtf::reader

#pragma once

// What the reader and the writer bound, in one place: what one writes the other must read
// back the same, and a hostile text must cost neither more than these allow.

namespace orvant::rtf {

// How deeply tables nest in what the reader makes and the writer writes. Qt lays out each
// level of nested tables about twice over: 8 levels take some 30 ms, 12 half a second, 16
// eight seconds. The reader makes the cells of deeper tables paragraphs of the innermost
// table kept; the writer writes the text of deeper tables into the cell around them, so what
// it writes reads back as it was written.
inline constexpr int MaxTableDepth = 8;

// Room left of a list item's text for its bullet or number, in twips: the writer hangs the
// marker by it (\fiN), the reader takes it off again.
inline constexpr int ListMarkerTwips = 360;

// \slN\slmult1 gives line spacing in 240ths of a single line: \sl240 is 100 %.
inline constexpr double SingleLineTwips = 240.0;

// The reader's own limits: no real document comes near them.
namespace reader {

// Deeper groups are read as one skipped group.
inline constexpr int MaxGroupDepth = 1000;
inline constexpr int MaxColumns = 256;
inline constexpr int MaxRowDefinitionCells = 1024;
inline constexpr int MaxTables = 5000; // later tables of a document become plain paragraphs
inline constexpr double MaxPictureSide = 16384.0;
inline constexpr int MaxLength = 31680; // twips: 22 inches, the widest page Word allows
// Distinct font families and colours of one text; later ones are shown as the nearest kept
// one. Qt's layout looks up every family in the font database, and its format hash does
// not tell colours apart, so both cost more than linear time per distinct value.
inline constexpr int MaxFonts = 256;
inline constexpr int MaxColors = 256;
// Every item added to a QTextList makes Qt revisit all items already in it: a longer list
// goes on in a new list of the same format (its numbers start again), and a text has at
// most MaxLists lists, later ones joining the last list of their style.
inline constexpr int MaxListItems = 500;
inline constexpr int MaxLists = 1000;
inline constexpr int MaxListAffixes = 1000; // distinct texts around \pn numbers
inline constexpr int MaxFields = 100000;

} // namespace reader

// The writer's own limits. Beyond this many tables and cells in a document, or tables
// nested deeper than this, column widths come from the content's own widths instead of a
// layout: laying out nested tables costs time that doubles with each level, and a layout of
// a million cells a gigabyte.
namespace writer {

inline constexpr int MaxLaidOutTableDepth = 2;
inline constexpr int MaxLaidOutCells = 5000;

} // namespace writer

} // namespace orvant::rtf

#pragma once

#include "rtf/status.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

class QTextDocument;

namespace orvant::rtf {

// Replaces the whole content of document with bytes. Bytes that begin, after optional white
// space, with "{\rtf" are read as RTF; any other bytes are plain text in Windows-1251.
// Never reads outside bytes. On failure returns "Failed to Load Stream" and leaves the
// document empty.
orvant::Status read(const QByteArray &bytes, QTextDocument *document);

// What read() would return for bytes, found without building a document: only the opening
// of RTF can fail, so this costs a few tokens.
orvant::Status check(const QByteArray &bytes);

// The text read() would give the document, as QTextDocument::toRawText() returns it
// (paragraphs separated by U+2029, a picture as U+FFFC), read without building a document
// for most texts; one with a table is read into a document of its own. Empty when read()
// would fail.
QString readRawText(const QByteArray &bytes);

// A text as read() would lay it out in a document, read without one: its paragraphs (the
// document's blocks) with their layouts, each with its runs of one format (the blocks'
// fragments: adjacent runs never share a format; a run of pictures holds U+FFFC for each).
struct TextRun {
    QString text;
    QTextCharFormat format;
};
struct TextParagraph {
    QTextBlockFormat format;
    QList<TextRun> runs;
};
// Reads RTF bytes into *paragraphs for a reader that only looks at the text (an export):
// building a document costs several times more. False, with *paragraphs unspecified, for
// bytes that are not RTF or fail to read, and for texts whose tables and lists only a
// document lays out; those are read with read().
bool readParagraphs(const QByteArray &bytes, QList<TextParagraph> *paragraphs);

// The paragraphs read() gives bytes that are not RTF (plain text in Windows-1251): one per line,
// each one run in the default format (none when empty).
QList<TextParagraph> plainParagraphs(const QByteArray &bytes);

// True when bytes would be read as RTF by read().
bool looksLikeRtf(const QByteArray &bytes);

// True when bytes are not RTF by their opening, so read() takes them as plain text, but hold
// the words of RTF's opening near their start: RTF whose first bytes were damaged, which as
// plain text would show its codes. For checks that warn of such texts; read() is unchanged.
bool looksLikeDamagedRtf(const QByteArray &bytes);

} // namespace orvant::rtf

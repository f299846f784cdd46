#pragma once

#include "rtf/status.h"

#include "rtf/rtf_reader.h"

#include <QByteArray>

class QTextDocument;

namespace orvant::rtf {

// Writes the whole document as RTF ({\rtf1\ansi\ansicpg1251...}) and appends it to out.
// Never appends zero bytes; the same document always gives the same bytes.
// On failure (a picture with neither its original bytes nor an image to encode) returns
// "Failed to Save Stream" and leaves out unchanged.
// Text is Windows-1251 as \'hh, anything else \uN?; pictures, lengths and links follow
// rtf_document.h; lists are written as rich edit controls write them (\pntext and \pn).
orvant::Status write(const QTextDocument &document, QByteArray *out);

// The same of paragraphs without tables and lists (as rtf_reader.h's TextParagraph holds
// them), in the default font of defaults: the bytes write() gives a document of these blocks
// and fragments. An empty paragraph's mark takes the default format (as a document gives it to
// empty lines of plain text and of HTML, not always to those of RTF).
orvant::Status write(const QList<TextParagraph> &paragraphs, const QTextDocument &defaults,
                     QByteArray *out);

} // namespace orvant::rtf

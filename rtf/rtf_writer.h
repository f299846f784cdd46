#pragma once

#include "rtf/status.h"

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

} // namespace orvant::rtf

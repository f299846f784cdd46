#pragma once

#include "status.h"

#include <QByteArray>

class QTextDocument;

namespace rtf {

// Writes the whole document as RTF ({\rtf1\ansi\ansicpg1251...}) and appends it to out.
// Never appends zero bytes; the same document always gives the same bytes.
// On failure returns "Failed to Save Stream" and leaves out unchanged.
orvant::Status write(const QTextDocument &document, QByteArray *out);

} // namespace rtf

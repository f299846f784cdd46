#pragma once

#include "status.h"

#include <QByteArray>

class QTextDocument;

namespace rtf {

// Replaces the whole content of document with bytes. Bytes that begin, after optional white
// space, with "{\rtf" are read as RTF; any other bytes are plain text in Windows-1251.
// Never reads outside bytes. On failure returns "Failed to Load Stream" and leaves the
// document empty.
orvant::Status read(const QByteArray &bytes, QTextDocument *document);

// True when bytes would be read as RTF by read().
bool looksLikeRtf(const QByteArray &bytes);

} // namespace rtf

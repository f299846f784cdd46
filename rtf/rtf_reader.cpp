#include "rtf_reader.h"

#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>

namespace rtf {

bool looksLikeRtf(const QByteArray &bytes)
{
    qsizetype i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return bytes.mid(i, 5) == "{\\rtf";
}

// Placeholder until the real reader lands: plain text only.
orvant::Status read(const QByteArray &bytes, QTextDocument *document)
{
    document->clear();
    if (looksLikeRtf(bytes))
        return orvant::Status::failure(QStringLiteral("Failed to Load Stream"));
    QStringDecoder decoder("windows-1251");
    QString text = decoder.decode(bytes);
    QTextCursor(document).insertText(text);
    return {};
}

} // namespace rtf

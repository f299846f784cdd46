/*
 * Extracts a link target from a field instruction by walking its switches and arguments from left
 * to right.
 */
#include "rtf/reader_fields.h"

namespace orvant::rtf::reader {

QString hyperlinkTarget(QStringView instruction) {
    QStringView s = instruction.trimmed();
    if (!s.startsWith(u"HYPERLINK", Qt::CaseInsensitive))
        return {};
    s = s.sliced(9);
    QString url;
    QString anchor;
    bool wantAnchor = false;
    bool skipArgument = false;
    while (!s.isEmpty()) {
        s = s.trimmed();
        if (s.isEmpty())
            break;
        QString argument;
        if (s.front() == u'\\' && s.size() > 1) {
            const QChar sw = s.at(1);
            s = s.sliced(2);
            // A switch governs just the next argument. With HYPERLINK "a.htm" \l "p2" \o "tip", p2
            // becomes the anchor, tip is dropped and the result is a.htm#p2.
            wantAnchor = sw == u'l';
            skipArgument = sw == u'o' || sw == u't';
            continue;
        }
        if (s.front() == u'"') {
            // An argument without its closing quote runs to the end of the instruction.
            const qsizetype end = s.indexOf(u'"', 1);
            argument = (end < 0 ? s.sliced(1) : s.sliced(1, end - 1)).toString();
            s = end < 0 ? QStringView() : s.sliced(end + 1);
        } else {
            qsizetype end = 0;
            while (end < s.size() && !s.at(end).isSpace())
                ++end;
            argument = s.first(end).toString();
            s = s.sliced(end);
        }
        // The first plain argument is the address and later ones are ignored, while a later anchor
        // replaces an earlier one.
        if (wantAnchor)
            anchor = argument;
        else if (!skipArgument && url.isEmpty())
            url = argument;
        wantAnchor = skipArgument = false;
    }
    if (!anchor.isEmpty())
        url += u'#' + anchor;
    return url;
}

} // namespace orvant::rtf::reader

#include "rtf_writer.h"

#include <QTextDocument>

namespace rtf {

// Placeholder until the real writer lands.
orvant::Status write(const QTextDocument &document, QByteArray *out)
{
    Q_UNUSED(document);
    out->append("{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fcharset204 Arial;}}\\par}");
    return {};
}

} // namespace rtf

#pragma once

// Field instructions of the RTF reader. Internal to the reader; a pure function, tested on
// its own.

#include <QString>
#include <QStringView>

namespace orvant::rtf::reader {

// The target of a HYPERLINK field's instruction: HYPERLINK "url" [\l "anchor"] [\o "tip"]
// ... gives url#anchor; empty for any other field, or a link without a target.
QString hyperlinkTarget(QStringView instruction);

} // namespace orvant::rtf::reader

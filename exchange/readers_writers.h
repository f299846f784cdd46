/*
 * Declares a reader and a writer for each of three question formats: readers fill an Imported, and
 * writers turn a document into bytes and report lines.
 */
#pragma once

// The readers and writers behind readQuestions and writeQuestions.

#include "exchange/format.h"
#include "rtf/status.h"

#include <QByteArray>

namespace orvant::exchange {

orvant::Status readGift(const QString &text, Imported *result);
orvant::Status writeGift(const orvant::BaseDocument &document, QByteArray *out,
                         QStringList *report);
orvant::Status readAiken(const QString &text, Imported *result);
orvant::Status writeAiken(const orvant::BaseDocument &document, QByteArray *out,
                          QStringList *report);
// Takes raw bytes, not text, since an XML file can declare its own encoding.
orvant::Status readMoodleXml(const QByteArray &bytes, Imported *result);
orvant::Status writeMoodleXml(const orvant::BaseDocument &document, QByteArray *out,
                              QStringList *report);

} // namespace orvant::exchange

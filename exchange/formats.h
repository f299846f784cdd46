#pragma once

// The readers and writers behind readQuestions and writeQuestions.

#include "exchange.h"

namespace exchange {

orvant::Status readGift(const QString &text, Imported *result);
orvant::Status writeGift(const orvant::BaseDocument &document, QByteArray *out,
                         QStringList *report);
orvant::Status readAiken(const QString &text, Imported *result);
orvant::Status writeAiken(const orvant::BaseDocument &document, QByteArray *out,
                          QStringList *report);
orvant::Status readMoodleXml(const QByteArray &bytes, Imported *result);
orvant::Status writeMoodleXml(const orvant::BaseDocument &document, QByteArray *out,
                              QStringList *report);

// What every writer reports of a question it writes: help topics it has to drop.
void reportHelpTopics(const orvant::TDataBase &quest, const QString &name, QStringList *report);
// Why a question cannot be written at all (no answers, no right answer); empty when it can.
QString unwritable(const orvant::TDataBase &quest);

} // namespace exchange

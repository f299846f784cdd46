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

// The index of the category name in imported's categories, added when new (the first also
// becomes imported.category); -1 for an empty name.
int addCategory(Imported &imported, const QString &name);
// The once-per-file notes on question id numbers and tags, which a base cannot hold.
void reportIdsAndTags(int ids, int tags, QStringList *report);
// What every writer reports of the base's header that the format cannot hold.
void reportHeader(Format format, const orvant::TBaseHeader &header, QStringList *report);

// What every writer reports of a question it writes: help topics it has to drop.
void reportHelpTopics(const orvant::TDataBase &quest, const QString &name, QStringList *report);
// Why a question cannot be written at all (no answers, no right answer); empty when it can.
QString unwritable(const orvant::TDataBase &quest);

} // namespace exchange

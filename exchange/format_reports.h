#pragma once

// What the writers report of a base the format cannot hold, and the readers of what a base
// cannot hold.

#include "exchange/format.h"

namespace orvant::exchange {

// The once-per-file notes on question id numbers and tags, which a base cannot hold.
void reportIdsAndTags(int ids, int tags, QStringList *report);
// What every writer reports of the base's header that the format cannot hold.
void reportHeader(Format format, const orvant::TBaseHeader &header, QStringList *report);

// What every writer reports of a question it writes: help topics it has to drop.
void reportHelpTopics(const orvant::TDataBase &quest, const QString &name, QStringList *report);
// Why a question cannot be written at all (no answers, no right answer); empty when it can.
QString unwritable(const orvant::TDataBase &quest);

} // namespace orvant::exchange

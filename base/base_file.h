#pragma once

#include "base_model.h"
#include "status.h"

namespace orvant {

// Reads the question-base file fileName into a new header and base and, only when the whole
// file was read, replaces document's Header and Base with them. On any failure returns the
// error ("Cannot open file %s", "Stream read error", "Failed to Load Stream") and leaves
// document exactly as it was.
Status LoadBase(const QString &fileName, BaseDocument &document);
// The same on a file image in memory (used by LoadBase, the fuzzer and tests).
Status LoadBaseFromBytes(const QByteArray &image, BaseDocument &document);

// Writes document to fileName through QSaveFile, so a write that fails leaves the previous
// file intact. Errors: "Failed to Save Stream", "Cannot create file %s", "Stream write error".
Status SaveBase(const QString &fileName, const BaseDocument &document);
// Builds the whole file image; "Failed to Save Stream" when a text cannot be saved.
Status SaveBaseToBytes(const BaseDocument &document, QByteArray *image);

} // namespace orvant

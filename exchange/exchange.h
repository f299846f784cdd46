#pragma once

// Questions to and from the formats of learning platforms: GIFT, Aiken and Moodle XML.
// Readers turn a file into questions of the base model plus a report of what they could not
// carry over; writers do the reverse. Nothing here shows a window.

#include "base_model.h"
#include "exchange_limits.h"
#include "status.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace exchange {

enum class Format { Gift, Aiken, MoodleXml };

// "gift", "aiken", "moodle" (as otbtool's --format takes them).
std::optional<Format> formatByName(const QString &name);
// By extension: .gift, .txt (Aiken), .xml; nothing for any other.
std::optional<Format> formatForFile(const QString &fileName);
QString formatTitle(Format format); // "GIFT", "Aiken", "Moodle XML"

// What a reader gives: the questions in file order, the file's first category (empty when it
// names none) and one Russian line for every question or part that was not carried over.
struct Imported {
    std::vector<orvant::TDataBase> questions;
    QString category;
    QStringList report;
};

// Reads bytes in format into *result. On a broken file or one that is not of the format,
// returns the error (a Russian sentence with the line number) and leaves *result empty.
orvant::Status readQuestions(Format format, const QByteArray &bytes, Imported *result);
// The same on a file, refusing anything but a regular file of at most MaxFileSize bytes.
orvant::Status readQuestionsFile(Format format, const QString &fileName, Imported *result);

// Gives a base made of imported questions a header the test program accepts: scale ballSys,
// pass mark validBall, all questions asked, no time limits, the category as the base name.
void setImportedHeader(orvant::TBaseHeader &header, const Imported &imported, int ballSys = 5,
                       int validBall = 3);
// Appends the imported questions to document (as adding them one by one would) and names the
// base after the category when it has no name yet.
void appendImported(orvant::BaseDocument &document, Imported &&imported);

// Writes the questions of document in format to *out; *report gets one Russian line for
// everything the format cannot hold (questions left out, formatting, help topics). Fails only
// when a text cannot be written; *out is then unchanged.
orvant::Status writeQuestions(Format format, const orvant::BaseDocument &document, QByteArray *out,
                              QStringList *report);
// The same into fileName through QSaveFile: a failed write leaves an old file intact.
orvant::Status writeQuestionsFile(Format format, const orvant::BaseDocument &document,
                                  const QString &fileName, QStringList *report);

} // namespace exchange

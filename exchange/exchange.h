#pragma once

// Questions to and from the formats of learning platforms: GIFT, Aiken and Moodle XML.
// Readers turn a file into questions of the base model plus a report of what they could not
// carry over; writers do the reverse. Nothing here shows a window.

#include "base/base_model.h"
#include "base/file_read.h"
#include "exchange/exchange_limits.h"
#include "exchange/format.h"
#include "rtf/status.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace orvant::exchange {

// "gift", "aiken", "moodle" (as otbtool's --format takes them).
std::optional<Format> formatByName(const QString &name);
// By extension: .gift, .txt (Aiken), .xml; nothing for any other.
std::optional<Format> formatForFile(const QString &fileName);
// A .txt file's format by its content: GIFT when it has {…} answer blocks and no Aiken
// "ANSWER:" lines (or more blocks than such lines), else Aiken.
Format formatOfText(const QByteArray &bytes);
// The format of fileName: given when set, else by extension, and for .txt by the content;
// *note (when not null) gets a report line saying which format a .txt was read as. Nothing
// when neither the name nor given tells.
std::optional<Format> chooseFormat(const QString &fileName, const QByteArray &bytes,
                                   std::optional<Format> given = std::nullopt,
                                   QString *note = nullptr);

// Reads bytes in format into *result. On a broken file or one that is not of the format,
// returns the error (a Russian sentence with the line number) and leaves *result empty.
orvant::Status readQuestions(Format format, const QByteArray &bytes, Imported *result);
// The same on a file, refusing anything but a regular file of at most MaxFileSize bytes.
orvant::Status readQuestionsFile(Format format, const QString &fileName, Imported *result);
// The same choosing the format as chooseFormat does (a .txt by its content; the report then
// begins with the line saying so); *used gets the format read. Fails when the name does not
// tell the format and none is given.
orvant::Status readQuestionsFile(const QString &fileName, std::optional<Format> given,
                                 Imported *result, Format *used = nullptr);

// One report line naming the categories of a file with more than one, with the number of
// questions in each, for a caller that puts them all into one base; empty otherwise.
QString categoriesNote(const Imported &imported);
// The imported questions of each category in turn (those before the first category first,
// with an empty category), each part with its own category; the report stays behind.
std::vector<Imported> splitByCategory(Imported &&imported);
// A report as a person reads it: each kind of note once, with how many questions it concerns
// and which (notes are "place: what", the place ending in the question's name in «»); notes
// without a place stay as they are, each once.
QStringList summarizeReport(const QStringList &report);

// A file name (without folder and extension) for a base named after a category from a file:
// separators, characters Windows refuses and control characters become '_', leading and
// trailing dots and spaces go, at most 100 characters; never empty, never a path.
QString categoryFileName(const QString &category);

// The grading scale and pass mark an import gives a base whose header was never set, unless
// told otherwise: the test program accepts such a base.
inline constexpr int ImportBallSys = 5;
inline constexpr int ImportValidBall = 3;

// Gives a base made of imported questions a header the test program accepts: scale ballSys,
// pass mark validBall, all questions asked, no time limits, the category as the base name and
// its description as the base's.
void setImportedHeader(orvant::TBaseHeader &header, const Imported &imported,
                       int ballSys = ImportBallSys, int validBall = ImportValidBall);
// Appends the imported questions to document (as adding them one by one would) and names and
// describes the base after the category when it has no name or description yet.
void appendImported(orvant::BaseDocument &document, Imported &&imported);

// Writes the questions of document in format to *out; *report gets one Russian line for
// everything the format cannot hold (questions left out, formatting, help topics). Fails only
// when a text cannot be written; *out is then unchanged.
orvant::Status writeQuestions(Format format, const orvant::BaseDocument &document, QByteArray *out,
                              QStringList *report);
// The same into fileName through QSaveFile: a failed write leaves an old file intact.
orvant::Status writeQuestionsFile(Format format, const orvant::BaseDocument &document,
                                  const QString &fileName, QStringList *report);

} // namespace orvant::exchange

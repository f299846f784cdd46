#pragma once

// Every limit the exchange readers and writers hold a file to, in one place. Each is checked
// at the entry of a reader, on the bytes or the text, before anything is built from them, so
// that no accepted file costs more than a few hundred megabytes or a few seconds.

#include "base/base_model.h"
#include "base/file_read.h"

#include <QtGlobal>

namespace orvant::exchange {

// Files above this size are refused before they are read; so are files with more questions
// (counted before the first question is built). An export that would be larger leaves the
// last questions out and says so: what we write we can read back.
inline constexpr qint64 MaxFileSize = orvant::MaxImportFileBytes;
inline constexpr int MaxQuestions = 100000;
// A picture in a file may hold at most this many bytes and pixels (the pixels as its header
// declares them, checked before any decoding).
inline constexpr qint64 MaxPictureBytes = orvant::MaxPictureFileBytes;
inline constexpr qint64 MaxPicturePixels = 40 * 1000 * 1000;
// Elements nested deeper than this in a text's HTML make the file broken; so do more elements
// than MaxHtmlElements in one text. Both are counted before the HTML is parsed: Qt's parser
// takes time that grows faster than the nesting and half a kilobyte per element.
inline constexpr int MaxHtmlDepth = 100;
inline constexpr int MaxHtmlElements = 100000;

// A report lists at most this many lines: a file of millions of broken questions must not take
// gigabytes to say so. The last line says that the rest is not listed.
inline constexpr int MaxReportLines = 1000;

// Moodle XML. Qt's XML reader takes time that grows with the square of the attributes of one
// element and of the declarations of a DTD, so both are bounded before it reads a byte. The
// characters that entity references add to the file may come to at most
// MaxEntityFactor times the file's size, and never more than MaxEntityExpansion.
inline constexpr int MaxXmlAttributes = 64;
inline constexpr int MaxDtdDeclarations = 256;
inline constexpr qint64 MaxDtdBytes = 64 * 1024;
inline constexpr qint64 MaxEntityFactor = 4;
inline constexpr qint64 MinEntityExpansion = 64 * 1024;
inline constexpr qint64 MaxEntityExpansion = 4 * 1024 * 1024;
// Elements nested deeper than this in the XML, or more elements than this in one question.
inline constexpr int MaxXmlDepth = 32;
inline constexpr int MaxXmlElementsPerQuestion = 16 * orvant::MaxAnswers + 256;

} // namespace orvant::exchange

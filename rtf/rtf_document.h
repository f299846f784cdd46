#pragma once

// How RTF content is represented in a QTextDocument, shared by the reader and the writer.
//
// - Pictures are QTextImageFormat objects whose name() is an image resource of the document
//   (QTextDocument::addResource(ImageResource, QUrl(name), QImage)). The name comes from the
//   picture's content (pictureName), so equal pictures share one resource and the pictures
//   of any number of texts can be put into one document without replacing each other.
//   Pictures read from RTF carry their original encoded bytes and kind in the properties
//   below and are written back exactly as they came, whether they could be drawn or not.
//   The reader does not decode them: a document that is shown gets their images from
//   showPictures, within the program's budget of decoded pictures. Pictures without bytes
//   (pasted, inserted from HTML) live in their resource image and are written as PNG.
//   width()/height() of the format are in pixels at 96 dpi (15 twips per pixel).
// - Lengths in block formats (margins, indents, spacing) are pixels at 96 dpi as well.
// - Links are anchors (QTextCharFormat::isAnchor, anchorHref).
// - Font sizes are points (\fs is half-points).

#include "rtf/rtf_limits.h"

#include <QByteArrayView>
#include <QSize>
#include <QStringList>
#include <QTextFormat>

class QImage;
class QString;
class QTextDocument;
class QTextImageFormat;

namespace orvant::rtf {

inline constexpr int ImageDataProperty = QTextFormat::UserProperty + 1; // QByteArray: encoded bytes
inline constexpr int ImageKindProperty = QTextFormat::UserProperty + 2; // QString: see below

// Values of ImageKindProperty.
inline constexpr char ImageKindPng[] = "png";
inline constexpr char ImageKindJpeg[] = "jpeg";
inline constexpr char ImageKindWmf[] = "wmf"; // \wmetafileN; N in ImageMetafileModeProperty
inline constexpr char ImageKindEmf[] = "emf";
inline constexpr char ImageKindDib[] = "dib";      // \dibitmap
inline constexpr char ImageKindWbmp[] = "wbitmap"; // rows as \wbm* below describe them
// \macpict and \pmmetafileN (N in ImageMetafileModeProperty): kept in place with their size
// and bytes, not drawn, written back as they came.
inline constexpr char ImageKindMacPict[] = "macpict";
inline constexpr char ImageKindPmMetafile[] = "pmmetafile";
inline constexpr int ImageMetafileModeProperty = QTextFormat::UserProperty + 3; // int
// \wbitmap only (ints): \picw, \pich, \wbmbitspixel and \wbmwidthbytes as read.
inline constexpr int ImageBitmapWidthProperty = QTextFormat::UserProperty + 4;
inline constexpr int ImageBitmapHeightProperty = QTextFormat::UserProperty + 5;
inline constexpr int ImageBitsPixelProperty = QTextFormat::UserProperty + 6;
inline constexpr int ImageRowBytesProperty = QTextFormat::UserProperty + 7;

// Limits of decoded pictures. A larger picture, or one over what the program may still
// hold, keeps its place and bytes and is shown as a placeholder. The budget covers every
// image showPictures has made that is still alive anywhere in the program: a screen shows a
// question and its answers at a time, and about 256 MB of pixels is more than any of them
// needs while it keeps a hostile base from taking gigabytes.
inline constexpr qint64 MaxDecodedPixels = 25'000'000; // one picture
inline constexpr qint64 MaxShownPictureBytes = 256LL * 1024 * 1024;

inline constexpr double TwipsPerPixel = 15.0;

// How deeply tables nest: MaxTableDepth in rtf_limits.h.

// The picture held by the image resource name of document, whatever form it was added in
// (QImage, QPixmap or encoded bytes); a null image when there is none.
QImage resourceImage(const QTextDocument &document, const QString &name);

// Every name pictureName gives, and that of the reader's stand-in, begins with this.
inline constexpr char PictureNamePrefix[] = "rtfimage:";

// The resource name of a picture with this content: the same for equal content, different
// for different content. The first form takes whatever identifies the picture fully (its
// encoded bytes and how to decode them), the second the pixels of a picture without bytes.
QString pictureName(QByteArrayView content);
QString pictureName(const QImage &image);

// The size in pixels of a picture with stored bytes, as its header (or, for \wbitmap, its
// properties) gives it, without decoding it; empty when the kind cannot be drawn or the
// header is broken.
QSize storedPictureSize(const QTextImageFormat &format);

// Decodes the stored bytes of a picture if they can be drawn, are within MaxDecodedPixels
// and fit in what remains of MaxShownPictureBytes, which the image then takes until its
// last copy is gone; a null image otherwise.
QImage decodePicture(const QTextImageFormat &format);

// Bytes of decoded pictures alive in the program (see MaxShownPictureBytes).
qint64 shownPictureBytes();

// Gives every picture of document's text that carries stored bytes and has no image yet
// its decoded image, or a placeholder when it cannot be drawn or is over the budget. For
// documents that are shown; holders keep only the bytes.
void showPictures(QTextDocument &document);

// The names of the pictures in document's text, each once, in the order they appear.
QStringList pictureNames(const QTextDocument &document);

// Gives target the image resources of the pictures in source's text, so that text of source
// inserted into target (as a QTextDocumentFragment, which carries only the names) shows its
// pictures. Call it before the insertion: a picture laid out without its image keeps the
// size of a broken one. Pictures with stored bytes are left out: they are decoded again
// where they are shown (showPictures), so a holder never keeps their pixels.
void copyPictures(const QTextDocument &source, QTextDocument &target);

} // namespace orvant::rtf

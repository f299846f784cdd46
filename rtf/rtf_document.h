#pragma once

// How RTF content is represented in a QTextDocument, shared by the reader and the writer.
//
// - Pictures are QTextImageFormat objects whose name() is an image resource of the document
//   (QTextDocument::addResource(ImageResource, QUrl(name), QImage)). The name comes from the
//   picture's content (pictureName), so equal pictures share one resource and the pictures
//   of any number of texts can be put into one document without replacing each other.
//   Pictures read from RTF
//   also carry their original encoded bytes and kind in the properties below, so that the
//   writer can give a JPEG back as JPEG and an undrawable metafile back unchanged. Pictures
//   without them (pasted, inserted from HTML) are written from the resource image as PNG.
//   width()/height() of the format are in pixels at 96 dpi (15 twips per pixel).
// - Lengths in block formats (margins, indents, spacing) are pixels at 96 dpi as well.
// - Links are anchors (QTextCharFormat::isAnchor, anchorHref).
// - Font sizes are points (\fs is half-points).

#include <QByteArrayView>
#include <QStringList>
#include <QTextFormat>

class QImage;
class QString;
class QTextDocument;

namespace rtf {

inline constexpr int ImageDataProperty = QTextFormat::UserProperty + 1; // QByteArray: encoded bytes
inline constexpr int ImageKindProperty = QTextFormat::UserProperty + 2; // QString: see below

// Values of ImageKindProperty.
inline constexpr char ImageKindPng[] = "png";
inline constexpr char ImageKindJpeg[] = "jpeg";
inline constexpr char ImageKindWmf[] = "wmf"; // \wmetafileN; N in ImageMetafileModeProperty
inline constexpr char ImageKindEmf[] = "emf";
inline constexpr char ImageKindDib[] = "dib"; // \dibitmap: drawn, written back as PNG
inline constexpr char ImageKindWbmp[] = "wbitmap";
// \macpict and \pmmetafileN (N in ImageMetafileModeProperty): kept in place with their size
// and bytes, not drawn, written back as they came.
inline constexpr char ImageKindMacPict[] = "macpict";
inline constexpr char ImageKindPmMetafile[] = "pmmetafile";
inline constexpr int ImageMetafileModeProperty = QTextFormat::UserProperty + 3; // int

inline constexpr double TwipsPerPixel = 15.0;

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

// The names of the pictures in document's text, each once, in the order they appear.
QStringList pictureNames(const QTextDocument &document);

// Gives target the image resources of the pictures in source's text, so that text of source
// inserted into target (as a QTextDocumentFragment, which carries only the names) shows its
// pictures. Call it before the insertion: a picture laid out without its image keeps the
// size of a broken one.
void copyPictures(const QTextDocument &source, QTextDocument &target);

} // namespace rtf

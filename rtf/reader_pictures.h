#pragma once

// Pictures of the RTF reader: what a \pict group says and the image format it becomes.
// Internal to the reader.

#include <QByteArray>
#include <QByteArrayView>
#include <QTextImageFormat>

namespace orvant::rtf::reader {

struct Picture {
    // Values of the kind argument of setKind, as the word table gives them.
    enum Kind { Png, Jpeg, Emf, Dib, MacPict, Wbitmap, PmMetafile };
    // Values of the which argument of setSize.
    enum Size { PicW, PicH, GoalW, GoalH, ScaleX, ScaleY, BitsPixel, WidthBytes };

    void setKind(int kind, int parameter);
    void setMetafile(int mode);
    void setSize(int which, int value);
    // Hex digits of the picture's data; anything else between them is left out.
    void appendHex(QByteArrayView text);
    void appendBinary(QByteArrayView bytes) { data.append(bytes.data(), bytes.size()); }

    QByteArray data;
    int nibble = -1;
    const char *kind = nullptr;
    int metafileMode = 0;
    int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
    int bitsPixel = 0, widthBytes = 0;
};

// The image format of a picture as rtf_document.h describes it: its bytes and kind, its
// name from its content, its shown size in pixels. Nothing is decoded: a text is drawn only
// where it is shown (showPictures).
QTextImageFormat pictureFormat(Picture &&picture);

} // namespace orvant::rtf::reader

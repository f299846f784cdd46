#pragma once

#include "help_locator.h"

#include <QTextDocument>

// A help page as the viewer shows it. Help files come with bases anyone can write, and Qt's
// text engine takes time and memory that grow far faster than the file with deep nesting,
// unbroken lines and large pictures, so every page is bounded before it is laid out:
// - nesting deeper than maxHelpNesting elements (maxHelpTableNesting tables, for Markdown
//   maxHelpMarkdownMarkers container markers or maxHelpMarkdownIndent columns of indentation
//   on a line) is flattened into the text of the level above;
// - NUL characters are dropped, and a run of more than maxHelpUnbrokenRun characters without
//   a break opportunity gets one (a zero-width space) after every maxHelpUnbrokenRun characters;
// - pictures come only from regular files in the page's folder and below, or from data: URLs;
//   one whose decoded size is above maxHelpPictureBytes, or that would take the page's decoded
//   pictures above maxHelpPagePictureBytes, is not decoded and shows as a missing picture.

inline constexpr int maxHelpNesting = 128;
inline constexpr int maxHelpTableNesting = 6;
inline constexpr int maxHelpMarkdownMarkers = 32;
inline constexpr int maxHelpMarkdownIndent = 128;
inline constexpr int maxHelpUnbrokenRun = 256;
inline constexpr qint64 maxHelpPictureBytes = 48 * 1024 * 1024;
inline constexpr qint64 maxHelpPagePictureBytes = 96 * 1024 * 1024;
inline constexpr qint64 maxHelpResourceSize = 16 * 1024 * 1024;

// The markup with elements nested deeper than the limits above removed (their text is kept;
// a removed block element leaves a line break). Sets *flattened when anything was removed.
QString flattenHtml(const QString &html, bool *flattened = nullptr);
// The same for Markdown: deep container prefixes of lines are cut, and inline HTML is
// flattened block by block.
QString flattenMarkdown(const QString &markdown, bool *flattened = nullptr);
// Gives every run of more than maxHelpUnbrokenRun characters without a break opportunity
// one after every maxHelpUnbrokenRun characters.
void breakLongRuns(QTextDocument *document);

class HelpDocument : public QTextDocument {
    Q_OBJECT
public:
    // directory is the folder pictures and style sheets may come from (empty: none).
    explicit HelpDocument(const QString &directory, QObject *parent = nullptr);

    // Replaces the content with text of format, bounded as above. Returns false when the
    // page had to be flattened (it is shown all the same).
    bool setPage(const QString &text, HelpFormat format);

    // What the page may load: an image (QImage, or its bytes when no reader knows them), a
    // style sheet's bytes, or an empty byte array for anything refused.
    QVariant loadPageResource(int type, const QUrl &name);

    // Bytes of decoded pictures of this page so far, and how many pictures were refused.
    qint64 pictureBytes() const { return m_pictureBytes; }
    int refusedPictures() const { return m_refusedPictures; }

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QVariant decodePicture(const QByteArray &bytes);
    QString localPath(const QUrl &name) const;

    QString m_directory;
    qint64 m_pictureBytes = 0;
    int m_refusedPictures = 0;
};

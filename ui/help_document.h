#pragma once

#include "ui/help_locator.h"

#include <QTextDocument>

namespace orvant {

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
//   pictures above maxHelpPagePictureBytes, is not decoded and shows as a missing picture;
//   a picture never comes from anywhere else (Qt's own loading by name is never reached);
// - a page is read only up to maxHelpPageSourceChars characters of markup and laid out only
//   up to maxHelpPageChars characters and maxHelpPageLines lines (the rest is cut off, with
//   a notice); Markdown gets a blank line
//   after every maxHelpMarkdownParagraphLines lines without one (Qt reads a paragraph's lines
//   in time that grows with their square);
// - markup is read only up to its maxHelpElements-th tag;
// - frames of every kind (tables and the frames markup makes) nested deeper than
//   maxHelpFrameNesting, or more than maxHelpCells table cells, whatever markup made them,
//   turn the page into its plain text.

inline constexpr int maxHelpNesting = 128;
inline constexpr int maxHelpTableNesting = 6;
inline constexpr int maxHelpMarkdownMarkers = 32;
inline constexpr int maxHelpMarkdownIndent = 128;
inline constexpr int maxHelpUnbrokenRun = 256;
inline constexpr qint64 maxHelpPictureBytes = 48 * 1024 * 1024;
inline constexpr qint64 maxHelpPagePictureBytes = 96 * 1024 * 1024;
inline constexpr qint64 maxHelpResourceSize = 16 * 1024 * 1024;
// Measured in bench_help_page: a page at these limits is laid out in well under a second.
inline constexpr qsizetype maxHelpPageSourceChars = 8'000'000;
inline constexpr qsizetype maxHelpPageChars = 2'000'000;
inline constexpr int maxHelpPageLines = 20'000;
inline constexpr int maxHelpMarkdownParagraphLines = 200;
inline constexpr int maxHelpFrameNesting = 8;
inline constexpr int maxHelpCells = 20'000;
inline constexpr int maxHelpElements = 60'000;

// The markup with elements nested deeper than the limits above removed (their text is kept;
// a removed block element leaves a line break). Sets *flattened when anything was removed.
// Markup is also cut before its maxHelpElements-th tag (setting *truncated).
QString flattenHtml(const QString &html, bool *flattened = nullptr, bool *truncated = nullptr);
// The same for Markdown: deep container prefixes of lines are cut, and inline HTML is
// flattened block by block.
QString flattenMarkdown(const QString &markdown, bool *flattened = nullptr,
                        bool *truncated = nullptr);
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
    // The page on show was flattened, or cut off at the limits of size and lines.
    bool flattened() const { return m_flattened; }
    bool truncated() const { return m_truncated; }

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

    void boundFrames();
    void boundLines();
    void cutOff(int position);
    void makePlain();

    QString m_directory;
    bool m_flattened = false;
    bool m_truncated = false;
    qint64 m_pictureBytes = 0;
    int m_refusedPictures = 0;
};

} // namespace orvant

#pragma once

#include "ui/help_document.h"
#include "ui/help_locator.h"

#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

#include <atomic>
#include <memory>

class QThreadPool;

namespace orvant {

// Qt lays a document out a paragraph at a time, each paragraph whole; so that a long page is
// laid out in small steps between which the window answers, paragraphs of more lines (line
// breaks inside them) or characters are cut into several. At a line break nothing shows of
// the cut; a run of text is cut after a space (or the break opportunity HelpDocument gave
// it), where its line then ends early.
inline constexpr int maxHelpBlockLines = 64;
inline constexpr int maxHelpBlockChars = 16384;

// Cuts the paragraphs of document to the limits above, keeping their text and spacing.
void splitLongBlocks(QTextDocument *document);

// A table is laid out whole, so a table of the page (not inside another) with more cells is
// cut into tables of whole rows, one after another, each of at most this many cells. Tables
// with cells spanning rows are left whole.
inline constexpr int maxHelpTableStepCells = 400;
void splitLargeTables(QTextDocument *document);

// A help file read and made into the document the viewer shows: bounded (HelpDocument),
// Markdown headings made topics, long paragraphs and large tables cut (splitLongBlocks,
// splitLargeTables), colours made readable
// on palette and every picture decoded by the page's own rules. Nothing of it needs the GUI thread:
// the document is not laid out (no font is resolved, Qt's image handler is not reached) and it has
// no parent.
struct PreparedHelpPage {
    bool ok = false; // false: the file could not be read as format (document is null)
    bool cancelled = false;
    HelpFormat format = HelpFormat::Unsupported;
    std::unique_ptr<HelpDocument> document;
    bool flattened = false;
    bool truncated = false;
};

// Builds path's page in the calling thread. Stops early, with cancelled set and no document,
// once *cancel is true (checked between the steps; a step itself runs to its end).
PreparedHelpPage prepareHelpPage(const QString &path, const QFont &font, const QPalette &palette,
                                 const std::atomic_bool *cancel = nullptr);

// Markdown has no anchors of its own: a heading is a topic by its text, by its slug ("Степени
// числа" -> "степени-числа") and by an explicit "{#name}" at its end, which is not shown.
void addHeadingAnchors(QTextDocument *document);

// One page built off the GUI thread, by prepareHelpPage in a thread of helpPageLoadPool().
// finished() comes once, in the thread the load was made in, after which take() hands over
// the page, its document now living in that thread. Destroying the load drops it: a page
// still being built is thrown away when it is done, and a page delivered but not taken is
// deleted.
class HelpPageLoad : public QObject {
    Q_OBJECT
public:
    HelpPageLoad(const QString &path, const QFont &font, const QPalette &palette,
                 QObject *parent = nullptr);
    ~HelpPageLoad() override;

    QString path() const { return m_path; }
    // The page, once finished() has come (an empty one before).
    PreparedHelpPage take();

signals:
    void finished();

private:
    struct Shared;
    void deliver();

    QString m_path;
    std::shared_ptr<Shared> m_shared;
};

// The threads pages are built in (two: a stale load running to its end does not hold up the
// next). Tests wait on it to see that a dropped load leaves nothing behind.
QThreadPool *helpPageLoadPool();

} // namespace orvant

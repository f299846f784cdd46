/*
 * Builds a displayable document from a help file, in the calling thread or on a small thread pool.
 * prepareHelpPage reads the file, fills a HelpDocument and edits it in place: topics for Markdown
 * headings, cuts through long paragraphs and large tables, colours, pictures. A HelpPageLoad runs
 * this in a worker and passes the page back through a mutex-guarded block that both own, so the
 * load can be destroyed while the worker is busy. The document changes threads once, just before
 * the queued call that leads to finished().
 */
#include "ui/help_page_load.h"

#include "ui/readable_colours.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTextTable>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <vector>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// Relaxed order is enough, as the flag publishes no other data. A null pointer means the work
// cannot be cancelled.
bool stopped(const std::atomic_bool *cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Decodes every picture of document now, by its own rules, so that laying it out later only
// finds them among its resources. The names are those Qt's image handler asks for.
void decodePictures(HelpDocument *document, const std::atomic_bool *cancel) {
    QSet<QString> seen;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (stopped(cancel))
            return;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            QString name = format.toImageFormat().name();
            if (name.isEmpty() || seen.contains(name))
                continue;
            seen.insert(name);
            if (name.startsWith(u":/"_s))
                name.prepend(u"qrc"_s);
            (void)document->resource(QTextDocument::ImageResource, QUrl(name));
        }
    }
}

bool isBreakOpportunity(QChar c) {
    return c.isSpace() || c.unicode() == 0x200B;
}

} // namespace

void splitLongBlocks(QTextDocument *document) {
    struct Cut {
        int position; // a line separator replaced, or where a new paragraph starts
        bool separator;
    };
    struct Split {
        int block; // position of the paragraph's start
        std::vector<Cut> cuts;
    };
    std::vector<Split> splits;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        // 64 separators make 65 lines, one over the limit, hence the test for fewer than 64.
        if (text.size() <= maxHelpBlockChars &&
            text.count(QChar::LineSeparator) < maxHelpBlockLines)
            continue;
        Split split{block.position(), {}};
        int lines = 0;
        qsizetype since = 0; // characters since the last cut
        for (qsizetype i = 0; i < text.size(); ++i, ++since) {
            const QChar c = text.at(i);
            if (c == QChar::LineSeparator) {
                // 200 short lines are cut at separators 64, 128 and 192, into parts of 64, 64, 64
                // and 8 lines. Past the character limit the next separator is taken whatever the
                // line count.
                if (++lines >= maxHelpBlockLines || since >= maxHelpBlockChars) {
                    split.cuts.push_back({block.position() + int(i), true});
                    lines = 0;
                    since = -1;
                }
            } else if (since >= maxHelpBlockChars && isBreakOpportunity(c) && i + 1 < text.size()) {
                // The space stays with the part before. The cut waits for the first opportunity at
                // or after the limit, so a part can exceed it and an unbroken run stays whole. A
                // break at the very last character is passed over, as it would leave an empty
                // paragraph.
                split.cuts.push_back({block.position() + int(i) + 1, false});
                lines = 0;
                since = -1;
            }
        }
        if (!split.cuts.empty())
            splits.push_back(std::move(split));
    }
    if (splits.empty())
        return;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    // From the end, so that the positions found stay true.
    for (auto split = splits.rbegin(); split != splits.rend(); ++split) {
        cursor.setPosition(split->block);
        const QTextBlockFormat whole = cursor.blockFormat();
        // The parts stay one paragraph to the eye: no spacing or first-line indent between
        // them, and no new list item.
        QTextBlockFormat middle = whole;
        middle.setTopMargin(0);
        middle.setBottomMargin(0);
        middle.setTextIndent(0);
        if (QTextList *list = cursor.currentList()) {
            middle.setObjectIndex(-1);
            middle.setIndent(list->format().indent());
        }
        QTextBlockFormat last = middle;
        last.setBottomMargin(whole.bottomMargin());
        bool first = true;
        // insertBlock gives its format to the text after the cursor. The rearmost cut is made
        // first, so it opens the final part, the one that keeps the paragraph's bottom margin.
        for (auto cut = split->cuts.rbegin(); cut != split->cuts.rend(); ++cut) {
            cursor.setPosition(cut->position);
            // The selected separator is replaced by the paragraph break; left in, it would show as
            // an empty line.
            if (cut->separator)
                cursor.setPosition(cut->position + 1, QTextCursor::KeepAnchor);
            const QTextCharFormat format = cursor.charFormat();
            cursor.insertBlock(first ? last : middle, format);
            first = false;
        }
        cursor.setPosition(split->block);
        QTextBlockFormat head;
        head.setBottomMargin(0);
        cursor.mergeBlockFormat(head);
    }
    cursor.endEditBlock();
}

void splitLargeTables(QTextDocument *document) {
    std::vector<QTextTable *> large;
    for (QTextFrame *frame : document->rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table || table->rows() < 2 ||
            table->rows() * table->columns() <= maxHelpTableStepCells)
            continue;
        bool spans = false;
        for (int row = 0; row < table->rows() && !spans; ++row) {
            for (int column = 0; column < table->columns() && !spans; ++column)
                spans = table->cellAt(row, column).rowSpan() > 1;
        }
        if (!spans)
            large.push_back(table);
    }
    if (large.empty())
        return;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (QTextTable *table : large) {
        // Seven columns give 57 rows a part (399 cells), so 200 rows are cut at 57, 114 and 171.
        // Above 400 columns the quotient is 0 and qMax keeps one row a part. A table chosen above
        // has more rows than step, so starts is not empty.
        const int step = qMax(1, maxHelpTableStepCells / table->columns());
        std::vector<int> starts;
        for (int start = step; start < table->rows(); start += step)
            starts.push_back(start);
        // A selection inside one cell is its text, not a table: a part of one column has at
        // least two rows.
        if (table->columns() == 1 && table->rows() - starts.back() == 1)
            --starts.back();
        // The last rows first: each part goes right after the table, before those cut before.
        for (auto at = starts.rbegin(); at != starts.rend(); ++at) {
            const int start = *at;
            // Rows cut in earlier rounds are gone from the table, so this counts to its present
            // end: of 200 rows, 29 from row 171, then 57 from row 114.
            const int rows = table->rows() - start;
            QTextCursor cells = table->cellAt(start, 0).firstCursorPosition();
            cells.setPosition(table->cellAt(table->rows() - 1, table->columns() - 1)
                                  .lastCursorPosition()
                                  .position(),
                              QTextCursor::KeepAnchor);
            const QTextDocumentFragment part(cells);
            table->removeRows(start, rows);
            QTextCursor after(document);
            after.setPosition(table->lastPosition() + 1);
            after.insertFragment(part);
        }
    }
    cursor.endEditBlock();
}

void addHeadingAnchors(QTextDocument *document) {
    // The match takes in the spaces before the braces, so "Roots {#sqrt}" is shown as "Roots" and
    // gets the names "sqrt", "Roots" and "roots".
    static const QRegularExpression explicitId(u"\\s*\\{#([^}\\s]+)\\}\\s*$"_s);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() <= 0)
            continue;
        QString text = block.text();
        QStringList names;
        const QRegularExpressionMatch m = explicitId.match(text);
        if (m.hasMatch()) {
            names << m.captured(1);
            QTextCursor cut(block);
            cut.setPosition(block.position() + int(m.capturedStart()));
            // length() counts the paragraph's end mark; removing that too would join the heading
            // to the next paragraph.
            cut.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            cut.removeSelectedText();
            text = block.text();
        }
        text = text.trimmed();
        if (text.isEmpty() && names.isEmpty())
            continue;
        QString slug;
        // Each space gives a dash and other punctuation is dropped: "What's new? (2)" becomes
        // "whats-new-2", "A & B" becomes "a--b".
        for (const QChar c : text.toLower()) {
            if (c.isLetterOrNumber() || c == u'-' || c == u'_')
                slug += c;
            else if (c.isSpace())
                slug += u'-';
        }
        for (const QString &name : {text, slug}) {
            if (!name.isEmpty() && !names.contains(name))
                names << name;
        }
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorNames(names);
        cursor.mergeCharFormat(format);
    }
}

PreparedHelpPage prepareHelpPage(const QString &path, const QFont &font, const QPalette &palette,
                                 const std::atomic_bool *cancel) {
    PreparedHelpPage page;
    // Empties the page as well as testing the flag, so that a cancelled return carries no
    // half-built document.
    auto cancelled = [&] {
        if (!stopped(cancel))
            return false;
        page.cancelled = true;
        page.ok = false;
        page.document.reset();
        return true;
    };
    if (cancelled())
        return page;
    HelpText text = readHelpFile(path);
    page.format = text.format;
    if (!text.ok || cancelled())
        return page;
    page.document = std::make_unique<HelpDocument>(QFileInfo(path).absolutePath());
    page.document->setDefaultFont(font);
    page.flattened = !page.document->setPage(text.text, text.format);
    page.truncated = page.document->truncated();
    text.text.clear();
    if (cancelled())
        return page;
    // Comes before the cuts: a heading split in two would have its full text and its "{#name}" in
    // different paragraphs.
    if (text.format == HelpFormat::Markdown)
        addHeadingAnchors(page.document.get());
    splitLongBlocks(page.document.get());
    splitLargeTables(page.document.get());
    adaptDocumentColours(page.document.get(), palette);
    decodePictures(page.document.get(), cancel);
    // decodePictures returns early when stopped; without this test a page with pictures left
    // undecoded would count as ok.
    if (cancelled())
        return page;
    page.ok = true;
    return page;
}

QThreadPool *helpPageLoadPool() {
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setObjectName(u"helpPageLoad"_s);
        // A dropped page may still be being built when the program ends: it is waited for
        // before the application goes, never torn down under the thread building it.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, p, [p] { p->waitForDone(); });
            // aboutToQuit comes from the event loop; this covers an application object destroyed
            // without one having run. A post routine is a plain function and cannot capture p.
            qAddPostRoutine([] { helpPageLoadPool()->waitForDone(); });
        }
        return p;
    }();
    return pool;
}

// What the load and its worker share. The mutex orders the hand-over against the load's
// destruction: the worker posts to the load only while it is not dropped, and a page posted
// but never taken is deleted by the load, in the thread its document now lives in.
struct HelpPageLoad::Shared {
    QMutex mutex;
    bool dropped = false;
    std::atomic_bool cancel = false;
    PreparedHelpPage page;
};

HelpPageLoad::HelpPageLoad(const QString &path, const QFont &font, const QPalette &palette,
                           QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_shared(std::make_shared<Shared>()) {
    QThread *home = thread();
    // The worker holds its own share of Shared, which can therefore outlive the load. self is a
    // bare pointer, to be used only under the mutex and after dropped was found false.
    helpPageLoadPool()->start([shared = m_shared, path, font, palette, home, self = this] {
        // Built without the lock, so destroying the load does not wait for the page to be
        // finished.
        PreparedHelpPage page = prepareHelpPage(path, font, palette, &shared->cancel);
        QMutexLocker lock(&shared->mutex);
        if (shared->dropped)
            return; // deleted here, in the thread that made it
        // A QObject can be moved only from the thread it lives in, so the worker must do this
        // before the hand-over.
        if (page.document)
            page.document->moveToThread(home);
        shared->page = std::move(page);
        // Queued, so deliver() runs from the home thread's event loop; if the load is destroyed
        // first, Qt discards the pending call.
        QMetaObject::invokeMethod(self, &HelpPageLoad::deliver, Qt::QueuedConnection);
    });
}

HelpPageLoad::~HelpPageLoad() {
    Shared &shared = *m_shared;
    // Declared outside the locked scope, so the document is deleted after the mutex is released.
    std::unique_ptr<HelpDocument> undelivered;
    {
        QMutexLocker lock(&shared.mutex);
        shared.dropped = true;
        shared.cancel.store(true);
        undelivered = std::move(shared.page.document);
    }
}

PreparedHelpPage HelpPageLoad::take() {
    QMutexLocker lock(&m_shared->mutex);
    return std::move(m_shared->page);
}

// Emits without holding the mutex, which is not recursive: a slot connected to finished() may call
// take(), which locks it.
void HelpPageLoad::deliver() {
    emit finished();
}

} // namespace orvant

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
#include <QThread>
#include <QThreadPool>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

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

} // namespace

void addHeadingAnchors(QTextDocument *document) {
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
            cut.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            cut.removeSelectedText();
            text = block.text();
        }
        text = text.trimmed();
        if (text.isEmpty() && names.isEmpty())
            continue;
        QString slug;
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
    if (text.format == HelpFormat::Markdown)
        addHeadingAnchors(page.document.get());
    adaptDocumentColours(page.document.get(), palette);
    decodePictures(page.document.get(), cancel);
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
    helpPageLoadPool()->start([shared = m_shared, path, font, palette, home, self = this] {
        PreparedHelpPage page = prepareHelpPage(path, font, palette, &shared->cancel);
        QMutexLocker lock(&shared->mutex);
        if (shared->dropped)
            return; // deleted here, in the thread that made it
        if (page.document)
            page.document->moveToThread(home);
        shared->page = std::move(page);
        QMetaObject::invokeMethod(self, &HelpPageLoad::deliver, Qt::QueuedConnection);
    });
}

HelpPageLoad::~HelpPageLoad() {
    Shared &shared = *m_shared;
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

void HelpPageLoad::deliver() {
    emit finished();
}

} // namespace orvant

/*
 * Shows help pages and messages in one window, with a history of Page entries. A request or a
 * followed link goes through navigate, while back and forward move m_index; both then call render,
 * which reuses the document on screen, builds a new one at once or starts a background load. The
 * Page that render returns is stored as the history entry and may be a message in place of the
 * page asked for. m_loadedPath names the file whose document the browser holds and is empty for
 * messages and the loading text, so clearing it forces the file to be read again.
 */
#include "ui/help_window.h"

#include "ui/readable_colours.h"

#include "ui/help_document.h"
#include "ui/help_page_load.h"
#include "ui/window_kit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// What a page loads goes through its document, which allows only pictures and style sheets
// from the page's folder (a page could otherwise name /dev/zero or any other file).
class HelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl &name) override {
        if (auto *page = qobject_cast<HelpDocument *>(document()))
            return page->loadPageResource(type, name);
        // Falling back to QTextBrowser's own loading here would read whatever local file the page
        // names, so an empty result is returned.
        return QByteArray();
    }
};

QString messageHtml(const QString &message, const QString &contentsPath) {
    QString html = u"<html><body><h3>Справка</h3><p>"_s + message.toHtmlEscaped() + u"</p>"_s;
    if (!contentsPath.isEmpty()) {
        // Encoded as a URL first, then escaped for the attribute: "a b&c.html" ends as
        // "a%20b&amp;c.html", and a quote in the path cannot end the href.
        html += u"<p><a href=\""_s +
                QUrl::fromLocalFile(contentsPath).toString(QUrl::FullyEncoded).toHtmlEscaped() +
                u"\">Открыть содержание файла справки</a></p>"_s;
    }
    return html + u"</body></html>"_s;
}

bool isExternalScheme(const QString &scheme) {
    return scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s;
}

// The position of the anchor in document, or -1.
int anchorPosition(const QTextDocument *document, const QString &name) {
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // An anchor can sit on the paragraph's own character format, and an empty paragraph has no
        // fragments to search.
        const QTextCharFormat blockFormat = block.charFormat();
        if (blockFormat.isAnchor() && blockFormat.anchorNames().contains(name))
            return block.position();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isAnchor() && format.anchorNames().contains(name))
                return fragment.position();
        }
    }
    return -1;
}

} // namespace

HelpViewerWindow::HelpViewerWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_openExternal([](const QUrl &url) { QDesktopServices::openUrl(url); }) {
    orvant::openWindow(this, {.name = u"frmHelpViewer"_s,
                              .title = u"Справка"_s,
                              .size = {640, 520},
                              .fixedSize = false,
                              .escapeCloses = false});

    auto makeButton = [this](const QString &name, const QString &text, QStyle::StandardPixmap icon,
                             const QKeySequence &key) {
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setText(text);
        button->setIcon(style()->standardIcon(icon));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        // Must follow setText, which resets the button's shortcut.
        button->setShortcut(key);
        button->setToolTip(text + u" ("_s + key.toString(QKeySequence::NativeText) + u")"_s);
        return button;
    };
    m_back = makeButton(u"btnHelpBack"_s, u"Назад"_s, QStyle::SP_ArrowBack,
                        QKeySequence(Qt::ALT | Qt::Key_Left));
    m_forward = makeButton(u"btnHelpForward"_s, u"Вперёд"_s, QStyle::SP_ArrowForward,
                           QKeySequence(Qt::ALT | Qt::Key_Right));
    m_home = makeButton(u"btnHelpContents"_s, u"Содержание"_s, QStyle::SP_DirHomeIcon,
                        QKeySequence(Qt::ALT | Qt::Key_Home));
    connect(m_back, &QToolButton::clicked, this, &HelpViewerWindow::back);
    connect(m_forward, &QToolButton::clicked, this, &HelpViewerWindow::forward);
    connect(m_home, &QToolButton::clicked, this, &HelpViewerWindow::home);

    auto *browser = new HelpBrowser(this);
    m_browser = browser;
    m_browser->setObjectName(u"browserHelp"_s);
    m_browser->setAccessibleName(u"Текст справки"_s);
    // We decide what a link does; the browser opens nothing by itself.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpViewerWindow::followLink);
    // The URL is empty when the pointer leaves a link; the label then goes back to the notice,
    // kept in m_notice for this.
    connect(m_browser, &QTextBrowser::highlighted, this, [this](const QUrl &url) {
        m_status->setText(url.isEmpty() ? m_notice : url.toDisplayString());
        m_status->setVisible(!m_status->text().isEmpty());
    });

    m_status = new QLabel(this);
    m_status->setObjectName(u"lblHelpStatus"_s);
    m_status->setWordWrap(true);
    // Notices and hovered links carry text taken from pages, which must not be read as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->hide();

    auto *close = new QAction(this);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 2, 4, 2);
    buttons->addWidget(m_back);
    buttons->addWidget(m_forward);
    buttons->addWidget(m_home);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(2);
    layout->addLayout(buttons);
    layout->addWidget(m_browser, 1);
    layout->addWidget(m_status);
    updateActions();
}

HelpViewerWindow::~HelpViewerWindow() = default;

void HelpViewerWindow::openFile(const QString &path, const QString &anchor,
                                const QString &displayName, const QString &root) {
    // Asked for by the program: read the file afresh, it may have changed since.
    m_loadedPath.clear();
    // The root limits where links from this page may lead; when none is given it is the file's own
    // folder.
    navigate({path,
              anchor,
              displayName,
              {},
              {},
              root.isEmpty() ? QFileInfo(path).absolutePath() : root});
}

void HelpViewerWindow::showMessage(const QString &message) {
    // An empty path is what marks an entry as a message for render.
    navigate({{}, {}, {}, message, {}, {}});
}

void HelpViewerWindow::present() {
    if (QWidget *active = QApplication::activeWindow(); active && active != this)
        m_returnTo = active;
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    // Closed while its page was loading: the load was dropped, and starts again.
    if (!m_load && m_index >= 0 && !m_history[m_index].path.isEmpty() &&
        m_history[m_index].path != m_loadedPath) {
        m_history[m_index] = render(m_history[m_index]);
        updateActions();
    }
    // The layout is only final once the window is on screen.
    QTimer::singleShot(0, this, &HelpViewerWindow::scrollToCurrentAnchor);
}

void HelpViewerWindow::closeEvent(QCloseEvent *event) {
    // Not every window manager hands the focus back; a run goes on with the keys of its hint.
    if (isActiveWindow() && m_returnTo && m_returnTo->isVisible())
        m_returnTo->activateWindow();
    // Nobody waits for the page any more.
    dropLoad();
    QWidget::closeEvent(event);
}

void HelpViewerWindow::navigate(Page page) {
    // Cleared before render, because settle may put up a new notice for the page; back and forward
    // keep this order too.
    setNotice({});
    page = render(std::move(page));
    // Drops the entries ahead of the current one: with five entries and m_index 2, three stay and
    // the new page becomes index 3. From an empty history, -1 gives size 0.
    m_history.resize(m_index + 1);
    m_history.push_back(std::move(page));
    m_index = int(m_history.size()) - 1;
    updateActions();
}

// Returns what the history should hold for this page. The caller stores it, since loadFinished
// later completes the entry at m_index. When the browser already has the file, nothing is read and
// settle merely finds the anchor and scrolls.
HelpViewerWindow::Page HelpViewerWindow::render(Page page) {
    // The file being loaded: its load goes on and ends at the history entry then on screen.
    if (m_load && !page.path.isEmpty() && m_load->path() == page.path)
        return page;
    dropLoad();
    if (page.path.isEmpty()) {
        renderMessage(page);
        return page;
    }
    if (page.path != m_loadedPath) {
        // A negative m_backgroundFrom turns background loading off, and 0 sends each file there. A
        // file that has vanished has size 0, so with a positive limit it is tried at once and ends
        // as a message.
        if (m_backgroundFrom >= 0 && QFileInfo(page.path).size() >= m_backgroundFrom) {
            startLoad(page);
            return page;
        }
        orvant::PreparedHelpPage prepared =
            orvant::prepareHelpPage(page.path, m_browser->font(), m_browser->palette());
        if (!install(prepared, page.path)) {
            // The message takes the page's place in the history, so going back to it shows the
            // message without trying the file again.
            Page message;
            message.message = helpUnreadableMessage(prepared.format, page.displayName);
            renderMessage(message);
            return message;
        }
    }
    return settle(std::move(page));
}

bool HelpViewerWindow::install(orvant::PreparedHelpPage &prepared, const QString &path) {
    if (!prepared.ok || !prepared.document)
        return false;
    // Ownership passes to the browser. setParent needs both objects in one thread, which holds
    // because a background worker has already moved the document here.
    HelpDocument *document = prepared.document.release();
    document->setParent(m_browser);
    // Kept as members because settle also runs for a file already loaded, when there is no
    // prepared page to ask.
    m_flattened = prepared.flattened;
    m_truncated = prepared.truncated;
    showDocument(document);
    m_loadedPath = path;
    const QString title = m_browser->documentTitle().trimmed();
    setWindowTitle(u"Справка — "_s + (title.isEmpty() ? QFileInfo(path).fileName() : title));
    return true;
}

HelpViewerWindow::Page HelpViewerWindow::settle(Page page) {
    // Whichever file was shown last becomes the target of the contents button and the base for
    // links on a message page, even if the anchor then proves missing.
    m_homePath = page.path;
    m_homeRoot = page.root;
    if (m_truncated)
        setNotice(u"Страница справки слишком велика; показано только её начало."_s);
    else if (m_flattened)
        setNotice(u"Страница справки вложена слишком глубоко; её внутренние части показаны "
                  u"без вложения."_s);
    if (!page.anchor.isEmpty() && anchorPosition(m_browser->document(), page.anchor) < 0) {
        Page message;
        message.message =
            u"Раздел «%1» не найден в файле справки «%2»."_s.arg(page.anchor, page.displayName);
        // Gives the message a link to the start of the file, and the root lets followLink accept
        // that link.
        message.contentsPath = page.path;
        message.root = page.root;
        renderMessage(message);
        return message;
    }
    scrollTo(page.anchor);
    return page;
}

void HelpViewerWindow::startLoad(const Page &page) {
    // The browser is about to lose its page, so a return to that file must render it again.
    m_loadedPath.clear();
    m_flattened = false;
    m_truncated = false;
    auto *loading = new HelpDocument({}, m_browser);
    loading->setDefaultFont(m_browser->font());
    const QString name =
        page.displayName.isEmpty() ? QFileInfo(page.path).fileName() : page.displayName;
    loading->setHtml(messageHtml(u"Загружается страница справки «%1»…"_s.arg(name), {}));
    orvant::adaptDocumentColours(loading, m_browser->palette());
    showDocument(loading);
    setWindowTitle(u"Справка"_s);
    m_load =
        std::make_unique<orvant::HelpPageLoad>(page.path, m_browser->font(), m_browser->palette());
    // Connecting after the load has started loses nothing: finished() is emitted from a queued
    // call, which cannot run before control returns to the event loop.
    connect(m_load.get(), &orvant::HelpPageLoad::finished, this, &HelpViewerWindow::loadFinished);
}

void HelpViewerWindow::loadFinished() {
    if (!m_load)
        return;
    orvant::PreparedHelpPage prepared = m_load->take();
    const QString path = m_load->path();
    // Its signal is being handled.
    m_load.release()->deleteLater();
    // Every way to another page drops the load, so the entry on screen is the loaded one.
    if (m_index < 0 || m_history[m_index].path != path)
        return;
    if (install(prepared, path)) {
        // Uses the entry as it is now. If another topic of the same file was asked for during
        // loading, a newer entry with that anchor is the one settled.
        m_history[m_index] = settle(m_history[m_index]);
    } else {
        Page message;
        message.message = helpUnreadableMessage(prepared.format, m_history[m_index].displayName);
        renderMessage(message);
        m_history[m_index] = message;
    }
    updateActions();
    emit pageLoaded();
}

// Destroying the load cancels its worker without waiting for it, and its finished() no longer
// comes. Without a load this does nothing.
void HelpViewerWindow::dropLoad() {
    m_load.reset();
}

void HelpViewerWindow::renderMessage(const Page &page) {
    m_loadedPath.clear();
    m_flattened = false;
    m_truncated = false;
    auto *document = new HelpDocument({}, m_browser);
    document->setDefaultFont(m_browser->font());
    document->setHtml(messageHtml(page.message, page.contentsPath));
    orvant::adaptDocumentColours(document, m_browser->palette());
    showDocument(document);
    setWindowTitle(u"Справка"_s);
}

// The document must be a child of m_browser: that is the test by which a replaced document is
// later deleted, so one with another parent would stay.
void HelpViewerWindow::showDocument(QTextDocument *document) {
    // The browser's first document is its own and goes with setDocument.
    const QPointer<QTextDocument> before = m_browser->document();
    // The browser lays a document out a step at a time, each step until the page has grown
    // by some height; a document it has not had before has no width yet, so its lines do
    // not wrap and the first step would lay it out whole.
    document->setPageSize(QSizeF(m_browser->viewport()->width(), -1));
    m_browser->setDocument(document);
    // Later: a click on the page before may still be being handled.
    if (before && before != document && before->parent() == m_browser)
        before->deleteLater();
}

void HelpViewerWindow::scrollTo(const QString &anchor) {
    const int position = anchor.isEmpty() ? -1 : anchorPosition(m_browser->document(), anchor);
    QTextCursor cursor(m_browser->document());
    cursor.setPosition(position < 0 ? 0 : position);
    // setTextCursor itself scrolls to bring the cursor into view, so the scroll wanted has to come
    // after it.
    m_browser->setTextCursor(cursor);
    if (position < 0)
        m_browser->verticalScrollBar()->setValue(0);
    else
        m_browser->scrollToAnchor(anchor);
}

void HelpViewerWindow::scrollToCurrentAnchor() {
    if (m_index >= 0 && !m_history[m_index].path.isEmpty() && !m_history[m_index].anchor.isEmpty())
        m_browser->scrollToAnchor(m_history[m_index].anchor);
}

void HelpViewerWindow::followLink(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    if (isExternalScheme(scheme)) {
        setNotice({});
        m_openExternal(url);
        return;
    }
    const QString shown = url.toDisplayString();
    if (!scheme.isEmpty() && scheme != u"file"_s) {
        setNotice(u"Ссылка «%1» не открыта: справка открывает только свои разделы, "
                  u"файлы справки и веб-страницы."_s.arg(shown));
        return;
    }
    const QString current = currentPath();
    // Messages made by showMessage, or for an unreadable file, have no root of their own and use
    // the last page's.
    const QString root =
        m_index >= 0 && !m_history[m_index].root.isEmpty() ? m_history[m_index].root : m_homeRoot;
    // Decoded to a file name: "a%20b.html" is looked up as "a b.html".
    const QString linkPath = scheme.isEmpty() ? url.path(QUrl::FullyDecoded) : url.toLocalFile();
    if (linkPath.isEmpty()) {
        // An anchor of the page on screen (a message page has none).
        if (!current.isEmpty() && !url.fragment().isEmpty())
            navigate({current,
                      url.fragment(QUrl::FullyDecoded),
                      QFileInfo(current).fileName(),
                      {},
                      {},
                      root});
        return;
    }
    // A message page has no path, so its relative links start from the folder of the file last
    // shown.
    const QString directory = current.isEmpty() ? QFileInfo(m_homePath).absolutePath()
                                                : QFileInfo(current).absolutePath();
    const HelpLookup lookup = HelpLocator::locateIn(linkPath, {directory});
    switch (lookup.status) {
    case HelpLookup::Found:
        // A page may lead only to the help it belongs to: ../, absolute names, file: URLs and
        // symbolic links must not open any other readable page.
        if (!HelpLocator::isWithin(lookup.path, root)) {
            setNotice(u"Ссылка «%1» не открыта: она ведёт за пределы папки справки."_s.arg(shown));
            break;
        }
        // The root is passed on unchanged rather than narrowed to the new page's folder: after
        // following a link to a/b.html below the root, "../c.html" still leads to c.html in the
        // root.
        navigate({lookup.path, url.fragment(QUrl::FullyDecoded), linkPath, {}, {}, root});
        break;
    case HelpLookup::UnsupportedFormat:
        setNotice(u"Ссылка «%1» не открыта: это не файл справки."_s.arg(shown));
        break;
    default:
        // Unlike the refusals above, which leave the page in place, this becomes a history entry,
        // and back returns to the page with the link.
        navigate({{}, {}, {}, helpLookupMessage(HelpLookup::NotFound, linkPath), {}, root});
        break;
    }
}

void HelpViewerWindow::back() {
    if (m_index <= 0)
        return;
    // Moved before render: if the entry's file is still being loaded, loadFinished looks for it at
    // the new m_index.
    --m_index;
    setNotice({});
    m_history[m_index] = render(m_history[m_index]);
    updateActions();
}

void HelpViewerWindow::forward() {
    if (m_index + 1 >= int(m_history.size()))
        return;
    ++m_index;
    setNotice({});
    m_history[m_index] = render(m_history[m_index]);
    updateActions();
}

// Adds a history entry like a followed link, so back returns from it and the entries ahead are
// dropped.
void HelpViewerWindow::home() {
    if (!m_homePath.isEmpty())
        navigate({m_homePath, {}, QFileInfo(m_homePath).fileName(), {}, {}, m_homeRoot});
}

void HelpViewerWindow::forgetFilesIn(const QString &directory, const QStringList &keep) {
    if (directory.isEmpty())
        return;
    auto clean = [](const QString &path) { return QDir::cleanPath(QDir(path).absolutePath()); };
    QString root = clean(directory);
    // The closing slash keeps "/d/base" from also matching "/d/base2/x.html".
    if (!root.endsWith(u'/'))
        root += u'/';
    // Files directly in one of these folders are spared, but not those deeper: with
    // "/d/base/share" kept, "/d/base/share/g.html" stays and "/d/base/share/x/h.html" goes.
    QStringList kept;
    for (const QString &dir : keep)
        kept << clean(dir);
    auto forgotten = [&](const QString &path) {
        if (path.isEmpty())
            return false;
        const QFileInfo info(path);
        return clean(info.absoluteFilePath()).startsWith(root) &&
               !kept.contains(clean(info.absolutePath()));
    };
    // A message counts too if its contents link leads to a forgotten file.
    auto gone = [&](const Page &page) {
        return forgotten(page.path) || forgotten(page.contentsPath);
    };

    const bool onScreenGone = m_index >= 0 && gone(m_history[m_index]);
    std::vector<Page> history;
    int index = -1;
    for (int i = 0; i < int(m_history.size()); ++i) {
        if (gone(m_history[i]))
            continue;
        history.push_back(std::move(m_history[i]));
        // Ends at the last surviving entry at or before the current one: of A, B, C, D with C on
        // screen, losing B and C leaves A, D and index 0. If none survives there, it stays -1.
        if (i <= m_index)
            index = int(history.size()) - 1;
    }
    m_history = std::move(history);
    m_index = index;
    if (forgotten(m_homePath))
        m_homePath.clear();
    // m_index may now point to an entry that was not rendered. With m_loadedPath cleared, the next
    // present() sees the difference and renders it, if it is a file page. hide() does not run
    // closeEvent, so the load is dropped here.
    if (onScreenGone) {
        dropLoad();
        m_loadedPath.clear();
        m_browser->clear();
        setWindowTitle(u"Справка"_s);
        setNotice({});
        hide();
    }
    updateActions();
}

// While a page is loading this already names it, as its entry joins the history before the load
// ends.
QString HelpViewerWindow::currentPath() const {
    return m_index >= 0 ? m_history[m_index].path : QString();
}

QString HelpViewerWindow::currentAnchor() const {
    return m_index >= 0 ? m_history[m_index].anchor : QString();
}

QString HelpViewerWindow::currentMessage() const {
    return m_index >= 0 ? m_history[m_index].message : QString();
}

void HelpViewerWindow::setNotice(const QString &text) {
    m_notice = text;
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

// To be called after a change to m_index, m_history or m_homePath, on which the buttons' state
// depends.
void HelpViewerWindow::updateActions() {
    m_back->setEnabled(m_index > 0);
    m_forward->setEnabled(m_index + 1 < int(m_history.size()));
    m_home->setEnabled(!m_homePath.isEmpty());
}

} // namespace orvant

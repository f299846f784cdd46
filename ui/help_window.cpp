#include "ui/help_window.h"

#include "ui/readable_colours.h"

#include "ui/help_document.h"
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
#include <QRegularExpression>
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
        return QByteArray();
    }
};

QString messageHtml(const QString &message, const QString &contentsPath) {
    QString html = u"<html><body><h3>Справка</h3><p>"_s + message.toHtmlEscaped() + u"</p>"_s;
    if (!contentsPath.isEmpty()) {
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

// Markdown has no anchors of its own: a heading is a topic by its text, by its slug ("Степени
// числа" -> "степени-числа") and by an explicit "{#name}" at its end, which is not shown.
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
    connect(m_browser, &QTextBrowser::highlighted, this, [this](const QUrl &url) {
        m_status->setText(url.isEmpty() ? m_notice : url.toDisplayString());
        m_status->setVisible(!m_status->text().isEmpty());
    });

    m_status = new QLabel(this);
    m_status->setObjectName(u"lblHelpStatus"_s);
    m_status->setWordWrap(true);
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

void HelpViewerWindow::openFile(const QString &path, const QString &anchor,
                                const QString &displayName, const QString &root) {
    // Asked for by the program: read the file afresh, it may have changed since.
    m_loadedPath.clear();
    navigate({path,
              anchor,
              displayName,
              {},
              {},
              root.isEmpty() ? QFileInfo(path).absolutePath() : root});
}

void HelpViewerWindow::showMessage(const QString &message) {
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
    // The layout is only final once the window is on screen.
    QTimer::singleShot(0, this, &HelpViewerWindow::scrollToCurrentAnchor);
}

void HelpViewerWindow::closeEvent(QCloseEvent *event) {
    // Not every window manager hands the focus back; a run goes on with the keys of its hint.
    if (isActiveWindow() && m_returnTo && m_returnTo->isVisible())
        m_returnTo->activateWindow();
    QWidget::closeEvent(event);
}

void HelpViewerWindow::navigate(Page page) {
    setNotice({});
    page = render(std::move(page));
    m_history.resize(m_index + 1);
    m_history.push_back(std::move(page));
    m_index = int(m_history.size()) - 1;
    updateActions();
}

HelpViewerWindow::Page HelpViewerWindow::render(Page page) {
    if (page.path.isEmpty()) {
        renderMessage(page);
        return page;
    }
    if (page.path != m_loadedPath) {
        const HelpText text = readHelpFile(page.path);
        if (!text.ok) {
            Page message;
            message.message = helpUnreadableMessage(text.format, page.displayName);
            renderMessage(message);
            return message;
        }
        auto *document = new HelpDocument(QFileInfo(page.path).absolutePath(), m_browser);
        document->setDefaultFont(m_browser->font());
        m_flattened = !document->setPage(text.text, text.format);
        m_truncated = document->truncated();
        if (text.format == HelpFormat::Markdown)
            addHeadingAnchors(document);
        showDocument(document);
        m_loadedPath = page.path;
        const QString title = m_browser->documentTitle().trimmed();
        setWindowTitle(u"Справка — "_s +
                       (title.isEmpty() ? QFileInfo(page.path).fileName() : title));
    }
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
        message.contentsPath = page.path;
        message.root = page.root;
        renderMessage(message);
        return message;
    }
    scrollTo(page.anchor);
    return page;
}

void HelpViewerWindow::renderMessage(const Page &page) {
    m_loadedPath.clear();
    m_flattened = false;
    m_truncated = false;
    auto *document = new HelpDocument({}, m_browser);
    document->setDefaultFont(m_browser->font());
    document->setHtml(messageHtml(page.message, page.contentsPath));
    showDocument(document);
    setWindowTitle(u"Справка"_s);
}

void HelpViewerWindow::showDocument(QTextDocument *document) {
    // The browser's first document is its own and goes with setDocument.
    const QPointer<QTextDocument> before = m_browser->document();
    orvant::adaptDocumentColours(document, m_browser->palette());
    m_browser->setDocument(document);
    // Later: a click on the page before may still be being handled.
    if (before && before != document && before->parent() == m_browser)
        before->deleteLater();
}

void HelpViewerWindow::scrollTo(const QString &anchor) {
    const int position = anchor.isEmpty() ? -1 : anchorPosition(m_browser->document(), anchor);
    QTextCursor cursor(m_browser->document());
    cursor.setPosition(position < 0 ? 0 : position);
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
    const QString root =
        m_index >= 0 && !m_history[m_index].root.isEmpty() ? m_history[m_index].root : m_homeRoot;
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
        navigate({lookup.path, url.fragment(QUrl::FullyDecoded), linkPath, {}, {}, root});
        break;
    case HelpLookup::UnsupportedFormat:
        setNotice(u"Ссылка «%1» не открыта: это не файл справки."_s.arg(shown));
        break;
    default:
        navigate({{}, {}, {}, helpLookupMessage(HelpLookup::NotFound, linkPath), {}, root});
        break;
    }
}

void HelpViewerWindow::back() {
    if (m_index <= 0)
        return;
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

void HelpViewerWindow::home() {
    if (!m_homePath.isEmpty())
        navigate({m_homePath, {}, QFileInfo(m_homePath).fileName(), {}, {}, m_homeRoot});
}

void HelpViewerWindow::forgetFilesIn(const QString &directory, const QStringList &keep) {
    if (directory.isEmpty())
        return;
    auto clean = [](const QString &path) { return QDir::cleanPath(QDir(path).absolutePath()); };
    QString root = clean(directory);
    if (!root.endsWith(u'/'))
        root += u'/';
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
        if (i <= m_index)
            index = int(history.size()) - 1;
    }
    m_history = std::move(history);
    m_index = index;
    if (forgotten(m_homePath))
        m_homePath.clear();
    if (onScreenGone) {
        m_loadedPath.clear();
        m_browser->clear();
        setWindowTitle(u"Справка"_s);
        setNotice({});
        hide();
    }
    updateActions();
}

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

void HelpViewerWindow::updateActions() {
    m_back->setEnabled(m_index > 0);
    m_forward->setEnabled(m_index + 1 < int(m_history.size()));
    m_home->setEnabled(!m_homePath.isEmpty());
}

} // namespace orvant

#pragma once

#include "ui/help_locator.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QTextBrowser;
class QTextDocument;
class QToolButton;

namespace orvant {

class HelpPageLoad;
struct PreparedHelpPage;

// Our help viewer window: a QTextBrowser with back, forward and contents. It shows help files
// as documents only. Links to anchors and to local help files navigate inside the window; web
// and mail links go to the open-external hook (the system browser by default), and only when
// the user follows them; every other link is refused with a notice. Problems (a file or topic
// not found, a file that cannot be read) are shown as a page of their own, so Back returns
// from them.
// A file of backgroundLoadFrom() bytes or more is read and built off the GUI thread while the
// window shows that it is loading and goes on answering; going elsewhere (a link, Back,
// Forward, another file, the window closed) drops the load, and a dropped page never shows.
class HelpViewerWindow : public QWidget {
    Q_OBJECT
public:
    // Pages below this size are built at once: they take a few milliseconds, and showing
    // them on the spot keeps Back, Forward and links exactly as they were.
    static constexpr qint64 defaultBackgroundLoadFrom = 64 * 1024;

    explicit HelpViewerWindow(QWidget *parent = nullptr);
    ~HelpViewerWindow() override;

    // Shows the file at path (already resolved, read afresh), at anchor when it is not empty
    // and at its top otherwise. displayName is the name the caller asked for, used in
    // messages. Links of its pages open only files in root and below (symbolic links
    // resolved); an empty root is the file's folder.
    void openFile(const QString &path, const QString &anchor, const QString &displayName,
                  const QString &root = {});
    // Shows a message page.
    void showMessage(const QString &message);
    // Shows, raises and activates the window.
    void present();

    // Receives the web and mail links the user follows. Replaceable so tests see the links.
    void setOpenExternal(std::function<void(const QUrl &)> open) {
        m_openExternal = std::move(open);
    }

    // The link handling of a click on url (also what the browser's anchorClicked runs).
    void followLink(const QUrl &url);
    void back();
    void forward();
    // The contents (top) of the help file shown last.
    void home();
    // Forgets the pages of the files in directory and below it (the help of a base that is
    // closed), but those whose folder is one of keep (the program's own help). When the page
    // on screen goes, the window hides.
    void forgetFilesIn(const QString &directory, const QStringList &keep = {});

    // Files of bytes or more load in the background; -1 builds every page at once.
    void setBackgroundLoadFrom(qint64 bytes) { m_backgroundFrom = bytes; }
    qint64 backgroundLoadFrom() const { return m_backgroundFrom; }
    // A page is being built in the background; the browser shows the loading page meanwhile.
    bool isLoading() const { return m_load != nullptr; }

    QTextBrowser *browser() const { return m_browser; }
    // The file of the page on screen (empty on a message page) and its anchor.
    QString currentPath() const;
    QString currentAnchor() const;
    // The message of the page on screen (empty on a document page).
    QString currentMessage() const;
    // The notice under the page (a refused link), empty when there is none.
    QString notice() const { return m_notice; }

signals:
    // A page built in the background is on screen (or, when its file could not be read or its
    // topic is missing, the message saying so).
    void pageLoaded();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct Page {
        QString path;         // the document, when this is not a message page
        QString anchor;       // where to scroll in it
        QString displayName;  // the file's name as asked for, for messages
        QString message;      // the text of a message page
        QString contentsPath; // a message page's link to a file's contents, if any
        QString root;         // the folder its links may lead into
    };

    void navigate(Page page);
    // Renders a page; a document page whose file or anchor is missing turns into a message.
    // A large file starts loading instead and the page comes back as it is; it is finished
    // (and the history entry on screen replaced) when the load is done.
    Page render(Page page);
    // The part of render once the page's document is on screen: topic, notice, scrolling.
    Page settle(Page page);
    void startLoad(const Page &page);
    void loadFinished();
    void dropLoad();
    // Puts a page built for path on screen; false (nothing changed) when it could not be read.
    bool install(PreparedHelpPage &prepared, const QString &path);
    void renderMessage(const Page &page);
    // Puts document (a child of the browser, its colours made readable) on screen in place of
    // the one before.
    void showDocument(QTextDocument *document);
    void scrollTo(const QString &anchor);
    void scrollToCurrentAnchor();
    void setNotice(const QString &text);
    void updateActions();

    QTextBrowser *m_browser;
    QToolButton *m_back;
    QToolButton *m_forward;
    QToolButton *m_home;
    QLabel *m_status;
    std::vector<Page> m_history;
    int m_index = -1;
    QString m_loadedPath;     // the file whose document the browser holds now
    bool m_flattened = false; // that file's page was nested too deep and shown flattened
    bool m_truncated = false; // that file's page was too large and shown cut off
    qint64 m_backgroundFrom = defaultBackgroundLoadFrom;
    std::unique_ptr<HelpPageLoad> m_load;
    QString m_homePath;
    QString m_homeRoot;
    QString m_notice;
    std::function<void(const QUrl &)> m_openExternal;
    // The window that was active when help was asked for; it gets the focus back.
    QPointer<QWidget> m_returnTo;
};

} // namespace orvant

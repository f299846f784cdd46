#include "ui/help_viewer.h"

#include "ui/help_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace orvant {

HelpViewerService::HelpViewerService(QWidget *owner)
    : m_owner(owner) {}

HelpViewerService::~HelpViewerService() {
    // A window with an owner goes with the owner; one without is ours.
    if (m_window && !m_window->parent())
        delete m_window.data();
}

void HelpViewerService::helpContents(const QString &fileName) {
    show(fileName, {});
}

void HelpViewerService::helpJump(const QString &helpFile, const QString &topic) {
    show(helpFile, topic);
}

void HelpViewerService::setBaseDirectory(const QString &directory) {
    const QString before = m_locator.baseDirectory();
    m_locator.setBaseDirectory(directory);
    // Another base is open: the help of the base before is not to be gone back to.
    if (m_window && !before.isEmpty())
        m_window->forgetFilesIn(before, m_locator.dataDirectories());
}

void HelpViewerService::setOpenExternal(std::function<void(const QUrl &)> open) {
    m_openExternal = std::move(open);
    if (m_window && m_openExternal)
        m_window->setOpenExternal(m_openExternal);
}

HelpViewerWindow *HelpViewerService::ensureWindow() {
    if (m_window)
        return m_window;
    m_window = new HelpViewerWindow(m_owner);
    if (m_openExternal)
        m_window->setOpenExternal(m_openExternal);
    // The result window, from which help is mostly opened, stays on top; so must we.
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint);
    if (m_owner) {
        // Beside the owner, overlapping it a little, and on its screen.
        QPoint place = m_owner->frameGeometry().topLeft() + QPoint(120, 60);
        if (const QScreen *screen = m_owner->screen()) {
            const QRect area = screen->availableGeometry();
            place.setX(qBound(area.left(), place.x(),
                              qMax(area.left(), area.right() - m_window->width())));
            place.setY(qBound(area.top(), place.y(),
                              qMax(area.top(), area.bottom() - m_window->height())));
        }
        m_window->move(place);
    }
    return m_window;
}

void HelpViewerService::show(const QString &fileName, const QString &topic) {
    HelpViewerWindow *window = ensureWindow();
    const HelpLookup lookup = m_locator.locateConfined(fileName);
    if (lookup.status == HelpLookup::Found)
        window->openFile(lookup.path, topic, fileName.trimmed(), lookup.root);
    else
        window->showMessage(helpLookupMessage(lookup.status, fileName));
    window->present();
}

} // namespace orvant

#pragma once

#include "ui/help.h"
#include "ui/help_locator.h"
#include "ui/help_window.h"

#include <QPointer>
#include <QUrl>

#include <functional>

class QWidget;

namespace orvant {

// The help calls shown in our own help viewer window: one instance, non-modal, created on
// first use with the owner window as its parent (it is placed beside the owner and closes
// with it). Both calls return at once; problems are shown inside the viewer. Help file names
// are only ever opened as documents in the viewer, never run or handed to the desktop.
class HelpViewerService : public HelpService {
public:
    explicit HelpViewerService(QWidget *owner = nullptr);
    ~HelpViewerService() override;

    void helpContents(const QString &fileName) override;
    void helpJump(const QString &helpFile, const QString &topic) override;
    void setBaseDirectory(const QString &directory) override;

    HelpLocator &locator() { return m_locator; }
    // The viewer window, or nullptr before the first call.
    HelpViewerWindow *window() const { return m_window; }
    // Where web and mail links the user follows go (the system browser by default).
    void setOpenExternal(std::function<void(const QUrl &)> open);

private:
    HelpViewerWindow *ensureWindow();
    void show(const QString &fileName, const QString &topic);

    QWidget *m_owner;
    HelpLocator m_locator;
    QPointer<HelpViewerWindow> m_window;
    std::function<void(const QUrl &)> m_openExternal;
};

} // namespace orvant

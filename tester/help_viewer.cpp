/*
 * Implements HelpService with calls that return at once, keeping just the owner and the last base
 * directory and opening no window.
 */
#include "help_viewer.h"

// Placeholder until the viewer window lands.
HelpViewerService::HelpViewerService(QWidget *owner)
    : m_owner(owner)
{
}

HelpViewerService::~HelpViewerService() = default;

void HelpViewerService::helpContents(const QString &) {}
void HelpViewerService::helpJump(const QString &, const QString &) {}
void HelpViewerService::setBaseDirectory(const QString &directory)
{
    m_baseDirectory = directory;
}

#pragma once

#include "help.h"

class QWidget;

// The help calls shown in our own help viewer window (one instance, non-modal).
class HelpViewerService : public HelpService
{
public:
    explicit HelpViewerService(QWidget *owner = nullptr);
    ~HelpViewerService() override;

    void helpContents(const QString &fileName) override;
    void helpJump(const QString &helpFile, const QString &topic) override;
    void setBaseDirectory(const QString &directory) override;

private:
    QWidget *m_owner;
    QString m_baseDirectory;
};

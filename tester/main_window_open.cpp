// How the main window opens a base: from the open dialog, from the command line (through
// openBase) and, on a station with a PostgreSQL journal, from the tests published there.

#include "tester/main_window.h"

#include "base/base_file.h"
#include "ui/file_dialogs.h"
#include "ui/save_backup_offer.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace orvant::tester {

namespace {

// The pop-ups of a dialog's controls are windows of their own (a completer's has no parent at
// all) and can outlive the dialog on screen.
void closePopups(QWidget &dialog) {
    for (QCompleter *completer : dialog.findChildren<QCompleter *>()) {
        if (QAbstractItemView *popup = completer->popup(); popup && popup->isVisible())
            popup->hide();
    }
    for (QComboBox *combo : dialog.findChildren<QComboBox *>())
        combo->hidePopup();
}

} // namespace

QFileDialog *TfrmMain::openDialog() {
    return orvant::fileDialog(m_openDialog, this,
                              {.name = u"OpenDialog1"_s,
                               .filters = {u"Orvant2k data base [*.otb] (*.otb)"_s},
                               .defaultSuffix = u"otb"_s,
                               .nameOnlyIcons = true,
                               .hideFilterDetails = true,
                               .keepAbove = true});
}

void TfrmMain::mnuMainOpenBaseClick() {
    if (m_run->commandsLocked())
        return;
    QFileDialog *dialog = openDialog();
    if (!m_lastBaseDirectory.isEmpty())
        dialog->setDirectory(m_lastBaseDirectory);
    const QString file = m_prompts.runFileDialog(*dialog);
    closePopups(*dialog);
    if (file.isEmpty())
        return;
    openBase(file);
}

bool TfrmMain::openBase(const QString &fileName) {
    if (const QString failed = offerSaveBackup(this, fileName); !failed.isEmpty())
        showMessage(Message::Error, failed);
    orvant::BaseDocument loaded;
    const orvant::Status status = orvant::LoadBase(fileName, loaded);
    if (!status) {
        showMessage(Message::Error, orvant::failureReport(status));
        return false;
    }
    return openDocument(std::move(loaded), fileName);
}

bool TfrmMain::openDocument(orvant::BaseDocument &&document, const QString &fileName) {
    // The run model decides what it refuses; the base open before then stays open.
    if (const orvant::Status refused = m_run->openBase(
            std::move(document),
            fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath());
        !refused) {
        showMessage(Message::Error, refused.message());
        return false;
    }
    if (!fileName.isEmpty()) {
        m_lastBaseDirectory = QFileInfo(fileName).absolutePath();
        if (m_help)
            m_help->setBaseDirectory(m_lastBaseDirectory);
    }
    m_btnStart->setEnabled(true);
    return true;
}

void TfrmMain::setPublishedOpener(std::function<bool()> available, std::function<void()> open) {
    m_publishedAvailable = std::move(available);
    m_openPublished = std::move(open);
    updatePublishedItem();
}

void TfrmMain::updatePublishedItem() {
    auto *file = menuBar()->findChild<QMenu *>(u"mnuMainFile"_s);
    QAction *openItem = findChild<QAction *>(u"mnuMainOpenBase"_s);
    if (!file || !openItem)
        return;
    const bool wanted = m_publishedAvailable && m_publishedAvailable();
    const bool shown = file->actions().contains(m_publishedItem);
    if (wanted && !shown) {
        const QList<QAction *> items = file->actions();
        const qsizetype at = items.indexOf(openItem) + 1;
        file->insertAction(at < items.size() ? items[at] : nullptr, m_publishedItem);
    } else if (!wanted && shown) {
        file->removeAction(m_publishedItem);
    }
    // Whenever a base may not be opened, no test may be either.
    m_publishedItem->setEnabled(openItem->isEnabled());
}

bool TfrmMain::openDocumentFrom(orvant::BaseDocument &&document, const QString &source) {
    // A test fetched from the journal comes back later; an exam run begun meanwhile stays.
    if (m_run->commandsLocked())
        return false;
    if (const orvant::Status refused = m_run->openBase(std::move(document), source); !refused) {
        showMessage(Message::Error, refused.message());
        return false;
    }
    if (m_help)
        m_help->setBaseDirectory(QString());
    m_btnStart->setEnabled(true);
    return true;
}

} // namespace orvant::tester

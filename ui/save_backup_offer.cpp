/*
 * Turns a backup left by an interrupted save into one yes-or-no decision about the file.
 * offerSaveBackup looks for the backup, builds the text and hands it to ask, which uses the
 * installed hook or else a modal message box. The answer selects restoring or discarding the
 * backup.
 */
#include "ui/save_backup_offer.h"

#include "base/base_file.h"
#include "base/save_backup.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// Built on first use and shared by ask and setSaveBackupQuestion; it starts empty, which sends ask
// to the message box.
SaveBackupQuestion &question() {
    static SaveBackupQuestion hook;
    return hook;
}

bool ask(QWidget *parent, const QString &text) {
    if (question())
        return question()(parent, text);
    QMessageBox box(QMessageBox::Question, u"Прерванное сохранение"_s, text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(u"Да"_s);
    box.button(QMessageBox::No)->setText(u"Нет"_s);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

void setSaveBackupQuestion(SaveBackupQuestion hook) {
    question() = std::move(hook);
}

QString saveBackupQuestionText(const QString &fileName) {
    return u"Прошлое сохранение базы «%1» было прервано, и файл может быть испорчен. "
           u"Предыдущая версия базы сохранена. Вернуть предыдущую версию?\n\n"
           u"«Да» — вернуть предыдущую версию; «Нет» — открыть файл как есть, "
           u"предыдущая версия будет удалена."_s.arg(QFileInfo(fileName).fileName());
}

QString offerSaveBackup(QWidget *parent, const QString &fileName) {
    if (orvant::findSaveBackup(fileName).isEmpty())
        return {};
    if (!ask(parent, saveBackupQuestionText(fileName))) {
        orvant::discardSaveBackup(fileName);
        return {};
    }
    // The body runs when the status converts to false, the one path that returns a non-empty text.
    if (const orvant::Status status = orvant::restoreSaveBackup(fileName); !status)
        return u"Предыдущую версию базы не удалось вернуть; файл открыт как есть.\n"_s +
               orvant::failureReport(status);
    return {};
}

} // namespace orvant

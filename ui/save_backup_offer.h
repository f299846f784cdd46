#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace orvant {

// Asked before a base is opened: when a save of fileName was cut short while the file was
// written in place, the previous version is in a backup (save_backup.h). The user is told and
// asked whether to go back to it: "Да" writes it back into the file, "Нет" opens the file as
// it is and drops the backup. Returns the message to show when going back failed (the file
// is then opened as it is and the backup kept), or an empty string.
QString offerSaveBackup(QWidget *parent, const QString &fileName);

// Answers the question instead of a message box (tests): true for "Да".
using SaveBackupQuestion = std::function<bool(QWidget *parent, const QString &text)>;
void setSaveBackupQuestion(SaveBackupQuestion question);

// The question's text for fileName.
QString saveBackupQuestionText(const QString &fileName);

} // namespace orvant

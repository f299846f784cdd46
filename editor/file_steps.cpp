// The main window's file steps: a new base, opening (also a recent one), saving with its
// warnings first, the question about unsaved changes, and the trial run of the test program.

#include "editor/main_window.h"

#include "base/base_check.h"
#include "base/base_file.h"
#include "editor/rich_edit.h"
#include "editor/trial_launcher.h"

#include "ui/file_dialogs.h"
#include "ui/save_backup_offer.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

const QString FileFilter = u"ORVANT2000 DataBase file (*.otb)"_s;
// Kept without its dot, which saveBase() adds when it appends the suffix to a name.
const QString DefaultSuffix = u"otb"_s;

} // namespace

// Rebuilds the whole submenu from the settings, so it has to run again after each change to the
// stored list; rememberFile() and openRecent() do that.
void TfrmMain::fillRecentMenu() {
    mnuRecent->clear();
    const QStringList files = m_settings.recentFiles();
    for (int i = 0; i < files.size(); ++i) {
        const QString &file = files.at(i);
        // The digit after & becomes the item's access key: the first file, math.otb, gives "&1
        // math.otb". The file name is filled in last, so a %1 inside it is not taken for a
        // placeholder.
        QAction *item =
            mnuRecent->addAction(u"&%1 %2"_s.arg(i + 1).arg(QFileInfo(file).fileName()));
        item->setObjectName(u"mnuRecent%1"_s.arg(i + 1));
        item->setData(file);
        // The item's text has only the file name, so the full path here tells apart files of the
        // same name in different folders.
        item->setToolTip(file);
        item->setStatusTip(file);
        // Captures a copy of the path, since the list it comes from ends with this method.
        connect(item, &QAction::triggered, this, [this, file] { openRecent(file); });
    }
    // QMenu does not show its actions' tool tips unless told to.
    mnuRecent->setToolTipsVisible(true);
    mnuRecent->setEnabled(!files.isEmpty());
}

// Takes the name from the editor, so it belongs after a successful open or save. A base without a
// file adds nothing, but the menu is still rebuilt.
void TfrmMain::rememberFile() {
    if (!m_editor.fileName().isEmpty())
        m_settings.addRecentFile(m_editor.fileName());
    fillRecentMenu();
}

void TfrmMain::openRecent(const QString &fileName) {
    if (!confirmTypedText(selectedQuest(), selectedAnswer()) || !confirmDropChanges())
        return;
    // openBase() has already reported the failure; here the entry that could not be opened only
    // leaves the list.
    if (!openBase(fileName)) {
        m_settings.removeRecentFile(fileName);
        fillRecentMenu();
    }
}

void TfrmMain::mnuCreateNewBaseClick() {
    if (confirmTypedText(selectedQuest(), selectedAnswer()) && confirmDropChanges())
        createNewBase();
}

void TfrmMain::createNewBase() {
    // Read before newBase(), because startEditing() must know whether a base was open earlier: if
    // not, the text already typed is kept.
    const bool wasEditing = m_editor.isEditing();
    {
        // m_selecting is set only while the editor swaps its contents; the rollback restores the
        // old value at the closing brace, before startEditing() changes the selection.
        const QScopedValueRollback<bool> selecting(m_selecting, true);
        m_editor.newBase();
    }
    startEditing(wasEditing);
    richQuestEdit->setFocus();
}

// Common end of creating and opening a base: enables the controls and leaves no entry selected.
// openBase() therefore selects its first question after this call, not before.
void TfrmMain::startEditing(bool clearEditors) {
    const QList<QWidget *> controls{btnAddQuest,  btnDelQuest, btnAddAnswer,
                                    btnDelAnswer, Panel1,      Panel2};
    for (QWidget *control : controls)
        control->setEnabled(true);
    mnuSaveBase->setEnabled(true);
    mnuSave->setEnabled(true);
    for (QAction *action : std::as_const(m_editActions))
        action->setEnabled(true);
    // A new or opened base starts with nothing of the one before on screen; what was typed
    // before the first base stays, to become its first question.
    if (clearEditors) {
        richQuestEdit->clear();
        richAnswerEdit->clear();
        editWrongAnswerHelpSection->clear();
        editWrongAnswerHelpDescription->clear();
    }
    selectEntry(lbQuests, -1);
    selectEntry(lbAnswers, -1);
    updateTitle();
    updateUndoActions();
}

void TfrmMain::mnuOpenBaseClick() {
    if (!confirmTypedText(selectedQuest(), selectedAnswer()) || !confirmDropChanges())
        return;
    orvant::fileDialog(OpenDialog1, this,
                       {.name = u"OpenDialog1"_s,
                        .title = u"Открыть базу"_s,
                        .filters = {FileFilter},
                        .defaultSuffix = DefaultSuffix});
    const QString fileName = m_prompts.runFileDialog(*OpenDialog1);
    if (!fileName.isEmpty())
        openBase(fileName);
}

// Returns false only when the base itself could not be opened, and shows the reason itself, so
// callers need no message of their own. Unsaved changes are not asked about here; the menu steps
// do that first.
bool TfrmMain::openBase(const QString &fileName) {
    // The offer comes before the file is read. A failure text from it is shown, but opening goes
    // on.
    if (const QString failed = offerSaveBackup(this, fileName); !failed.isEmpty())
        m_prompts.showMessage(this, QMessageBox::Warning, u"Ошибка"_s, failed);
    orvant::Status status;
    {
        const QScopedValueRollback<bool> selecting(m_selecting, true);
        status = m_editor.open(fileName);
    }
    if (!status) {
        m_prompts.showMessage(this, QMessageBox::Critical, u"Ошибка"_s,
                              orvant::failureReport(status));
        return false;
    }
    startEditing(true);
    rememberFile();
    if (!m_document.Base.empty()) {
        // An empty base has no entry 0 to select. lbQuestsClick() is called directly to load the
        // question's text and its answers into the editors.
        selectEntry(lbQuests, 0);
        lbQuestsClick();
    }
    // The base opens, so that the teacher can mend the texts; they show their RTF codes.
    if (const std::vector<orvant::DamagedText> damaged = orvant::damagedTexts(m_document);
        !damaged.empty()) {
        QStringList names;
        for (const orvant::DamagedText &text : damaged)
            names << orvant::damagedTextName(text);
        m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s,
                              u"Повреждены (испорчено начало RTF, видны коды RTF): %1. Исправьте "
                              u"эти тексты и сохраните базу."_s.arg(names.join(u", "_s)));
    }
    // Damaged texts bring only a warning: the base counts as opened and stays in the recent list.
    return true;
}

void TfrmMain::mnuSaveBaseClick() {
    saveBase();
}

void TfrmMain::mnuSaveClick() {
    // A base that has its file goes back into it; a new one asks for a name first.
    if (m_editor.fileName().isEmpty()) {
        saveBase();
        return;
    }
    if (m_document.Base.empty()) {
        m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s, u"База пуста"_s);
        return;
    }
    // Unlike saveBase(), this writes without a file dialog, so the question about problems is the
    // last chance to stop.
    if (acceptProblems(u"Сохранить всё равно"_s))
        writeBase(m_editor.fileName());
}

// Returns true only once the file is written. An empty base, a refused warning, a cancelled dialog
// and a failed write all give false, and confirmDropChanges() relies on that to keep the changes.
bool TfrmMain::saveBase() {
    if (m_document.Base.empty()) {
        m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s, u"База пуста"_s);
        return false;
    }
    if (!acceptProblems(u"Сохранить всё равно"_s))
        return false;
    orvant::fileDialog(SaveDialog1, this,
                       {.name = u"SaveDialog1"_s,
                        .title = u"Сохранить базу"_s,
                        .filters = {FileFilter},
                        .save = true,
                        .defaultSuffix = DefaultSuffix,
                        .proposedName = u"DB_01"_s});
    // Selecting the current file replaces the proposed name DB_01, which is meant for a base
    // without a file.
    if (!m_editor.fileName().isEmpty())
        SaveDialog1->selectFile(m_editor.fileName());
    // Not const, because the suffix may be added below: "algebra" becomes "algebra.otb", while
    // "algebra.txt" and "algebra." stay as typed.
    QString fileName = m_prompts.runFileDialog(*SaveDialog1);
    if (fileName.isEmpty())
        return false;
    // The dialog appends the extension itself; this covers platform dialogs that do not.
    if (QFileInfo(fileName).suffix().isEmpty() && !fileName.endsWith(u'.'))
        fileName += u'.' + DefaultSuffix;
    return writeBase(fileName);
}

// Last step of both ways to save. On failure it shows the report and leaves the title and the
// recent list alone.
bool TfrmMain::writeBase(const QString &fileName) {
    const orvant::Status status = m_editor.save(fileName);
    if (!status) {
        m_prompts.showMessage(this, QMessageBox::Critical, u"Ошибка"_s,
                              orvant::failureReport(status));
        return false;
    }
    updateTitle();
    rememberFile();
    return true;
}

// True means the caller may replace the open base.
bool TfrmMain::confirmDropChanges() {
    if (!m_editor.isChanged())
        return true;
    const int choice =
        m_prompts.ask(this, QMessageBox::Question, u"Внимание"_s, u"Сохранить изменения в базе?"_s,
                      {u"Да"_s, u"Нет"_s, u"Отмена"_s});
    if (choice == 1)
        return true;
    // "Да" counts only if the save succeeds, so cancelling the file dialog also keeps the base
    // open. For a changed base without questions saveBase() returns false, which leaves "Нет" as
    // the way on.
    return choice == 0 && saveBase();
}

// Gathers every problem into one question and returns true if there are none or the user goes on
// regardless; errors can be passed over just like warnings. goOn is the label of that button, as
// saving and the trial run word it differently.
bool TfrmMain::acceptProblems(const QString &goOn) {
    QStringList lines;
    const bool accepted = m_editor.headerAccepted();
    if (!accepted)
        lines << u"Информация о базе ни разу не принята (кнопка «Принять» в окне «Информация о "
                 u"базе»): оценки, время и число вопросов не заданы."_s;
    for (const orvant::BaseProblem &problem :
         orvant::checkBase(m_document, orvant::CheckOf::Saving)) {
        const QString kind =
            problem.kind == orvant::BaseProblem::Error ? u"Ошибка: "_s : u"Предупреждение: "_s;
        lines << kind + problem.text;
    }
    if (lines.isEmpty())
        return true;
    // The answer is a button's index, and the list varies: with the header accepted, 1 is cancel;
    // without it, 1 opens the base information and 2 is cancel. Hence the test of accepted next to
    // choice == 1 below.
    QStringList buttons{goOn};
    if (!accepted)
        buttons << u"Информация о базе"_s;
    buttons << u"Отмена"_s;
    const int choice = m_prompts.ask(
        this, QMessageBox::Warning, u"Внимание"_s,
        u"Программа тестирования не примет эту базу или поведёт себя неожиданно:\n\n"_s +
            lines.join(u'\n'),
        buttons);
    if (choice == 0)
        return true;
    if (!accepted && choice == 1)
        mnuBaseInfoClick();
    // Also reached after the information window was asked for, so the user has to start the save
    // or trial run again.
    return false;
}

void TfrmMain::mnuTryTestClick() {
    if (m_document.Base.empty()) {
        m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s, u"База пуста"_s);
        return;
    }
    // Also false when the file does not exist. Checked before acceptProblems(), so nobody answers
    // its question for a run that cannot start.
    if (!QFileInfo(m_launcher->program()).isExecutable()) {
        m_prompts.showMessage(
            this, QMessageBox::Critical, u"Ошибка"_s,
            u"Не найдена программа тестирования:\n%1"_s.arg(m_launcher->program()));
        return;
    }
    if (!acceptProblems(u"Проверить всё равно"_s))
        return;
    // The launcher gets the document in memory along with its file name and changed flag, so the
    // base need not be saved first. An empty string means it started.
    const QString error = m_launcher->start(m_document, m_editor.fileName(), m_editor.isChanged());
    if (!error.isEmpty())
        m_prompts.showMessage(this, QMessageBox::Critical, u"Ошибка"_s, error);
}

} // namespace orvant::editor

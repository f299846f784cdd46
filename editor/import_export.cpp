// The editor's import and export commands: questions from and to GIFT, Aiken and Moodle XML.

#include "editor/info.h"
#include "editor/main_window.h"
#include "exchange/exchange.h"
#include "ui/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QScopedValueRollback>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

// formatOfDialog() recognises a filter by its first word, so a change to these captions must be
// matched there.
const QStringList ExchangeFilters = {u"GIFT (*.gift)"_s, u"Aiken (*.txt)"_s,
                                     u"Moodle XML (*.xml)"_s};

// The file name decides first and the selected filter second, with GIFT for any other filter. A
// value is therefore returned in every case, and the export can dereference it without a check.
std::optional<exchange::Format> formatOfDialog(const QFileDialog &dialog, const QString &file) {
    if (auto format = exchange::formatForFile(file))
        return format;
    const QString filter = dialog.selectedNameFilter();
    if (filter.startsWith("Aiken"_L1))
        return exchange::Format::Aiken;
    if (filter.startsWith("Moodle"_L1))
        return exchange::Format::MoodleXml;
    return exchange::Format::Gift;
}

// The report as the message box shows it: a summary line, then each kind of note once.
QString reportText(const QString &summary, const QStringList &report) {
    if (report.isEmpty())
        return summary;
    return summary + u"\n\nЗамечания:\n"_s + exchange::summarizeReport(report).join(u'\n');
}

// "1, 2, 3, 7" as "1–3, 7".
QString numberRanges(const QList<int> &numbers) {
    QStringList parts;
    // j runs to the end of the consecutive numbers starting at i, and i then jumps past them. For
    // 1, 2, 3, 7 the first pass stops at the 3 and gives "1–3"; the second gives "7". Equal
    // numbers do not join a range, so the list should come in ascending order.
    for (qsizetype i = 0; i < numbers.size();) {
        qsizetype j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        parts << (j > i ? u"%1–%2"_s.arg(numbers[i]).arg(numbers[j]) : QString::number(numbers[i]));
        i = j + 1;
    }
    return parts.join(u", "_s);
}

// How many categories the file holds and which of the base's questions (numbered from first)
// came from each; empty for a file without categories.
QString categoriesText(const exchange::Imported &imported, int first) {
    if (imported.categories.isEmpty())
        return {};
    // Slot 0 collects the questions without a category, marked -1 in questionCategory, and
    // category c goes to slot c + 1.
    QList<QList<int>> numbers(imported.categories.size() + 1);
    // first is the number of questions in the base before the import and the shown numbers start
    // at 1: with 10 already there, the first imported question is 11.
    for (size_t q = 0; q < imported.questionCategory.size(); ++q)
        numbers[imported.questionCategory[q] + 1].append(first + int(q) + 1);
    QStringList lines{u"Категорий в файле: %1."_s.arg(imported.categories.size())};
    const auto line = [&](const QString &name, const QList<int> &list) {
        lines << (list.isEmpty() ? u"%1: вопросов нет"_s.arg(name)
                                 : u"%1: вопросы %2"_s.arg(name, numberRanges(list)));
    };
    // The line for questions without a category appears only if there are some, while a named
    // category is listed even when empty.
    if (!numbers[0].isEmpty())
        line(u"Без категории"_s, numbers[0]);
    for (qsizetype c = 0; c < imported.categories.size(); ++c)
        line(u"«"_s + imported.categories[c] + u"»"_s, numbers[c + 1]);
    return lines.join(u'\n');
}

} // namespace

void TfrmMain::mnuImportQuestionsClick() {
    orvant::fileDialog(
        ImportDialog, this,
        {.name = u"ImportDialog"_s, .title = u"Импорт вопросов"_s, .filters = ExchangeFilters});
    const QString fileName = m_prompts.runFileDialog(*ImportDialog);
    if (fileName.isEmpty())
        return;
    exchange::Imported imported;
    // A known extension decides (a .txt by its content), else the filter chosen.
    const auto format = formatOfDialog(*ImportDialog, fileName);
    if (const orvant::Status status = exchange::readQuestionsFile(
            fileName, exchange::formatForFile(fileName) ? std::nullopt : format, &imported);
        !status) {
        m_prompts.showMessage(this, QMessageBox::Critical, u"Ошибка"_s, status.message());
        return;
    }
    // The count and the report are taken now because imported is moved into the editor below. The
    // category text is made before that move too, while the base still has its old size.
    const int count = int(imported.questions.size());
    const QStringList report = imported.report;
    QString categories;
    if (count > 0) {
        // Importing into no open base starts a new one, as typing the first question would.
        if (!mnuSaveBase->isEnabled())
            mnuCreateNewBaseClick();
        // One edit for the whole import, which marks the base changed; the information
        // dialog follows the header it may bring.
        categories = categoriesText(imported, int(m_document.Base.size()));
        int first = -1;
        {
            // m_selecting is true only during the import; the inner block ends, and restores it,
            // before the first new question is selected and its click handler runs.
            const QScopedValueRollback<bool> selecting(m_selecting, true);
            first = m_editor.importQuestions(std::move(imported));
        }
        selectEntry(lbQuests, first);
        lbQuestsClick();
    }
    QString summary = u"Перенесено вопросов: %1."_s.arg(count);
    if (!categories.isEmpty())
        summary += u"\n"_s + categories;
    // Notes in the report turn the message into a warning, though the questions have been
    // imported. A file without questions also ends here, with a count of 0 and the base untouched.
    m_prompts.showMessage(this, report.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                          u"Импорт вопросов"_s, reportText(summary, report));
}

void TfrmMain::mnuExportClick() {
    if (m_document.Base.empty()) {
        m_prompts.showMessage(this, QMessageBox::Warning, u"Внимание"_s, u"База пуста"_s);
        return;
    }
    orvant::fileDialog(ExportDialog, this,
                       {.name = u"ExportDialog"_s,
                        .title = u"Экспорт"_s,
                        .filters = ExchangeFilters,
                        .save = true});
    QString fileName = m_prompts.runFileDialog(*ExportDialog);
    if (fileName.isEmpty())
        return;
    // Settled before an extension is added, so that a bare name follows the filter chosen in the
    // dialog.
    const auto format = formatOfDialog(*ExportDialog, fileName);
    // A name without an extension gets the one of its format: "quiz" with the Aiken filter becomes
    // "quiz.txt". An extension the user typed is kept.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += *format == exchange::Format::Gift    ? u".gift"_s
                    : *format == exchange::Format::Aiken ? u".txt"_s
                                                         : u".xml"_s;
    QStringList report;
    // Only a failed write ends the command here; notes on the questions go into report and are
    // shown with the summary.
    if (const orvant::Status status =
            exchange::writeQuestionsFile(*format, m_document, fileName, &report);
        !status) {
        m_prompts.showMessage(this, QMessageBox::Critical, u"Ошибка"_s, status.message());
        return;
    }
    const QString summary = u"Вопросы записаны в %1 (%2)."_s.arg(QFileInfo(fileName).fileName(),
                                                                 exchange::formatTitle(*format));
    m_prompts.showMessage(this, report.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                          u"Экспорт"_s, reportText(summary, report));
}

} // namespace orvant::editor

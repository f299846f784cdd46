/*
 * Turns journal records and their computed figures into a four-sheet XLSX book and puts it at the
 * target name in one step. Records feed the first and third sheets, test figures the second and
 * fourth; the texts map adds the wording to the third. Cells go through a small wrapper that skips
 * empty values and remembers its first error. libxlsxwriter assembles the book in a temporary file
 * when it is closed, so the order is fixed: fill the sheets, close the book, look at the errors,
 * read the temporary file back, then save its bytes under the real name.
 */
#include "stats/journal_xlsx.h"

#include "base/file_read.h"
#include "base/file_save.h"
#include "journal/journal_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// Wraps one worksheet of a book that owns it: the pointers are borrowed and are gone after
// workbook_close, so a Sheet must not be used past that call. Write errors do not stop the
// filling; the first is kept for error().
class Sheet {
public:
    Sheet(lxw_workbook *book, const char *name, lxw_format *bold)
        : m_sheet(workbook_add_worksheet(book, name))
        , m_bold(bold) {}
    bool valid() const { return m_sheet != nullptr; }

    // Puts the names in row 0 in bold, so data starts at row 1. Columns past the end of widths get
    // 14: with {24, 14} the third column and later ones are 14 wide.
    void headings(const QStringList &names, const std::vector<double> &widths = {}) {
        for (int c = 0; c < names.size(); ++c) {
            text(0, c, names[c], m_bold);
            const double w = std::size_t(c) < widths.size() ? widths[std::size_t(c)] : 14;
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), w, nullptr);
        }
        worksheet_freeze_panes(m_sheet, 1, 0);
    }
    void text(int row, int col, const QString &value, lxw_format *format = nullptr) {
        if (value.isEmpty())
            return;
        // The spreadsheet's own limit for a cell.
        const QByteArray utf8 = value.left(32000).toUtf8();
        note(worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(col), utf8.constData(),
                                    format));
    }
    // NaN and infinity have no number form in a sheet; skipping them makes a figure that could not
    // be computed, such as the mean of no runs, an empty cell.
    void number(int row, int col, double value, lxw_format *format = nullptr) {
        if (std::isnan(value) || std::isinf(value))
            return;
        note(worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(col), value, format));
    }
    void number(int row, int col, const std::optional<double> &value,
                lxw_format *format = nullptr) {
        if (value)
            number(row, col, *value, format);
    }
    void dateTime(int row, int col, const QDateTime &value, lxw_format *format) {
        if (!value.isValid())
            return;
        // As the station's clock read it: the local time with its own offset.
        const QDate d = value.date();
        const QTime t = value.time();
        // Spreadsheet dates carry no time zone, so the wall-clock parts are copied without
        // conversion; a run begun at 09:30 shows 09:30 wherever the book is opened. Milliseconds
        // are dropped.
        lxw_datetime dt{d.year(), d.month(), d.day(), t.hour(), t.minute(), double(t.second())};
        note(worksheet_write_datetime(m_sheet, lxw_row_t(row), lxw_col_t(col), &dt, format));
    }
    // rows is the number of data rows, which is also the last row's index because row 0 holds the
    // headings: 3 runs give 0..3. With no data the range is the heading row alone.
    void autofilter(int rows, int cols) {
        if (cols > 0)
            worksheet_autofilter(m_sheet, 0, 0, lxw_row_t(std::max(0, rows)), lxw_col_t(cols - 1));
    }
    lxw_error error() const { return m_error; }

private:
    void note(lxw_error e) {
        if (e != LXW_NO_ERROR && m_error == LXW_NO_ERROR)
            m_error = e;
    }
    lxw_worksheet *m_sheet;
    lxw_format *m_bold;
    lxw_error m_error = LXW_NO_ERROR;
};

QString versionLabel(const QString &sha) {
    return sha.left(12);
}

} // namespace

// The order matters to writeJournalWorkbook, which takes these names by index 0 to 3 for the
// sheets it fills; moving one here would put its name on other data.
QStringList workbookSheets() {
    return {u"Результаты"_s, u"Вопросы"_s, u"Ответы"_s, u"Сводка"_s};
}

// Versions without texts get no entry, so a lookup that fails means the wording is unknown. Should
// a hash occur twice, the later texts replace the earlier.
std::map<QString, std::vector<JournalQuestion>> textsOf(const JournalAggregates &aggregates) {
    std::map<QString, std::vector<JournalQuestion>> out;
    for (const VersionAggregate &v : aggregates.versions) {
        if (!v.texts.empty())
            out[v.sha256] = v.texts;
    }
    return out;
}

// Far above any journal's workbook; only a bound for reading our own file back.
constexpr qint64 MaxWorkbookBytes = 1024LL * 1024 * 1024;

// Returns CannotCreate for an unusable target before anything is written. Once the book exists no
// path returns until workbook_close, which writes the file and frees the book with its sheets and
// formats; a return in between would leak them.
Status writeJournalWorkbook(const QString &fileName, const WorkbookInput &input) {
    const QFileInfo target(fileName);
    if (target.exists() && !target.isFile())
        return Status::failure(Status::Code::CannotCreate,
                               u"Не удалось записать файл %1: это не файл."_s.arg(fileName));
    if (!target.absoluteDir().exists())
        return Status::failure(
            Status::Code::CannotCreate,
            u"Не удалось записать файл %1: нет папки %2."_s.arg(fileName, target.absolutePath()));
    // A name of our own beside the target, so that the rename stays on one file system.
    QTemporaryFile temp(target.absoluteDir().filePath(u".%1.XXXXXX"_s.arg(target.fileName())));
    temp.setAutoRemove(true);
    if (!temp.open())
        return Status::failure(Status::Code::CannotCreate, u"Не удалось создать файл %1: %2"_s.arg(
                                                               fileName, temp.errorString()));
    // Opening created the file and fixed its name; it is closed so that the library can open it by
    // that name. The object stays in scope to the end because its destructor removes the file, on
    // success and on failure alike.
    temp.close();
    const QByteArray tempName = QFile::encodeName(temp.fileName());

    lxw_workbook *book = workbook_new(tempName.constData());
    if (!book)
        return Status::failure(Status::Code::CannotCreate,
                               u"Не удалось создать файл %1."_s.arg(fileName));
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "dd.mm.yyyy hh:mm:ss");
    lxw_format *durationFormat = workbook_add_format(book);
    // The brackets let hours run past 24: 90000 seconds are stored as 90000 / 86400 = 1.0417 days
    // and shown as 25:00:00, not 1:00:00.
    format_set_num_format(durationFormat, "[h]:mm:ss");
    lxw_format *shareFormat = workbook_add_format(book);
    format_set_num_format(shareFormat, "0.00");
    lxw_format *wrap = workbook_add_format(book);
    format_set_text_wrap(wrap);
    lxw_format *flagged = workbook_add_format(book);
    format_set_font_color(flagged, LXW_COLOR_RED);

    std::vector<lxw_error> errors;
    const QStringList names = workbookSheets();
    std::vector<QByteArray> sheetNames;
    for (const QString &n : names)
        sheetNames.push_back(n.toUtf8());

    {
        Sheet s(book, sheetNames[0].constData(), bold);
        s.headings({u"Имя"_s, u"Класс (группа)"_s, u"Тест"_s, u"Версия"_s, u"Начало"_s, u"Конец"_s,
                    u"Затрачено"_s, u"Вопросов"_s, u"Просмотрено"_s, u"Верно"_s, u"Неверно"_s,
                    u"Оценка"_s, u"Шкала"_s, u"Процент"_s, u"Зачётный балл"_s, u"Итог"_s,
                    u"Окончание"_s, u"Компьютер"_s, u"Пользователь"_s},
                   {24, 12, 24, 14, 19, 19, 10});
        int row = 1;
        for (const JournalRecord &r : input.records) {
            int c = 0;
            s.text(row, c++, r.student);
            s.text(row, c++, r.group);
            s.text(row, c++, r.baseName);
            s.text(row, c++, versionLabel(r.baseSha256));
            s.dateTime(row, c++, r.started, dateFormat);
            s.dateTime(row, c++, r.ended, dateFormat);
            // A duration is a fraction of a day to a spreadsheet: 5400 s / 86400 = 0.0625, shown
            // as 1:30:00.
            s.number(row, c++, double(r.elapsedSeconds) / 86400.0, durationFormat);
            s.number(row, c++, r.questionCount);
            s.number(row, c++, r.answered);
            s.number(row, c++, r.right);
            s.number(row, c++, r.wrong);
            // A run without an evaluation leaves its grade and percentage empty.
            if (r.evaluated())
                s.number(row, c, r.grade);
            // The step is taken outside the condition, so a skipped grade still uses up its column
            // and the values after it stay under their headings.
            ++c;
            s.number(row, c++, r.ballSys);
            if (r.evaluated())
                s.number(row, c, journalPercent(r), shareFormat);
            ++c;
            s.number(row, c++, r.validBall);
            s.text(row, c++, r.verdict);
            s.text(row, c++, runEndText(r.ending));
            s.text(row, c++, r.host);
            s.text(row, c++, r.osUser);
            ++row;
        }
        // row is one past the last run, so row - 1 is its index; 19 is the number of headings
        // above and must follow them when a column is added.
        s.autofilter(row - 1, 19);
        errors.push_back(s.error());
    }
    int maxAnswers = 0;
    for (const TestStats &t : input.stats)
        for (const QuestionStats &q : t.questions)
            maxAnswers = std::max(maxAnswers, int(q.answerCounts.size()));
    {
        Sheet s(book, sheetNames[1].constData(), bold);
        QStringList headings{u"Тест"_s,       u"Версия"_s,      u"Место"_s,       u"Вопрос"_s,
                             u"Задан раз"_s,  u"Верно"_s,       u"Доля верных"_s, u"Различение"_s,
                             u"Без ответа"_s, u"Верный ответ"_s};
        for (int a = 0; a < maxAnswers; ++a)
            headings << u"Ответ %1"_s.arg(a + 1);
        headings << u"Замечания"_s;
        s.headings(headings, {24, 14, 7, 50});
        int row = 1;
        for (const TestStats &t : input.stats) {
            const QString version = t.joined ? u"все версии (%1)"_s.arg(t.versions.size())
                                             : versionLabel(t.versions.value(0));
            for (const QuestionStats &q : t.questions) {
                int c = 0;
                s.text(row, c++, t.baseName);
                s.text(row, c++, version);
                s.number(row, c++, q.place);
                s.text(row, c++, q.text.isEmpty() ? q.title() : q.text);
                s.number(row, c++, q.asked);
                s.number(row, c++, q.rightCount);
                // A share of zero askings says nothing, so NAN leaves the cell empty instead of a
                // 0 that would read as nobody being right.
                s.number(row, c++, q.asked > 0 ? q.facility : NAN, shareFormat);
                s.number(row, c++, q.discrimination, shareFormat);
                s.number(row, c++, q.noAnswer);
                if (q.right >= 0)
                    s.number(row, c, q.right + 1);
                ++c;
                // c moves for each answer column, also past this question's own answers: with 3
                // answers of 5 the last two cells stay empty and the remarks still land in the
                // last column.
                for (int a = 0; a < maxAnswers; ++a, ++c) {
                    if (std::size_t(a) < q.answerCounts.size())
                        s.number(row, c, q.answerCounts[std::size_t(a)]);
                }
                s.text(row, c++, flagsText(q.flags), flagged);
                ++row;
            }
        }
        s.autofilter(row - 1, int(headings.size()));
        errors.push_back(s.error());
    }
    {
        Sheet s(book, sheetNames[2].constData(), bold);
        s.headings({u"Имя"_s, u"Класс (группа)"_s, u"Тест"_s, u"Версия"_s, u"Начало"_s,
                    u"Позиция"_s, u"Место в базе"_s, u"Вопрос"_s, u"Выбран ответ"_s,
                    u"Верный ответ"_s, u"Верно"_s},
                   {24, 12, 24, 14, 19, 8, 8, 50});
        int row = 1;
        for (const JournalRecord &r : input.records) {
            const auto texts = input.texts.find(r.baseSha256);
            // Positions past shownCount are left out: the loop stops at the smaller of that and
            // the number stored.
            const std::size_t shown = std::size_t(shownCount(r));
            for (std::size_t i = 0; i < r.positions.size() && i < shown; ++i) {
                const JournalPosition &p = r.positions[i];
                const JournalQuestion *question = nullptr;
                if (texts != input.texts.end()) {
                    // Questions are matched by their index in the base, not by their place in the
                    // vector. question points into input.texts, which outlives the loop; it stays
                    // null when the version or the question has no text.
                    for (const JournalQuestion &q : texts->second)
                        if (q.index == p.questionIndex)
                            question = &q;
                }
                int c = 0;
                s.text(row, c++, r.student);
                s.text(row, c++, r.group);
                s.text(row, c++, r.baseName);
                s.text(row, c++, versionLabel(r.baseSha256));
                s.dateTime(row, c++, r.started, dateFormat);
                s.number(row, c++, double(i + 1));
                s.number(row, c++, p.questionIndex + 1);
                s.text(row, c++, question ? question->text : QString());
                if (p.answer >= 0)
                    s.number(row, c, p.answer + 1);
                ++c;
                if (question && question->right >= 0)
                    s.number(row, c, question->right + 1);
                ++c;
                s.number(row, c++, p.right ? 1 : 0);
                ++row;
            }
        }
        s.autofilter(row - 1, 11);
        errors.push_back(s.error());
    }
    {
        // One row per test, or per version when they are not joined. Figures that are NaN or
        // absent leave their cells empty, and the last column carries the reason for a missing
        // KR-20.
        Sheet s(book, sheetNames[3].constData(), bold);
        s.headings({u"Тест"_s, u"Версия"_s, u"Прохождений"_s, u"Сдали"_s, u"Доля сдавших"_s,
                    u"Средняя оценка"_s, u"Медиана оценки"_s, u"СО оценки"_s, u"Средний процент"_s,
                    u"Медиана процента"_s, u"СО процента"_s, u"Время: медиана"_s,
                    u"Время: 1-я квартиль"_s, u"Время: 3-я квартиль"_s, u"KR-20"_s,
                    u"Прохождений для KR-20"_s, u"СОИ (ответов)"_s, u"СОИ (процентов)"_s,
                    u"Примечание"_s},
                   {24, 14});
        int row = 1;
        for (const TestStats &t : input.stats) {
            const RunSummary &m = t.summary;
            int c = 0;
            s.text(row, c++, t.baseName);
            s.text(row, c++,
                   t.joined ? u"все версии (%1)"_s.arg(t.versions.size())
                            : versionLabel(t.versions.value(0)));
            s.number(row, c++, m.runs);
            s.number(row, c++, m.passed);
            s.number(row, c++, m.passRate, shareFormat);
            s.number(row, c++, m.meanGrade, shareFormat);
            s.number(row, c++, m.medianGrade, shareFormat);
            s.number(row, c++, m.sdGrade, shareFormat);
            s.number(row, c++, m.meanPercent, shareFormat);
            s.number(row, c++, m.medianPercent, shareFormat);
            s.number(row, c++, m.sdPercent, shareFormat);
            s.number(row, c++, m.timeMedian / 86400.0, durationFormat);
            s.number(row, c++, m.timeQ1 / 86400.0, durationFormat);
            s.number(row, c++, m.timeQ3 / 86400.0, durationFormat);
            s.number(row, c++, t.reliability.kr20, shareFormat);
            s.number(row, c++, t.reliability.runs);
            s.number(row, c++, t.reliability.sem, shareFormat);
            s.number(row, c++, t.reliability.semPercent, shareFormat);
            s.text(row, c++, t.reliability.reason);
            ++row;
        }
        errors.push_back(s.error());
    }
    // The errors of the sheets are looked at after closing, because closing also frees the book;
    // the error of a cell is reported ahead of that of the close.
    const lxw_error closed = workbook_close(book);
    for (lxw_error e : errors) {
        if (e != LXW_NO_ERROR)
            return Status::failure(Status::Code::WriteError,
                                   u"Не удалось записать файл %1: %2."_s.arg(
                                       fileName, QString::fromUtf8(lxw_strerror(e))));
    }
    if (closed != LXW_NO_ERROR)
        return Status::failure(Status::Code::WriteError,
                               u"Не удалось записать файл %1: %2."_s.arg(
                                   fileName, QString::fromUtf8(lxw_strerror(closed))));
    // The writer made the whole workbook in our private file; it reaches its name the way
    // every file of the kit does, synced and replacing the old one only when complete.
    const FileRead written = readRegularFile(temp.fileName(), MaxWorkbookBytes);
    // An unsuccessful read without an error text is taken as the size limit being passed.
    if (!written.ok())
        return Status::failure(Status::Code::WriteError,
                               u"Не удалось записать файл %1: %2."_s.arg(
                                   fileName, written.errorText.isEmpty() ? u"книга слишком велика"_s
                                                                         : written.errorText));
    // The status of the save decides the verb: the target could not be created, or could not be
    // written. Its code is passed on unchanged.
    if (const Status saved = saveFile(fileName, written.bytes, SaveMode::Replace); !saved)
        return Status::failure(
            saved.code(),
            u"Не удалось %1 файл %2: %3."_s.arg(
                saved.code() == Status::Code::CannotCreate ? u"создать"_s : u"записать"_s, fileName,
                saved.message()));
    return Status();
}

} // namespace orvant

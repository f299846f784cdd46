#include "tester/tester_options.h"

#include "journal/journal_location.h"

#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace orvant::tester {

orvant::ProgramOptions testerProgramOptions(TesterOptions *options) {
    const QCommandLineOption journal(
        u"journal"_s,
        u"Журнал результатов: файл SQLite или адрес postgresql://… (важнее переменной "
        u"ORVANT_JOURNAL и настроек)."_s,
        u"LOCATION"_s);
    const QCommandLineOption trial(
        u"trial"_s, u"Пробный запуск (из редактора баз): результаты никуда не записываются."_s);
    const QCommandLineOption exam(
        u"exam"_s, u"Режим экзамена: во время теста окно занимает весь экран, выход, другие базы, "
                   u"настройки и таблица результатов недоступны, закрытие окна записывает "
                   u"результат. На компьютере с заблокированными настройками режим задаёт "
                   u"администратор."_s);
    orvant::ProgramOptions own;
    own.options = {journal, trial, exam};
    own.read = [options, journal, trial, exam](const QCommandLineParser &parser,
                                               const QString &workingDirectory) -> QString {
        *options = TesterOptions();
        options->trial = parser.isSet(trial);
        options->exam = parser.isSet(exam);
        if (!parser.isSet(journal))
            return {};
        const QString given = parser.value(journal).trimmed();
        if (given.isEmpty())
            return u"после --journal нужно указать файл журнала или адрес."_s;
        // A file is named as the user meant it from here, whatever folder the program is in.
        options->journal = orvant::journalLocationIn(given, workingDirectory);
        return {};
    };
    return own;
}

} // namespace orvant::tester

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
    orvant::ProgramOptions own;
    own.options = {journal, trial};
    own.read = [options, journal, trial](const QCommandLineParser &parser,
                                         const QString &workingDirectory) -> QString {
        *options = TesterOptions();
        options->trial = parser.isSet(trial);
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

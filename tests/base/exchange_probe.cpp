// One exchange reader (and writer) on one file, in a process of its own, so that a hostile
// suite can measure each input alone. Prints what it found, one fact a line:
//   status ok|failed, message …, questions N, report …, text (of the first question) …
// and for "roundtrip" also what the export reported (export …) and what reading the export
// back gave (reread ok|…); the export is left beside the input as FILE.out.

#include "exchange/exchange.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>

namespace {

void say(const QString &line) {
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

QStringList texts(const orvant::exchange::Imported &imported) {
    QStringList all;
    for (const orvant::TDataBase &quest : imported.questions) {
        all << quest.Quest.plainText();
        for (const orvant::TAnswer &answer : quest.Answers)
            all << answer.Answer.plainText();
    }
    return all;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto format = args.size() == 4 ? orvant::exchange::formatByName(args[2]) : std::nullopt;
    if (!format || (args[1] != QLatin1String("import") && args[1] != QLatin1String("roundtrip"))) {
        std::fputs("usage: exchange_probe import|roundtrip gift|aiken|moodle FILE\n", stderr);
        return 2;
    }
    orvant::exchange::Imported imported;
    const orvant::Status status = orvant::exchange::readQuestionsFile(*format, args[3], &imported);
    say(QLatin1String(status ? "status ok" : "status failed"));
    say(QLatin1String("message ") + status.message());
    say(QLatin1String("questions ") + QString::number(imported.questions.size()));
    for (const QString &line : std::as_const(imported.report))
        say(QLatin1String("report ") + line);
    if (!imported.questions.empty()) {
        // The first question's text, on one line.
        QString text = imported.questions.front().Quest.plainText().left(400);
        text.replace(u'\n', u'|');
        say(QLatin1String("text ") + text);
    }
    if (args[1] != QLatin1String("roundtrip") || !status)
        return 0;
    const QStringList before = texts(imported);
    orvant::BaseDocument document;
    orvant::exchange::setImportedHeader(document.Header, imported);
    orvant::exchange::appendImported(document, std::move(imported));
    QByteArray written;
    QStringList report;
    if (const orvant::Status wrote =
            orvant::exchange::writeQuestions(*format, document, &written, &report);
        !wrote) {
        say(QLatin1String("reread export failed: ") + wrote.message());
        return 0;
    }
    for (const QString &line : std::as_const(report))
        say(QLatin1String("export ") + line);
    // Beside the input, for a look at what was written.
    QFile copy(args[3] + QLatin1String(".out"));
    if (copy.open(QIODevice::WriteOnly))
        copy.write(written);
    orvant::exchange::Imported again;
    const orvant::Status reread = orvant::exchange::readQuestions(*format, written, &again);
    if (!reread)
        say(QLatin1String("reread failed: ") + reread.message());
    else if (texts(again) != before && report.isEmpty())
        say(QLatin1String("reread differs"));
    else
        say(QLatin1String("reread ok ") + QString::number(again.questions.size()));
    return 0;
}

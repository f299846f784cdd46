// Writes records into a journal the way the test program does, for the tests that run many
// programs at once: journal_writer LOCATION SPOOL COUNT NAME. One line per record on
// stdout: where it went ("journal", "spool", "lost") and the message. Exit code 0 when
// every record reached the journal.

#include "journal.h"
#include "journal_fixture.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    orvant::Journal journal(args[1], args[2]);
    const int count = args[3].toInt();
    int code = 0;
    for (int i = 0; i < count; ++i) {
        const orvant::RecordOutcome o =
            journal.record(sampleRecord(args[4] + QLatin1Char('-') + QString::number(i), i));
        const char *place = o.place == orvant::RecordPlace::Journal ? "journal"
                            : o.place == orvant::RecordPlace::Spool ? "spool"
                                                                    : "lost";
        QString message = o.message;
        message.replace(QLatin1Char('\n'), QLatin1Char(' '));
        std::printf("%s\t%s\n", place, message.toUtf8().constData());
        if (o.place != orvant::RecordPlace::Journal)
            code = 1;
    }
    return code;
}

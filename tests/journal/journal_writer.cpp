// Writes records into a journal the way the test program does, for the tests and the
// benchmark that run many programs at once:
//   journal_writer LOCATION SPOOL COUNT NAME [MODE [PAUSE_MS [RETRY_MS]]]
// MODE "record" (the default): each record kept and delivered at once; one line per record
// on stdout: where it went ("journal", "spool", "lost") and the message; exit code 0 when
// every record reached the journal.
// MODE "keep": each record only kept in the local store, as the test program does before it
// shows the result, then "kept UID" on stdout; afterwards it waits to be killed.
// MODE "station": as "record", PAUSE_MS between records, then tries again every RETRY_MS
// until nothing waits, as the test program does by itself; the last line is
// "delivered MS" with the moment (milliseconds since the epoch) the last delivery ended.

#include "journal/journal.h"
#include "tests/support/journal_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    orvant::Journal journal(args[1], args[2]);
    const int count = args[3].toInt();
    const QString mode = args.value(5, QStringLiteral("record"));
    const int pauseMs = args.value(6, QStringLiteral("0")).toInt();
    const int retryMs = args.value(7, QStringLiteral("60000")).toInt();
    int code = 0;
    for (int i = 0; i < count; ++i) {
        orvant::JournalRecord r =
            orvant::testing::sampleRecord(args[4] + QLatin1Char('-') + QString::number(i), i);
        // As the test program marks it: the moment the result is shown.
        if (mode != QLatin1String("record"))
            r.taken = orvant::journalTime(QDateTime::currentDateTime());
        if (mode == QLatin1String("keep")) {
            const orvant::RecordOutcome o = journal.keep(r);
            std::printf("%s\t%s\n", o.place == orvant::RecordPlace::Spool ? "kept" : "lost",
                        o.uid.toUtf8().constData());
            std::fflush(stdout);
            continue;
        }
        const orvant::RecordOutcome o = journal.record(r);
        const char *place = o.place == orvant::RecordPlace::Journal ? "journal"
                            : o.place == orvant::RecordPlace::Spool ? "spool"
                                                                    : "lost";
        QString message = o.message;
        message.replace(QLatin1Char('\n'), QLatin1Char(' '));
        std::printf("%s\t%s\n", place, message.toUtf8().constData());
        if (o.place != orvant::RecordPlace::Journal)
            code = 1;
        if (pauseMs > 0)
            QThread::msleep(pauseMs);
    }
    if (mode == QLatin1String("keep")) {
        for (;;)
            QThread::sleep(60);
    }
    if (mode == QLatin1String("station")) {
        while (journal.waitingCount() > 0) {
            QThread::msleep(retryMs);
            journal.deliver();
        }
        std::printf("delivered %lld\n",
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        return 0;
    }
    return code;
}

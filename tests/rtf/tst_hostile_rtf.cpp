// Texts made to exhaust the reader: each must be read within generous bounds of memory and
// processor time, measured in this process.

#include "rtf_reader.h"

#include <QTextDocument>
#include <QtTest>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

struct Usage {
    double cpuSeconds;
    qint64 peakKiB;
};

Usage usage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(u.ru_utime) + seconds(u.ru_stime), qint64(u.ru_maxrss)};
}

} // namespace

class TestHostileRtf : public QObject {
    Q_OBJECT

private slots:
    void boundedCost_data();
    void boundedCost();
};

void TestHostileRtf::boundedCost_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("starts"); // what the text must begin with
    QTest::addColumn<int>("maxMiB");     // growth of the peak resident size
    QTest::addColumn<double>("maxCpu");  // seconds

    // Every result group of a field used to copy the field's whole link.
    QTest::newRow("one long link, many result groups")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x.org/") +
               QByteArray(100000, 'a') + "\"}" + QByteArray("{\\fldrslt b}").repeated(5000) + "}}"
        << u"bbb"_s << 150 << 10.0;
}

void TestHostileRtf::boundedCost() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, starts);
    QFETCH(int, maxMiB);
    QFETCH(double, maxCpu);
    const Usage before = usage();
    {
        QTextDocument document;
        QVERIFY(rtf::read(rtf, &document).ok());
        QVERIFY(document.toPlainText().startsWith(starts));
    }
    const Usage after = usage();
    const qint64 grownMiB = (after.peakKiB - before.peakKiB) / 1024;
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    QVERIFY2(grownMiB <= maxMiB, qPrintable(u"peak grew by %1 MiB"_s.arg(grownMiB)));
    QVERIFY2(cpu <= maxCpu, qPrintable(u"%1 s of processor time"_s.arg(cpu)));
}

QTEST_MAIN(TestHostileRtf)
#include "tst_hostile_rtf.moc"

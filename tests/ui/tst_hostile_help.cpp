// Help pages made to exhaust the viewer: each must be shown within generous bounds of memory
// and processor time, measured in this process, and keep its text.

#include "help_window.h"
#include "hostile_inputs.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QString repeated(const QString &s, int times) {
    return s.repeated(times);
}

} // namespace

class TestHostileHelp : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase();
    void boundedCost_data();
    void boundedCost();
};

void TestHostileHelp::initTestCase() {
    QVERIFY(m_dir.isValid());
    // A picture of a few kilobytes that decodes to 95 MiB.
    {
        QImage bomb(5000, 5000, QImage::Format_ARGB32);
        bomb.fill(Qt::white);
        QVERIFY(bomb.save(m_dir.filePath(u"bomb.png"_s)));
    }
    QImage middle(2000, 2000, QImage::Format_RGB32);
    middle.fill(Qt::gray);
    QVERIFY(middle.save(m_dir.filePath(u"middle.png"_s)));
}

void TestHostileHelp::boundedCost_data() {
    QTest::addColumn<QString>("file");     // its name gives the format
    QTest::addColumn<QByteArray>("bytes"); // its content
    QTest::addColumn<QString>("shows");    // text the page must still show
    QTest::addColumn<int>("maxMiB");       // growth of the peak resident size
    QTest::addColumn<double>("maxCpu");    // seconds

    QTest::newRow("3000 nested tables")
        << u"tables.html"_s << (repeated(u"<table><tr><td>"_s, 3000) + u"дно"_s).toUtf8()
        << u"дно"_s << 150 << 10.0;
    QTest::newRow("300 nested tables, closed")
        << u"tables300.html"_s
        << (repeated(u"<table><tr><td>"_s, 300) + u"дно"_s +
            repeated(u"</td></tr></table>"_s, 300) + u"после"_s)
               .toUtf8()
        << u"после"_s << 150 << 10.0;
    QTest::newRow("100000 nested divs")
        << u"divs.html"_s << (repeated(u"<div>"_s, 100000) + u"дно"_s).toUtf8() << u"дно"_s << 150
        << 10.0;
    QTest::newRow("100000 nested spans")
        << u"spans.html"_s << (repeated(u"<span>"_s, 100000) + u"дно"_s).toUtf8() << u"дно"_s << 150
        << 10.0;
    QTest::newRow("markdown, 100000 list markers on a line")
        << u"lists.md"_s << (repeated(u"- "_s, 100000) + u"дно\n"_s).toUtf8() << u"дно"_s << 150
        << 10.0;
    QTest::newRow("markdown, 100000 quote and list markers")
        << u"quotes.md"_s << (repeated(u"> 1. "_s, 100000) + u"дно\n"_s).toUtf8() << u"дно"_s << 150
        << 10.0;
    {
        QString nested;
        for (int i = 0; i < 1000; ++i)
            nested += QString(2 * i, u' ') + u"- пункт\n"_s;
        QTest::newRow("markdown, 1000 indented lists")
            << u"indented.md"_s << (nested + u"\nдно\n"_s).toUtf8() << u"дно"_s << 150 << 10.0;
    }
    QTest::newRow("markdown, 3000 nested tables of inline HTML")
        << u"tables.md"_s
        << (repeated(u"<table><tr><td>"_s, 3000) + u"дно"_s +
            repeated(u"</td></tr></table>"_s, 3000) + u"\n"_s)
               .toUtf8()
        << u"дно"_s << 150 << 10.0;
    QTest::newRow("256 KB unbroken line")
        << u"line.html"_s << "<p>" + QByteArray(256 * 1024, 'w') + "</p><p>end</p>" << u"end"_s
        << 150 << 10.0;
    QTest::newRow("markdown, 256 KB unbroken line")
        << u"line.md"_s << QByteArray(256 * 1024, 'w') + "\n\nend\n"
        << u"end"_s << 150 << 10.0;
    QTest::newRow("1 MB of NUL bytes")
        << u"nul.txt"_s << QByteArray(1024 * 1024, '\0') + "end" << u"end"_s << 150 << 10.0;
    {
        QByteArray html = "<p>start</p>";
        for (int i = 0; i < 40; ++i)
            html += "<img src=\"bomb.png?" + QByteArray::number(i) + "\">";
        QTest::newRow("40 picture bombs")
            << u"bombs.html"_s << html + "<p>end</p>" << u"end"_s << 300 << 10.0;
    }
    {
        QFile bomb(m_dir.filePath(u"bomb.png"_s));
        QVERIFY(bomb.open(QIODevice::ReadOnly));
        const QByteArray url = "data:image/png;base64," + bomb.readAll().toBase64();
        QByteArray markdown = "start\n\n";
        for (int i = 0; i < 40; ++i)
            markdown += "![x](" + url + ") ";
        QTest::newRow("markdown, 40 picture bombs in data: URLs")
            << u"bombs.md"_s << markdown + "\n\nend\n"
            << u"end"_s << 300 << 10.0;
    }
    {
        QByteArray markdown = "start\n\n";
        for (int i = 0; i < 40; ++i)
            markdown += "![x](middle.png?" + QByteArray::number(i) + ") ";
        QTest::newRow("markdown, 40 large pictures") << u"middles.md"_s << markdown + "\n\nend\n"
                                                     << u"end"_s << 300 << 10.0;
    }
}

void TestHostileHelp::boundedCost() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shows);
    QFETCH(int, maxMiB);
    QFETCH(double, maxCpu);
    const QString path = m_dir.filePath(file);
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
    }
    bytes.clear();

    const hostile::Usage before = hostile::usage();
    {
        HelpViewerWindow window;
        window.resize(640, 520);
        window.openFile(path, {}, file);
        window.present();
        QTextBrowser *browser = window.browser();
        QCOMPARE(window.currentPath(), path);
        // Laid out and painted, pictures and all.
        QVERIFY(browser->document()->documentLayout()->documentSize().height() > 0);
        QVERIFY(!browser->viewport()->grab().isNull());
        QVERIFY(browser->toPlainText().contains(shows));
    }
    const hostile::Usage after = hostile::usage();
    const qint64 grownMiB = (after.peakKiB - before.peakKiB) / 1024;
    const double cpu = after.cpuSeconds - before.cpuSeconds;
    QVERIFY2(grownMiB <= maxMiB * hostile::BoundScale,
             qPrintable(u"peak grew by %1 MiB"_s.arg(grownMiB)));
    QVERIFY2(cpu <= maxCpu * hostile::BoundScale, qPrintable(u"%1 s of processor time"_s.arg(cpu)));
}

QTEST_MAIN(TestHostileHelp)
#include "tst_hostile_help.moc"

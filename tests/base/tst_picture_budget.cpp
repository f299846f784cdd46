// Pictures of a whole base against the program's picture budget: a base of large pictures is
// opened, shown and dumped within bounds of memory, each measured on its own (in a child
// process), and what is over the budget is shown as a placeholder without losing its bytes.

#include "base/base_file.h"
#include "base/rich_text.h"
#include "rtf/rtf_document.h"
#include "tests/base/base_fixture.h"
#include "tests/support/hostile_child.h"
#include "tests/support/measured_run.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace orvant::testing {

using namespace fixture;

namespace {

constexpr int Side = 5000; // 100 MB decoded as 32-bit pixels
constexpr int Texts = 10;
constexpr int PicturesPerText = 4;

// Ten question texts with four different 5000x5000 PNGs each (a few tens of KB apiece).
struct Fixture {
    QByteArray image;
    QList<QByteArray> pngs;
};

const Fixture &fixtureBase() {
    static const Fixture made = [] {
        Fixture f;
        {
            QImage picture(Side, Side, QImage::Format_RGB32);
            for (int i = 0; i < PicturesPerText; ++i) {
                picture.fill(qRgb(10 * i, 100, 200));
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                picture.save(&buffer, "PNG");
                f.pngs.append(png);
            }
        }
        QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1251 \\'c2\\'ee\\'ef\\'f0\\'ee\\'f1 ";
        for (const QByteArray &png : f.pngs)
            rtf += "{\\pict\\pngblip\\picwgoal1500\\pichgoal1500 " + png.toHex() + "}";
        rtf += "}";
        HeaderFields h;
        h.ballSys = 5;
        h.usedQuests = Texts;
        f.image = header(h);
        for (int q = 0; q < Texts; ++q) {
            f.image += record(1, std::int32_t(rtf.size()), '\1' + rtf);
            f.image += answer(u"Ответ"_s);
        }
        return f;
    }();
    return made;
}

QList<QTextImageFormat> pictureFormats(const QTextDocument &document) {
    QList<QTextImageFormat> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                found.append(it.fragment().charFormat().toImageFormat());
    return found;
}

} // namespace

class tst_PictureBudget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void dumpHoldsNoPixels();
    void openedBaseHoldsNoPixels();
    void shownWithinBudget();
};

void tst_PictureBudget::initTestCase() {
    // Built before anything is measured; the base is a few hundred KB.
    QVERIFY2(fixtureBase().image.size() < 8 * 1024 * 1024,
             qPrintable(QString::number(fixtureBase().image.size())));
}

// Opening reads the pictures' sizes, not their pixels.
void tst_PictureBudget::openedBaseHoldsNoPixels() {
    if (hostile::runRowInChild())
        return;
    const hostile::Usage before = hostile::usage();
    BaseDocument document;
    QVERIFY(loadBaseFromBytes(fixtureBase().image, document));
    QCOMPARE(document.Base.size(), std::size_t(Texts));
    const hostile::Usage after = hostile::usage();
    hostile::report(before, after);
    const qint64 grown = (after.peakKiB - before.peakKiB) / 1024;
    QVERIFY2(grown < 100 * hostile::BoundScale, qPrintable(u"peak grew by %1 MiB"_s.arg(grown)));
    QCOMPARE(rtf::shownPictureBytes(), 0);

    const QList<QTextImageFormat> formats = pictureFormats(*document.Base[0].Quest.document());
    QCOMPARE(formats.size(), PicturesPerText);
    QCOMPARE(rtf::storedPictureSize(formats[0]), QSize(Side, Side));
    QCOMPARE(QSizeF(formats[0].width(), formats[0].height()), QSizeF(100, 100));
}

// Shown one question after another, as both programs show them, and several at once, the
// decoded pictures stay within the budget; what does not fit is a placeholder of the same
// shown size whose bytes are saved unchanged.
void tst_PictureBudget::shownWithinBudget() {
    if (hostile::runRowInChild())
        return;
    BaseDocument document;
    QVERIFY(loadBaseFromBytes(fixtureBase().image, document));
    const hostile::Usage before = hostile::usage();
    {
        QTextDocument pane;
        for (const TDataBase &quest : document.Base) {
            CopyRich(quest.Quest, pane);
            QVERIFY(rtf::shownPictureBytes() <= rtf::MaxShownPictureBytes);
        }
        int drawn = 0;
        int placeholders = 0;
        for (const QTextImageFormat &format : pictureFormats(pane)) {
            const QImage image = rtf::resourceImage(pane, format.name());
            QVERIFY(!image.isNull());
            (image.size() == QSize(Side, Side) ? drawn : placeholders)++;
        }
        QCOMPARE(drawn + placeholders, PicturesPerText);
        QVERIFY(drawn >= 1);
        QVERIFY(placeholders >= 1);

        // A second pane has only what remains.
        QTextDocument other;
        CopyRich(document.Base[1].Quest, other);
        QVERIFY(rtf::shownPictureBytes() <= rtf::MaxShownPictureBytes);
    }
    // The budget comes back when the shown documents go.
    QCOMPARE(rtf::shownPictureBytes(), 0);
    const hostile::Usage after = hostile::usage();
    hostile::report(before, after);
    const qint64 grown = (after.peakKiB - before.peakKiB) / 1024;
    QVERIFY2(grown < rtf::MaxShownPictureBytes / (1024 * 1024) + 150,
             qPrintable(u"peak grew by %1 MiB"_s.arg(grown)));

    // Shown or not, every picture goes back into the file with its own bytes.
    QByteArray saved;
    QVERIFY(saveBaseToBytes(document, &saved));
    BaseDocument back;
    QVERIFY(loadBaseFromBytes(saved, back));
    const QList<QTextImageFormat> formats = pictureFormats(*back.Base[Texts - 1].Quest.document());
    QCOMPARE(formats.size(), PicturesPerText);
    for (int i = 0; i < PicturesPerText; ++i) {
        QCOMPARE(formats[i].stringProperty(rtf::ImageKindProperty), u"png"_s);
        QVERIFY(formats[i].property(rtf::ImageDataProperty).toByteArray() == fixtureBase().pngs[i]);
    }
}

// otbtool dump reads the whole base and all its texts and keeps no pixels either.
void tst_PictureBudget::dumpHoldsNoPixels() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(u"pictures.otb"_s);
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fixtureBase().image);
    file.close();
    // measure_child between this suite and otbtool: a child forked from here would count the
    // suite's own resident size as the floor of its peak.
    const MeasuredRun run =
        runMeasured(QStringLiteral(ORVANT_BINARY_DIR "/tools/otbtool"), {u"dump"_s, name}, 120);
    qInfo("otbtool dump: %.2f s of processor time, peak resident size %lld MiB", run.cpuSeconds,
          run.peakKiB / 1024);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(u"Вопрос"_s), qPrintable(run.out.right(300)));
    const qint64 peak = run.peakKiB / 1024;
    QVERIFY2(peak < 150 * hostile::BoundScale,
             qPrintable(u"otbtool's peak was %1 MiB"_s.arg(peak)));
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::tst_PictureBudget)
#include "tst_picture_budget.moc"

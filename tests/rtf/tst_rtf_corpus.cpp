// Reads every RTF file of the corpus and compares its text with LibreOffice's reference
// text, word by word. Fails on a crash and on any file whose agreement drops below the
// figure recorded in tests/data/rtf/corpus-baseline.txt (less a small tolerance).
// ORVANT_WRITE_BASELINE=1 rewrites that file with the figures reached.

#include "rtf/rtf_reader.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QtTest>

namespace orvant::testing {

namespace {

constexpr double Tolerance = 0.01;

QString corpusDir() {
    return QStringLiteral(ORVANT_CORPUS_DIR);
}

QString baselinePath() {
    return QStringLiteral(ORVANT_TEST_DATA "/rtf/corpus-baseline.txt");
}

// The document's text as LibreOffice's text export lays it out: one line per paragraph and
// per table cell, list items with their number or bullet.
QString plainText(const QTextDocument &document) {
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (QTextList *list = block.textList()) {
            const QString item = list->itemText(block);
            out += item.isEmpty() ? QStringLiteral("\u2022") : item;
            out += u' ';
        }
        out += block.text();
        out += u'\n';
    }
    out.replace(QChar::LineSeparator, u'\n');
    return out;
}

QStringList words(const QString &text) {
    QStringList result;
    QString word;
    for (QChar c : text) {
        if (c.isLetterOrNumber() || c == u'_' || c.isMark()) {
            word += c;
        } else if (!word.isEmpty()) {
            result.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        result.append(word);
    return result;
}

// Word-level similarity as difflib's ratio gives it: 2 * (words of the longest common
// subsequence) / (size a + size b); 1 for two empty texts. The subsequence comes from Myers'
// diff, which is fast while the texts agree; past MaxEdits differences the words are
// compared as bags instead (order ignored), which can only be higher.
constexpr int MaxEdits = 3000;

double similarity(const QStringList &a, const QStringList &b) {
    if (a.isEmpty() && b.isEmpty())
        return 1.0;
    QHash<QString, int> ids;
    auto toIds = [&ids](const QStringList &words) {
        std::vector<int> out;
        out.reserve(size_t(words.size()));
        for (const QString &w : words) {
            auto it = ids.constFind(w);
            if (it == ids.constEnd())
                it = ids.insert(w, int(ids.size()));
            out.push_back(*it);
        }
        return out;
    };
    const std::vector<int> x = toIds(a);
    const std::vector<int> y = toIds(b);
    const int n = int(x.size());
    const int m = int(y.size());
    const int limit = qMin(n + m, MaxEdits);
    std::vector<int> v(size_t(2 * limit + 3), 0);
    const int offset = limit + 1;
    for (int d = 0; d <= limit; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int i = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]))
                        ? v[offset + k + 1]
                        : v[offset + k - 1] + 1;
            int j = i - k;
            while (i < n && j < m && x[size_t(i)] == y[size_t(j)]) {
                ++i;
                ++j;
            }
            v[offset + k] = i;
            if (i >= n && j >= m) // d edits: the common subsequence is (n + m - d) / 2 long
                return double(n + m - d) / double(n + m);
        }
    }
    QHash<int, int> counts;
    for (int w : x)
        ++counts[w];
    qsizetype common = 0;
    for (int w : y) {
        auto it = counts.find(w);
        if (it != counts.end() && *it > 0) {
            --*it;
            ++common;
        }
    }
    return 2.0 * double(common) / double(n + m);
}

QHash<QString, double> readBaseline() {
    QHash<QString, double> result;
    QFile file(baselinePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return result;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype space = line.lastIndexOf(u' ');
        if (space > 0)
            result.insert(line.first(space), line.sliced(space + 1).toDouble());
    }
    return result;
}

} // namespace

class TestRtfCorpus : public QObject {
    Q_OBJECT

private slots:
    void corpus();
};

void TestRtfCorpus::corpus() {
    const QDir root(corpusDir());
    QStringList files;
    QDirIterator it(root.path(), {QStringLiteral("*.rtf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(root.relativeFilePath(it.next()));
    files.sort();
    QVERIFY2(files.size() >= 80, "the RTF corpus is missing");

    const QHash<QString, double> baseline = readBaseline();
    QStringList regressions;
    QString table;
    double total = 0;
    int compared = 0;
    int perfect = 0;
    for (const QString &name : std::as_const(files)) {
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTextDocument document;
        const orvant::Status status = rtf::read(file.readAll(), &document);

        // <source>/a/b.rtf -> <source>/expected-libreoffice/a/b.txt
        const qsizetype slash = name.indexOf(u'/');
        QString reference =
            name.first(slash) + QStringLiteral("/expected-libreoffice/") + name.sliced(slash + 1);
        reference.chop(4);
        reference += QStringLiteral(".txt");
        QFile expected(root.filePath(reference));
        if (!expected.open(QIODevice::ReadOnly)) {
            table +=
                QStringLiteral("  %1  %2  (no reference)\n").arg(QStringLiteral("-----"), name);
            continue;
        }
        const QString ours = status.ok() ? plainText(document) : QString();
        const double figure = similarity(words(ours), words(QString::fromUtf8(expected.readAll())));
        const double rounded = std::floor(figure * 1000.0) / 1000.0;
        table += QStringLiteral("  %1  %2\n").arg(rounded, 5, 'f', 3).arg(name);
        total += rounded;
        ++compared;
        if (rounded >= 0.999)
            ++perfect;
        auto b = baseline.constFind(name);
        if (b != baseline.constEnd() && rounded < *b - Tolerance)
            regressions.append(QStringLiteral("%1: %2 < %3").arg(name).arg(rounded).arg(*b));
    }
    qInfo().noquote() << "\nagreement with LibreOffice's text, per file:\n" + table +
                             QStringLiteral("%1 files compared, mean %2, %3 at 1.000")
                                 .arg(compared)
                                 .arg(total / qMax(1, compared), 0, 'f', 3)
                                 .arg(perfect);

    if (qEnvironmentVariableIntValue("ORVANT_WRITE_BASELINE")) {
        QFile out(baselinePath());
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Text));
        out.write("# Word agreement with LibreOffice's text reached per corpus file "
                  "(tst_rtf_corpus).\n");
        const QStringList lines = table.split(u'\n', Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            const QStringList parts = line.trimmed().split(u' ', Qt::SkipEmptyParts);
            if (parts.size() == 2)
                out.write((parts[1] + u' ' + parts[0] + u'\n').toUtf8());
        }
    }
    QVERIFY2(regressions.isEmpty(), qPrintable(regressions.join(u'\n')));
}

} // namespace orvant::testing

QTEST_MAIN(orvant::testing::TestRtfCorpus)
#include "tst_rtf_corpus.moc"

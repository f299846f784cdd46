/*
 * Turns journal records into the cells, lines and files of the results table. journalCells() and
 * journalExtraCells() make a row's texts, tableLine() and tableBytes() escape and join them for
 * the chosen format, and the bytes reach the disk whole through writeTable() or row by row through
 * TableWriter. A TableWriter opens its file in the constructor, takes rows through add() and is
 * finished by one commit(). It keeps its first failure: after that add() writes nothing and
 * commit() returns that failure.
 */
#include "journal/journal_export.h"

#include "base/file_read.h"
#include "base/file_save.h"

#include <QStringBuilder>

#include <cmath>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// The apostrophe is put on before the quoting and so ends up inside the quotes: =A1;B1 becomes
// "'=A1;B1".
QString csvValue(const QString &given) {
    const QString value = spreadsheetSafe(given);
    if (!value.contains(u';') && !value.contains(u'"') && !value.contains(u'\r') &&
        !value.contains(u'\n'))
        return value;
    QString quoted = value;
    quoted.replace(u'"', "\"\""_L1);
    return u'"' + quoted + u'"';
}

} // namespace

QString spreadsheetSafe(const QString &cell) {
    // As OWASP advises against CSV injection: a spreadsheet takes a cell that begins with
    // one of these (after blanks, which some readers drop) for a formula; an apostrophe
    // before it makes the cell text, and is what a spreadsheet itself writes for such text.
    qsizetype i = 0;
    while (i < cell.size() &&
           (cell[i] == u' ' || cell[i] == u'\t' || cell[i] == u'\r' || cell[i] == u'\n'))
        ++i;
    // The apostrophe goes before the blanks as well: " =1" becomes "' =1". A leading tab or
    // carriage return is enough by itself, whatever follows it.
    const bool formula = (i < cell.size() && (cell[i] == u'=' || cell[i] == u'+' ||
                                              cell[i] == u'-' || cell[i] == u'@')) ||
                         cell.startsWith(u'\t') || cell.startsWith(u'\r');
    return formula ? u'\'' + cell : cell;
}

QString tabCell(const QString &cell) {
    QString value = spreadsheetSafe(cell);
    // The pair goes first, so that a CRLF becomes one space and not two. spreadsheetSafe() has to
    // run before this, since a leading tab is only a space afterwards.
    value.replace("\r\n"_L1, " "_L1);
    for (QChar c : {u'\t', u'\r', u'\n'})
        value.replace(c, u' ');
    return value;
}

QStringList journalHeadings() {
    return {u"Имя"_s,       u"Название теста"_s, u"Оц./макс./%"_s, u"Начало теста"_s,
            u"Затрачено"_s, u"Дата"_s,           u"Коммент."_s};
}

QString journalComment(const JournalRecord &r) {
    if (!r.evaluated())
        return u"без оценки (%1; отвечено %2 из %3)"_s.arg(runEndText(r.ending))
                   .arg(r.answered)
                   .arg(r.questionCount) +
               arrivalNote(r);
    // The two-argument arg() fills both places in one pass, so a "%2" inside the verdict stays as
    // text.
    return u"%1 (%2)"_s.arg(r.verdict, runEndText(r.ending)) + arrivalNote(r);
}

QStringList journalCells(const JournalRecord &r) {
    // In the order of journalHeadings(). A grade of 4 on a scale of 5 with 8 right of 10 gives
    // "4/5/80%" as the third cell.
    return {
        r.student,
        r.baseName,
        r.evaluated() ? u"%1/%2/%3%"_s.arg(formatFixed0(r.grade))
                            .arg(r.ballSys)
                            .arg(formatFixed0(journalPercent(r)))
                      : u"—/%1/—"_s.arg(r.ballSys),
        r.started.time().toString(u"HH:mm:ss"_s),
        durationText(r.elapsedSeconds),
        r.started.date().toString(u"dd.MM.yyyy"_s),
        journalComment(r),
    };
}

QString arrivalNote(const JournalRecord &r) {
    QString note;
    if (!r.arrival.role.isEmpty()) {
        note += QStringView(ArrivalStationWords);
        note += r.arrival.role;
        if (!r.arrival.address.isEmpty())
            note += u", "_s + r.arrival.address;
    }
    qint64 delay = 0;
    if (arrivalDelay(r, &delay)) {
        // Both limits are exclusive: a delay of exactly LateArrivalSeconds, either way, adds
        // nothing.
        if (delay > LateArrivalSeconds)
            note += QStringView(ArrivalLateWords) % durationText(delay);
        else if (delay < -LateArrivalSeconds)
            note += QStringView(ArrivalAheadWords) % durationText(-delay);
    }
    return note;
}

// The number and order of these must match journalExtraCells() for the same format.
QStringList journalExtraHeadings(TableFormat format) {
    if (format == TableFormat::Csv)
        return {u"Оценка"_s, u"Процент"_s, u"Класс (группа)"_s};
    return {u"Класс (группа)"_s};
}

double journalPercent(const JournalRecord &r) {
    return r.questionCount > 0 ? 100.0 * r.right / r.questionCount : 0.0;
}

QStringList journalExtraCells(double grade, double percent, const QString &group,
                              TableFormat format) {
    if (format != TableFormat::Csv)
        return {group};
    // Up to two decimals, without trailing zeros: 3,75; 66,67; 80.
    auto decimal = [](double v) {
        // 80 goes from "80.00" over "80." to "80", and 3.5 from "3.50" to "3,5". The point stops
        // the loop, so the zero of 80 itself is kept.
        QString text = QString::number(std::round(v * 100) / 100, 'f', 2);
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
        // A small negative such as -0.001 rounds to minus zero, which would otherwise show its
        // sign.
        if (text == "-0"_L1)
            text = u"0"_s;
        return text.replace(u'.', u',');
    };
    return {decimal(grade), decimal(percent), group};
}

QStringList journalExtraCells(const JournalRecord &r, TableFormat format) {
    QStringList cells = journalExtraCells(r.grade, journalPercent(r), r.group, format);
    // No grade is an empty cell, which a spreadsheet's sums and means pass over, not a 0.
    if (!r.evaluated() && format == TableFormat::Csv) {
        // Only a CSV row has the two numbers in front; in the other format cells[0] is the group.
        cells[0].clear();
        cells[1].clear();
    }
    return cells;
}

QByteArray tableLine(const QStringList &cells, TableFormat format) {
    QStringList out;
    out.reserve(cells.size());
    for (const QString &c : cells)
        out << (format == TableFormat::Tbl ? tabCell(c) : csvValue(c));
    return (out.join(format == TableFormat::Tbl ? u'\t' : u';') + "\r\n"_L1).toUtf8();
}

TableWriter::TableWriter(const QString &fileName, TableFormat format)
    : m_fileName(fileName)
    , m_format(format)
    , m_file(std::make_unique<QSaveFile>(fileName)) {
    // A failure here is only recorded, and ok() tells of it before the first row. The byte order
    // mark is written once, ahead of the headings.
    if (!m_file->open(QIODevice::WriteOnly))
        failed(true, fileErrorText(*m_file));
    else if (m_file->write("\xEF\xBB\xBF", 3) != 3)
        failed(false, fileErrorText(*m_file));
}

TableWriter::~TableWriter() {
    if (m_file && m_file->isOpen())
        m_file->cancelWriting();
}

void TableWriter::failed(bool creating, const QString &why) {
    if (!m_status)
        return;
    m_status = Status::failure(creating ? Status::Code::CannotCreate : Status::Code::WriteError,
                               u"Не удалось %1 файл %2: %3"_s.arg(
                                   creating ? u"создать"_s : u"записать"_s, m_fileName, why));
}

void TableWriter::add(const QStringList &cells) {
    if (!m_status)
        return;
    const QByteArray line = tableLine(cells, m_format);
    if (m_file->write(line) != line.size())
        failed(false, fileErrorText(*m_file));
}

Status TableWriter::commit() {
    if (m_status && !m_file->commit())
        failed(false, fileErrorText(*m_file));
    // An earlier failed write leaves the file open; cancelling drops the partial table, and the
    // target keeps its old contents.
    if (!m_status && m_file->isOpen())
        m_file->cancelWriting();
    return m_status;
}

QByteArray tableBytes(const QStringList &headings, const QList<QStringList> &rows,
                      TableFormat format) {
    const QChar separator = format == TableFormat::Tbl ? u'\t' : u';';
    auto line = [&](const QStringList &cells) {
        QStringList out;
        out.reserve(cells.size());
        for (const QString &c : cells)
            out << (format == TableFormat::Tbl ? tabCell(c) : csvValue(c));
        return out.join(separator) + "\r\n"_L1;
    };
    // The lines stay QString and are encoded once at the end. The result must equal what
    // TableWriter writes through tableLine(), so a change to one line builder belongs in the
    // other.
    QString text = line(headings);
    for (const QStringList &row : rows)
        text += line(row);
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

Status writeTable(const QString &fileName, const QStringList &headings,
                  const QList<QStringList> &rows, TableFormat format) {
    const Status saved = saveFile(fileName, tableBytes(headings, rows, format), SaveMode::Replace);
    if (!saved)
        return Status::failure(
            saved.code(),
            u"Не удалось %1 файл %2: %3"_s.arg(
                saved.code() == Status::Code::CannotCreate ? u"создать"_s : u"записать"_s, fileName,
                saved.message()));
    return Status();
}

} // namespace orvant

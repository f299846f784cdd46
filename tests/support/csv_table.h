#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orvant::testing {

// Which line ends end a row: ours are CR LF only (a bare LF stays in the field, so a file
// that used one fails the row count); LibreOffice's CSV export ends rows with LF.
enum class CsvRows { CrLf, AnyLineEnd };

// A table file as a spreadsheet reads it (RFC 4180): fields between separators, a field that
// begins with '"' quoted up to its closing quote with "" for a quote, a leading BOM dropped.
// An unterminated last row counts.
inline QList<QStringList> parseCsvTable(QString text, QChar separator,
                                        CsvRows rowsEnd = CsvRows::CrLf) {
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"' && cell.isEmpty()) {
            quoted = true;
        } else if (c == separator) {
            row << cell;
            cell.clear();
        } else if ((c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ||
                   (c == u'\n' && rowsEnd == CsvRows::AnyLineEnd)) {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            if (c == u'\r')
                ++i;
        } else if (c != u'\r' || rowsEnd == CsvRows::CrLf) {
            cell += c;
        }
    }
    if (!cell.isEmpty() || !row.isEmpty())
        rows << (row << cell);
    return rows;
}

} // namespace orvant::testing

#pragma once

#include "journal/journal.h"
#include "journal/journal_export.h"

#include <QAbstractTableModel>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvant {

class JournalThreadProxy;

// The rows of the results table over the journal, read as they are shown. The table's order
// is an index of the journal's row ids, read on the journal's thread (a few bytes a record);
// the records themselves are fetched a page at a time when a view asks for a row not at hand,
// and only a bounded number is kept. The rows from elsewhere (waiting in the station's local
// store, refused by the journal, lost, not recorded) stand among them in their place. Until
// a row's page has come its cells are empty. No widgets.
class ResultsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int PageSize = 100;
    static constexpr int MaxCached = 3000;
    static constexpr int UidRole = Qt::UserRole + 1;

    // journal: not owned, may be null (the table then stays empty).
    explicit ResultsTableModel(JournalThreadProxy *journal, QObject *parent = nullptr);
    ~ResultsTableModel() override;

    // The records, or one empty row when there is none (as the grid always had).
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Reads the index again; reloaded() follows. Asked for while one is read, it is read once
    // more after that one, however often it was asked.
    void reload();
    bool loading() const { return m_reading; }
    // The order of the rows: column -1 is the journal's (oldest start first); a column sorts
    // as the table always did (names as words, grades and times as numbers), rows of equal
    // keys staying in start order. Reloads.
    void setSort(int column, Qt::SortOrder order);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // The rows that are records (without the empty row).
    int records() const { return int(m_order.size()); }
    // False when the journal could not be read (message() says why): only this session's
    // and the local store's rows are then shown.
    bool complete() const { return m_complete; }
    QString message() const { return m_message; }

    // What identifies a row through a reload: its journal row, or its uid.
    struct RowKey {
        qint64 id = 0;
        QString uid;
    };
    RowKey keyAt(int row) const;
    // The row of that key in the present order; -1 when it is not there.
    int rowOf(const RowKey &key) const;

    // A row's cells as the table shows them: the comment says where a record not in the
    // journal is; and the tooltip of such a row.
    static QStringList cellsOf(const orvant::JournalRow &row, bool recorded);
    static QString tipOf(const orvant::JournalRow &row, bool recorded);

    // Every row in the order shown, read through a journal of the calling thread a page at a
    // time (nothing but a page is held); visit returns false to stop.
    orvant::Status
    forEachRow(const std::function<bool(const orvant::JournalRow &, bool recorded)> &visit) const;
    // The table as a .tbl or CSV file, every row, streamed.
    orvant::Status save(const QString &fileName, orvant::TableFormat format) const;
    // Deletes every row shown from the journal (and what is not recorded from memory).
    void removeAll();

    // Pages asked for since the model was made, and records held now (for tests).
    int pagesAsked() const { return m_pagesAsked; }
    int cachedRecords() const { return int(m_cache.size()); }

    // One row of the index: a journal row id (> 0), or -(n + 1) for others()[n].
    using Entry = qint64;
    struct Other {
        orvant::JournalRow row;
        bool recorded = true;
    };

signals:
    // A new index is shown.
    void reloaded();

private:
    void startReading();
    void want(int row) const;
    void arrived(const std::vector<qint64> &asked, std::vector<orvant::JournalRecord> records);
    const orvant::JournalRow *rowAt(int row) const;

    JournalThreadProxy *m_journal;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::vector<Entry> m_order;
    std::vector<Other> m_others;
    bool m_complete = true;
    QString m_message;
    bool m_reading = false;
    bool m_again = false;
    quint64 m_epoch = 0;
    // Records fetched, by row id; oldest fetched dropped first past MaxCached.
    mutable std::unordered_map<qint64, orvant::JournalRow> m_cache;
    mutable std::deque<qint64> m_fetched;
    mutable std::unordered_set<qint64> m_asked;
    mutable std::unordered_set<qint64> m_gone; // deleted since the index was read
    mutable int m_pagesAsked = 0;
    std::shared_ptr<bool> m_alive;
};

} // namespace orvant

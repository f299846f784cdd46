/*
 * Shows the results as a seven-column table while holding in memory just the order of the rows,
 * the rows that have no journal row id, and a bounded cache of fetched records. reload() and
 * setSort() lead to startReading(), which runs readIndex() on the journal's thread and swaps the
 * new order in under a model reset. When a view then asks for a row that is not cached, data()
 * returns an empty cell and want() requests its page; arrived() caches the records and signals the
 * change. Saving walks the same order but reads the journal directly, on the caller's thread.
 */
#include "run/results_table_model.h"

#include "run/journal_thread_proxy.h"

#include <QCollator>
#include <QSaveFile>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

using Entry = ResultsTableModel::Entry;
using Other = ResultsTableModel::Other;

// The key a column sorts by, as the table has always sorted: names and comments as words,
// grades, times and dates as numbers.
struct Key {
    // Stays 0 for the text columns, just as text stays unset for the numeric ones; the comparison
    // in readIndex() looks at one or the other by column.
    double number = 0;
    std::optional<QCollatorSortKey> text;
};

// Has to agree with the cases of keyOf() that fill text: a column listed here without a text key
// would compare as all equal.
bool textColumn(int column) {
    return column == 0 || column == 1 || column == 6;
}

// Takes columns 0 to 6; readIndex() checks the range first, so the default case stands for column
// 6.
Key keyOf(const QCollator &collator, const orvant::JournalRow &row, bool recorded, int column) {
    const orvant::JournalRecord &r = row.record;
    Key key;
    switch (column) {
    case 0:
        key.text = collator.sortKey(r.student);
        break;
    case 1:
        key.text = collator.sortKey(r.baseName);
        break;
    case 2: {
        // The grade of the scale, then the share right: "10/10/100%" after "9/10/90%".
        const double percent = r.questionCount > 0 ? double(r.right) / r.questionCount : 0;
        // The share right is scaled down so that it decides between equal grades without
        // outweighing a difference in grade: shares of 0.90 and 0.85 move the key apart by
        // 0.00000005. Without a scale the share is the whole key, and an evaluation with no
        // questions counts as 0.
        key.number = r.ballSys > 0 ? r.grade / r.ballSys + percent * 1e-6 : percent;
        break;
    }
    case 3:
        // Time of day alone, so 16:00 yesterday sorts after 09:00 today; column 5 is the one that
        // sorts by the full moment.
        key.number = r.started.time().msecsSinceStartOfDay();
        break;
    case 4:
        key.number = double(r.elapsedSeconds);
        break;
    case 5:
        key.number = double(r.started.toSecsSinceEpoch());
        break;
    default:
        // Sorts by the comment as shown, including the ending cellsOf() adds for rows not recorded
        // or not delivered.
        key.text = collator.sortKey(ResultsTableModel::cellsOf(row, recorded).value(6));
        break;
    }
    return key;
}

// What the journal's thread reads for the table: its order and the rows from elsewhere.
struct Index {
    // A positive entry is a row id in the journal; a negative one stands for a place in others,
    // encoded as -place - 1, so that place 0 becomes -1 and place 2 becomes -3. The rest of the
    // model decodes it with -e - 1.
    std::vector<Entry> order;
    std::vector<Other> others;
    bool complete = true;
    QString message;
};

// Runs on the journal's thread, so it works from its arguments alone and touches no member of the
// model. A column outside 0 to 6 means no sorting: the rows stay in the merged start order and no
// keys are built.
Index readIndex(orvant::Journal &journal, int column, Qt::SortOrder sortOrder,
                const std::vector<orvant::JournalRow> &unrecorded) {
    Index index;
    QCollator collator;
    std::vector<Key> storedKeys;
    const bool sorted = column >= 0 && column < 7;
    std::function<void(orvant::JournalRecord &&)> visit;
    if (sorted) {
        // Every record once, for its key; only the key is kept.
        visit = [&](orvant::JournalRecord &&r) {
            const orvant::JournalRow row{
                std::move(r), true, orvant::JournalRow::State::Delivered, {}};
            // The keys are collected in the order of the visits and matched to the stored entries
            // by position further down, so that order must be the one of read.stored.
            storedKeys.push_back(keyOf(collator, row, true, column));
        };
    }
    // Every attempt, those that ended without an evaluation too, with their ending.
    orvant::JournalFilter every;
    every.withUnevaluated = true;
    orvant::JournalIndex read = journal.index(every, visit);
    index.complete = read.complete;
    index.message = read.message;
    for (orvant::JournalRow &row : read.others)
        index.others.push_back({std::move(row), true});
    for (const orvant::JournalRow &row : unrecorded)
        index.others.push_back({row, false});
    // The others in start order; a journal row before another row of the same start.
    std::vector<std::size_t> others(index.others.size());
    // Places are sorted instead of the rows themselves, because the entries in order refer to
    // positions in index.others.
    for (std::size_t i = 0; i < others.size(); ++i)
        others[i] = i;
    std::stable_sort(others.begin(), others.end(), [&](std::size_t a, std::size_t b) {
        return index.others[a].row.record.started < index.others[b].row.record.started;
    });
    index.order.reserve(read.stored.size() + others.size());
    std::vector<std::size_t> keyAt; // for each entry of order: its key's place (sorted only)
    std::size_t o = 0;
    // Merges two lists by start time. The loop goes one step past the last stored row so that
    // others which started later are still added. With stored starts 100 and 300 and others 100
    // and 200, the result is stored 100, other 100, other 200, stored 300: the strict comparison
    // puts the stored row first on a tie.
    for (std::size_t s = 0; s <= read.stored.size(); ++s) {
        while (o < others.size() &&
               (s == read.stored.size() ||
                index.others[others[o]].row.record.started.toMSecsSinceEpoch() <
                    read.stored[s].startMs)) {
            index.order.push_back(-Entry(others[o]) - 1);
            ++o;
        }
        if (s < read.stored.size())
            index.order.push_back(read.stored[s].row);
    }
    if (!sorted)
        return index;

    // The keys beside the entries, the others' computed now; then a stable sort, as the
    // grid's sort was.
    std::vector<Key> otherKeys;
    for (const Other &other : index.others)
        otherKeys.push_back(keyOf(collator, other.row, other.recorded, column));
    // Holds pointers into storedKeys and otherKeys, so neither vector may grow from here on.
    std::vector<std::pair<const Key *, Entry>> keyed;
    keyed.reserve(index.order.size());
    std::size_t stored = 0;
    for (Entry e : index.order) {
        // The merge kept the stored rows in their own order, so the next unused key belongs to the
        // next positive entry. If there are fewer keys than entries, the remaining ones get a null
        // key.
        const Key *key = e > 0 ? (stored < storedKeys.size() ? &storedKeys[stored++] : nullptr)
                               : &otherKeys[std::size_t(-e - 1)];
        keyed.emplace_back(key, e);
    }
    static const Key none;
    // A null key compares as an empty one: number 0, or no text, which sorts before any text. Two
    // keys without text are equal, as a strict ordering requires.
    auto less = [&](const Key *a, const Key *b) {
        a = a ? a : &none;
        b = b ? b : &none;
        if (textColumn(column)) {
            if (!a->text || !b->text)
                return !a->text && b->text;
            return a->text->compare(*b->text) < 0;
        }
        return a->number < b->number;
    };
    // Descending order swaps the arguments instead of reversing the sorted list, so rows with
    // equal keys keep the merged start order in both directions.
    if (sortOrder == Qt::AscendingOrder)
        std::stable_sort(keyed.begin(), keyed.end(),
                         [&](const auto &a, const auto &b) { return less(a.first, b.first); });
    else
        std::stable_sort(keyed.begin(), keyed.end(),
                         [&](const auto &a, const auto &b) { return less(b.first, a.first); });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        index.order[i] = keyed[i].second;
    return index;
}

} // namespace

// m_alive is a token owned by the model; callbacks hold it weakly and find it expired once the
// model is destroyed, before they touch any member.
ResultsTableModel::ResultsTableModel(JournalThreadProxy *journal, QObject *parent)
    : QAbstractTableModel(parent)
    , m_journal(journal)
    , m_alive(std::make_shared<bool>(true)) {}

ResultsTableModel::~ResultsTableModel() = default;

int ResultsTableModel::rowCount(const QModelIndex &parent) const {
    // An empty table still has one row, which rowAt() finds outside m_order and data() shows as
    // blank. Code that needs the real number of results must not take it from here.
    return parent.isValid() ? 0 : std::max<int>(1, int(m_order.size()));
}

int ResultsTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : 7;
}

QVariant ResultsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 7)
        return {};
    return orvant::journalHeadings().value(section);
}

// Expects journalCells() to give at least seven cells, as the comment at place 6 is extended in
// place. The first matching case wins: a row that was not recorded says so whatever its state, and
// Lost and Refused come before the general case of not yet delivered.
QStringList ResultsTableModel::cellsOf(const orvant::JournalRow &row, bool recorded) {
    QStringList cells = orvant::journalCells(row.record);
    if (!recorded)
        cells[6] += u", не записано в журнал"_s;
    else if (row.state == orvant::JournalRow::State::Lost)
        cells[6] += u", НЕ СОХРАНЁН"_s;
    else if (row.state == orvant::JournalRow::State::Refused)
        cells[6] += u", не принят журналом"_s;
    else if (!row.delivered)
        cells[6] += u", ещё не передано в журнал"_s;
    return cells;
}

// Empty for a row that is recorded and delivered. Otherwise it is the full comment, followed on a
// second line by the note for a lost or refused row that has one.
QString ResultsTableModel::tipOf(const orvant::JournalRow &row, bool recorded) {
    if (row.delivered && recorded)
        return {};
    const QString comment = cellsOf(row, recorded).value(6);
    const bool noted = recorded && (row.state == orvant::JournalRow::State::Lost ||
                                    row.state == orvant::JournalRow::State::Refused);
    return noted && !row.note.isEmpty() ? comment + u'\n' + row.note : comment;
}

// Null means either no such row or a record not fetched yet; in the second case the page is
// requested as a side effect. The pointer leads into m_others or m_cache, so it must not be kept
// past a model reset or the arrival of another page.
const orvant::JournalRow *ResultsTableModel::rowAt(int row) const {
    if (row < 0 || row >= int(m_order.size()))
        return nullptr;
    const Entry e = m_order[std::size_t(row)];
    if (e < 0)
        return &m_others[std::size_t(-e - 1)].row;
    const auto it = m_cache.find(e);
    if (it != m_cache.end())
        return &it->second;
    want(row);
    return nullptr;
}

QVariant ResultsTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != UidRole))
        return {};
    const orvant::JournalRow *row = rowAt(index.row());
    if (!row)
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    // In range without a check, since rowAt() has just found a row at this place.
    const Entry e = m_order[std::size_t(index.row())];
    const bool recorded = e > 0 || m_others[std::size_t(-e - 1)].recorded;
    if (role == UidRole)
        return row->record.uid;
    if (role == Qt::ToolTipRole) {
        const QString tip = tipOf(*row, recorded);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    return cellsOf(*row, recorded).value(index.column());
}

void ResultsTableModel::want(int row) const {
    if (!m_journal)
        return;
    // Rounds down to the start of the page: if PageSize were 100, row 250 would ask for rows 200
    // to 299, cut short at the end of the table.
    const int first = row / PageSize * PageSize;
    const int last = std::min<int>(first + PageSize, int(m_order.size()));
    std::vector<qint64> ids;
    for (int r = first; r < last; ++r) {
        const Entry e = m_order[std::size_t(r)];
        // Skips what is cached, already on its way or known to be missing; otherwise each repaint
        // would post the same request again.
        if (e > 0 && !m_cache.count(e) && !m_asked.count(e) && !m_gone.count(e))
            ids.push_back(e);
    }
    if (ids.empty())
        return;
    for (qint64 id : ids)
        m_asked.insert(id);
    ++m_pagesAsked;
    auto records = std::make_shared<std::vector<orvant::JournalRecord>>();
    auto *self = const_cast<ResultsTableModel *>(this);
    std::weak_ptr<bool> alive = m_alive;
    // The two steps share records through the shared pointer: the first fills it on the journal's
    // thread, the second empties it on this one after the first is done.
    m_journal->call(
        [ids, records](orvant::Journal &journal) { journal.rowsById(ids, records.get()); },
        [self, alive, ids, records] {
            if (alive.lock())
                self->arrived(ids, std::move(*records));
        });
}

void ResultsTableModel::arrived(const std::vector<qint64> &asked,
                                std::vector<orvant::JournalRecord> records) {
    for (qint64 id : asked)
        m_asked.erase(id);
    std::unordered_set<qint64> missing(asked.begin(), asked.end());
    for (orvant::JournalRecord &r : records) {
        // Read before r is moved into the cache.
        const qint64 id = r.arrival.row;
        missing.erase(id);
        // A repeated id is skipped, so that m_fetched lists a cached id once and the eviction
        // below stays in step with m_cache.
        if (m_cache.count(id))
            continue;
        m_cache.emplace(
            id, orvant::JournalRow{std::move(r), true, orvant::JournalRow::State::Delivered, {}});
        m_fetched.push_back(id);
    }
    // Deleted meanwhile: shown empty until the next index, not asked for again.
    m_gone.insert(missing.begin(), missing.end());
    // Drops the records fetched longest ago, however recently they were shown; a dropped row is
    // requested again when a view asks for it.
    while (m_cache.size() > std::size_t(MaxCached) && !m_fetched.empty()) {
        m_cache.erase(m_fetched.front());
        m_fetched.pop_front();
    }
    // The ids are not mapped back to rows, whose places may have changed since the request, so the
    // whole table is announced as changed.
    if (!m_order.empty())
        emit dataChanged(index(0, 0), index(int(m_order.size()) - 1, 6));
}

// One reading runs at a time. Requests made during it are merged: three calls lead to a single
// further reading.
void ResultsTableModel::reload() {
    if (m_reading) {
        m_again = true;
        return;
    }
    startReading();
}

void ResultsTableModel::setSort(int column, Qt::SortOrder order) {
    m_sortColumn = column;
    m_sortOrder = order;
    // Makes a reading already under way stale, so that its result is dropped when it comes back
    // instead of being shown in the old order.
    ++m_epoch;
    reload();
}

void ResultsTableModel::startReading() {
    if (!m_journal) {
        emit reloaded();
        return;
    }
    m_reading = true;
    m_again = false;
    auto index = std::make_shared<Index>();
    // The sort settings and the unrecorded rows are copied here, because the work runs on another
    // thread while this one may change them.
    const int column = m_sortColumn;
    const Qt::SortOrder order = m_sortOrder;
    const std::vector<orvant::JournalRow> unrecorded = m_journal->unrecorded();
    const quint64 epoch = m_epoch;
    std::weak_ptr<bool> alive = m_alive;
    m_journal->call(
        [index, column, order, unrecorded](orvant::Journal &journal) {
            *index = readIndex(journal, column, order, unrecorded);
        },
        [this, alive, index, epoch] {
            if (!alive.lock())
                return;
            m_reading = false;
            // Read for an order left meanwhile: dropped, and read again in the new one.
            if (epoch != m_epoch) {
                startReading();
                return;
            }
            // The order and the others are replaced within one reset, as negative entries are
            // meaningful only with the m_others they were built with. Cached records are kept
            // across it.
            beginResetModel();
            m_order = std::move(index->order);
            m_others = std::move(index->others);
            m_complete = index->complete;
            m_message = index->message;
            m_gone.clear();
            endResetModel();
            emit reloaded();
            // Tested after the signal: a slot that calls reload() starts the next reading itself,
            // which clears the flag and avoids a second one here.
            if (m_again)
                startReading();
        });
}

// Identifies a row in a way that outlives a reload, for finding it again with rowOf(). A journal
// row is known by its id, with the uid added if its record is cached; the others have id 0 and
// their uid.
ResultsTableModel::RowKey ResultsTableModel::keyAt(int row) const {
    if (row < 0 || row >= int(m_order.size()))
        return {};
    const Entry e = m_order[std::size_t(row)];
    if (e > 0) {
        const auto it = m_cache.find(e);
        return {e, it != m_cache.end() ? it->second.record.uid : QString()};
    }
    return {0, m_others[std::size_t(-e - 1)].row.record.uid};
}

// Searches from the top and returns the first match, or -1. Journal rows are compared by id and
// the others by uid, so a key with both can match either kind.
int ResultsTableModel::rowOf(const RowKey &key) const {
    if (key.id == 0 && key.uid.isEmpty())
        return -1;
    for (std::size_t r = 0; r < m_order.size(); ++r) {
        const Entry e = m_order[r];
        if (e > 0 && key.id > 0 && e == key.id)
            return int(r);
        if (e < 0 && !key.uid.isEmpty() && m_others[std::size_t(-e - 1)].row.record.uid == key.uid)
            return int(r);
    }
    return -1;
}

orvant::Status ResultsTableModel::forEachRow(
    const std::function<bool(const orvant::JournalRow &, bool recorded)> &visit) const {
    // Also covers a model without a journal, whose order stays empty, before m_journal is used
    // below.
    if (m_order.empty())
        return {};
    // A journal object of its own lets the rows be read here and now, on the calling thread, which
    // waits for them.
    orvant::Journal journal(m_journal->location(), m_journal->spoolFile());
    constexpr std::size_t Chunk = 1000;
    // Limits how many records are read at once: 2500 rows are taken as 1000, 1000 and 500. Rows
    // read here go into page and not into m_cache, so a long walk does not push out what the table
    // shows.
    for (std::size_t from = 0; from < m_order.size(); from += Chunk) {
        const std::size_t to = std::min(m_order.size(), from + Chunk);
        std::vector<qint64> ids;
        for (std::size_t r = from; r < to; ++r) {
            if (m_order[r] > 0 && !m_cache.count(m_order[r]))
                ids.push_back(m_order[r]);
        }
        std::unordered_map<qint64, orvant::JournalRow> page;
        if (!ids.empty()) {
            std::vector<orvant::JournalRecord> records;
            if (const orvant::Status status = journal.rowsById(ids, &records); !status)
                return status;
            for (orvant::JournalRecord &r : records) {
                const qint64 id = r.arrival.row;
                page.emplace(id, orvant::JournalRow{
                                     std::move(r), true, orvant::JournalRow::State::Delivered, {}});
            }
        }
        for (std::size_t r = from; r < to; ++r) {
            const Entry e = m_order[r];
            if (e < 0) {
                const Other &other = m_others[std::size_t(-e - 1)];
                // A visitor that returns false ends the walk with the same status as a complete
                // one; the caller has to know for itself why it stopped.
                if (!visit(other.row, other.recorded))
                    return {};
                continue;
            }
            const auto cached = m_cache.find(e);
            const auto read = page.find(e);
            const orvant::JournalRow *row = cached != m_cache.end() ? &cached->second
                                            : read != page.end()    ? &read->second
                                                                    : nullptr;
            // A record deleted since the index was read is not written.
            if (row && !visit(*row, true))
                return {};
        }
    }
    return {};
}

// Writes the rows in the order now shown. The extra headings and extra cells must be asked for
// with the same format, or the columns would not line up.
orvant::Status ResultsTableModel::save(const QString &fileName, orvant::TableFormat format) const {
    orvant::TableWriter writer(fileName, format);
    writer.add(orvant::journalHeadings() + orvant::journalExtraHeadings(format));
    const orvant::Status read = forEachRow([&](const orvant::JournalRow &row, bool recorded) {
        writer.add(cellsOf(row, recorded) + orvant::journalExtraCells(row.record, format));
        return writer.ok();
    });
    // A failed reading returns here, before commit() is reached; a failure of the writer itself
    // ends the walk early and is left to commit().
    if (!read)
        return read;
    return writer.commit();
}

// Covers the rows of the last reading, so results added since are not included. Journal rows are
// passed by id, which needs no fetched record, and the others by uid. The order is left as it is:
// the rows disappear from the table with the next reading.
void ResultsTableModel::removeAll() {
    if (!m_journal || m_order.empty())
        return;
    QStringList uids;
    std::vector<qint64> ids;
    for (Entry e : m_order) {
        if (e > 0)
            ids.push_back(e);
        else
            uids << m_others[std::size_t(-e - 1)].row.record.uid;
    }
    m_journal->remove(uids, ids);
}

} // namespace orvant

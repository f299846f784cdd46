#include "stats/analysis_model.h"

#include "stats/journal_xlsx.h"

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// What changes whenever a record is added or deleted anywhere in the journal.
QString fingerprintOf(const JournalCatalogue &c) {
    QString f;
    for (const JournalCatalogue::Version &v : c.versions)
        f +=
            u"%1|%2|%3|%4;"_s.arg(v.sha256, v.baseName).arg(v.runs).arg(v.last.toMSecsSinceEpoch());
    return f;
}

} // namespace

AnalysisModel::AnalysisModel(const QString &location, const QString &spoolFile, QObject *parent)
    : QObject(parent)
    , m_location(location)
    , m_spoolFile(spoolFile)
    , m_journal(std::make_unique<Journal>(location, spoolFile)) {}

AnalysisModel::~AnalysisModel() = default;

void AnalysisModel::setLocation(const QString &location) {
    if (location == m_location)
        return;
    m_location = location;
    m_journal = std::make_unique<Journal>(location, m_spoolFile);
    m_fingerprint.clear();
    refresh();
}

void AnalysisModel::setSelection(const Selection &selection) {
    if (selection == m_selection)
        return;
    m_selection = selection;
    readSelection();
    emit changed();
}

std::vector<JournalCatalogue::Version> AnalysisModel::versionsOfTest() const {
    std::vector<JournalCatalogue::Version> out;
    QString test = m_selection.test;
    if (test.isEmpty() && !m_catalogue.versions.empty())
        test = m_catalogue.versions.front().baseName;
    for (const JournalCatalogue::Version &v : m_catalogue.versions) {
        if (v.baseName == test)
            out.push_back(v);
    }
    return out;
}

JournalFilter AnalysisModel::filter() const {
    JournalFilter f;
    f.test = m_selection.test;
    if (f.test.isEmpty() && !m_catalogue.versions.empty())
        f.test = m_catalogue.versions.front().baseName;
    if (!m_selection.version.isEmpty())
        f.versions << m_selection.version;
    f.since = m_selection.since;
    f.until = m_selection.until;
    f.group = m_selection.group;
    const QString typed = m_selection.student.simplified();
    if (!typed.isEmpty()) {
        for (const QString &name : m_catalogue.students) {
            if (name.contains(typed, Qt::CaseInsensitive))
                f.students << name;
        }
        // Nobody matches: a name nobody has, so that nothing is selected.
        if (f.students.isEmpty())
            f.students << u"\x1f"_s + typed;
    }
    return f;
}

bool AnalysisModel::refresh() {
    JournalCatalogue catalogue;
    const Status status = m_journal->catalogue(&catalogue);
    if (!status) {
        m_message = status.message();
        m_catalogue = {};
        m_stats.reset();
        m_runs.clear();
        m_fingerprint.clear();
        emit changed();
        return false;
    }
    m_catalogue = std::move(catalogue);
    m_fingerprint = fingerprintOf(m_catalogue);
    const bool ok = readSelection();
    emit changed();
    return ok;
}

bool AnalysisModel::refreshIfChanged() {
    JournalCatalogue catalogue;
    if (!m_journal->catalogue(&catalogue))
        return refresh();
    if (fingerprintOf(catalogue) == m_fingerprint)
        return false;
    refresh();
    return true;
}

bool AnalysisModel::readSelection() {
    m_message.clear();
    m_stats.reset();
    m_runs.clear();
    m_texts.clear();
    if (m_catalogue.versions.empty())
        return true;
    const JournalFilter f = filter();
    JournalAggregates sums;
    if (Status status = m_journal->aggregate(f, &sums); !status) {
        m_message = status.message();
        return false;
    }
    StatsOptions options;
    options.joinVersions = m_selection.version.isEmpty();
    std::vector<TestStats> stats = computeStats(sums, options);
    if (!stats.empty())
        m_stats = std::move(stats.front());
    m_texts = textsOf(sums);
    const JournalRows rows = m_journal->rows(f);
    for (const JournalRow &row : rows.rows) {
        if (row.delivered)
            m_runs.push_back(row.record);
    }
    if (!rows.complete)
        m_message = rows.message;
    return rows.complete;
}

bool AnalysisModel::run(const QString &uid, JournalRecord *out) {
    JournalFilter f;
    f.uid = uid;
    std::vector<JournalRecord> records;
    if (Status status = m_journal->records(f, &records); !status) {
        m_message = status.message();
        return false;
    }
    if (records.empty()) {
        m_message = u"Этой записи в журнале больше нет."_s;
        return false;
    }
    *out = std::move(records.front());
    return true;
}

Status AnalysisModel::saveWorkbook(const QString &fileName) {
    WorkbookInput input;
    const JournalFilter f = filter();
    if (Status status = m_journal->records(f, &input.records); !status)
        return status;
    if (m_stats)
        input.stats.push_back(*m_stats);
    input.texts = m_texts;
    return writeJournalWorkbook(fileName, input);
}

} // namespace orvant

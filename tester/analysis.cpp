/*
 * Shows a teacher the figures of a journal as a summary, a table of questions and a table of runs,
 * and prints or saves them. The statistics come from the model: filter fields write a selection to
 * it, it emits changed, and showModel refills the fields and the three pages. While the fields are
 * refilled m_filling is set, or their signals would send the selection back. The answers of a
 * single run are asked for separately and arrive by a signal, matched by uid. The journal is read
 * again on showing and polled while the window is visible.
 */
#include "tester/analysis.h"

#include "journal/journal_export.h"
#include "stats/analysis_model.h"
#include "ui/readable_colours.h"
#include "ui/window_kit.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

using namespace Qt::StringLiterals;

namespace orvant::tester {

namespace {

// Kept in column 0 of both tables to lead from a row back to its data after sorting: the
// question's index in the figures, or the run's uid.
constexpr int IndexRole = Qt::UserRole + 1;
// The earliest date of the date fields stands for "no bound".
const QDate NoDate(2000, 1, 1);

// A cell that sorts by the number or text under Qt::UserRole.
class SortItem : public QTableWidgetItem {
public:
    SortItem(const QString &text, const QVariant &key)
        : QTableWidgetItem(text) {
        setData(Qt::UserRole, key);
        setFlags(flags() & ~Qt::ItemIsEditable);
    }
    // The table sorts through this operator. Text keys compare by the locale's rules, number keys
    // as doubles, so 10 comes after 9 where the shown texts would put it before.
    bool operator<(const QTableWidgetItem &other) const override {
        const QVariant a = data(Qt::UserRole);
        const QVariant b = other.data(Qt::UserRole);
        if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
            return a.toString().localeAwareCompare(b.toString()) < 0;
        return a.toDouble() < b.toDouble();
    }
};

QString share(double value) {
    return statNumber(value, 2);
}

// NaN is caught first because llround has no defined result for it. Otherwise seconds are rounded:
// 89.5 becomes 90.
QString hms(double seconds) {
    if (std::isnan(seconds))
        return u"—"_s;
    return orvant::durationText(qint64(std::llround(seconds)));
}

// A bar chart of counts under the labels; marked bars (if any) in a colour of their own.
QChart *barChart(const QString &title, const QStringList &labels, const std::vector<int> &counts,
                 int marked = -1, const QString &markedName = {}) {
    auto *chart = new QChart;
    chart->setTitle(title);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setVisible(marked >= 0);
    // Two bar sets are stacked, and for each label one of them has the count and the other 0, so a
    // bar shows in one colour at full height. Without a marked bar the second set is left out of
    // the series.
    auto *series = new QStackedBarSeries;
    auto *plain = new QBarSet(marked >= 0 ? u"Неверные"_s : u"Прохождений"_s);
    auto *right = new QBarSet(markedName);
    plain->setColor(QColor(0x4f, 0x7c, 0xac));
    right->setColor(QColor(0x3a, 0x9a, 0x4a));
    // Starting at 1 keeps the axis from shrinking to nothing when the counts are all zero or there
    // are none.
    int top = 1;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const bool isMarked = int(i) == marked;
        *plain << (isMarked ? 0 : counts[i]);
        *right << (isMarked ? counts[i] : 0);
        top = std::max(top, counts[i]);
    }
    series->append(plain);
    if (marked >= 0)
        series->append(right);
    series->setLabelsVisible(true);
    chart->addSeries(series);
    // An axis has to belong to the chart before a series can be attached to it, hence addSeries,
    // addAxis, attachAxis in this order.
    auto *x = new QBarCategoryAxis;
    x->append(labels);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis;
    // Headroom above the tallest bar, at least one unit: top 3 gives 0..4 and top 25 gives 0..27.
    // Ticks are top + 2 up to six, so for top 3 the five ticks fall on 0, 1, 2, 3 and 4.
    y->setRange(0, top + std::max(1, top / 10));
    y->setLabelFormat(u"%d"_s);
    y->setTickCount(std::min(top + 2, 6));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    return chart;
}

QChartView *chartView(const char *name) {
    auto *view = new QChartView;
    view->setObjectName(QString::fromLatin1(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    return view;
}

// setChart hands the previous chart back to the caller, so it is deleted here; the view owns the
// new one. The deletion comes after the switch so that the view does not hold a deleted chart.
void replaceChart(QChartView *view, QChart *chart) {
    QChart *old = view->chart();
    view->setChart(chart);
    delete old;
}

} // namespace

// Builds the widgets first and connects the model last, so no signal of the model meets a
// half-made window. Nothing is read here; that starts with showEvent.
TfrmAnalysis::TfrmAnalysis(AnalysisModel *model, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(model)
    , m_poll(new QTimer(this)) {
    orvant::openWindow(this, {.name = u"frmAnalysis"_s,
                              .title = u"Анализ результатов"_s,
                              .size = {900, 640},
                              .fixedSize = false,
                              .escapeCloses = false});

    auto *layout = new QVBoxLayout(this);
    // The filter fields have to exist before they are laid out, since label() takes each as a
    // buddy and names it for accessibility: "&Тест:" loses the colon and the mnemonic mark and
    // becomes "Тест".
    buildFilters();
    auto *filters = new QGridLayout;
    auto label = [&](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text);
        l->setBuddy(buddy);
        buddy->setAccessibleName(text.chopped(1).remove(u'&'));
        return l;
    };
    filters->addWidget(label(u"&Тест:"_s, m_test), 0, 0);
    filters->addWidget(m_test, 0, 1, 1, 3);
    filters->addWidget(label(u"&Версия:"_s, m_version), 0, 4);
    filters->addWidget(m_version, 0, 5, 1, 3);
    filters->addWidget(label(u"&С:"_s, m_since), 1, 0);
    filters->addWidget(m_since, 1, 1);
    filters->addWidget(label(u"&По:"_s, m_until), 1, 2);
    filters->addWidget(m_until, 1, 3);
    filters->addWidget(label(u"&Класс:"_s, m_group), 1, 4);
    filters->addWidget(m_group, 1, 5);
    filters->addWidget(label(u"&Ученик:"_s, m_student), 1, 6);
    filters->addWidget(m_student, 1, 7);
    filters->addWidget(m_unevaluated, 2, 0, 1, 8);
    filters->setColumnStretch(7, 1);
    layout->addLayout(filters);
    m_message = new QLabel;
    m_message->setObjectName(u"lblMessage"_s);
    m_message->setWordWrap(true);
    m_message->setVisible(false);
    layout->addWidget(m_message);

    m_pages = new QTabWidget;
    m_pages->setObjectName(u"pages"_s);
    // printPage goes by these tab positions: 0 summary, 1 questions, 2 students. Adding or moving
    // a tab means changing it too.
    m_pages->addTab(buildSummary(), u"Сводка"_s);
    m_pages->addTab(buildQuestions(), u"Вопросы"_s);
    m_pages->addTab(buildStudents(), u"Ученики"_s);
    layout->addWidget(m_pages, 1);

    auto *buttons = new QHBoxLayout;
    auto button = [&](const char *name, const QString &text, void (TfrmAnalysis::*slot)()) {
        auto *b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    button("btnRefresh", u"Обновить (F5)"_s, &TfrmAnalysis::refresh);
    // While the journal is read (on the model's thread) the window stays as it was, usable,
    // and says so.
    m_loading = new QLabel(u"Читается журнал…"_s);
    m_loading->setObjectName(u"lblLoading"_s);
    m_loading->setVisible(false);
    buttons->addWidget(m_loading);
    m_loadingBar = new QProgressBar;
    m_loadingBar->setObjectName(u"barLoading"_s);
    m_loadingBar->setRange(0, 0);
    m_loadingBar->setMaximumWidth(120);
    m_loadingBar->setTextVisible(false);
    m_loadingBar->setAccessibleName(u"Читается журнал"_s);
    m_loadingBar->setVisible(false);
    buttons->addWidget(m_loadingBar);
    buttons->addStretch(1);
    button("btnPrint", u"Печать…"_s, &TfrmAnalysis::printClick);
    button("btnPdf", u"В PDF…"_s, &TfrmAnalysis::pdfClick);
    button("btnSaveAs", u"Сохранить как…"_s, &TfrmAnalysis::saveAsClick);
    auto *close = new QPushButton(u"Закрыть"_s);
    close->setObjectName(u"btnClose"_s);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, &TfrmAnalysis::refresh);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &TfrmAnalysis::close);

    // The timer is started in showEvent and stopped in hideEvent, so a hidden window does not
    // poll.
    m_poll->setObjectName(u"timerPoll"_s);
    m_poll->setInterval(PollInterval);
    connect(m_poll, &QTimer::timeout, this, [this] { m_model->refreshIfChanged(); });
    connect(m_model, &AnalysisModel::changed, this, &TfrmAnalysis::showModel);
    connect(m_model, &AnalysisModel::loadingChanged, this, [this](bool loading) {
        m_loading->setVisible(loading);
        m_loadingBar->setVisible(loading);
    });
    connect(m_model, &AnalysisModel::runRead, this, &TfrmAnalysis::showRunRead);
    connect(m_model, &AnalysisModel::workbookSaved, this, [this](bool ok, const QString &text) {
        if (!ok)
            message(text);
    });
}

TfrmAnalysis::~TfrmAnalysis() = default;

void TfrmAnalysis::buildFilters() {
    m_test = new QComboBox;
    m_test->setObjectName(u"cbTest"_s);
    m_test->setMinimumContentsLength(24);
    m_version = new QComboBox;
    m_version->setObjectName(u"cbVersion"_s);
    m_version->setMinimumContentsLength(24);
    // Both date fields start at their minimum date, for which Qt shows the special text "—";
    // applyFilters reads that date back as no bound.
    for (QDateEdit **edit : {&m_since, &m_until}) {
        *edit = new QDateEdit;
        (*edit)->setCalendarPopup(true);
        (*edit)->setDisplayFormat(u"dd.MM.yyyy"_s);
        (*edit)->setMinimumDate(NoDate);
        (*edit)->setSpecialValueText(u"—"_s);
        (*edit)->setDate(NoDate);
    }
    m_since->setObjectName(u"dateSince"_s);
    m_until->setObjectName(u"dateUntil"_s);
    m_group = new QComboBox;
    m_group->setObjectName(u"cbGroup"_s);
    m_group->setMinimumContentsLength(8);
    m_student = new QLineEdit;
    m_student->setObjectName(u"editStudent"_s);
    m_student->setPlaceholderText(u"часть имени"_s);
    m_student->setClearButtonEnabled(true);
    // Runs ended without an evaluation (the program closed, another base, "Сброс", cut off)
    // have no grade: counted only when asked, and then not in the grades.
    m_unevaluated = new QCheckBox(u"Учитывать попытки без &оценки (закрыта программа, другая "
                                  u"база, «Сброс», прервано)"_s);
    m_unevaluated->setObjectName(u"checkUnevaluated"_s);

    // Signals raised while fillFilters sets the fields are ignored; otherwise its first change
    // would send the model a selection read from half-filled fields.
    auto changed = [this] {
        if (!m_filling)
            applyFilters();
    };
    connect(m_test, &QComboBox::currentIndexChanged, this, [this] {
        if (m_filling)
            return;
        // Another test: its newest version, or all of them, is chosen afresh.
        AnalysisModel::Selection s = m_model->selection();
        // Starts from the model's selection instead of reading the fields, because the version
        // field still lists the versions of the previous test. The other filters are kept.
        s.test = m_test->currentData().toString();
        s.version.clear();
        m_model->setSelection(s);
    });
    connect(m_version, &QComboBox::currentIndexChanged, this, changed);
    connect(m_since, &QDateEdit::dateChanged, this, changed);
    connect(m_until, &QDateEdit::dateChanged, this, changed);
    connect(m_group, &QComboBox::currentIndexChanged, this, changed);
    connect(m_student, &QLineEdit::textChanged, this, changed);
    connect(m_unevaluated, &QCheckBox::toggled, this, changed);
}

QWidget *TfrmAnalysis::buildSummary() {
    auto *page = new QWidget;
    page->setObjectName(u"pageSummary"_s);
    auto *layout = new QVBoxLayout(page);
    m_figures = new QLabel;
    m_figures->setObjectName(u"lblFigures"_s);
    m_figures->setTextFormat(Qt::RichText);
    m_figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_figures->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_figures->setWordWrap(true);
    layout->addWidget(m_figures);
    auto *charts = new QHBoxLayout;
    m_gradeChart = chartView("chartGrades");
    m_percentChart = chartView("chartPercents");
    charts->addWidget(m_gradeChart);
    charts->addWidget(m_percentChart);
    layout->addLayout(charts, 1);
    return page;
}

QWidget *TfrmAnalysis::buildQuestions() {
    auto *page = new QSplitter(Qt::Vertical);
    page->setObjectName(u"pageQuestions"_s);
    m_questions = new QTableWidget(0, 6);
    m_questions->setObjectName(u"tblQuestions"_s);
    m_questions->setHorizontalHeaderLabels({u"Место"_s, u"Вопрос"_s, u"Задан раз"_s,
                                            u"Доля верных"_s, u"Различение"_s, u"Замечания"_s});
    m_questions->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_questions->setSelectionMode(QAbstractItemView::SingleSelection);
    m_questions->verticalHeader()->setVisible(false);
    m_questions->horizontalHeader()->setStretchLastSection(true);
    m_questions->setColumnWidth(1, 300);
    // The sort column is set before sorting is turned on, which sorts at once by it: place,
    // ascending.
    m_questions->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    m_questions->setSortingEnabled(true);
    m_questions->setAccessibleName(u"Вопросы"_s);
    // Keyboard and mouse both change the current cell, so either shows the question. Clearing the
    // current item gives row -1, which empties the detail.
    connect(m_questions, &QTableWidget::currentCellChanged, this,
            [this](int row) { showQuestion(row); });
    page->addWidget(m_questions);
    auto *below = new QSplitter(Qt::Horizontal);
    m_questionText = new QTextBrowser;
    m_questionText->setObjectName(u"txtQuestion"_s);
    m_questionText->setAccessibleName(u"Текст вопроса"_s);
    m_answerChart = chartView("chartAnswers");
    below->addWidget(m_questionText);
    below->addWidget(m_answerChart);
    page->addWidget(below);
    return page;
}

QWidget *TfrmAnalysis::buildStudents() {
    auto *page = new QSplitter(Qt::Vertical);
    page->setObjectName(u"pageStudents"_s);
    m_runs = new QTableWidget(0, 5);
    m_runs->setObjectName(u"tblRuns"_s);
    m_runs->setHorizontalHeaderLabels(
        {u"Имя"_s, u"Класс (группа)"_s, u"Тест"_s, u"Дата"_s, u"Оценка"_s});
    m_runs->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_runs->setSelectionMode(QAbstractItemView::SingleSelection);
    m_runs->verticalHeader()->setVisible(false);
    m_runs->horizontalHeader()->setStretchLastSection(true);
    m_runs->setColumnWidth(0, 200);
    m_runs->setColumnWidth(2, 200);
    m_runs->setColumnWidth(3, 130);
    m_runs->horizontalHeader()->setSortIndicator(3, Qt::AscendingOrder);
    m_runs->setSortingEnabled(true);
    m_runs->setAccessibleName(u"Прохождения"_s);
    connect(m_runs, &QTableWidget::currentCellChanged, this, [this](int row) { showRun(row); });
    page->addWidget(m_runs);
    m_runText = new QTextBrowser;
    m_runText->setObjectName(u"txtRun"_s);
    m_runText->setAccessibleName(u"Ответы ученика"_s);
    page->addWidget(m_runText);
    return page;
}

void TfrmAnalysis::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refresh();
    m_poll->start();
}

void TfrmAnalysis::hideEvent(QHideEvent *event) {
    m_poll->stop();
    QWidget::hideEvent(event);
}

void TfrmAnalysis::refresh() {
    m_model->refresh();
}

// Builds the whole selection from the fields. A null string or null date means no restriction; the
// first entries of the version and group fields carry a null string for this.
void TfrmAnalysis::applyFilters() {
    AnalysisModel::Selection s;
    s.test = m_test->currentData().toString();
    s.version = m_version->currentData().toString();
    s.since = m_since->date() == NoDate ? QDate() : m_since->date();
    s.until = m_until->date() == NoDate ? QDate() : m_until->date();
    s.group = m_group->currentData().toString();
    s.student = m_student->text();
    s.withUnevaluated = m_unevaluated->isChecked();
    m_model->setSelection(s);
}

// Fills the fields from the model's catalogue and selection. The list entries are made anew, so
// the chosen values are looked up again by data, not by position.
void TfrmAnalysis::fillFilters() {
    m_filling = true;
    const AnalysisModel::Selection &s = m_model->selection();
    const JournalCatalogue &c = m_model->catalogue();
    m_test->clear();
    QStringList tests;
    // A test occurs once per version in the catalogue; the list keeps the first occurrence of each
    // name, in the catalogue's order.
    for (const JournalCatalogue::Version &v : c.versions) {
        if (!tests.contains(v.baseName))
            tests << v.baseName;
    }
    for (const QString &t : tests)
        m_test->addItem(t, t);
    // findData gives -1 for a value no longer in the list; max turns it into the first entry. With
    // no test selected yet the first name is looked up.
    m_test->setCurrentIndex(std::max(
        0, int(m_test->findData(s.test.isEmpty() && !tests.isEmpty() ? tests[0] : s.test))));

    m_version->clear();
    const auto versions = m_model->versionsOfTest();
    m_version->addItem(versions.size() > 1 ? u"Все версии вместе (вопросы по тексту)"_s
                                           : u"Все версии"_s,
                       QString());
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
        m_version->addItem(
            u"%1 от %2 (%3)"_s
                .arg(it->sha256.left(12).isEmpty() ? u"без отпечатка"_s : it->sha256.left(12),
                     it->first.toString(u"dd.MM.yyyy"_s))
                .arg(it->runs),
            it->sha256);
    }
    m_version->setCurrentIndex(std::max(0, int(m_version->findData(s.version))));

    m_group->clear();
    m_group->addItem(u"все"_s, QString());
    for (const QString &g : c.groups)
        m_group->addItem(g, g);
    m_group->setCurrentIndex(std::max(0, int(m_group->findData(s.group))));
    m_filling = false;
}

void TfrmAnalysis::showModel() {
    fillFilters();
    const QString text = m_model->message();
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
    showSummary();
    showQuestions();
    showRuns();
}

void TfrmAnalysis::showSummary() {
    const TestStats *t = m_model->stats();
    // Without figures the text tells an empty journal from filters that match nothing, and the
    // charts are replaced by empty ones so that the previous selection's bars do not stay.
    if (!t) {
        m_figures->setText(m_model->catalogue().versions.empty()
                               ? u"В журнале пока нет результатов."_s
                               : u"Нет прохождений, отвечающих отбору."_s);
        replaceChart(m_gradeChart, new QChart);
        replaceChart(m_percentChart, new QChart);
        return;
    }
    const RunSummary &m = t->summary;
    const Reliability &r = t->reliability;
    QString rows;
    // The label is rich text, so both parts are escaped; a test name with "<" in it is shown, not
    // taken as markup.
    auto row = [&](const QString &name, const QString &value) {
        rows += u"<tr><td>%1</td><td>&nbsp;&nbsp;<b>%2</b></td></tr>"_s.arg(name.toHtmlEscaped(),
                                                                            value.toHtmlEscaped());
    };
    row(u"Тест"_s,
        t->baseName + (t->joined ? u" (версий: %1)"_s.arg(t->versions.size())
                                 : u" (версия %1)"_s.arg(t->versions.value(0).left(12))));
    row(u"Прохождений"_s, m.unevaluated > 0
                              ? u"%1 (без оценки: %2)"_s.arg(m.runs).arg(m.unevaluated)
                              : QString::number(m.runs));
    row(u"Сдали"_s, u"%1 (%2%)"_s.arg(m.passed).arg(statNumber(100 * m.passRate, 0)));
    row(u"Оценка: среднее, медиана, СО"_s,
        u"%1; %2; %3"_s.arg(statNumber(m.meanGrade), statNumber(m.medianGrade),
                            statNumber(m.sdGrade)));
    row(u"Процент верных: среднее, медиана, СО"_s,
        u"%1; %2; %3"_s.arg(statNumber(m.meanPercent, 1), statNumber(m.medianPercent, 1),
                            statNumber(m.sdPercent, 1)));
    row(u"Время: медиана (квартили)"_s,
        u"%1 (%2 – %3)"_s.arg(hms(m.timeMedian), hms(m.timeQ1), hms(m.timeQ3)));
    row(u"Надёжность KR-20"_s,
        r.kr20 ? u"%1 (прохождений со всеми вопросами: %2)"_s.arg(statNumber(r.kr20, 3)).arg(r.runs)
               : u"— (%1)"_s.arg(r.reason));
    row(u"Стандартная ошибка измерения"_s,
        r.sem ? u"%1 верных ответа (%2%)"_s.arg(statNumber(r.sem), statNumber(r.semPercent, 1))
              : u"—"_s);
    m_figures->setText(u"<table>%1</table>"_s.arg(rows));

    QStringList grades;
    // gradeBars is indexed by whole grade, so the labels are the indices: a scale of 5 gives 0 to
    // 5, six bars.
    for (std::size_t g = 0; g < m.gradeBars.size(); ++g)
        grades << QString::number(g);
    replaceChart(m_gradeChart, barChart(u"Оценки"_s, grades, m.gradeBars));
    QStringList bins;
    // Labels match percentBins: bin 3 is 30–39 and the last takes in 100 as well.
    for (int b = 0; b < 10; ++b)
        bins << (b < 9 ? u"%1–%2"_s.arg(b * 10).arg(b * 10 + 9) : u"90–100"_s);
    replaceChart(m_percentChart,
                 barChart(u"Процент верных ответов"_s, bins,
                          std::vector<int>(m.percentBins.begin(), m.percentBins.end())));
}

// Refills the table row by row from the figures, then sorts it by the header's current column, so
// the teacher's chosen order survives a refresh. Colours mark the cells whose flags are set.
void TfrmAnalysis::showQuestions() {
    const TestStats *t = m_model->stats();
    // Nothing current while the rows are made again, so that choosing the first shows it.
    m_questions->setCurrentItem(nullptr);
    // With sorting on, setting a cell of the sort column could move the row, and the remaining
    // cells of question i would land in another row.
    m_questions->setSortingEnabled(false);
    m_questions->clearContents();
    m_questions->setRowCount(t ? int(t->questions.size()) : 0);
    const QColor warn(0xff, 0xd6, 0xd6);
    if (t) {
        for (int i = 0; i < int(t->questions.size()); ++i) {
            const QuestionStats &q = t->questions[std::size_t(i)];
            auto *place = new SortItem(QString::number(q.place), q.place);
            place->setData(IndexRole, i);
            m_questions->setItem(i, 0, place);
            auto *text = new SortItem(
                q.text.isEmpty() ? u"(текст неизвестен)"_s : firstWords(q.text), q.text);
            text->setToolTip(q.text);
            m_questions->setItem(i, 1, text);
            m_questions->setItem(i, 2, new SortItem(QString::number(q.asked), q.asked));
            // The key -1 is below any share, so questions not asked sort under those with facility
            // 0 rather than among them.
            auto *facility =
                new SortItem(q.asked ? share(q.facility) : u"—"_s, q.asked ? q.facility : -1.0);
            if (q.flags & (FlagHard | FlagEasy))
                facility->setBackground(warn);
            m_questions->setItem(i, 3, facility);
            // The key -2 lies below the lowest correlation, -1, and keeps questions without a
            // figure together at one end.
            auto *disc = new SortItem(statNumber(q.discrimination),
                                      q.discrimination ? *q.discrimination : -2.0);
            if (q.flags & FlagLowDiscrimination)
                disc->setBackground(warn);
            m_questions->setItem(i, 4, disc);
            auto *flags = new SortItem(flagsText(q.flags), int(q.flags));
            if (q.flags) {
                flags->setBackground(warn);
                flags->setToolTip(flagNames(q.flags).join(u'\n'));
            }
            m_questions->setItem(i, 5, flags);
        }
    }
    m_questions->setSortingEnabled(true);
    // Choosing the first row raises currentCellChanged and so fills the detail; with no rows there
    // is nothing to choose, hence the direct call.
    if (m_questions->rowCount() > 0)
        m_questions->setCurrentCell(0, 0);
    else
        showQuestion(-1);
}

// row is a position in the sorted table, not an index of the figures; the item in column 0 carries
// that index. A row of -1 or missing figures clears text and chart.
void TfrmAnalysis::showQuestion(int row) {
    const TestStats *t = m_model->stats();
    const QTableWidgetItem *item = row >= 0 ? m_questions->item(row, 0) : nullptr;
    if (!t || !item) {
        m_questionText->clear();
        replaceChart(m_answerChart, new QChart);
        return;
    }
    const QuestionStats &q = t->questions[std::size_t(item->data(IndexRole).toInt())];
    // Escaping comes before the line breaks are put in, or the break tags themselves would be
    // escaped too.
    QString html = u"<p><b>Вопрос %1</b></p><p>%2</p><ol>"_s.arg(q.place).arg(
        (q.text.isEmpty() ? u"(текст неизвестен)"_s : q.text)
            .toHtmlEscaped()
            .replace(u'\n', u"<br>"_s));
    QStringList labels;
    // A copy, because a bar for no answer is added at the end below. Added last, it does not shift
    // the index of the right answer: 4 answers give 5 bars.
    std::vector<int> counts = q.answerCounts;
    for (std::size_t a = 0; a < counts.size(); ++a) {
        const bool right = int(a) == q.right;
        const QString answer = q.answers.value(int(a)).toHtmlEscaped();
        html += u"<li>%1%2 — выбрали %3 (%4)</li>"_s
                    .arg(right ? u"<b>"_s : QString(), answer + (right ? u" ✓</b>"_s : QString()))
                    .arg(counts[a])
                    .arg(q.asked ? share(double(counts[a]) / q.asked) : u"—"_s);
        labels << (right ? u"%1 ✓"_s.arg(a + 1) : QString::number(a + 1));
    }
    html += u"</ol><p>Без ответа: %1. Задан раз: %2. Доля верных: %3. Различение: %4.</p>"_s
                .arg(q.noAnswer)
                .arg(q.asked)
                .arg(q.asked ? share(q.facility) : u"—"_s, statNumber(q.discrimination));
    if (q.flags)
        html += u"<p style=\"color:#a00000\">%1</p>"_s.arg(flagsText(q.flags).toHtmlEscaped());
    m_questionText->setHtml(html);
    orvant::adaptDocumentColours(m_questionText->document(), m_questionText->palette());
    labels << u"нет"_s;
    counts.push_back(q.noAnswer);
    replaceChart(m_answerChart, barChart(u"Ответы на вопрос %1"_s.arg(q.place), labels, counts,
                                         q.right, u"Верный"_s));
}

// Fills the table as showQuestions does, but chooses no row: a run's answers have to be requested
// from the model, so that waits for the teacher's choice. Column 0 keeps the uid, by which the run
// is asked for.
void TfrmAnalysis::showRuns() {
    const std::vector<JournalRecord> &runs = m_model->runs();
    m_runs->setCurrentItem(nullptr);
    m_runs->setSortingEnabled(false);
    m_runs->clearContents();
    m_runs->setRowCount(int(runs.size()));
    for (int i = 0; i < int(runs.size()); ++i) {
        const JournalRecord &r = runs[std::size_t(i)];
        auto *name = new SortItem(r.student, r.student);
        name->setData(IndexRole, r.uid);
        m_runs->setItem(i, 0, name);
        m_runs->setItem(i, 1, new SortItem(r.group, r.group));
        m_runs->setItem(i, 2, new SortItem(r.baseName, r.baseName));
        // The key is the time in milliseconds, as the shown text begins with the day and would
        // sort by it.
        m_runs->setItem(i, 3,
                        new SortItem(r.started.toString(u"dd.MM.yyyy HH:mm"_s),
                                     double(r.started.toMSecsSinceEpoch())));
        // Runs without an evaluation get the key -1, below a grade of 0, and show how they ended
        // in place of the figures.
        m_runs->setItem(
            i, 4,
            r.evaluated() ? new SortItem(u"%1 из %2 (%3%)"_s.arg(statNumber(r.grade, 2),
                                                                 QString::number(r.ballSys),
                                                                 statNumber(journalPercent(r), 0)),
                                         r.grade)
                          : new SortItem(u"без оценки: "_s + runEndText(r.ending), -1.0));
    }
    m_runs->setSortingEnabled(true);
    // Forgetting the uid makes showRunRead drop an answer still under way for a run chosen before.
    m_runUid.clear();
    m_runText->clear();
}

// The answer comes to showRunRead by a signal. The uid and the waiting text are set before the
// request, so that even an answer given at once finds its uid and is not overwritten.
void TfrmAnalysis::showRun(int row) {
    const QTableWidgetItem *item = row >= 0 ? m_runs->item(row, 0) : nullptr;
    if (!item) {
        m_runUid.clear();
        m_runText->clear();
        return;
    }
    m_runUid = item->data(IndexRole).toString();
    m_runText->setPlainText(u"Читается запись…"_s);
    m_model->requestRun(m_runUid);
}

// Shows a run once the model has read it: a heading paragraph, then a table of its positions. On
// failure text holds the message to show instead.
void TfrmAnalysis::showRunRead(const QString &uid, bool ok, const JournalRecord &r,
                               const QString &text) {
    // An answer for a run the teacher has left meanwhile is not shown.
    if (uid != m_runUid)
        return;
    if (!ok) {
        m_runText->setPlainText(text);
        return;
    }
    const auto texts = m_model->texts().find(r.baseSha256);
    // Null when the version's texts or this question are unknown; the table then falls back on the
    // number in the base and on answer numbers.
    auto questionAt = [&](int index) -> const JournalQuestion * {
        if (texts == m_model->texts().end())
            return nullptr;
        for (const JournalQuestion &q : texts->second)
            if (q.index == index)
                return &q;
        return nullptr;
    };
    // arg fills the lowest markers first: the nine strings go to %1 to %9, the number of questions
    // to %10, the last two to %11 and %12. Renumbering the text means reordering the arguments.
    QString html =
        u"<p><b>%1</b>%2 — %3</p><p>Начало %4, конец %5, затрачено %6. Оценка %7 из "
        u"%8, верно %9 из %10. %11 (%12).</p>"_s
            .arg(r.student.toHtmlEscaped(),
                 r.group.isEmpty() ? QString() : u", "_s + r.group.toHtmlEscaped(),
                 r.baseName.toHtmlEscaped(), r.started.toString(u"dd.MM.yyyy HH:mm:ss"_s),
                 r.ended.toString(u"HH:mm:ss"_s), hms(double(r.elapsedSeconds)),
                 r.evaluated() ? statNumber(r.grade, 2) : u"—"_s, QString::number(r.ballSys),
                 QString::number(r.right))
            .arg(r.questionCount)
            .arg(r.evaluated() ? r.verdict : u"Без оценки"_s, runEndText(r.ending));
    html += u"<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr><th>№</th><th>Вопрос</th>"
            u"<th>Ответ ученика</th><th>Верный ответ</th><th></th></tr>"_s;
    const std::size_t shown = std::size_t(shownCount(r));
    // Stops at whichever is smaller, the stored positions or shownCount, as the answers sheet of
    // the workbook does.
    for (std::size_t i = 0; i < r.positions.size() && i < shown; ++i) {
        const JournalPosition &p = r.positions[i];
        const JournalQuestion *q = questionAt(p.questionIndex);
        // a is zero-based and negative for no answer; 1 gives "2. " and the text, or "2" alone
        // when the text is unknown.
        auto answerText = [&](int a) {
            if (a < 0)
                return u"нет ответа"_s;
            const QString text = q ? q->answers.value(a) : QString();
            return text.isEmpty() ? QString::number(a + 1) : u"%1. %2"_s.arg(a + 1).arg(text);
        };
        html += u"<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>"_s.arg(
            QString::number(i + 1),
            (q ? q->text : u"(вопрос %1 базы)"_s.arg(p.questionIndex + 1)).toHtmlEscaped(),
            answerText(p.answer).toHtmlEscaped(),
            q && q->right >= 0 ? answerText(q->right).toHtmlEscaped() : u"—"_s,
            p.right ? u"верно"_s : u"<span style=\"color:#a00000\">неверно</span>"_s);
    }
    html += u"</table>"_s;
    m_runText->setHtml(html);
    orvant::adaptDocumentColours(m_runText->document(), m_runText->palette());
}

namespace {

// The table as shown (its order, its colours) in HTML.
QString tableHtml(const QTableWidget *table) {
    QString html = u"<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>"_s;
    for (int c = 0; c < table->columnCount(); ++c)
        html += u"<th>%1</th>"_s.arg(table->horizontalHeaderItem(c)->text().toHtmlEscaped());
    html += u"</tr>"_s;
    for (int r = 0; r < table->rowCount(); ++r) {
        html += u"<tr>"_s;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem *item = table->item(r, c);
            const QString text = item ? item->text().toHtmlEscaped() : QString();
            // A cell without a colour of its own has the brush style NoBrush; the others, such as
            // flagged figures, carry their background to paper.
            const bool coloured = item && item->background().style() != Qt::NoBrush;
            html +=
                coloured
                    ? u"<td bgcolor=\"%1\">%2</td>"_s.arg(item->background().color().name(), text)
                    : u"<td>%1</td>"_s.arg(text);
        }
        html += u"</tr>"_s;
    }
    return html + u"</table>"_s;
}

} // namespace

// Prints the page on display into printer, which the caller has set up for paper or PDF. The page
// is put together as one HTML document from what the widgets now hold, so filters, sorting and the
// chosen row are reflected. False means the printer reports an error.
bool TfrmAnalysis::printPage(QPrinter *printer) {
    const int page = m_pages->currentIndex();
    QTextDocument doc;
    QFont body = font();
    body.setPointSizeF(9);
    doc.setDefaultFont(body);
    QString html =
        u"<h3>Анализ результатов — %1%2</h3><p><small>Напечатано %3. Журнал: %4</small></p>"_s.arg(
            m_pages->tabText(page).toHtmlEscaped(),
            m_model->stats() ? u": "_s + m_model->stats()->baseName.toHtmlEscaped() : QString(),
            QDateTime::currentDateTime().toString(u"dd.MM.yyyy HH:mm"_s),
            m_model->location().toHtmlEscaped());
    // Charts go in as pictures of what the window shows, side by side across the paper.
    int images = 0;
    // Grabs the chart from the window and registers it under a name of its own, which the image
    // tag refers to. Width is a share of the paintable width in printer pixels, height follows
    // from the picture: 49 % of 6000 gives 2881, and a picture of 600 × 300 then gets a height of
    // 1440.
    auto chart = [&](QChartView *view, int percentOfWidth) {
        const QImage image = view->grab().toImage();
        const QString name = u"chart%1"_s.arg(++images);
        doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
        const double width = printer->pageLayout().paintRectPixels(printer->resolution()).width() *
                             percentOfWidth / 100.0 * 0.98;
        return u"<img src=\"%1\" width=\"%2\" height=\"%3\">"_s.arg(name)
            .arg(int(width))
            .arg(int(width * image.height() / std::max(1, image.width())));
    };
    if (page == 0) {
        html += m_figures->text();
        if (m_model->stats())
            html += u"<p>%1 %2</p>"_s.arg(chart(m_gradeChart, 49), chart(m_percentChart, 49));
    } else if (page == 1) {
        // toHtml gives a whole document; the part after the opening body tag is cut out so that
        // its head does not end up inside the page. The first section drops what precedes the tag,
        // the second the rest of the tag up to its ">".
        html += tableHtml(m_questions) +
                m_questionText->toHtml().section(u"<body"_s, 1).section(u'>', 1);
        // The answer chart belongs to the current question and is left out when there is none.
        if (m_questions->currentRow() >= 0)
            html += u"<p>%1</p>"_s.arg(chart(m_answerChart, 60));
    } else {
        html += tableHtml(m_runs) + u"<p></p>"_s +
                m_runText->toHtml().section(u"<body"_s, 1).section(u'>', 1);
    }
    doc.setHtml(html);
    // Fitted to the paper's width; as many pages as it takes, numbered.
    doc.print(printer);
    return printer->printerState() != QPrinter::Error;
}

// Landscape is set before the dialog, so it is the preset there and the teacher may change it; a
// cancelled dialog ends this without a message.
void TfrmAnalysis::printClick() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(windowTitle());
    QPrintDialog dialog(&printer, this);
    if (!m_prompts.runPrintDialog(dialog))
        return;
    if (!printPage(&printer))
        message(u"Не удалось напечатать страницу."_s);
}

// Draws with the same printPage as paper; the output format and file name turn the printer into a
// PDF writer, so no print dialog is needed.
void TfrmAnalysis::pdfClick() {
    const QString file =
        saveFileName(u"Сохранить страницу в PDF"_s, u"PDF (*.pdf)"_s, u"анализ.pdf"_s);
    if (file.isEmpty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setOutputFileName(file);
    if (!printPage(&printer))
        message(u"Не удалось записать файл %1."_s.arg(file));
}

void TfrmAnalysis::saveAsClick() {
    QString file =
        saveFileName(u"Сохранить анализ как"_s, u"Книга Excel (*.xlsx)"_s, u"анализ.xlsx"_s);
    if (file.isEmpty())
        return;
    // A name typed without an extension gets one: "анализ" becomes "анализ.xlsx", while a name
    // that has a suffix is left as it is.
    if (QFileInfo(file).suffix().isEmpty())
        file += u".xlsx"_s;
    m_model->saveWorkbook(file);
}

// The message box and the dialogs are run through m_prompts instead of being executed here, so how
// they are run is decided in one place.
void TfrmAnalysis::message(const QString &text) {
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    m_prompts.runMessageBox(box);
}

// name is the suggestion put into the dialog. An empty result is taken by both callers as nothing
// to save.
QString TfrmAnalysis::saveFileName(const QString &title, const QString &filter,
                                   const QString &name) {
    QFileDialog dialog(this, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(name);
    return m_prompts.runFileDialog(dialog);
}

} // namespace orvant::tester

/*
 * Reading and opening tests from the journal goes through a chain of requests and answers that
 * never blocks the window. A click starts refresh() or open() on PublishedTests and returns at
 * once; the answers come back through listed, opened and busyChanged, which fill the list, hand
 * the base to the opener or rewrite the state line. The list is filled in the order of tests(), so
 * a row number of the one is an index into the other. attachPublishedTests builds the pair and
 * ties it to the main window and to the journal.
 */
#include "tester/open_published.h"

#include "run/journal_thread_proxy.h"
#include "tester/main_window.h"
#include "tester/published_tests.h"

#include "journal/journal_location.h"
#include "ui/screen_fit.h"
#include "ui/window_keys.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace orvant::tester {

namespace {

// Times are shown in this computer's zone. A time that is not set gives the caller's own text: the
// list passes a dash for the start and «без срока» for the end.
QString moment(const QDateTime &t, const QString &none) {
    return t.isValid() ? t.toLocalTime().toString(u"dd.MM.yyyy HH:mm"_s) : none;
}

} // namespace

// tests must not be null: its signals are connected here and updateButtons() asks it at once. The
// constructor only builds the window; the first request goes out with showAndRefresh().
TfrmOpenPublished::TfrmOpenPublished(PublishedTests *tests, QWidget *parent)
    : QDialog(parent)
    , m_tests(tests) {
    setObjectName(u"frmOpenPublished"_s);
    setWindowTitle(u"Открыть тест из журнала"_s);
    // Blocks the main window while this one is open, yet show() still returns at once, so the
    // answers arrive through the ordinary event loop.
    setWindowModality(Qt::WindowModal);
    resize(560, 330);
    orvant::fitToScreenOnShow(this);

    auto *layout = new QVBoxLayout(this);
    m_where = new QLabel(this);
    m_where->setObjectName(u"lblPublishedWhere"_s);
    m_where->setWordWrap(true);
    // The text holds a group name and a journal address from the settings; as plain text a "<" in
    // them is shown as it stands and not read as markup.
    m_where->setTextFormat(Qt::PlainText);
    layout->addWidget(m_where);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(u"lvPublished"_s);
    m_list->setAccessibleName(u"Тесты, открытые сейчас"_s);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setHeaderLabels({u"Тест"_s, u"Класс (группа)"_s, u"Открыт с"_s, u"Открыт до"_s});
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Off, because a stretched last section would override the fit to contents set for it below;
    // the test's name alone takes the spare width.
    m_list->header()->setStretchLastSection(false);
    for (int c = 1; c < 4; ++c)
        m_list->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    layout->addWidget(m_list, 1);

    m_state = new QLabel(this);
    m_state->setObjectName(u"lblPublishedState"_s);
    m_state->setWordWrap(true);
    m_state->setTextFormat(Qt::PlainText);
    m_state->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_state);

    auto *buttons = new QHBoxLayout;
    m_refresh = new QPushButton(u"Обновить"_s, this);
    m_refresh->setObjectName(u"btnRefreshPublished"_s);
    m_refresh->setToolTip(u"Прочитать список снова (F5)"_s);
    m_open = new QPushButton(u"Открыть"_s, this);
    m_open->setObjectName(u"btnOpenPublished"_s);
    m_open->setDefault(true);
    auto *cancel = new QPushButton(u"Отмена"_s, this);
    cancel->setObjectName(u"btnCancelPublished"_s);
    buttons->addWidget(m_refresh);
    buttons->addStretch(1);
    buttons->addWidget(m_open);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(m_refresh, &QPushButton::clicked, this, &TfrmOpenPublished::btnRefreshPublishedClick);
    connect(m_open, &QPushButton::clicked, this, &TfrmOpenPublished::btnOpenPublishedClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Activating a row does the same as the button. Should both come from one key press, the busy
    // check in the slot drops the second.
    connect(m_list, &QTreeWidget::itemActivated, this, &TfrmOpenPublished::btnOpenPublishedClick);
    connect(m_list, &QTreeWidget::currentItemChanged, this, &TfrmOpenPublished::updateButtons);
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, &TfrmOpenPublished::btnRefreshPublishedClick);

    connect(m_tests, &PublishedTests::listed, this, &TfrmOpenPublished::showList);
    connect(m_tests, &PublishedTests::opened, this, &TfrmOpenPublished::showOpened);
    connect(m_tests, &PublishedTests::busyChanged, this, &TfrmOpenPublished::showBusy);
    updateButtons();
}

void TfrmOpenPublished::showAndRefresh() {
    show();
    raise();
    activateWindow();
    btnRefreshPublishedClick();
}

// A press during a request is dropped, not queued. The address and group are read afresh each
// time, so changed settings show in the heading line at the next refresh.
void TfrmOpenPublished::btnRefreshPublishedClick() {
    if (m_tests->busy())
        return;
    // A group made of blanks only becomes empty here, which picks the text for a computer without
    // a group. This tidied copy serves the heading alone.
    const QString group = m_tests->group().simplified();
    const orvant::JournalAddress address = orvant::parseJournalLocation(m_tests->location());
    m_where->setText(
        group.isEmpty()
            ? u"Журнал %1. Класс (группа) этого компьютера не задан: видны только тесты для "
              u"всех классов."_s.arg(address.display)
            : u"Журнал %1. Тесты, открытые сейчас для класса «%2» и для всех классов."_s.arg(
                  address.display, group));
    m_tests->refresh();
}

// Reached from the button and from a row, so it checks for itself that a row is current and no
// request is on.
void TfrmOpenPublished::btnOpenPublishedClick() {
    const int row = m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
    if (row < 0 || m_tests->busy())
        return;
    // Written before open(), because open() emits busyChanged(true) at once and showBusy() fills
    // the line only when it is empty. In the other order the line would first speak of reading the
    // list.
    m_state->setText(
        u"Тест «%1» читается из журнала…"_s.arg(m_tests->tests()[std::size_t(row)].name));
    m_tests->open(row);
}

void TfrmOpenPublished::showBusy(bool busy) {
    if (busy && m_state->text().isEmpty())
        m_state->setText(u"Список читается из журнала…"_s);
    setCursor(busy ? Qt::BusyCursor : Qt::ArrowCursor);
    updateButtons();
}

// Takes the state from m_tests and the list instead of remembering it, so it can be called after
// any change, in any order.
void TfrmOpenPublished::updateButtons() {
    const bool busy = m_tests->busy();
    m_refresh->setEnabled(!busy);
    m_open->setEnabled(!busy && m_list->currentItem() != nullptr);
}

// Runs after success and failure alike. PublishedTests empties its list on a failure, so old rows
// never stay beside an error message.
void TfrmOpenPublished::showList(const orvant::Status &status) {
    m_list->clear();
    for (const orvant::PublishedBase &b : m_tests->tests()) {
        auto *item =
            new QTreeWidgetItem(m_list, {b.name, b.group.isEmpty() ? u"все"_s : b.group,
                                         moment(b.from, u"—"_s), moment(b.until, u"без срока"_s)});
        item->setToolTip(0, u"%1, SHA-256 %2"_s.arg(b.fileName, b.sha256));
    }
    // The first row becomes current, so that «Открыть» can be used without a click in the list
    // first.
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    if (!status)
        m_state->setText(status.message());
    else if (m_tests->tests().empty())
        m_state->setText(u"Сейчас нет открытых тестов. Когда учитель опубликует тест, нажмите "
                         u"«Обновить»."_s);
    else
        m_state->clear();
    updateButtons();
    if (m_list->topLevelItemCount() > 0)
        m_list->setFocus();
}

// A failed read leaves the list as it was and only shows the reason, so another test can be tried
// at once.
void TfrmOpenPublished::showOpened(const orvant::Status &status) {
    if (!status) {
        m_state->setText(status.message());
        return;
    }
    orvant::BaseDocument document;
    orvant::PublishedBase test;
    // The base can be taken once; if someone else has had it already, there is nothing to open.
    if (!m_tests->takeOpened(&document, &test))
        return;
    m_state->clear();
    // The window closes only if the opener accepts the base. After a refusal it stays, with its
    // list still usable.
    if (m_opener && m_opener(std::move(document), test))
        accept();
}

// journal is kept as a bare pointer by the functions made here, so it has to live as long as they
// can be called.
TfrmOpenPublished *attachPublishedTests(TfrmMain *main, JournalThreadProxy *journal) {
    auto *tests = new PublishedTests([journal] { return journal->location(); },
                                     [journal] { return journal->group(); }, main);
    auto *window = new TfrmOpenPublished(tests, main);
    window->setOpener(
        [main, journal](orvant::BaseDocument &&document, const orvant::PublishedBase &test) {
            // The same text names the test to the journal and to the main window, in the place
            // where a base from disk has its file path.
            const QString source = orvant::publishedSource(test);
            // No question texts with its records: the journal has them from the publication, and
            // the station's local store then holds no key.
            journal->baseOpenedFromMemory(source, test.sha256, {});
            return main->openDocumentFrom(std::move(document), source);
        });
    // Comes after the list model is made, because setPublishedOpener() asks available() straight
    // away to decide whether the menu shows the item.
    main->setPublishedOpener([tests] { return tests->available(); },
                             [window] { window->showAndRefresh(); });
    return window;
}

} // namespace orvant::tester

/*
 * Publishes the open base to a shared PostgreSQL journal from a dialog that stays alive between
 * uses. A click gathers the bytes and fields in the GUI thread, has preparePublication() check
 * them, and hands the request to a worker thread, so the window stays responsive during the
 * exchange. m_thread is set while that worker exists and is cleared by the handler of its finished
 * signal, which passes the result to finish(). Outcomes are shown in the state label and sent out
 * through the published signal. attachPublishing() ties the dialog to a menu item and creates it
 * on first use.
 */
#include "editor/publish.h"

#include "editor/main_window.h"

#include "base/base_file.h"
#include "base/file_read.h"
#include "journal/journal_location.h"
#include "ui/screen_fit.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

// Each part starts with a blank, so the first character is cut off at the end: with only a closing
// time the text starts with "до".
QString windowText(const orvant::PublishedBase &b) {
    QString w;
    if (b.from.isValid())
        w += u" с "_s + b.from.toLocalTime().toString(u"dd.MM.yyyy HH:mm"_s);
    if (b.until.isValid())
        w += u" до "_s + b.until.toLocalTime().toString(u"dd.MM.yyyy HH:mm"_s);
    return w.isEmpty() ? u"без срока"_s : w.mid(1);
}

// A whole minute: what the fields show.
QDateTime minute(const QDateTime &t) {
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()));
}

} // namespace

TfrmPublish::TfrmPublish(BaseEditor &editor, QWidget *parent)
    : QDialog(parent)
    , m_editor(editor) {
    setObjectName(u"frmPublish"_s);
    setWindowTitle(u"Опубликовать в журнале"_s);
    setWindowModality(Qt::WindowModal);
    resize(520, 300);
    orvant::fitToScreenOnShow(this);

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto field = [this, form](const QString &name, const QString &caption) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        form->addRow(caption, edit);
        return edit;
    };
    m_journal = field(u"editPublishJournal"_s, u"Журнал:"_s);
    m_journal->setToolTip(u"Общий журнал PostgreSQL (postgresql://учитель@сервер/база); пароль "
                          u"берётся из ~/.pgpass"_s);
    m_name = field(u"editPublishName"_s, u"Название теста:"_s);
    m_name->setMaxLength(orvant::MaxPublishedNameLength);
    m_name->setToolTip(u"Так тест увидят в списке станции; тест того же названия для того же "
                       u"класса заменяется"_s);
    m_group = field(u"editPublishGroup"_s, u"Класс (группа):"_s);
    m_group->setMaxLength(orvant::MaxPublishedGroupLength);
    m_group->setPlaceholderText(u"для всех классов"_s);

    // Takes the addresses of the members because one call creates both widgets of a row. The date
    // field starts disabled and follows its check box.
    auto window = [this, form](QCheckBox **check, QDateTimeEdit **edit, const QString &checkName,
                               const QString &editName, const QString &caption) {
        *check = new QCheckBox(caption, this);
        (*check)->setObjectName(checkName);
        *edit = new QDateTimeEdit(this);
        (*edit)->setObjectName(editName);
        (*edit)->setDisplayFormat(u"dd.MM.yyyy HH:mm"_s);
        (*edit)->setCalendarPopup(true);
        (*edit)->setEnabled(false);
        (*edit)->setAccessibleName(caption);
        connect(*check, &QCheckBox::toggled, *edit, &QWidget::setEnabled);
        form->addRow(*check, *edit);
    };
    window(&m_useFrom, &m_from, u"checkPublishFrom"_s, u"dtPublishFrom"_s, u"Открыт с:"_s);
    window(&m_useUntil, &m_until, u"checkPublishUntil"_s, u"dtPublishUntil"_s, u"Открыт до:"_s);
    layout->addLayout(form);

    m_note = new QLabel(this);
    m_note->setObjectName(u"lblPublishNote"_s);
    m_note->setWordWrap(true);
    m_note->setTextFormat(Qt::PlainText);
    layout->addWidget(m_note);
    m_state = new QLabel(this);
    m_state->setObjectName(u"lblPublishState"_s);
    m_state->setWordWrap(true);
    // Plain text, so that characters such as < in a name or a message are shown as they are.
    m_state->setTextFormat(Qt::PlainText);
    m_state->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_state, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_publish = new QPushButton(u"Опубликовать"_s, this);
    m_publish->setObjectName(u"btnPublish"_s);
    m_publish->setDefault(true);
    auto *close = new QPushButton(u"Закрыть"_s, this);
    close->setObjectName(u"btnPublishClose"_s);
    buttons->addWidget(m_publish);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_publish, &QPushButton::clicked, this, &TfrmPublish::btnPublishClick);
    // Closing only hides the window: a publication under way goes on, and its result still reaches
    // finish().
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// Blocks until a running publication has ended. The finished handler is cut off first, since it
// works on this dialog; it would also have deleted the thread object, so that is done here.
TfrmPublish::~TfrmPublish() {
    if (m_thread) {
        m_thread->disconnect(this);
        m_thread->wait();
        delete m_thread;
    }
}

// Refills the journal, the name and the unticked dates at each showing; a ticked date keeps what
// was entered before.
void TfrmPublish::showForBase() {
    const orvant::BaseDocument &document = m_editor.document();
    m_journal->setText(orvant::resolveJournalLocation({}));
    QString name = document.Header.BaseName.toString().simplified();
    // A base without a name takes that of its file up to the last dot: algebra.v2.otb gives
    // algebra.v2.
    if (name.isEmpty())
        name = QFileInfo(m_editor.fileName()).completeBaseName();
    m_name->setText(name);
    const QDateTime now = minute(QDateTime::currentDateTime());
    if (!m_useFrom->isChecked())
        m_from->setDateTime(now);
    // The proposed closing time is 45 minutes from now: 10:20 gives 11:05.
    if (!m_useUntil->isChecked())
        m_until->setDateTime(now.addSecs(45 * 60));
    m_note->setText(
        (m_editor.isChanged()
             ? u"Публикуется база в том виде, в каком она открыта сейчас, с изменениями, ещё "
               u"не сохранёнными в файл. "_s
             : QString()) +
        u"Оценку ставит программа тестирования, поэтому правильные ответы попадают в память "
        u"станции, но не на её диск."_s);
    m_state->clear();
    // The window can be shown again while an earlier publication is still running.
    m_publish->setEnabled(!busy());
    show();
    raise();
    activateWindow();
}

void TfrmPublish::showState(const QString &text, bool error) {
    m_state->setText(text);
    // The normal colour is taken from the dialog's palette, since the label's own may still be red
    // from an earlier error.
    QPalette palette = m_state->palette();
    palette.setColor(QPalette::WindowText,
                     error ? QColor(128, 0, 0) : this->palette().color(QPalette::WindowText));
    m_state->setPalette(palette);
}

// Everything that reads the document or the widgets happens here, before the worker starts. Past
// the busy check, a refusal also emits published(false), so a listener hears of it.
void TfrmPublish::btnPublishClick() {
    if (busy())
        return;
    const orvant::BaseDocument &document = m_editor.document();
    if (document.Base.empty()) {
        showState(u"База пуста: публиковать нечего."_s, true);
        emit published(false, m_state->text());
        return;
    }
    orvant::PublishRequest request;
    // An unchanged base goes as its file holds it, so that its version is the one stations
    // that opened the file recorded; a changed one as it would be saved now.
    if (!m_editor.isChanged() && !m_editor.fileName().isEmpty()) {
        orvant::FileRead read =
            orvant::readRegularFile(m_editor.fileName(), orvant::MaxBaseFileBytes);
        // A failed read is no error here: image stays empty, and the step below builds the bytes
        // from the document instead.
        if (read.ok())
            request.image = std::move(read.bytes);
    }
    if (const orvant::Status saved = request.image.isEmpty()
                                         ? orvant::saveBaseToBytes(document, &request.image)
                                         : orvant::Status();
        !saved) {
        showState(orvant::failureReport(saved), true);
        emit published(false, m_state->text());
        return;
    }
    request.name = m_name->text();
    // A base never saved to a file is named after the test: "Алгебра" gives "Алгебра.otb".
    request.fileName =
        m_editor.fileName().isEmpty() ? request.name + u".otb"_s : m_editor.fileName();
    request.group = m_group->text();
    // Only a ticked date is passed on, although an unticked field holds a proposed time as well.
    if (m_useFrom->isChecked())
        request.from = m_from->dateTime();
    if (m_useUntil->isChecked())
        request.until = m_until->dateTime();
    if (const orvant::Status prepared = orvant::preparePublication(&request); !prepared) {
        showState(prepared.message(), true);
        emit published(false, m_state->text());
        return;
    }
    const QString location = m_journal->text().trimmed();
    if (orvant::parseJournalLocation(location).kind != orvant::JournalAddress::Kind::PostgreSQL) {
        // The library says why (a file, or an address it cannot take).
        orvant::PublishedBase none;
        // Runs in the GUI thread, as the address is not one of a PostgreSQL server, and reports
        // through the same finish() as the worker's result.
        finish(orvant::publishBase(location, request, &none, nullptr), none, {});
        return;
    }
    // The name has to be read here, before request is moved into the worker's function below.
    showState(u"Тест «%1» публикуется в журнале…"_s.arg(request.name), false);
    m_publish->setEnabled(false);
    setCursor(Qt::BusyCursor);
    struct Answer {
        orvant::Status status;
        orvant::PublishedBase published;
        QList<qint64> replaced;
    };
    // Written by the worker and read by the finished handler, which runs only after the worker is
    // done, so no lock is needed. Shared ownership keeps it alive for whichever of the two lasts
    // longer.
    auto answer = std::make_shared<Answer>();
    // The function holds its own location and request and touches no widget or document, so later
    // edits do not reach a running publication.
    m_thread = QThread::create([answer, location, request = std::move(request)] {
        answer->status =
            orvant::publishBase(location, request, &answer->published, &answer->replaced);
    });
    // With this as context, the handler runs in the dialog's thread and may use the widgets. It is
    // connected before start(), so a quick finish is not missed.
    connect(m_thread, &QThread::finished, this, [this, answer] {
        m_thread->deleteLater();
        // Cleared before finish(), because a slot on published may start the next publication, and
        // clearing afterwards would lose that new thread.
        m_thread = nullptr;
        unsetCursor();
        m_publish->setEnabled(true);
        finish(answer->status, answer->published, answer->replaced);
    });
    m_thread->start();
}

void TfrmPublish::finish(const orvant::Status &status, const orvant::PublishedBase &b,
                         const QList<qint64> &replaced) {
    if (!status) {
        showState(status.message(), true);
        emit published(false, m_state->text());
        return;
    }
    // All the values go into one arg() call, so a %3 inside a test name is kept as text and not
    // replaced by a later value.
    QString text = u"Опубликован тест №%1 «%2» для %3, %4."_s.arg(
        QString::number(b.id), b.name,
        b.group.isEmpty() ? u"всех классов"_s : u"класса «%1»"_s.arg(b.group), windowText(b));
    for (qint64 id : replaced)
        text += u" Заменена прежняя публикация №%1."_s.arg(id);
    showState(text, false);
    emit published(true, text);
}

// m_thread is cleared by a handler that needs this thread's event loop, so waiting alone would
// never end the loop. Each round waits up to 20 ms and then delivers events.
void TfrmPublish::waitForIdle() {
    while (m_thread) {
        m_thread->wait(20);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void attachPublishing(TfrmMain *main, QMenu *file) {
    auto *item = new QAction(u"Опубликовать в журнале…"_s, main);
    item->setObjectName(u"mnuPublish"_s);
    // The QPointer becomes null when the window is destroyed, and the next trigger then makes a
    // new one. It is held by a shared_ptr so that the lambda below, whose captures are const, can
    // assign to it.
    auto window = std::make_shared<QPointer<TfrmPublish>>();
    QObject::connect(item, &QAction::triggered, main, [main, window] {
        if (!*window)
            *window = new TfrmPublish(main->baseEditor(), main);
        (*window)->showForBase();
    });
    // In the menu only while the journal is a shared one, so the menu stays as it was
    // everywhere else.
    auto update = [main, file, item] {
        const bool wanted = orvant::parseJournalLocation(orvant::resolveJournalLocation({})).kind ==
                            orvant::JournalAddress::Kind::PostgreSQL;
        const bool shown = file->actions().contains(item);
        QAction *exportItem = main->findChild<QAction *>(u"mnuExport"_s);
        if (wanted && !shown) {
            const QList<QAction *> items = file->actions();
            // Goes right after the export item: with that at index 3, the new one is inserted
            // before items[4]. If there is no export item, or it comes last, the nullptr below
            // appends to the menu.
            const qsizetype at = exportItem ? items.indexOf(exportItem) + 1 : items.size();
            file->insertAction(at < items.size() ? items[at] : nullptr, item);
        } else if (!wanted && shown) {
            // main owns the item, so this only takes it off the menu, and it can be inserted
            // again.
            file->removeAction(item);
        }
    };
    // The journal location is looked up again before each opening of the menu; the direct call
    // below sets the state until then.
    QObject::connect(file, &QMenu::aboutToShow, main, update);
    update();
}

} // namespace orvant::editor

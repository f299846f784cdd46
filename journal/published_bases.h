#pragma once

// Tests handed out through a shared PostgreSQL journal: the teacher publishes a base (its
// bytes, name and SHA-256, an optional group and time window) into the journal's database;
// a station lists the tests open for its group now and reads one into memory, never onto its
// disk. Stations reach published bases only through two functions of the journal, which
// return nothing that is not open now, and never the results. Every call opens the journal
// for its own duration, has a deadline, returns a Status with a Russian message and never
// throws. A SQLite journal has no publications: every call refuses it with a clear message.

#include "base/base_model.h"
#include "rtf/status.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace orvant {

inline constexpr int MaxPublishedNameLength = 128;
inline constexpr int MaxPublishedGroupLength = 64;

// One published test, as a listing returns it (no bytes).
struct PublishedBase {
    enum class State { Open, NotYetOpen, Closed };

    qint64 id = 0;
    QString name;     // as the station's list shows it
    QString fileName; // the file it was published from, without its folder
    QString sha256;   // of its bytes, lower-case hex
    qint64 size = 0;
    QString group;   // empty: every group
    QDateTime from;  // invalid: open from the moment of publishing
    QDateTime until; // invalid: open until it is unpublished
    // The teacher's listing only: when and by which role, and its state by the server's clock.
    QDateTime published;
    QString publishedBy;
    State state = State::Open;
};

// What the teacher publishes. preparePublication checks it and fills what was left empty.
struct PublishRequest {
    QByteArray image; // the whole base file
    QString name;     // empty: the base's name from its header, else the file's name
    QString fileName; // shown with the publication; the folder is dropped
    QString group;
    QDateTime from;
    QDateTime until;
    QString sha256; // set by preparePublication
};

// Checks the request as the test program will read the base (every limit of the base reader,
// and no error otbtool check would report), fills the name and the hash and simplifies the
// name and the group. Nothing is sent anywhere.
Status preparePublication(PublishRequest *request);

// Publishes a prepared request in the journal at location (a teacher's role). An earlier
// publication of the same name for the same group is replaced; *replaced receives its
// numbers. *published: the new publication as stored.
Status publishBase(const QString &location, const PublishRequest &request, PublishedBase *published,
                   QList<qint64> *replaced = nullptr);
// Takes these publications back; *removed: the numbers that were there.
Status unpublishBases(const QString &location, const QList<qint64> &ids, QList<qint64> *removed);
// Takes back every publication whose window has closed; *removed: their numbers.
Status unpublishClosed(const QString &location, QList<qint64> *removed);
// Every publication, oldest first, with its state (the teacher's role).
Status listPublishedBases(const QString &location, std::vector<PublishedBase> *out);

// What a station sees: the tests published for its group (or for every group) that are open
// now by the server's clock, by name.
Status listOpenTests(const QString &location, const QString &group,
                     std::vector<PublishedBase> *out);
// Reads the bytes of the published test id (open now for group) into *image, checked against
// the SHA-256 the journal holds for them (and expectedSha256, when given: what the list
// showed) and against the base reader's size limit; *test receives the publication. The
// bytes go nowhere else. Any thread.
Status fetchPublishedTest(const QString &location, qint64 id, const QString &group,
                          const QString &expectedSha256, QByteArray *image, PublishedBase *test);
// Parses the fetched image with the base reader into *document (replaced only when all of it
// was read), then wipes the image. The thread that will use the document.
Status readPublishedTest(QByteArray *image, const PublishedBase &test, BaseDocument *document);
// Reads the published test id (open now for group) into memory and parses it with the base
// reader: the bytes must have the SHA-256 the journal holds for them (and expectedSha256,
// when given: what the list showed). *document is replaced only when all of it was read;
// *test receives the publication's name, file name and hash.
Status openPublishedTest(const QString &location, qint64 id, const QString &group,
                         const QString &expectedSha256, BaseDocument *document,
                         PublishedBase *test);

// The source name a base opened from the journal carries instead of a file path, in the
// records of its runs: "published:ID/FILE".
QString publishedSource(const PublishedBase &test);

// The schema step that adds publications to a PostgreSQL journal (schema: a quoted
// identifier): the table, the stations' two functions, and no rights for anyone.
QStringList publishedBasesSchemaStatements(const QString &schema);
// The rights initSharedJournal gives: the station group may call the two functions; the
// teacher may publish, list and take back. stations: the station roles, comma-separated.
QStringList publishedBasesGrants(const QString &schema, const QString &stationGroup,
                                 const QString &stations, const QString &teacher);

} // namespace orvant

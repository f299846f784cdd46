/*
 * Settles which journal a program uses and turns its location into an address. A location passes
 * first through journalLocation, which picks one string from the candidate sources, then through
 * parseJournalLocation, which makes a SQLite address of it, hands PostgreSQL URIs to
 * parsePostgresLocation or refuses it with a reason. That parser and journalLocationIn tell files
 * from other text by the same two patterns, so a change to either pattern affects both.
 * ensureJournalFolder is a separate step that works on a file path.
 */
#include "journal/journal_location.h"

#include "journal/postgres_location.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

bool isRelativeFile(const QString &location) {
    return !isPostgresLocation(location) && QDir::isRelativePath(location);
}

} // namespace

QString journalLocation(const QString &option, const QString &environment, const QString &settings,
                        const QString &defaultFile) {
    // The option hides the environment. A relative name from either is returned as typed, and
    // parseJournalLocation resolves it against the current folder.
    for (const QString *candidate : {&option, &environment}) {
        if (!candidate->trimmed().isEmpty())
            return candidate->trimmed();
    }
    const QString fromSettings = settings.trimmed();
    if (!fromSettings.isEmpty()) {
        // A settings file is read wherever the program was started from; its relative names
        // mean the data folder, so that the journal does not follow the current folder.
        if (isRelativeFile(fromSettings) && !fromSettings.contains(u'='))
            return QDir::cleanPath(QFileInfo(defaultFile).absolutePath() + u'/' + fromSettings);
        // Text with an equals sign also comes back unchanged: joined to a folder, host=db would
        // pass for a file name and miss the keyword refusal in parseJournalLocation.
        return fromSettings;
    }
    return defaultFile;
}

QString defaultJournalFile() {
    // AppDataLocation of the test program, spelled out so that otbtool finds the same file.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           u"/orvant2000/orvant/journal.sqlite"_s;
}

QString settingsJournalLocation() {
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, u"orvant2000"_s,
                             u"orvant"_s);
    // A missing key gives an empty string, so journalLocation goes on to the default file.
    return settings.value(QLatin1StringView(JournalSettingsKey)).toString();
}

QString resolveJournalLocation(const QString &option) {
    return journalLocation(option, qEnvironmentVariable(JournalEnvironmentVariable),
                           settingsJournalLocation(), defaultJournalFile());
}

namespace {

// At least two characters must stand before the colon, so C:/j.sqlite counts as a file.
// results:2.sqlite is taken for a scheme, but ./results:2.sqlite is not, as it starts with a dot.
const QRegularExpression &schemePattern() {
    static const QRegularExpression scheme(u"^[A-Za-z][A-Za-z0-9+.-]+:"_s);
    return scheme;
}

const QRegularExpression &keywordsPattern() {
    static const QRegularExpression keywords(u"^[A-Za-z_]+\\s*="_s);
    return keywords;
}

} // namespace

QString journalLocationIn(const QString &given, const QString &directory) {
    const QString location = given.trimmed();
    if (location.isEmpty() || isPostgresLocation(location) ||
        schemePattern().match(location).hasMatch() || keywordsPattern().match(location).hasMatch())
        return location;
    return QDir::cleanPath(QDir(directory).absoluteFilePath(location));
}

JournalAddress parseJournalLocation(const QString &given) {
    const QString location = given.trimmed();
    JournalAddress a;
    if (isPostgresLocation(location))
        return parsePostgresLocation(location);
    const QRegularExpression &scheme = schemePattern();
    const QRegularExpression &keywords = keywordsPattern();
    if (location.isEmpty()) {
        a.error = u"журнал не задан"_s;
    } else if (keywords.match(location).hasMatch()) {
        // Quotes just the text before the first equals sign, since a password may follow:
        // password=abc is reported as password.
        a.error = u"«%1…» похоже на строку параметров PostgreSQL, а не на файл: укажите адрес "
                  u"postgresql://роль@сервер/база"_s.arg(location.section(u'=', 0, 0));
        a.display = location.section(u'=', 0, 0) + u"=…"_s;
    } else if (scheme.match(location).hasMatch()) {
        a.error = u"неизвестный вид адреса журнала «%1…»: нужен файл SQLite или адрес "
                  u"postgresql://"_s.arg(scheme.match(location).captured(0));
        a.display = scheme.match(location).captured(0) + u"…"_s;
    } else if (location.contains(QChar(0))) {
        a.error = u"недопустимый символ в имени файла журнала"_s;
    } else {
        a.kind = JournalAddress::Kind::SQLite;
        // ./a/../j.sqlite and j.sqlite give the same identity here.
        a.identity = QDir::cleanPath(QFileInfo(location).absoluteFilePath());
        a.display = a.identity;
        return a;
    }
    if (a.display.isEmpty())
        a.display = location;
    return a;
}

QString locationWithoutPassword(QString location) {
    static const QRegularExpression userinfo(u"^(postgres(?:ql)?://[^/@?]*?):[^/@?]*@"_s);
    location.replace(userinfo, u"\\1@"_s);
    static const QRegularExpression query(u"([?&])[^&]*password[^&]*(&|$)"_s,
                                          QRegularExpression::CaseInsensitiveOption);
    // A match consumes the "&" that the next parameter needs as its own start, so one pass can
    // skip a neighbour: ?password=a&sslpassword=b&x=1 becomes ?sslpassword=b&x=1, and the second
    // pass leaves ?x=1.
    while (query.match(location).hasMatch())
        location.replace(query, u"\\1"_s);
    while (location.endsWith(u'?') || location.endsWith(u'&'))
        location.chop(1);
    return location;
}

Status ensureJournalFolder(const QString &file) {
    const QString folder = QFileInfo(file).absolutePath();
    if (QFileInfo(folder).isDir())
        return {};
    const QString data =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    const QString own = data + u"/orvant2000"_s;
    // Resolves ".." before the prefix test; otherwise orvant2000/../other would count as lying
    // inside orvant2000.
    const QString clean = QDir::cleanPath(folder);
    // The added slash keeps a sibling such as orvant2000-old from matching the prefix.
    if (clean != own && !clean.startsWith(own + u'/'))
        return Status::failure(
            Status::Code::CannotCreate,
            u"папки %1 нет; журнал создаёт папку только в своей папке данных (%2)"_s.arg(folder,
                                                                                         own));
    if (!QDir().mkpath(clean))
        return Status::failure(Status::Code::CannotCreate,
                               u"не удалось создать папку %1"_s.arg(clean));
    // The station's results are its user's own.
    for (QString f = clean; f.size() >= own.size(); f = QFileInfo(f).absolutePath()) {
        ::chmod(QFile::encodeName(f).constData(), 0700);
        // The walk goes upwards from the new folder and ends here, so the shared data folder above
        // keeps its mode.
        if (f == own)
            break;
    }
    return {};
}

} // namespace orvant

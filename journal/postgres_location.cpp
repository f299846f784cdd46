#include "journal/postgres_location.h"

#include "journal/journal_record.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvant {

bool isPostgresLocation(const QString &location) {
    return location.startsWith("postgresql://"_L1) || location.startsWith("postgres://"_L1);
}

bool isValidRoleName(const QString &name) {
    static const QRegularExpression re(u"^[a-z_][a-z0-9_]{0,62}$"_s);
    return re.match(name).hasMatch();
}

namespace {

// Single quotes and backslashes escaped as libpq's keyword=value syntax wants them.
QString conninfoValue(const QString &value) {
    QString v = value;
    v.replace(u'\\', "\\\\"_L1).replace(u'\'', "\\'"_L1);
    return u'\'' + v + u'\'';
}

// Percent-decoding as libpq does it: %XX only, "+" is a plus. False on a broken escape or
// a decoded NUL.
bool percentDecode(const QString &text, QString *out) {
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes += utf8[i];
            continue;
        }
        if (i + 2 >= utf8.size())
            return false;
        bool ok = false;
        const int value = utf8.mid(i + 1, 2).toInt(&ok, 16);
        if (!ok || value == 0)
            return false;
        bytes += char(value);
        i += 2;
    }
    *out = QString::fromUtf8(bytes);
    return !out->contains(QChar(0));
}

const QString kPasswordRefused =
    u"пароль в адресе журнала не принимается: храните его в файле ~/.pgpass"_s;

struct Host {
    QString host;
    QString port;
};

// A socket folder as a URI carries it.
QString encodeHost(const QString &host) {
    return host.startsWith(u'/') ? QString::fromLatin1(QUrl::toPercentEncoding(host)) : host;
}

bool isLoopbackName(const QString &host) {
    const QString h = host.toLower();
    return h == "localhost"_L1 || h == "localhost."_L1 || h == "127.0.0.1"_L1 || h == "::1"_L1 ||
           h == "0:0:0:0:0:0:0:1"_L1;
}

// A host as libpq takes it: a name or address, or an absolute socket folder.
bool validHost(const QString &host) {
    if (host.startsWith(u'/'))
        return !host.contains(QChar(0)) && !host.contains(u',');
    static const QRegularExpression name(u"^[A-Za-z0-9._:-]{1,253}$"_s);
    return name.match(host).hasMatch();
}

bool validPort(const QString &port) {
    bool ok = false;
    const int p = port.toInt(&ok);
    return ok && p >= 1 && p <= 65535 && port == QString::number(p);
}

// The query keys a journal URI may carry, each with the check of its value. Anything else
// (options, service, passfile of another's, …) could change what the connection does.
bool checkedOption(const QString &key, const QString &value, QString *error) {
    auto oneOf = [&](std::initializer_list<const char *> values) {
        for (const char *v : values) {
            if (value == QLatin1StringView(v))
                return true;
        }
        *error = u"недопустимое значение параметра %1 в адресе журнала"_s.arg(key);
        return false;
    };
    if (key == "sslmode"_L1)
        return oneOf({"disable", "allow", "prefer", "require", "verify-ca", "verify-full"});
    if (key == "gssencmode"_L1 || key == "channel_binding"_L1)
        return oneOf({"disable", "prefer", "require"});
    if (key == "target_session_attrs"_L1)
        return oneOf({"any", "read-write", "read-only", "primary", "standby", "prefer-standby"});
    if (key == "sslrootcert"_L1 || key == "sslcert"_L1 || key == "sslkey"_L1 ||
        key == "sslcrl"_L1 || key == "sslcrldir"_L1) {
        if (value.isEmpty() || value.contains(QChar(0))) {
            *error = u"недопустимое значение параметра %1 в адресе журнала"_s.arg(key);
            return false;
        }
        return true;
    }
    if (key == "connect_timeout"_L1) {
        bool ok = false;
        const int seconds = value.toInt(&ok);
        if (!ok || seconds < 1 || seconds > 30) {
            *error = u"connect_timeout в адресе журнала — целое число секунд от 1 до 30"_s;
            return false;
        }
        return true;
    }
    if (key == "application_name"_L1) {
        static const QRegularExpression re(u"^[A-Za-z0-9 ._-]{0,63}$"_s);
        if (!re.match(value).hasMatch()) {
            *error = u"недопустимое значение параметра application_name в адресе журнала"_s;
            return false;
        }
        return true;
    }
    static const QRegularExpression plainKey(u"^[a-z_]{1,40}$"_s);
    // The key itself is never shown unless it is a plain word: a crafted key may carry a
    // password.
    *error = plainKey.match(key).hasMatch()
                 ? u"параметр %1 в адресе журнала не поддерживается"_s.arg(key)
                 : u"неверный параметр в адресе журнала"_s;
    return false;
}

} // namespace

JournalAddress parsePostgresLocation(const QString &location) {
    JournalAddress a;
    a.kind = JournalAddress::Kind::Invalid;
    const qsizetype schemeEnd = location.indexOf("://"_L1);
    QString rest = location.mid(schemeEnd + 3);
    auto invalid = [&](const QString &why) {
        a.kind = JournalAddress::Kind::Invalid;
        a.error = u"неверный адрес журнала: "_s + why;
        a.display = u"postgresql://…"_s;
        a.conninfo.clear();
        a.identity.clear();
        return a;
    };
    if (rest.contains(QChar(0)) || rest.contains(u' ') || rest.contains(u'\n') ||
        rest.contains(u'\t') || rest.contains(u'\r'))
        return invalid(u"пробелы и управляющие символы не допускаются"_s);
    QString query;
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    if (rest.contains(u'#'))
        return invalid(u"знак # не допускается"_s);
    QString authority = rest;
    QString path;
    if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0) {
        authority = rest.left(slash);
        path = rest.mid(slash + 1);
    }
    QString user;
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        const QString userinfo = authority.left(at);
        authority = authority.mid(at + 1);
        const qsizetype colon = userinfo.indexOf(u':');
        if (colon >= 0) {
            a.error = kPasswordRefused;
            a.display = u"postgresql://…"_s;
            return a;
        }
        if (!percentDecode(userinfo, &user))
            return invalid(u"неверная %-последовательность в имени роли"_s);
    }
    std::vector<Host> hosts;
    if (!authority.isEmpty()) {
        for (const QString &hostEntry : authority.split(u',')) {
            Host h;
            QString hostText = hostEntry;
            if (hostEntry.startsWith(u'[')) {
                const qsizetype close = hostEntry.indexOf(u']');
                if (close < 0)
                    return invalid(u"нет закрывающей скобки у адреса IPv6"_s);
                hostText = hostEntry.mid(1, close - 1);
                const QString after = hostEntry.mid(close + 1);
                if (!after.isEmpty()) {
                    if (!after.startsWith(u':'))
                        return invalid(u"лишние знаки после адреса IPv6"_s);
                    h.port = after.mid(1);
                }
            } else if (const qsizetype colon = hostEntry.lastIndexOf(u':'); colon >= 0) {
                hostText = hostEntry.left(colon);
                h.port = hostEntry.mid(colon + 1);
            }
            if (!percentDecode(hostText, &h.host))
                return invalid(u"неверная %-последовательность в имени сервера"_s);
            if (!h.host.isEmpty() && !validHost(h.host))
                return invalid(u"неверное имя сервера"_s);
            if (!h.port.isEmpty() && !validPort(h.port))
                return invalid(u"неверный порт «%1»"_s.arg(h.port.left(12)));
            hosts.push_back(h);
        }
    }
    QString dbname;
    if (!percentDecode(path, &dbname))
        return invalid(u"неверная %-последовательность в имени базы"_s);

    QStringList options; // key='value' of the accepted query keys, in their order
    QStringList shownQuery;
    bool timeoutGiven = false;
    bool hostAddrOnly = false; // the hosts came from hostaddr: not named in the conninfo
    if (!query.isEmpty()) {
        for (const QString &item : query.split(u'&', Qt::SkipEmptyParts)) {
            const qsizetype eq = item.indexOf(u'=');
            QString key;
            QString value;
            if (eq < 0 || !percentDecode(item.left(eq), &key) ||
                !percentDecode(item.mid(eq + 1), &value))
                return invalid(u"неверный параметр в адресе журнала"_s);
            if (key == "password"_L1 || key.contains("password"_L1)) {
                a.error = kPasswordRefused;
                a.display = u"postgresql://…"_s;
                return a;
            }
            if (key == "host"_L1 || key == "hostaddr"_L1) {
                if (value.isEmpty())
                    continue;
                std::vector<Host> given;
                for (const QString &h : value.split(u',')) {
                    if (!validHost(h))
                        return invalid(u"неверное имя сервера"_s);
                    given.push_back(
                        {h, given.size() < hosts.size() ? hosts[given.size()].port : QString()});
                }
                if (key == "hostaddr"_L1) {
                    // Where a named host is; the name, when there is one, stays the identity.
                    options << key + u'=' + conninfoValue(value);
                    if (!hostAddrOnly && std::any_of(hosts.begin(), hosts.end(), [](const Host &h) {
                            return !h.host.isEmpty();
                        }))
                        continue;
                    hostAddrOnly = true;
                }
                hosts = given;
                shownQuery << key + u'=' + value;
                continue;
            }
            if (key == "port"_L1) {
                const QStringList ports = value.split(u',');
                for (const QString &p : ports) {
                    if (!validPort(p))
                        return invalid(u"неверный порт «%1»"_s.arg(p.left(12)));
                }
                if (hosts.empty())
                    hosts.push_back({});
                for (std::size_t i = 0; i < hosts.size(); ++i)
                    hosts[i].port = ports[std::min<qsizetype>(qsizetype(i), ports.size() - 1)];
                shownQuery << key + u'=' + value;
                continue;
            }
            if (key == "user"_L1) {
                user = value;
                continue;
            }
            if (key == "dbname"_L1) {
                dbname = value;
                continue;
            }
            QString why;
            if (!checkedOption(key, value, &why)) {
                a.error = why;
                a.display = u"postgresql://…"_s;
                return a;
            }
            timeoutGiven = timeoutGiven || key == "connect_timeout"_L1;
            options << key + u'=' + conninfoValue(value);
            shownQuery << key + u'=' + value;
        }
    }
    if (user.contains(QChar(0)) || dbname.contains(QChar(0)))
        return invalid(u"недопустимый символ"_s);

    QStringList parts;
    QStringList hostList;
    QStringList portList;
    for (const Host &h : hosts) {
        hostList << h.host;
        portList << h.port;
    }
    if (!hostAddrOnly && !hosts.empty() && !hostList.join(QString()).isEmpty())
        parts << u"host="_s + conninfoValue(hostList.join(u','));
    if (!portList.join(QString()).isEmpty()) {
        for (QString &p : portList) {
            if (p.isEmpty())
                p = u"5432"_s;
        }
        parts << u"port="_s + conninfoValue(portList.join(u','));
    }
    if (!user.isEmpty())
        parts << u"user="_s + conninfoValue(user);
    if (!dbname.isEmpty())
        parts << u"dbname="_s + conninfoValue(dbname);
    for (const QString &o : options) {
        if (!o.startsWith("host="_L1))
            parts << o;
    }
    // A dead or silent server must not hold a station: connecting, every statement and a
    // link that stops answering all end within seconds.
    if (!timeoutGiven)
        parts << u"connect_timeout='5'"_s;
    parts << u"keepalives='1'"_s << u"keepalives_idle='5'"_s << u"keepalives_interval='2'"_s
          << u"keepalives_count='3'"_s << u"tcp_user_timeout='10000'"_s
          << u"options='-c statement_timeout=10000'"_s;
    a.conninfo = parts.join(u' ');

    // The identity: who, where, which database; how the connection is made stays out.
    QString osUser = user.isEmpty() ? qEnvironmentVariable("PGUSER") : user;
    if (osUser.isEmpty())
        osUser = osUserName();
    QStringList where;
    if (hosts.empty())
        hosts.push_back({});
    for (const Host &h : hosts) {
        QString host = h.host;
        if (host.isEmpty())
            host = u"/var/run/postgresql"_s;
        else if (host.startsWith(u'/'))
            host = QDir::cleanPath(host);
        else if (isLoopbackName(host))
            host = u"localhost"_s;
        else
            host = host.toLower();
        if (host == "/run/postgresql"_L1)
            host = u"/var/run/postgresql"_s;
        const QString port = h.port.isEmpty() ? u"5432"_s : h.port;
        a.ports.push_back(port.toInt());
        where << encodeHost(host) + u':' + port;
    }
    std::sort(where.begin(), where.end());
    a.identity = u"postgresql://%1@%2/%3"_s.arg(osUser, where.join(u','),
                                                dbname.isEmpty() ? osUser : dbname);
    QString shownHosts;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (i)
            shownHosts += u',';
        QString host = hosts[i].host;
        if (host.contains(u':') && !host.startsWith(u'/'))
            host = u'[' + host + u']';
        shownHosts += encodeHost(host);
        if (!hosts[i].port.isEmpty())
            shownHosts += u':' + hosts[i].port;
    }
    a.display = u"postgresql://"_s + (user.isEmpty() ? QString() : user + u'@') + shownHosts +
                u'/' + dbname + (shownQuery.isEmpty() ? QString() : u'?' + shownQuery.join(u'&'));
    a.kind = JournalAddress::Kind::PostgreSQL;
    return a;
}

} // namespace orvant

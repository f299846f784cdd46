/*
 * Takes a connection URI apart by hand, and separately removes the password from one for display.
 * The parser first finds where the host part ends, then reads user, hosts, database and parameters
 * in that order, cutting each piece out before decoding it, so that an encoded separator such as
 * %2F stays part of a name. It fills a local object and hands it over only when the whole text was
 * accepted, so a refused URI leaves *out as it was. The display function works on the raw text
 * with patterns and does not need a URI the parser accepts.
 */
#include "journal/journal_uri.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// Percent-decoding as libpq does it: %XX only, the bytes as UTF-8, '+' kept as it is.
bool decode(const QString &text, QString *out) {
    QByteArray bytes;
    const QByteArray raw = text.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes += raw[i];
            continue;
        }
        // Two hex digits must follow: "%2F" becomes "/", while "%2" at the end or "%zz" fails and
        // leaves *out untouched.
        if (i + 2 >= raw.size() || !std::isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(raw[i + 2])))
            return false;
        bytes += char(QByteArray::fromHex(raw.mid(i + 1, 2)).at(0));
        i += 2;
    }
    *out = QString::fromUtf8(bytes);
    // %00 is refused because libpq takes C strings, which would end at that byte.
    return !bytes.contains('\0');
}

} // namespace

bool parsePostgresUri(const QString &uri, PostgresUri *out, QString *error) {
    PostgresUri u;
    QString rest;
    for (const QLatin1StringView scheme : {"postgresql://"_L1, "postgres://"_L1}) {
        if (uri.startsWith(scheme)) {
            rest = uri.mid(scheme.size());
            break;
        }
    }
    if (rest.isNull()) {
        *error = u"адрес журнала должен начинаться с postgresql://"_s;
        return false;
    }
    auto bad = [&](const QString &what) {
        *error = u"неверный адрес журнала: %1"_s.arg(what);
        return false;
    };
    // Whichever of "/" and "?" comes first ends the host part: "u@h:5433/db?x=1" gives "u@h:5433"
    // and the tail "/db?x=1".
    const qsizetype end = [&] {
        const qsizetype slash = rest.indexOf(u'/');
        const qsizetype question = rest.indexOf(u'?');
        if (slash < 0)
            return question < 0 ? rest.size() : question;
        return question < 0 ? slash : std::min(slash, question);
    }();
    QString authority = rest.left(end);
    QString tail = rest.mid(end);

    // The last "@" and then the first ":" divide the text, so "ann:a@b:c@h" gives the user ann,
    // the password "a@b:c" and the host h.
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        const qsizetype colon = userInfo.indexOf(u':');
        if (!decode(colon < 0 ? userInfo : userInfo.left(colon), &u.user))
            return bad(u"неверная %-последовательность в имени пользователя"_s);
        if (colon >= 0) {
            u.hasPassword = true;
            decode(userInfo.mid(colon + 1), &u.password);
        }
    }

    // Hosts: host[:port] separated by commas; [address] for IPv6.
    const QStringList hostEntries = authority.split(u',');
    for (const QString &hostEntry : hostEntries) {
        QString host;
        QString port;
        if (hostEntry.startsWith(u'[')) {
            const qsizetype close = hostEntry.indexOf(u']');
            if (close < 0)
                return bad(u"нет закрывающей скобки в адресе IPv6 «%1»"_s.arg(hostEntry));
            host = hostEntry.mid(1, close - 1);
            const QString after = hostEntry.mid(close + 1);
            if (!after.isEmpty() && !after.startsWith(u':'))
                return bad(u"лишнее после адреса IPv6 «%1»"_s.arg(hostEntry));
            port = after.mid(1);
        } else {
            const qsizetype colon = hostEntry.lastIndexOf(u':');
            if (!decode(colon < 0 ? hostEntry : hostEntry.left(colon), &host))
                return bad(u"неверная %-последовательность в имени сервера «%1»"_s.arg(hostEntry));
            if (colon >= 0)
                port = hostEntry.mid(colon + 1);
        }
        static const QRegularExpression digits(u"^[0-9]{1,5}$"_s);
        // At most five digits get as far as toInt(), so it cannot overflow; 99999 passes the
        // pattern and fails the range. An empty port is kept as the default.
        if (!port.isEmpty() &&
            (!digits.match(port).hasMatch() || port.toInt() < 1 || port.toInt() > 65535))
            return bad(u"неверный порт «%1»"_s.arg(port));
        // Checked after decoding, so a blank written as %20 in a host name is caught too.
        if (host.contains(u' ') || host.contains(u'\''))
            return bad(u"неверное имя сервера «%1»"_s.arg(host));
        // Both lists grow together, so the same index names one server: "a,b:5433" gives hosts a
        // and b with ports "" and 5433.
        u.hosts << host;
        u.ports << port;
    }

    QString query;
    if (tail.startsWith(u'/')) {
        const qsizetype question = tail.indexOf(u'?');
        const QString path = question < 0 ? tail.mid(1) : tail.mid(1, question - 1);
        if (!decode(path, &u.dbname))
            return bad(u"неверная %-последовательность в имени базы"_s);
        query = question < 0 ? QString() : tail.mid(question + 1);
    } else if (tail.startsWith(u'?')) {
        query = tail.mid(1);
    }
    for (const QString &item : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(u'=');
        // Refuses an item without "=" and one with an empty name; "x=" is accepted with an empty
        // value.
        if (eq <= 0)
            return bad(u"параметр без значения «%1»"_s.arg(item.left(40)));
        QString key;
        QString value;
        if (!decode(item.left(eq), &key) || !decode(item.mid(eq + 1), &value))
            return bad(u"неверная %-последовательность в параметре"_s);
        // Replaces a password from the user part and stays out of parameters, so callers have one
        // field to look at.
        if (key == "password"_L1) {
            u.hasPassword = true;
            u.password = value;
            continue;
        }
        u.parameters.append({key, value});
    }
    *out = std::move(u);
    return true;
}

QString displayPostgresUri(const QString &uri) {
    QString shown = uri;
    // user:password@ → user@, in the part before the path.
    static const QRegularExpression userPassword(u"^(postgres(?:ql)?://[^/?@:]*):[^/?@]*@"_s);
    shown.replace(userPassword, u"\\1@"_s);
    static const QRegularExpression passwordParameter(u"([?&])password=[^&]*(&|$)"_s);
    shown.replace(passwordParameter, u"\\1"_s);
    // Removing a lone or last parameter leaves its separator behind: "db?password=x" has become
    // "db?" by now.
    if (shown.endsWith(u'&') || shown.endsWith(u'?'))
        shown.chop(1);
    return shown;
}

} // namespace orvant

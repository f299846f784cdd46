/*
 * Sets up a throwaway database server with PostgreSQL's own command-line tools and keeps it for
 * the life of one object. start() finds the programs, prepares the folder, runs initdb, appends
 * settings, brings the server up through resume() and creates the database over an admin
 * connection. The tools go through run(), which picks the user and collects the output. Afterwards
 * socketDir() and uri() tell callers where to connect, and pause() and resume() take the same
 * cluster down and up with its data kept.
 */
#pragma once

// A private PostgreSQL server for tests and benchmarks: a cluster made with initdb in a
// temporary folder, listening only on a Unix socket in that folder (no TCP unless
// listenOnLoopback() was called before start(): then also on 127.0.0.1 at a free port),
// trusting local connections. As root the server runs as the postgres user, which owns the
// folder.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace orvant::testing {

class PgCluster {
public:
    // Runs before the members are destroyed, so the server is stopped before m_dir removes the
    // folder holding its data and socket.
    ~PgCluster() { stop(); }

    // Also TCP on 127.0.0.1, at a port no one listens on now; false when none is found.
    bool listenOnLoopback() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        // The zeroed sin_port asks the kernel for a free port, and getsockname() reads back which
        // one it gave. The socket is then closed so that the server can bind that port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
        ::close(fd);
        if (!ok)
            return false;
        // Both are read when start() writes postgresql.conf, hence the required order: a later
        // call would change what port() and uri() report but not where the server listens.
        m_port = ntohs(address.sin_port);
        m_tcp = true;
        return true;
    }
    int port() const { return m_port; }

    // Makes and starts the cluster with a database "orvant"; false with the reason when
    // PostgreSQL is not installed or will not start here.
    bool start(QString *why) {
        m_bin = findBin();
        if (m_bin.isEmpty()) {
            *why = QStringLiteral("PostgreSQL server programs not found (package postgresql)");
            return false;
        }
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            *why = QStringLiteral("Qt's PostgreSQL driver is missing (package libqt6sql6-psql)");
            return false;
        }
        if (!m_dir.isValid()) {
            *why = QStringLiteral("no temporary folder");
            return false;
        }
        m_root = m_dir.path();
        ::chmod(QFile::encodeName(m_root).constData(), 0755);
        QDir(m_root).mkpath(QStringLiteral("sock"));
        // PostgreSQL refuses to run as root. The folder and its sock subfolder, both made by root
        // here, change owner so that initdb can create the data folder and the server its log and
        // socket.
        if (::geteuid() == 0) {
            const passwd *pw = ::getpwnam("postgres");
            if (!pw) {
                *why = QStringLiteral("running as root and there is no postgres user");
                return false;
            }
            for (const QString &p : {m_root, socketDir()})
                if (::chown(QFile::encodeName(p).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                    *why = QStringLiteral("cannot hand the folder to postgres");
                    return false;
                }
        }
        QString out;
        // The superuser is named postgres whoever runs initdb, which the admin connection below
        // relies on. Skipping the sync, like fsync = off below, gives up crash durability for
        // speed, as the data goes away with the folder.
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), QStringLiteral("postgres"),
                  QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                  QStringLiteral("--no-sync")},
                 &out)) {
            *why = QStringLiteral("initdb failed: ") + out;
            return false;
        }
        QFile conf(dataDir() + QStringLiteral("/postgresql.conf"));
        if (conf.open(QIODevice::Append)) {
            // The last entry for a setting wins in postgresql.conf, so appending overrides what
            // initdb wrote. An empty listen_addresses turns TCP off; the port still matters then,
            // because it is part of the socket's file name.
            conf.write("listen_addresses = '" + QByteArray(m_tcp ? "127.0.0.1" : "") +
                       "'\nunix_socket_directories = '" + QFile::encodeName(socketDir()) +
                       "'\nmax_connections = 100\nfsync = off\nport = " +
                       QByteArray::number(m_port) + "\n");
            conf.close();
        }
        if (!resume(&out)) {
            *why = QStringLiteral("pg_ctl start failed: ") + out;
            return false;
        }
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg-cluster-admin"));
        db.setConnectOptions(QStringLiteral("host=%1 port=%2 user=postgres dbname=postgres")
                                 .arg(socketDir())
                                 .arg(m_port));
        bool made = false;
        if (db.open()) {
            QSqlQuery q(db);
            made = q.exec(QStringLiteral("CREATE DATABASE orvant"));
            if (!made)
                *why = q.lastError().text();
            db.close();
        } else {
            *why = db.lastError().text();
        }
        // removeDatabase() wants no handle of the connection left, so db is emptied first; the
        // query has already gone out of scope.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("pg-cluster-admin"));
        m_running = made;
        return made;
    }

    // Stops the server (fast: open connections are cut) and starts it again.
    bool pause() {
        QString out;
        const bool ok = run(QStringLiteral("pg_ctl"),
                            {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"),
                             QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
                            &out);
        return ok;
    }
    bool resume(QString *out = nullptr) {
        QString o;
        // With -w a successful start means the server accepts connections, so start() can connect
        // at once. With -l the server's output goes to a file and not into the pipe that run()
        // reads.
        return run(QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"),
                    m_root + QStringLiteral("/server.log"), QStringLiteral("-w"),
                    QStringLiteral("start")},
                   out ? out : &o);
    }
    void stop() {
        if (m_running) {
            pause();
            m_running = false;
        }
    }

    // Meaningful only once start() has set m_root.
    QString socketDir() const { return m_root + QStringLiteral("/sock"); }
    // A libpq URI of the database "orvant" as user.
    QString uri(const QString &user = QStringLiteral("postgres"),
                const QString &database = QStringLiteral("orvant")) const {
        // The host is a query parameter because the socket folder is a path with slashes; libpq
        // takes a host that begins with a slash as a socket directory.
        return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=%4")
            .arg(database, socketDir(), QString::number(m_port), user);
    }

private:
    QString dataDir() const { return m_root + QStringLiteral("/data"); }

    static QString findBin() {
        QDir lib(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Newest first, compared as numbers: as text, "9" would come before "16". A name that is
        // not a whole number, such as "9.6", counts as 0 and goes last.
        std::sort(versions.begin(), versions.end(),
                  [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
        for (const QString &v : versions) {
            const QString bin = lib.filePath(v + QStringLiteral("/bin"));
            if (QFile::exists(bin + QStringLiteral("/initdb")))
                return bin;
        }
        return QString();
    }

    bool run(const QString &program, const QStringList &args, QString *out) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QString path = m_bin + u'/' + program;
        if (::geteuid() == 0)
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                QStringLiteral("--"), path} +
                        args);
        else
            p.start(path, args);
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            *out = QStringLiteral("timed out");
            return false;
        }
        *out = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/orvant-pg-XXXXXX")};
    QString m_root;
    QString m_bin;
    bool m_running = false;
    bool m_tcp = false;
    int m_port = 5432;
};

} // namespace orvant::testing

#pragma once

// What the suites of published tests share: a base file the test program takes, and a
// shared journal made by otbtool journal init on a private server.

#include "tests/base/base_fixture.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/process_run.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace orvant::testing::publish_fixture {

using namespace Qt::StringLiterals;

// A base of plain-text questions on a five-point scale; question n reads
// "Вопрос n теста «name»", its right answer is the second.
inline QByteArray sampleBase(const QString &name, int questions = 3) {
    fixture::HeaderFields h;
    h.baseName = name;
    h.description = u"Опубликованный тест"_s;
    h.ballSys = 5;
    h.validBall = 3;
    h.timeAllMin = 10;
    h.timeOne = 60;
    h.usedQuests = questions;
    QByteArray image = fixture::header(h);
    for (int q = 0; q < questions; ++q) {
        image += fixture::question(u"Вопрос %1 теста «%2»"_s.arg(q + 1).arg(name), 1);
        for (int a = 0; a < 3; ++a)
            image += fixture::answer(u"Ответ %1"_s.arg(a + 1));
    }
    return image;
}

inline QString sha(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A new database named name on the cluster, set up as a shared journal with the station
// role station and the teacher role teacher; false when init failed (its error in *why).
inline bool sharedJournal(const PgCluster &pg, const QString &name, const QString &station,
                          const QString &teacher, QString *why) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"publish-fixture"_s);
        db.setConnectOptions(
            u"host=%1 port=%2 user=postgres dbname=postgres"_s.arg(pg.socketDir()).arg(pg.port()));
        if (db.open())
            QSqlQuery(db).exec(u"CREATE DATABASE "_s + name);
        db.close();
    }
    QSqlDatabase::removeDatabase(u"publish-fixture"_s);
    const Run init = otbtool({u"journal"_s, u"init"_s, pg.uri(u"postgres"_s, name), u"--station"_s,
                              station, u"--teacher"_s, teacher});
    *why = init.err;
    return init.exitCode == 0;
}

} // namespace orvant::testing::publish_fixture

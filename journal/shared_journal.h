#pragma once

// Setting up a shared PostgreSQL journal for a classroom (otbtool journal init).

#include "journal/journal_store.h"

#include <QStringList>

namespace orvant {

// Creates the schema of a shared PostgreSQL journal (as the URI's user, who must be allowed
// to) and the roles: one per station (or one shared by all), which may only add records
// through the journal's checking function, and the teacher's, which may read and delete
// them. Roles that exist already are given the rights again; direct rights on the tables a
// station had are taken. As a superuser it also hides other sessions' statements from the
// database's roles. *log receives one line per step done. Every step but hiding the
// statements runs in one transaction: on a failure nothing is changed and nothing is
// logged as done.
Status initSharedJournal(const QString &uri, const QStringList &stationRoles,
                         const QString &teacherRole, QStringList *log);

} // namespace orvant

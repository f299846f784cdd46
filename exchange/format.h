#pragma once

// The formats of learning platforms and what a reader of one gives, shared by the readers and
// writers (readers_writers.h) and their callers (exchange.h).

#include "base/base_model.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace orvant::exchange {

enum class Format { Gift, Aiken, MoodleXml };

QString formatTitle(Format format); // "GIFT", "Aiken", "Moodle XML"

// What a reader gives: the questions in file order, the categories the file names (in the
// order they first appear; category is the first of them, empty when it names none), for each
// question the index of its category in categories (-1 before the first) and one Russian line
// for every question or part that was not carried over.
struct Imported {
    std::vector<orvant::TDataBase> questions;
    QString category;
    QString description; // the first category's description (Moodle XML <info>), plain text
    QStringList categories;
    std::vector<int> questionCategory;
    QStringList report;
};

// The index of the category name in imported's categories, added when new (the first also
// becomes imported.category); -1 for an empty name.
int addCategory(Imported &imported, const QString &name);

} // namespace orvant::exchange

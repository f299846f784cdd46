#pragma once

#include "ui/app_start.h"

#include <QString>

namespace orvant::tester {

// The test program's own command-line options, in one place: what they are, their help lines
// and how their values are taken.
struct TesterOptions {
    // --journal LOCATION: a file name made absolute against the folder the program was started
    // from, or as given when it is no file name (a postgresql:// URI, or something the journal
    // refuses); empty when not given.
    QString journal;
    // --trial: a trial run from the base editor, which records nothing.
    bool trial = false;
    // --exam: exam mode on a station whose administrator has not locked its settings.
    bool exam = false;
};

// The options for parseStartCommand and handleCommandLine; their read fills *options, which
// must outlive the parse. A blank --journal is a usage error.
orvant::ProgramOptions testerProgramOptions(TesterOptions *options);

} // namespace orvant::tester

#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// The file dialogs of both programs' windows: made on first use (not at start-up, where
// each would cost a look at the file system) and kept, so a second use opens in the folder
// the first one left.

namespace orvant {

struct FileDialogKind {
    QString name{};          // objectName
    QString title{};         // caption; the platform's when empty
    QStringList filters{};   // name filters, the first one chosen
    bool save = false;       // for a file to write (any name), else an existing file to read
    QString defaultSuffix{}; // added to a name typed without one
    QString proposedName{};  // the name offered at first
    // Types by name only: reading a file for its icon would drop the journal's locks.
    bool nameOnlyIcons = false;
    // The pattern is already part of the filter's name: shown once.
    bool hideFilterDetails = false;
    // Kept above the stay-on-top windows of the program (see keepDialogAbove).
    bool keepAbove = false;
};

// *made, or on first call a new dialog of kind, a child of parent, which *made then holds.
QFileDialog *fileDialog(QFileDialog *&made, QWidget *parent, const FileDialogKind &kind);

} // namespace orvant

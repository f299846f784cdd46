/*
 * Builds a file dialog from a FileDialogKind on the first call and hands back the same one
 * afterwards, when parent and kind are no longer looked at.
 */
#include "ui/file_dialogs.h"

#include "ui/name_icons.h"
#include "ui/window_stacking.h"

#include <QFileDialog>

namespace orvant {

QFileDialog *fileDialog(QFileDialog *&made, QWidget *parent, const FileDialogKind &kind) {
    if (made)
        return made;
    auto *dialog = new QFileDialog(parent);
    if (kind.nameOnlyIcons)
        dialog->setIconProvider(nameOnlyIconProvider());
    dialog->setObjectName(kind.name);
    if (!kind.title.isEmpty())
        dialog->setWindowTitle(kind.title);
    dialog->setAcceptMode(kind.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet.
    dialog->setFileMode(kind.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (kind.hideFilterDetails)
        dialog->setOption(QFileDialog::HideNameFilterDetails);
    if (!kind.filters.isEmpty())
        dialog->setNameFilters(kind.filters);
    if (!kind.defaultSuffix.isEmpty())
        dialog->setDefaultSuffix(kind.defaultSuffix);
    if (!kind.proposedName.isEmpty())
        dialog->selectFile(kind.proposedName);
    if (kind.keepAbove)
        keepDialogAbove(dialog);
    // A plain pointer that nothing here resets: it must not be used once parent, which owns the
    // dialog, is destroyed.
    made = dialog;
    return dialog;
}

} // namespace orvant

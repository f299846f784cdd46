#pragma once

class QCoreApplication;

namespace orvant {

// Loads Qt's own Russian texts (file dialogs, message box buttons, the overwrite question), so
// they speak the language of the rest of the program. The translator lives as long as
// application; without the translation installed, Qt's English stays.
void installRussianQtTexts(QCoreApplication &application);

} // namespace orvant

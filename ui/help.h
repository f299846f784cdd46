#pragma once

#include <QString>

namespace orvant {

// The two help calls of the test program. The real one shows our help viewer window; tests
// hand the windows a fake. Both return at once and report nothing: a missing file or topic
// is shown inside the viewer.
class HelpService {
public:
    virtual ~HelpService() = default;
    // Opens fileName at its contents page.
    virtual void helpContents(const QString &fileName) = 0;
    // Opens the topic whose context string is topic in helpFile (the application's help
    // file). Callers do not call it when helpFile is empty.
    virtual void helpJump(const QString &helpFile, const QString &topic) = 0;
    // The directory of the open base, searched first for relative help file names; called at
    // each opening of a base, which ends the help of the base open before.
    virtual void setBaseDirectory(const QString &directory) = 0;
};

} // namespace orvant

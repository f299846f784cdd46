#pragma once

#include "base/base_model.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QProcess;

namespace orvant::editor {

// "Проверить тест": starts the test program on the open base for a trial run (its --trial
// option: nothing goes into the results journal). A base saved and unchanged since is given as
// its own file, so the test program finds the help file beside it; any other base goes as a
// copy into a private temporary folder, with the base's help file copied beside it, and the
// folder goes once the test program has ended. Only the program set here is started, never
// a name that a base holds.
class TrialLauncher : public QObject {
    Q_OBJECT

public:
    explicit TrialLauncher(QObject *parent = nullptr);

    // By default the test program installed beside this program (or built beside it).
    void setProgram(const QString &program) { m_program = program; }
    QString program() const { return m_program; }
    // The test program last started and still running, or null.
    QProcess *process() const { return m_process; }

    // Starts the trial of document, whose file is fileName (empty for a base never saved) and
    // which changed since it was saved or not. Returns the error the user must be told (a
    // missing program, a folder or file that cannot be written), or an empty string.
    QString start(const orvant::BaseDocument &document, const QString &fileName, bool changed);

    // The option the test program is given for a trial run.
    static QString trialOption();

signals:
    // The program could not be started; message says why.
    void failed(const QString &message);

private:
    QString m_program;
    QPointer<QProcess> m_process;
};

} // namespace orvant::editor

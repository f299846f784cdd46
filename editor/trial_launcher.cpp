#include "editor/trial_launcher.h"

#include "base/base_file.h"
#include "ui/help_locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

// The test program installed beside the editor; in a build tree it is built in tester/ next
// to editor/.
QString testerBesideEditor() {
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString beside = dir.filePath(u"orvant"_s);
    const QString built = QDir::cleanPath(dir.filePath(u"../tester/orvant"_s));
    if (!QFileInfo(beside).isExecutable() &&
        QFileInfo(dir.filePath(u"../CMakeCache.txt"_s)).isFile() && QFileInfo(built).isExecutable())
        return built;
    return beside;
}

// Copies the help file that the base names, found beside its file, to the same place beside
// the copy in folder. Only a file inside the base's folder is copied: a name that leads out
// of it (or an absolute one, which the test program finds as it is) is left alone.
void copyHelpFile(const orvant::BaseDocument &document, const QString &baseFile,
                  const QString &folder) {
    const QString name = document.Header.HelpFileName.toString().trimmed();
    if (name.isEmpty() || baseFile.isEmpty())
        return;
    const QString baseDir = QFileInfo(baseFile).absolutePath();
    const HelpLookup found = HelpLocator::locateIn(name, {baseDir});
    if (found.status != HelpLookup::Found)
        return;
    const QString relative = QDir(baseDir).relativeFilePath(found.path);
    if (relative.startsWith(u"../"_s) || relative == u".."_s || QDir::isAbsolutePath(relative))
        return;
    const QString target = QDir(folder).filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::copy(found.path, target);
}

} // namespace

TrialLauncher::TrialLauncher(QObject *parent)
    : QObject(parent)
    , m_program(testerBesideEditor()) {}

QString TrialLauncher::trialOption() {
    return u"--trial"_s;
}

QString TrialLauncher::start(const orvant::BaseDocument &document, const QString &fileName,
                             bool changed) {
    if (!QFileInfo(m_program).isExecutable())
        return u"Не найдена программа тестирования:\n%1"_s.arg(m_program);
    std::shared_ptr<QTemporaryDir> folder;
    QString file = fileName;
    if (fileName.isEmpty() || changed || !QFileInfo(fileName).isFile()) {
        // A folder only this user can read, gone once the test program has ended.
        folder = std::make_shared<QTemporaryDir>();
        if (!folder->isValid())
            return u"Не удалось создать временную папку:\n%1"_s.arg(folder->errorString());
        const QString name = fileName.isEmpty() ? u"DB_01.otb"_s : QFileInfo(fileName).fileName();
        file = folder->filePath(name);
        if (const orvant::Status status = orvant::SaveBase(file, document); !status)
            return orvant::failureReport(status);
        copyHelpFile(document, fileName, folder->path());
    }
    auto *process = new QProcess(this);
    process->setProgram(m_program);
    process->setArguments({file, trialOption()});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The folder lives as long as these connections, that is, as long as the process object.
    connect(process, &QProcess::finished, process, [process, folder] { process->deleteLater(); });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, folder](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                emit failed(u"Не удалось запустить программу тестирования:\n%1"_s.arg(
                    process->errorString()));
                process->deleteLater();
            });
    m_process = process;
    process->start();
    return {};
}

} // namespace orvant::editor

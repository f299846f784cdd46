/*
 * Keeps a few interface values in an INI file. Each read or write opens its own QSettings for the
 * length of the call, and a written value reaches the file at the latest when that object is
 * destroyed. The recent list is stored raw and filtered on reading, so entries of missing files
 * can stay in the file without being shown.
 */
#include "editor/model/editor_settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace orvant::editor {

namespace {

constexpr char RecentKey[] = "files/recent";
constexpr char GeometryKey[] = "window/geometry";
constexpr char FormatBarKey[] = "window/formatBar";

#define EDITOR_SETTINGS(name) QSettings name(EditorSettings::fileName(), QSettings::IniFormat)

QStringList storedRecent() {
    EDITOR_SETTINGS(settings);
    return settings.value(QLatin1String(RecentKey)).toStringList();
}

void storeRecent(const QStringList &files) {
    EDITOR_SETTINGS(settings);
    settings.setValue(QLatin1String(RecentKey), files);
}

} // namespace

QString EditorSettings::fileName() {
    // GenericConfigLocation adds no application name, so the folder is spelled out here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/orvant2000/orvant_db_cr_utl.ini"_s;
}

QStringList EditorSettings::recentFiles() const {
    QStringList result;
    for (const QString &file : storedRecent())
        if (QFileInfo(file).isFile() && !result.contains(file))
            result << file;
    return result.mid(0, MaxRecent);
}

void EditorSettings::addRecentFile(const QString &fileName) {
    const QString file = QFileInfo(fileName).absoluteFilePath();
    // Starts from the filtered list, so entries of missing files are dropped for good. With 8
    // files and a new one the list grows to 9, and the cut below drops the oldest.
    QStringList files = recentFiles();
    files.removeAll(file);
    files.prepend(file);
    storeRecent(files.mid(0, MaxRecent));
}

void EditorSettings::removeRecentFile(const QString &fileName) {
    // Works on the raw list, since the file to remove may already be gone from the disk.
    QStringList files = storedRecent();
    files.removeAll(QFileInfo(fileName).absoluteFilePath());
    files.removeAll(fileName);
    storeRecent(files);
}

QByteArray EditorSettings::windowGeometry() const {
    EDITOR_SETTINGS(settings);
    return settings.value(QLatin1String(GeometryKey)).toByteArray();
}

void EditorSettings::setWindowGeometry(const QByteArray &geometry) {
    EDITOR_SETTINGS(settings);
    settings.setValue(QLatin1String(GeometryKey), geometry);
}

bool EditorSettings::formatBarShown() const {
    EDITOR_SETTINGS(settings);
    return settings.value(QLatin1String(FormatBarKey), false).toBool();
}

void EditorSettings::setFormatBarShown(bool shown) {
    EDITOR_SETTINGS(settings);
    settings.setValue(QLatin1String(FormatBarKey), shown);
}

} // namespace orvant::editor

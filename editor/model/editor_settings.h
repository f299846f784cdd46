#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvant::editor {

// The editor's own settings file, orvant2000/orvant_db_cr_utl.ini in the user's configuration
// folder (QStandardPaths, so tests in test mode keep their own): the recent bases, the main
// window's place and size, the format toolbar. Read and written at once; a file that cannot
// be written is left alone (the editor works the same without it).
class EditorSettings {
public:
    static constexpr int MaxRecent = 8;

    static QString fileName();

    // The recent bases, most recent first, without those that no longer exist.
    QStringList recentFiles() const;
    // Puts fileName (made absolute) first, keeping at most MaxRecent.
    void addRecentFile(const QString &fileName);
    void removeRecentFile(const QString &fileName);

    QByteArray windowGeometry() const;
    void setWindowGeometry(const QByteArray &geometry);

    bool formatBarShown() const;
    void setFormatBarShown(bool shown);
};

} // namespace orvant::editor

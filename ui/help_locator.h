#pragma once

#include <QString>
#include <QStringList>

namespace orvant {

// Finding and reading help files. The name of a base's help file comes from the base file,
// which anyone can write, so these only ever look a name up and read it as a document.

enum class HelpFormat { Unsupported, Html, Markdown, PlainText };

// The format a file name stands for, by its extension (case-insensitive).
HelpFormat helpFormatOf(const QString &fileName);

struct HelpLookup {
    // Outside: the name leads out of the folders help may come from (locateConfined).
    enum Status { Found, EmptyName, NotFound, UnsupportedFormat, Outside };
    Status status = NotFound;
    QString path; // the file found (absolute), when status is Found
    QString root; // the folder it was looked up in, when locateConfined found it
};

// What the help window says when the help file name could not be shown (status is not Found),
// naming the file as given; and when a file found could not be read in format (Unsupported:
// its content is of no format help shows).
QString helpLookupMessage(HelpLookup::Status status, const QString &name);
QString helpUnreadableMessage(HelpFormat format, const QString &name);

// Resolves a help file name to a file we can show. A name ending in .hlp (the old Windows
// format) is looked up as the same name with .html, .htm, .md and .txt, in that order. A
// relative name is looked up in each search directory in turn: the open base's directory,
// then the program's data directories, then the current directory. Backslashes count as
// directory separators, and a Windows drive path ("C:\...") is looked up by its file name.
class HelpLocator {
public:
    // Starts with the program's data directories (defaultDataDirectories()).
    HelpLocator();

    void setBaseDirectory(const QString &directory) { m_baseDirectory = directory; }
    QString baseDirectory() const { return m_baseDirectory; }
    void setDataDirectories(const QStringList &directories) { m_dataDirectories = directories; }
    QStringList dataDirectories() const { return m_dataDirectories; }

    // Where the running program's data is: ../share/orvant2000 beside its executable, the
    // build tree's data folder when it runs from one, then orvant2000 in each XDG data folder.
    static QStringList defaultDataDirectories();
    // The same for a program in programDir, with the XDG folders given (each already ending in
    // orvant2000); no path is fixed at build time.
    static QStringList dataDirectoriesFor(const QString &programDir,
                                          const QStringList &xdgDataDirs);

    // The directories a relative name is looked up in, in order, without duplicates.
    QStringList searchDirectories() const;

    HelpLookup locate(const QString &name) const;
    // The lookup for the names the programs ask for (a base's HelpFileName, the program's own
    // guide): a base's help is its folder and below, the kit's guides their data folder. So
    // only relative names without ".." are looked up, in the base's folder and then the data
    // folders (never the current one), and the file found must lie, with symbolic links
    // resolved, in the folder it was found in; otherwise the status is Outside.
    HelpLookup locateConfined(const QString &name) const;
    // Whether path, with symbolic links resolved, is a file in root or below it.
    static bool isWithin(const QString &path, const QString &root);
    // Looks name up in the given directories only (relative names) or as it stands.
    static HelpLookup locateIn(const QString &name, const QStringList &directories);

    // The file name resolves to with the program's data directories, or empty when none.
    static QString resolve(const QString &name, const QString &baseDirectory);

private:
    QString m_baseDirectory;
    QStringList m_dataDirectories;
};

// A help file read for display: its text decoded (UTF-8, a charset a page declares, else
// Windows-1251, as old help texts are), or an error when it cannot be read. Files above
// maxHelpFileSize are not read.
struct HelpText {
    bool ok = false;
    HelpFormat format = HelpFormat::Unsupported;
    QString text;
};

inline constexpr qint64 maxHelpFileSize = 32 * 1024 * 1024;

HelpText readHelpFile(const QString &path);

} // namespace orvant

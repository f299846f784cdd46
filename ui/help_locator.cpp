/*
 * Turns the name of a help page into a path on disk and reads the file there into text. A name is
 * first normalised, then an .hlp name is swapped for the formats that can be shown, and the
 * candidates are looked up through an ordered list of directories. The base directory and the data
 * directories held by the locator set that order, so the base directory has to be set before a
 * lookup. One lookup also takes absolute paths and the current directory, while the confined one
 * keeps to the base and data directories and reports which of them held the file. The resulting
 * status can be turned into a message for the user, and the path goes to the reader, which picks
 * the decoding.
 */
#include "ui/help_locator.h"

#include "base/file_read.h"

#include "base/base_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace orvant {

namespace {

// The order is the order of preference within one directory. Each extension here must also be
// known to helpFormatOf, or a file could be found and then refused by readHelpFile.
const QStringList hlpAlternatives = {u".html"_s, u".htm"_s, u".md"_s, u".txt"_s};

bool isHlp(const QString &name) {
    return name.endsWith(u".hlp"_s, Qt::CaseInsensitive);
}

// Names as an old base may hold them: backslashes, or a drive path from the machine the base
// was made on, which can only mean the file of that name here.
QString normalisedName(const QString &name) {
    QString n = name.trimmed();
    // This has to come before the drive test, which looks for a forward slash: "C:\HELP\DEMO.HLP"
    // becomes "C:/HELP/DEMO.HLP" and then "DEMO.HLP". A path that ends in a slash leaves an empty
    // name, which callers report as EmptyName.
    n.replace(u'\\', u'/');
    static const QRegularExpression drive(u"^[A-Za-z]:/"_s);
    if (drive.match(n).hasMatch())
        n = n.mid(n.lastIndexOf(u'/') + 1);
    return n;
}

QStringList candidateNames(const QString &name) {
    if (!isHlp(name))
        return {name};
    // Four characters are the length of ".hlp", so "DEMO.HLP" gives DEMO.html, DEMO.htm, DEMO.md
    // and DEMO.txt. The .hlp name itself is not among the candidates.
    const QString stem = name.left(name.size() - 4);
    QStringList names;
    for (const QString &ext : hlpAlternatives)
        names << stem + ext;
    return names;
}

// The file at path, or one whose name differs only in case in the same directory (base files
// come from Windows, where "DEMO.HLP" and "demo.html" are the same name).
QString existingFile(const QString &path) {
    const QFileInfo info(path);
    if (info.isFile())
        return info.absoluteFilePath();
    const QDir dir = info.absoluteDir();
    if (!dir.exists())
        return {};
    const QString wanted = info.fileName();
    // Only the last part of the path is matched without regard to case; the directories leading to
    // it must exist as spelled.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &entry : entries) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0 &&
            QFileInfo(dir.absoluteFilePath(entry)).isFile())
            return dir.absoluteFilePath(entry);
    }
    return {};
}

QString findIn(const QStringList &names, const QStringList &directories, bool absolute) {
    if (absolute) {
        for (const QString &n : names) {
            if (const QString found = existingFile(n); !found.isEmpty())
                return found;
        }
        return {};
    }
    // Directories are the outer loop, so an earlier directory wins over a preferred extension:
    // demo.txt in the first one is taken before demo.html in the second.
    for (const QString &dir : directories) {
        if (dir.isEmpty())
            continue;
        for (const QString &n : names) {
            if (const QString found = existingFile(QDir(dir).filePath(n)); !found.isEmpty())
                return found;
        }
    }
    return {};
}

bool isValidUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder works lazily: converting its result to a QString is what runs it, so hasError
    // means something only after this line, although the text itself is not used.
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

// The charset a page declares in its first kilobyte, lower case, or empty.
QString declaredCharset(const QByteArray &bytes) {
    static const QRegularExpression charset(u"charset\\s*=\\s*[\"']?([A-Za-z0-9_.:-]+)"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps every byte to one character, so the ASCII declaration can be matched before the
    // real encoding is known.
    const QString head = QString::fromLatin1(bytes.left(1024));
    const QRegularExpressionMatch m = charset.match(head);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

QString decodeText(const QByteArray &bytes, HelpFormat format) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16, QStringDecoder::Flag::ConvertInitialBom);
        const QString decoded = decoder.decode(bytes);
        return decoded;
    }
    if (format == HelpFormat::Html) {
        // A declared single-byte charset is honoured before the UTF-8 test, since such bytes may
        // happen to form valid UTF-8. Any other declared charset falls through to that test.
        const QString cs = declaredCharset(bytes);
        if (cs == u"windows-1251"_s || cs == u"cp1251"_s || cs == u"x-cp1251"_s)
            return orvant::decode1251(bytes);
        if (cs == u"iso-8859-1"_s || cs == u"latin1"_s)
            return QString::fromLatin1(bytes);
    }
    // Cyrillic text in windows-1251 is rarely valid UTF-8: the bytes CF F0 fail because F0 cannot
    // follow the lead byte CF. That makes the failed test a usable sign for the fallback below.
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return orvant::decode1251(bytes);
}

} // namespace

QString helpLookupMessage(HelpLookup::Status status, const QString &name) {
    switch (status) {
    case HelpLookup::Found:
        // Found has nothing to report and yields an empty string.
        break;
    case HelpLookup::Outside:
        return u"Файл справки «%1» не открыт: справка берётся только из папки базы и её "
               u"подпапок."_s.arg(name);
    case HelpLookup::EmptyName:
        return u"Файл справки не указан."_s;
    case HelpLookup::UnsupportedFormat:
        return helpUnreadableMessage(HelpFormat::Unsupported, name);
    case HelpLookup::NotFound:
        return u"Файл справки «%1» не найден."_s.arg(name);
    }
    return {};
}

QString helpUnreadableMessage(HelpFormat format, const QString &name) {
    return format == HelpFormat::Unsupported
               ? u"Формат файла справки «%1» не поддерживается."_s.arg(name)
               : u"Файл справки «%1» не удалось прочитать."_s.arg(name);
}

HelpFormat helpFormatOf(const QString &fileName) {
    // An .hlp name comes out as Unsupported here, which is why the lookups test isHlp before they
    // reject a name by its format.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"html"_s || suffix == u"htm"_s)
        return HelpFormat::Html;
    if (suffix == u"md"_s || suffix == u"markdown"_s)
        return HelpFormat::Markdown;
    if (suffix == u"txt"_s)
        return HelpFormat::PlainText;
    return HelpFormat::Unsupported;
}

HelpLocator::HelpLocator()
    : m_dataDirectories(defaultDataDirectories()) {}

QStringList HelpLocator::defaultDataDirectories() {
    // applicationDirPath needs an application object. A locator built before one exists gets no
    // program directory, and its list is not recomputed later by the constructor.
    const QString programDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    QStringList xdg;
    const QStringList generic =
        QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &dir : generic)
        xdg << dir + u"/orvant2000"_s;
    return dataDirectoriesFor(programDir, xdg);
}

QStringList HelpLocator::dataDirectoriesFor(const QString &programDir,
                                            const QStringList &xdgDataDirs) {
    QStringList dirs;
    if (!programDir.isEmpty()) {
        const QDir program(programDir);
        // For a program in /usr/bin this is /usr/share/orvant2000. It is listed whether or not it
        // exists, as a lookup passes over missing directories.
        dirs << QDir::cleanPath(program.filePath(u"../share/orvant2000"_s));
        // A program or test run from a build tree (build/tester/orvant, build/tests/ui/...)
        // reads the data the build put at its top, before any installed copy.
        QDir up = program;
        // Looks at up to four parents, nearest first, and stops at the first match; cdUp fails at
        // the root. From build/tests/ui the second step reaches build. CMakeCache.txt is required
        // so that an unrelated share folder higher up is not taken for build data.
        for (int level = 0; level < 4 && up.cdUp(); ++level) {
            if (QFileInfo(up.filePath(u"CMakeCache.txt"_s)).isFile() &&
                QFileInfo(up.filePath(u"share/orvant2000"_s)).isDir()) {
                const QString data = QDir::cleanPath(up.filePath(u"share/orvant2000"_s));
                // From build/tester the path added above is already build/share/orvant2000, so the
                // same directory turns up twice.
                if (!dirs.contains(data))
                    dirs << data;
                break;
            }
        }
    }
    for (const QString &dir : xdgDataDirs) {
        const QString clean = QDir::cleanPath(dir);
        if (!clean.isEmpty() && !dirs.contains(clean))
            dirs << clean;
    }
    return dirs;
}

QStringList HelpLocator::searchDirectories() const {
    QStringList dirs;
    auto add = [&dirs](const QString &dir) {
        if (dir.isEmpty())
            return;
        // Paths are made absolute and cleaned before comparing, so two spellings of one directory
        // count once and keep the earlier, higher place.
        const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
        if (!dirs.contains(clean))
            dirs << clean;
    };
    add(m_baseDirectory);
    for (const QString &dir : m_dataDirectories)
        add(dir);
    add(QDir::currentPath());
    return dirs;
}

HelpLookup HelpLocator::locate(const QString &name) const {
    return locateIn(name, searchDirectories());
}

HelpLookup HelpLocator::locateIn(const QString &name, const QStringList &directories) {
    const QString n = normalisedName(name);
    if (n.isEmpty())
        return {HelpLookup::EmptyName, {}, {}};
    const bool absolute = QDir::isAbsolutePath(n);
    if (!isHlp(n) && helpFormatOf(n) == HelpFormat::Unsupported)
        return {HelpLookup::UnsupportedFormat, {}, {}};
    // An absolute name ignores the directories altogether. The root field stays empty here; only
    // locateConfined fills it.
    if (const QString found = findIn(candidateNames(n), directories, absolute); !found.isEmpty())
        return {HelpLookup::Found, found, {}};
    // An old help file that is there but has no counterpart we can show.
    if (isHlp(n) && !findIn({n}, directories, absolute).isEmpty())
        return {HelpLookup::UnsupportedFormat, {}, {}};
    return {HelpLookup::NotFound, {}, {}};
}

HelpLookup HelpLocator::locateConfined(const QString &name) const {
    const QString n = normalisedName(name);
    if (n.isEmpty())
        return {HelpLookup::EmptyName, {}, {}};
    // Runs on the normalised name, so "C:\HELP\demo.html" has already shrunk to "demo.html" and
    // passes. Whole path parts are compared: "../demo.md" is refused, "a..b.md" is not.
    if (QDir::isAbsolutePath(n) || n.split(u'/').contains(u".."_s))
        return {HelpLookup::Outside, {}, {}};
    if (!isHlp(n) && helpFormatOf(n) == HelpFormat::Unsupported)
        return {HelpLookup::UnsupportedFormat, {}, {}};
    QStringList dirs;
    // Unlike searchDirectories, this leaves out the current directory.
    for (const QString &dir : QStringList{m_baseDirectory} + m_dataDirectories) {
        if (dir.isEmpty())
            continue;
        const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
        if (!dirs.contains(clean))
            dirs << clean;
    }
    for (const QString &dir : std::as_const(dirs)) {
        // Directories are searched one at a time so that the one holding the file is known, both
        // for the containment check and for the result.
        const QString found = findIn(candidateNames(n), {dir}, false);
        if (found.isEmpty())
            continue;
        // A link inside the directory can lead out of it, which the check on the name cannot see.
        // Such a match ends the search instead of moving on to the next directory.
        if (!isWithin(found, dir))
            return {HelpLookup::Outside, {}, {}};
        return {HelpLookup::Found, found, dir};
    }
    if (isHlp(n) && !findIn({n}, dirs, false).isEmpty())
        return {HelpLookup::UnsupportedFormat, {}, {}};
    return {HelpLookup::NotFound, {}, {}};
}

bool HelpLocator::isWithin(const QString &path, const QString &root) {
    // Canonical paths have links resolved and are empty for something that does not exist, which
    // counts as not within.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonicalRoot.isEmpty() || canonical.isEmpty())
        return false;
    // The slash at the end keeps /base2/a.md from passing as part of /base. A root of "/" already
    // ends in one.
    return canonical.startsWith(canonicalRoot.endsWith(u'/') ? canonicalRoot
                                                             : canonicalRoot + u'/');
}

QString HelpLocator::resolve(const QString &name, const QString &baseDirectory) {
    HelpLocator locator;
    locator.setBaseDirectory(baseDirectory);
    const HelpLookup lookup = locator.locate(name);
    // Every status but Found collapses into an empty string; callers that need the reason use
    // locate.
    return lookup.status == HelpLookup::Found ? lookup.path : QString();
}

HelpText readHelpFile(const QString &path) {
    HelpText result;
    // The format is set before anything can fail, so a caller can pass it to helpUnreadableMessage
    // to tell an unsupported format from a failed read.
    result.format = helpFormatOf(path);
    if (result.format == HelpFormat::Unsupported)
        return result;
    const orvant::FileRead read = orvant::readRegularFile(path, maxHelpFileSize);
    if (!read.ok())
        return result;
    result.text = decodeText(read.bytes, result.format);
    // Reached only once the file was read within maxHelpFileSize and decoded, so an empty file
    // that was read still counts as ok.
    result.ok = true;
    return result;
}

} // namespace orvant

#include "base/rich_text.h"

#include "rtf/rtf_document.h"
#include "rtf/rtf_reader.h"
#include "rtf/rtf_writer.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>

#include <atomic>

namespace orvant {

RichText::RichText() = default;
RichText::~RichText() = default;

RichText::RichText(RichText &&other) noexcept
    : m_document(std::move(other.m_document))
    , m_bytes(std::move(other.m_bytes))
    , m_raw(std::move(other.m_raw))
    , m_rawKnown(other.m_rawKnown)
    , m_plain(other.m_plain)
    , m_moved(other.m_moved) {
    other.m_bytes = QByteArray();
    other.m_raw.clear();
    other.m_rawKnown = false;
    other.m_moved = true;
}

RichText &RichText::operator=(RichText &&other) noexcept {
    if (this != &other) {
        m_document = std::move(other.m_document);
        m_bytes = std::move(other.m_bytes);
        m_raw = std::move(other.m_raw);
        m_rawKnown = other.m_rawKnown;
        m_plain = other.m_plain;
        m_moved = other.m_moved;
        other.m_bytes = QByteArray();
        other.m_raw.clear();
        other.m_rawKnown = false;
        other.m_moved = true;
    }
    return *this;
}

namespace {

std::unique_ptr<QTextDocument> newHolderDocument() {
    auto document = std::make_unique<QTextDocument>();
    // Nobody edits a holder by hand, so an undo history would only hold memory.
    document->setUndoRedoEnabled(false);
    return document;
}

} // namespace

void RichText::build() const {
    if (m_document || m_moved)
        return;
    m_document = newHolderDocument();
    // The bytes were checked when they were loaded, so reading them cannot fail now.
    if (!m_bytes.isEmpty())
        (void)rtf::read(m_bytes, m_document.get());
}

QTextDocument *RichText::document() {
    build();
    // Whoever has the document may change it: from now on it is the content.
    m_bytes = QByteArray();
    m_rawKnown = false;
    m_raw.clear();
    return m_document.get();
}

const QTextDocument *RichText::document() const {
    build();
    return m_document.get();
}

namespace {

// The RTF reader's and writer's failures, as what they mean for a text of a base.
Status badText(const Status &status) {
    return status ? status : Status::failure(Status::Code::BadText, status.message());
}

Status textNotSaved(const Status &status) {
    return status ? status : Status::failure(Status::Code::TextNotSaved, status.message());
}

} // namespace

Status RichText::save(QByteArray *out) const {
    if (m_moved)
        return Status::failure(Status::Code::TextNotSaved, QStringLiteral("Failed to Save Stream"));
    if (!m_bytes.isNull() && !m_plain) {
        out->append(m_bytes);
        return {};
    }
    if (m_document)
        return textNotSaved(rtf::write(*m_document, out));
    // Plain text, or nothing, is saved as RTF, as a holder's document of it would write it.
    static thread_local const std::unique_ptr<QTextDocument> defaults = newHolderDocument();
    return textNotSaved(rtf::write(rtf::plainParagraphs(m_bytes), *defaults, out));
}

Status RichText::load(const QByteArray &bytes) {
    m_moved = false;
    m_rawKnown = false;
    m_raw.clear();
    if (m_document) {
        // Whoever holds the document sees the new content in it.
        m_bytes = QByteArray();
        const Status status = rtf::read(bytes, m_document.get());
        if (!status)
            m_document->clear();
        return badText(status);
    }
    const Status status = rtf::check(bytes);
    m_bytes = status ? bytes : QByteArray();
    m_plain = !rtf::looksLikeRtf(m_bytes);
    return badText(status);
}

const QString &RichText::rawText() const {
    if (m_document && m_bytes.isNull()) {
        // The document may change at any time: read it afresh.
        m_raw = m_document->toRawText();
        return m_raw;
    }
    if (!m_rawKnown) {
        m_raw = m_bytes.isEmpty() ? QString() : rtf::readRawText(m_bytes);
        m_rawKnown = true;
    }
    return m_raw;
}

QString RichText::plainText() const {
    if (m_moved)
        return {};
    QString text = plainOfRawText(rawText());
    if (m_document && m_bytes.isNull())
        m_raw.clear();
    return text;
}

QString plainOfRawText(QStringView raw) {
    // toPlainText() would also turn no-break spaces into spaces; only the breaks change here.
    QString text;
    text.reserve(raw.size());
    for (const QChar c : raw) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xFDD0: // beginning and end of a table or frame
        case 0xFDD1:
            text += u'\n';
            break;
        case QChar::ObjectReplacementCharacter:
            break;
        default:
            text += c;
        }
    }
    return text;
}

bool RichText::isDamagedRtf() const {
    // Only the object is looked at for RTF texts, not their bytes, which for a large base are
    // spread over the whole file image.
    return !m_moved && m_plain && !m_bytes.isEmpty() && rtf::looksLikeDamagedRtf(m_bytes);
}

void RichText::clear() {
    if (m_moved)
        return;
    m_bytes = QByteArray();
    m_rawKnown = false;
    m_raw.clear();
    if (m_document)
        m_document->clear();
}

bool RichText::isEmpty() const {
    if (m_moved)
        return true;
    if (m_document && m_bytes.isNull())
        return m_document->isEmpty();
    return rawText().isEmpty();
}

namespace {

// Puts the target's first block into the copy of the source list it belonged to.
void joinList(const QTextList &list, QTextDocument &target, QTextCursor &start) {
    for (int i = 0; i < list.count(); ++i) {
        const QTextBlock copy = target.findBlockByNumber(list.item(i).blockNumber());
        if (copy.isValid() && copy != start.block() && copy.textList()) {
            copy.textList()->add(start.block());
            return;
        }
    }
    start.createList(list.format());
}

} // namespace

bool hasLongUnbrokenRun(const QTextDocument &text) {
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        int run = 0;
        const QString line = block.text();
        for (const QChar c : line) {
            if (c.isSpace() || c == QChar(0x200B))
                run = 0;
            else if (++run > MaxUnbrokenRun)
                return true;
        }
    }
    return false;
}

void setWrapAnywhere(QTextDocument &document, bool anywhere) {
    const QTextOption::WrapMode mode =
        anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    QTextOption option = document.defaultTextOption();
    if (option.wrapMode() != mode) {
        option.setWrapMode(mode);
        document.setDefaultTextOption(option);
    }
}

namespace {

// Where a text shown in a window is cut (copyRichShown), or -1 when it is shown whole. Never
// inside a table: a selection into one takes the whole table.
int shownEnd(const QTextDocument &source) {
    if (source.blockCount() <= MaxShownTextLines && source.characterCount() <= MaxShownTextChars)
        return -1;
    int end = source.characterCount() - 1;
    if (source.blockCount() > MaxShownTextLines)
        end = source.findBlockByNumber(MaxShownTextLines).position() - 1;
    end = qMin(end, MaxShownTextChars);
    QTextCursor probe(const_cast<QTextDocument *>(&source));
    probe.setPosition(end);
    QTextFrame *outermost = nullptr;
    for (QTextFrame *frame = probe.currentFrame(); frame && frame != source.rootFrame();
         frame = frame->parentFrame())
        outermost = frame;
    if (outermost)
        end = outermost->firstPosition() - 1;
    return qMax(end, 0);
}

void copyRich(const QTextDocument &source, QTextDocument &target, int end);

} // namespace

void CopyRich(const QTextDocument &source, QTextDocument &target) {
    copyRich(source, target, -1);
}

namespace {

void copyRich(const QTextDocument &source, QTextDocument &target, int end) {
    if (&source == &target)
        return;
    // Taking the copy straight from the source leaves whatever the user had on the clipboard
    // alone; with undo off the target cannot be undone back to its previous content.
    const bool undo = target.isUndoRedoEnabled();
    target.setUndoRedoEnabled(false);
    target.clear();
    target.setDefaultFont(source.defaultFont());
    target.setDefaultTextOption(source.defaultTextOption());
    setWrapAnywhere(target, hasLongUnbrokenRun(source));
    target.setDocumentMargin(source.documentMargin());
    target.setIndentWidth(source.indentWidth());
    target.setDefaultStyleSheet(source.defaultStyleSheet());
    target.rootFrame()->setFrameFormat(source.rootFrame()->frameFormat());
    rtf::copyPictures(source, target);

    QTextCursor cursor(&target);
    if (end < 0) {
        cursor.insertFragment(QTextDocumentFragment(&source));
    } else {
        QTextCursor part(const_cast<QTextDocument *>(&source));
        part.setPosition(end, QTextCursor::KeepAnchor);
        cursor.insertFragment(QTextDocumentFragment(part));
    }
    // An empty first paragraph comes without its formats (insertFragment merges it into the
    // target's empty one); give it the source's.
    const QTextBlock first = source.firstBlock();
    QTextCursor start(&target);
    // A block format names its list by an object index of its own document: keep the target's.
    QTextBlockFormat wanted = first.blockFormat();
    wanted.clearProperty(QTextFormat::ObjectIndex);
    QTextBlockFormat current = start.blockFormat();
    const bool inList = current.hasProperty(QTextFormat::ObjectIndex);
    const int object = current.objectIndex();
    current.clearProperty(QTextFormat::ObjectIndex);
    if (current != wanted) {
        if (inList)
            wanted.setObjectIndex(object);
        start.setBlockFormat(wanted);
    }
    if (start.blockCharFormat() != first.charFormat())
        start.setBlockCharFormat(first.charFormat());
    if (const QTextList *list = first.textList(); list && !start.currentList())
        joinList(*list, target, start);
    // A format set on a paragraph whose text did not change leaves it without a layout, and
    // a visible editor would draw nothing of it.
    if (end >= 0) {
        QTextCursor notice(&target);
        notice.movePosition(QTextCursor::End);
        QTextCharFormat format;
        format.setFontItalic(true);
        format.setForeground(Qt::darkRed);
        notice.insertBlock(QTextBlockFormat(), format);
        notice.insertText(ShownTextNotice, format);
    }
    target.markContentsDirty(0, target.characterCount());
    target.setModified(false);
    target.setUndoRedoEnabled(undo);
}

} // namespace

QTextDocumentFragment shownFragment(const QTextDocument &source, bool *cut) {
    const int end = shownEnd(source);
    if (cut)
        *cut = end >= 0;
    if (end < 0)
        return QTextDocumentFragment(&source);
    QTextCursor part(const_cast<QTextDocument *>(&source));
    part.setPosition(end, QTextCursor::KeepAnchor);
    return QTextDocumentFragment(part);
}

bool copyRichShown(const RichText &source, QTextDocument &target) {
    std::unique_ptr<QTextDocument> read;
    const QTextDocument *document = source.m_document.get();
    if (!document) {
        read = newHolderDocument();
        if (!source.m_moved && !source.m_bytes.isEmpty())
            (void)rtf::read(source.m_bytes, read.get());
        document = read.get();
    }
    const int end = shownEnd(*document);
    copyRich(*document, target, end);
    rtf::showPictures(target);
    return end >= 0;
}

namespace {
std::atomic<int> readersAlive{0};
std::atomic<int> readersMost{0};
} // namespace

ReadDocument::ReadDocument(const RichText &text) {
    if (text.m_document) {
        m_document = text.m_document.get();
        return;
    }
    m_own = newHolderDocument();
    if (!text.m_moved && !text.m_bytes.isEmpty())
        (void)rtf::read(text.m_bytes, m_own.get());
    m_document = m_own.get();
    const int now = ++readersAlive;
    int most = readersMost.load();
    while (now > most && !readersMost.compare_exchange_weak(most, now)) {
    }
}

ReadDocument::~ReadDocument() {
    if (m_own)
        --readersAlive;
}

int ReadDocument::alive() {
    return readersAlive.load();
}

int ReadDocument::mostAlive() {
    return readersMost.load();
}

void ReadDocument::resetMostAlive() {
    readersMost = readersAlive.load();
}

// A moved-from holder has no document; it copies as empty and receives nothing.
void CopyRich(const RichText &source, RichText &target) {
    if (QTextDocument *document = target.m_moved ? nullptr : target.document())
        CopyRich(source, *document);
}

void CopyRich(const RichText &source, QTextDocument &target) {
    if (source.m_document) {
        CopyRich(*source.m_document, target);
    } else {
        // Shown, not kept: a holder stays as cheap as its bytes after a look at it.
        const std::unique_ptr<QTextDocument> read = newHolderDocument();
        if (!source.m_moved && !source.m_bytes.isEmpty())
            (void)rtf::read(source.m_bytes, read.get());
        CopyRich(*read, target);
    }
    // A holder keeps its pictures as stored bytes; where the text is shown they are drawn.
    rtf::showPictures(target);
}

void CopyRich(const QTextDocument &source, RichText &target) {
    if (QTextDocument *document = target.m_moved ? nullptr : target.document())
        CopyRich(source, *document);
}

} // namespace orvant

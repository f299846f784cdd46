#include "rich_text.h"

#include "rtf_document.h"
#include "rtf_reader.h"
#include "rtf_writer.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>

namespace orvant {

RichText::RichText()
    : m_document(std::make_unique<QTextDocument>()) {
    // Nobody edits a holder by hand, so an undo history would only hold memory.
    m_document->setUndoRedoEnabled(false);
}

RichText::~RichText() = default;
RichText::RichText(RichText &&) noexcept = default;
RichText &RichText::operator=(RichText &&) noexcept = default;

Status RichText::save(QByteArray *out) const {
    if (!m_document)
        return Status::failure(QStringLiteral("Failed to Save Stream"));
    return rtf::write(*m_document, out);
}

Status RichText::load(const QByteArray &bytes) {
    if (!m_document)
        m_document = std::make_unique<QTextDocument>();
    const Status status = rtf::read(bytes, m_document.get());
    if (!status)
        m_document->clear();
    return status;
}

QString RichText::plainText() const {
    if (!m_document)
        return {};
    // toPlainText() would also turn no-break spaces into spaces; only the breaks change here.
    const QString raw = m_document->toRawText();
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

void RichText::clear() {
    if (m_document)
        m_document->clear();
}

bool RichText::isEmpty() const {
    return !m_document || m_document->isEmpty();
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

bool HasLongUnbrokenRun(const QTextDocument &text) {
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

void SetWrapAnywhere(QTextDocument &document, bool anywhere) {
    const QTextOption::WrapMode mode =
        anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    QTextOption option = document.defaultTextOption();
    if (option.wrapMode() != mode) {
        option.setWrapMode(mode);
        document.setDefaultTextOption(option);
    }
}

void CopyRich(const QTextDocument &source, QTextDocument &target) {
    if (&source == &target)
        return;
    // Taking the copy straight from the source leaves whatever the user had on the clipboard
    // alone; with undo off the target cannot be undone back to its previous content.
    const bool undo = target.isUndoRedoEnabled();
    target.setUndoRedoEnabled(false);
    target.clear();
    target.setDefaultFont(source.defaultFont());
    target.setDefaultTextOption(source.defaultTextOption());
    SetWrapAnywhere(target, HasLongUnbrokenRun(source));
    target.setDocumentMargin(source.documentMargin());
    target.setIndentWidth(source.indentWidth());
    target.setDefaultStyleSheet(source.defaultStyleSheet());
    target.rootFrame()->setFrameFormat(source.rootFrame()->frameFormat());
    rtf::copyPictures(source, target);

    QTextCursor cursor(&target);
    cursor.insertFragment(QTextDocumentFragment(&source));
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
    target.markContentsDirty(0, target.characterCount());
    target.setModified(false);
    target.setUndoRedoEnabled(undo);
}

// A moved-from holder has no document; it copies as empty and receives nothing.
void CopyRich(const RichText &source, RichText &target) {
    if (target.document())
        CopyRich(source, *target.document());
}

void CopyRich(const RichText &source, QTextDocument &target) {
    if (source.document())
        CopyRich(*source.document(), target);
    else
        CopyRich(QTextDocument(), target);
    // A holder keeps its pictures as stored bytes; where the text is shown they are drawn.
    rtf::showPictures(target);
}

void CopyRich(const QTextDocument &source, RichText &target) {
    if (target.document())
        CopyRich(source, *target.document());
}

} // namespace orvant

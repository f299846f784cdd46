#include "rich_text.h"

#include "rtf_reader.h"
#include "rtf_writer.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace orvant {

RichText::RichText()
    : m_document(std::make_unique<QTextDocument>())
{
}

RichText::~RichText() = default;
RichText::RichText(RichText &&) noexcept = default;
RichText &RichText::operator=(RichText &&) noexcept = default;

Status RichText::save(QByteArray *out) const
{
    return rtf::write(*m_document, out);
}

Status RichText::load(const QByteArray &bytes)
{
    return rtf::read(bytes, m_document.get());
}

QString RichText::plainText() const
{
    return m_document->toPlainText();
}

void RichText::clear()
{
    m_document->clear();
}

bool RichText::isEmpty() const
{
    return m_document->isEmpty();
}

// Placeholder: the fragment copy loses pictures and document-wide formats.
void CopyRich(const QTextDocument &source, QTextDocument &target)
{
    if (&source == &target)
        return;
    target.clear();
    QTextCursor cursor(&target);
    cursor.insertFragment(QTextDocumentFragment(&source));
}

void CopyRich(const RichText &source, RichText &target)
{
    CopyRich(*source.document(), *target.document());
}

void CopyRich(const RichText &source, QTextDocument &target)
{
    CopyRich(*source.document(), target);
}

void CopyRich(const QTextDocument &source, RichText &target)
{
    CopyRich(source, *target.document());
}

} // namespace orvant

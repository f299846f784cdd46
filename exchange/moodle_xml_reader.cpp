// Moodle XML in: <quiz> with one <question type="..."> per question.

#include "exchange/exchange_text.h"
#include "exchange/format_reports.h"
#include "exchange/readers_writers.h"

#include <QUrl>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;
using orvant::Status;

namespace orvant::exchange {

namespace {

// One element of a question, as much of it as the reader needs.
struct Node {
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
    std::vector<Node> children;
    // Where the reader stood after the start tag. Messages written after the whole question has
    // been read use it, because the reader has moved on by then.
    qint64 line = 0;

    // Looks at direct children only and returns the first match, or nullptr. The pointer refers
    // into children, so it holds only while that vector is not changed.
    const Node *child(QLatin1StringView wanted) const {
        for (const Node &c : children)
            if (c.name == wanted)
                return &c;
        return nullptr;
    }
    // Prefers the nested <text>, as in <name><text>A</text></name>, and falls back to the
    // element's own characters, as in <single>true</single>. Only the fallback is trimmed, so
    // callers trim the result themselves where blanks matter. A missing element gives an empty
    // string.
    QString childText(QLatin1StringView wanted) const {
        const Node *c = child(wanted);
        const Node *t = c ? c->child("text"_L1) : nullptr;
        return t ? t->text : c ? c->text.trimmed() : QString();
    }
    QString attribute(QLatin1StringView wanted) const {
        return attributes.value(wanted).toString();
    }
};

Status xmlError(const QXmlStreamReader &xml) {
    return Status::failure(u"Строка %1: файл Moodle XML повреждён (%2)."_s.arg(xml.lineNumber())
                               .arg(xml.errorString()));
}

// What reading one question has seen so far: its elements (bounded) and the references to
// entities the file does not declare.
struct NodeCount {
    // Shared by the whole recursion of readNode, so it counts the outer element and its
    // descendants at every level, not the children of one node.
    int elements = 0;
    QStringList undeclared;
};

// Reads the element xml stands on, with everything inside it.
Status readNode(QXmlStreamReader &xml, Node *node, int depth, NodeCount *count) {
    // Checked on entry, before anything is stored, so that nesting in the file cannot drive the
    // recursion past MaxXmlDepth levels of stack.
    if (depth > MaxXmlDepth)
        return Status::failure(
            u"Строка %1: элементы XML вложены глубже %2 уровней."_s.arg(xml.lineNumber())
                .arg(MaxXmlDepth));
    if (++count->elements > MaxXmlElementsPerQuestion)
        return Status::failure(
            u"Строка %1: в вопросе больше %2 элементов XML."_s.arg(xml.lineNumber())
                .arg(MaxXmlElementsPerQuestion));
    node->name = xml.name().toString();
    node->attributes = xml.attributes();
    node->line = xml.lineNumber();
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The reference stays valid during the recursive call: that call grows child.children,
            // never the vector that holds child.
            Node &child = node->children.emplace_back();
            if (Status status = readNode(xml, &child, depth + 1, count); !status)
                return status;
            break;
        }
        case QXmlStreamReader::Characters:
            // Appended, not assigned: the reader may deliver the text of one element in several
            // pieces, for example on both sides of a child element or an unresolved entity.
            node->text += xml.text();
            break;
        case QXmlStreamReader::EntityReference:
            // The reader gives this token for an entity it cannot resolve, so its text is absent
            // from node->text. Each name is kept once, however often it occurs, for a single
            // report line.
            if (!count->undeclared.contains(xml.name()))
                count->undeclared << xml.name().toString();
            break;
        case QXmlStreamReader::EndElement:
            // This is the end tag of node itself, since the recursive calls have already consumed
            // the end tags of its children.
            return {};
        default:
            break;
        }
    }
    // Reached only when the input stopped before the end tag. A reader with an error also counts
    // as being at the end, so a broken file leaves the loop here.
    return xml.hasError() ? xmlError(xml) : Status();
}

// What Qt's XML reader would take too long or too much memory for, found in one pass over the
// bytes before it reads them: too many attributes on one element, too large a DTD, entity
// references that expand to too much text, too many questions. The pass does not check that
// the XML is well formed; the reader does that afterwards.
class XmlPrecheck {
public:
    // Keeps only a view, so bytes must outlive the object. The limit grows with the file,
    // MaxEntityFactor times its size, but never leaves the range from MinEntityExpansion to
    // MaxEntityExpansion.
    explicit XmlPrecheck(QByteArrayView bytes)
        : m_bytes(bytes)
        , m_limit(
              std::clamp(MaxEntityFactor * bytes.size(), MinEntityExpansion, MaxEntityExpansion)) {}

    // Every branch moves i forward by at least one byte, so the loop ends on malformed input too.
    // The special forms starting with "<" are tested before the general tag branch, which would
    // otherwise take them for elements.
    Status run() {
        const qsizetype n = m_bytes.size();
        qsizetype i = 0;
        while (i < n) {
            const char c = m_bytes[i];
            if (c == '\n') {
                ++m_line;
                ++i;
            } else if (c == '&') {
                if (Status status = reference(&i); !status)
                    return status;
            } else if (c != '<') {
                ++i;
            } else if (starts(i, "<!--")) {
                i = skipTo(i + 4, "-->");
            } else if (starts(i, "<![CDATA[")) {
                // Inside CDATA "&" and "<" are plain characters. Skipping the section keeps them
                // from being counted as references or tags.
                i = skipTo(i + 9, "]]>");
            } else if (starts(i, "<?")) {
                i = skipTo(i + 2, "?>");
            } else if (starts(i, "<!DOCTYPE")) {
                if (Status status = doctype(&i); !status)
                    return status;
            } else {
                if (Status status = tag(&i); !status)
                    return status;
            }
        }
        return {};
    }

private:
    bool starts(qsizetype i, const char *what) const {
        return m_bytes.sliced(i).startsWith(QByteArrayView(what));
    }
    // The position after the first end at or after from (the end of the bytes when none),
    // counting lines on the way.
    qsizetype skipTo(qsizetype from, const char *end) {
        // When the end mark is missing, the rest of the file is skipped and run() stops; the
        // reader then reports the broken markup.
        const qsizetype at = m_bytes.indexOf(QByteArrayView(end), from);
        const qsizetype to = at < 0 ? m_bytes.size() : at + qsizetype(qstrlen(end));
        m_line += m_bytes.sliced(from, to - from).count('\n');
        return to;
    }
    Status failure(const QString &what) const {
        return Status::failure(u"Строка %1: %2"_s.arg(m_line).arg(what));
    }

    // A start or end tag: its attributes are counted; a question's start tag too.
    Status tag(qsizetype *pos) {
        // Works on the bytes from "<" to the first ">" outside quotes. Attributes are counted by
        // their "=" signs outside quotes, so a="x=y" b="z" counts as two.
        qsizetype i = *pos + 1;
        const bool closing = i < m_bytes.size() && m_bytes[i] == '/';
        const qsizetype nameStart = closing ? i + 1 : i;
        qsizetype j = nameStart;
        while (j < m_bytes.size() && !isSpace(m_bytes[j]) && m_bytes[j] != '>' && m_bytes[j] != '/')
            ++j;
        const QByteArrayView name = m_bytes.sliced(nameStart, j - nameStart);
        int attributes = 0;
        char quote = 0;
        bool empty = false;
        for (; j < m_bytes.size(); ++j) {
            const char c = m_bytes[j];
            if (c == '\n')
                ++m_line;
            if (quote) {
                // References in attribute values expand just as those in text do, so they go to
                // the same total. reference() leaves k after the reference; one is taken off
                // because the loop adds it again.
                if (c == quote)
                    quote = 0;
                else if (c == '&') {
                    qsizetype k = j;
                    if (Status status = reference(&k); !status)
                        return status;
                    j = k - 1;
                }
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                if (++attributes > MaxXmlAttributes)
                    return failure(u"у элемента «%1» больше %2 атрибутов — файл не читается."_s
                                       .arg(QString::fromUtf8(name))
                                       .arg(MaxXmlAttributes));
            } else if (c == '>') {
                empty = j > 0 && m_bytes[j - 1] == '/';
                break;
            }
        }
        *pos = j + 1;
        // j + 1 may lie one past the end of the bytes when no ">" was found; run() only compares
        // the position with the size, so that ends the pass.
        if (closing) {
            // Held at zero so that a surplus end tag cannot make the depth negative and shift the
            // level at which questions are counted.
            m_depth = std::max(0, m_depth - 1);
            return {};
        }
        // Tested before m_depth is raised. <quiz> arrives at depth 0 and makes it 1, so only its
        // direct children are counted here; a <question> nested deeper is not.
        if (m_depth == 1 && name == "question" && ++m_questions > MaxQuestions)
            return failure(u"в файле больше %1 вопросов."_s.arg(MaxQuestions));
        if (!empty)
            ++m_depth;
        return {};
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // <!DOCTYPE name [ declarations ]>: bounded in size and number of declarations; the
    // values of general internal entities are noted.
    Status doctype(qsizetype *pos) {
        const qsizetype start = *pos;
        // Starts after the nine characters of "<!DOCTYPE", so that the opening itself is not
        // counted as a declaration.
        qsizetype i = start + 9;
        char quote = 0;
        int bracket = 0;
        int declarations = 0;
        for (; i < m_bytes.size(); ++i) {
            const char c = m_bytes[i];
            // Comes before the quote handling, so that a long quoted value counts towards the size
            // as well.
            if (i - start > MaxDtdBytes)
                return failure(
                    u"описание типа документа (DTD) больше %1 КиБ — файл не читается."_s.arg(
                        MaxDtdBytes / 1024));
            if (c == '\n')
                ++m_line;
            // In a quoted value ">", "]" and "<!" are plain text. Without this an entity value
            // holding ">" or "]" could end the DTD too early.
            if (quote) {
                if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++bracket;
            } else if (c == ']') {
                // Inside the brackets a ">" only closes one declaration; the one that ends the
                // DOCTYPE comes after the bracket count is back to zero.
                --bracket;
            } else if (c == '>' && bracket <= 0) {
                break;
            } else if (c == '<' && starts(i, "<!--")) {
                // Comments are jumped over because an apostrophe in one would otherwise open a
                // quote and hide the declarations after it.
                const qsizetype end = m_bytes.indexOf("-->", i + 4);
                if (end < 0)
                    break;
                m_line += m_bytes.sliced(i, end - i).count('\n');
                // Leaves i on the ">" of "-->"; the loop's own step then moves past it, so this
                // ">" is not taken for the end of the DOCTYPE.
                i = end + 2;
            } else if (c == '<' && starts(i, "<!")) {
                if (++declarations > MaxDtdDeclarations)
                    return failure(u"в описании типа документа (DTD) больше %1 объявлений — "
                                   u"файл не читается."_s.arg(MaxDtdDeclarations));
                // entity() gets its own copy of the position. The loop here still walks through
                // the declaration itself, which keeps the line, quote and size checks complete.
                if (starts(i, "<!ENTITY"))
                    entity(i + 8);
            }
        }
        *pos = std::min(i + 1, m_bytes.size());
        return {};
    }

    // Notes <!ENTITY name "value"> (parameter entities and external ones expand to nothing
    // here: Qt's reader neither loads nor expands them in content).
    void entity(qsizetype i) {
        const auto skipSpace = [&] {
            while (i < m_bytes.size() && isSpace(m_bytes[i]))
                ++i;
        };
        skipSpace();
        if (i < m_bytes.size() && m_bytes[i] == '%')
            return;
        const qsizetype nameStart = i;
        while (i < m_bytes.size() && !isSpace(m_bytes[i]) && m_bytes[i] != '>')
            ++i;
        const QByteArray name = m_bytes.sliced(nameStart, i - nameStart).toByteArray();
        skipSpace();
        // An external entity has SYSTEM or PUBLIC after its name instead of a quote, so it leaves
        // here without being noted.
        if (i >= m_bytes.size() || (m_bytes[i] != '"' && m_bytes[i] != '\''))
            return;
        const char quote = m_bytes[i];
        const qsizetype end = m_bytes.indexOf(quote, i + 1);
        if (end < 0 || m_entities.contains(name))
            return; // the first declaration counts
        // The value is stored as written, with its nested references unexpanded; expansion()
        // follows them when the entity is first used.
        m_entities.insert(name, m_bytes.sliced(i + 1, end - i - 1).toByteArray());
    }

    // The characters entity name expands to, nested references included; more than the limit
    // (or a reference to itself) counts as the limit and one more.
    qint64 expansion(const QByteArray &name, int depth = 0) {
        // Each entity is worked out once and then looked up. Chains in which every entity names
        // the previous one many times therefore cost little here, however large their expansion
        // would be.
        if (auto known = m_expanded.constFind(name); known != m_expanded.cend())
            return *known;
        const auto value = m_entities.constFind(name);
        if (value == m_entities.cend())
            return 0;
        // The outermost entity has depth 0, so the seventeenth nested level counts as over the
        // limit. This bounds the recursion for long chains without a cycle.
        if (depth > 16)
            return m_limit + 1;
        // Stored before the value is walked: if a names b and b names a, the inner lookup of a
        // finds this mark and returns over the limit instead of recursing without end.
        m_expanded.insert(name, m_limit + 1); // a cycle ends here
        qint64 total = 0;
        // The reference stays valid through the recursion, which inserts into m_expanded only and
        // leaves m_entities alone.
        const QByteArray &v = *value;
        // Stopping once the limit is passed keeps total small: the last addition is at most the
        // limit and one, so it cannot overflow.
        for (qsizetype i = 0; i < v.size() && total <= m_limit; ++i) {
            if (v[i] != '&') {
                ++total;
                continue;
            }
            const qsizetype end = v.indexOf(';', i);
            if (end < 0) {
                ++total;
                continue;
            }
            const QByteArray inner = v.mid(i + 1, end - i - 1);
            // A reference to an entity that was not noted counts by its own length, so "x&lt;y"
            // gives 1 + 4 + 1 = 6. If a is ten bytes long, a value "&a;&a;&a;" gives 30.
            total += m_entities.contains(inner) ? expansion(inner, depth + 1) : end - i + 1;
            i = end;
        }
        total = std::min(total, m_limit + 1);
        m_expanded.insert(name, total);
        return total;
    }

    // A reference &name; at *pos: its expansion is added to the total.
    Status reference(qsizetype *pos) {
        // The search for ";" gives up at a blank, at "<" or after 255 bytes of name. A lone "&" is
        // then passed as one character, which also keeps a long text full of "&" from being
        // rescanned each time.
        const qsizetype i = *pos;
        qsizetype j = i + 1;
        while (j < m_bytes.size() && j - i < 256 && m_bytes[j] != ';' && m_bytes[j] != '<' &&
               !isSpace(m_bytes[j]))
            ++j;
        *pos = i + 1;
        if (j >= m_bytes.size() || m_bytes[j] != ';')
            return {};
        *pos = j + 1;
        const QByteArray name = m_bytes.sliced(i + 1, j - i - 1).toByteArray();
        // Character references such as &#160; and built-in ones such as &amp; stand for one
        // character each, so they add nothing to the total.
        if (name.startsWith('#') || !m_entities.contains(name))
            return {};
        // The total runs over the whole file, and each use counts again: an entity of 1000 bytes
        // used 50 times adds 50000, although its size is worked out only once.
        m_expansion += expansion(name);
        if (m_expansion > m_limit)
            return failure(u"ссылки на сущности XML разворачиваются больше чем в %1 КиБ текста "
                           u"(в %2 раза больше файла) — файл не читается."_s.arg(m_limit / 1024)
                               .arg(MaxEntityFactor));
        return {};
    }

    QByteArrayView m_bytes;
    qint64 m_limit;
    qint64 m_expansion = 0;
    qint64 m_line = 1;
    // The number of elements open at the current position; 1 means directly inside the root
    // element.
    int m_depth = 0;
    int m_questions = 0;
    QHash<QByteArray, QByteArray> m_entities;
    // Finished sizes by entity name, and during expansion() also the over-the-limit mark of
    // entities still being worked out.
    QHash<QByteArray, qint64> m_expanded;
};

TextFormat textFormat(const QString &name) {
    if (name == "html"_L1)
        return TextFormat::Html;
    if (name == "plain_text"_L1)
        return TextFormat::Plain;
    if (name == "markdown"_L1)
        return TextFormat::Markdown;
    // A missing format attribute and any unknown name end up here too.
    return TextFormat::Moodle;
}

// Fills holder from a text element (<questiontext>, <answer>) with its pictures; legacy is a
// picture of the question from Moodle's old <image>/<image_base64>, shown after the text as
// Moodle shows it, or nothing.
Status readText(const Node &element, orvant::RichText &holder, int *dropped,
                const std::pair<QString, QByteArray> *legacy = nullptr) {
    PictureFiles files;
    for (const Node &file : element.children) {
        if (file.name != "file"_L1)
            continue;
        // Four base64 characters carry three bytes, so the size is estimated before decoding,
        // without allocating an oversized picture first. Line breaks in the data count as well,
        // which makes the estimate slightly high.
        if (file.text.size() / 4 * 3 > MaxPictureBytes)
            return Status::failure(u"Строка %1: картинка «%2» больше %3 МиБ."_s.arg(
                QString::number(file.line), file.attribute("name"_L1),
                QString::number(MaxPictureBytes / (1024 * 1024))));
        QString path = file.attribute("path"_L1);
        // Keys in files are path plus name, so a file a.png without a path is stored as "/a.png",
        // the same form as the legacy picture below.
        if (path.isEmpty())
            path = u"/"_s;
        files.insert(path + file.attribute("name"_L1),
                     QByteArray::fromBase64(file.text.toLatin1()));
    }
    const Node *text = element.child("text"_L1);
    // Moodle trims every text it imports.
    QString source = text ? text->text.trimmed() : QString();
    TextFormat format = textFormat(element.attribute("format"_L1));
    if (legacy) {
        const QString name = u"/"_s + legacy->first;
        files.insert(name, legacy->second);
        // The picture is added as an HTML paragraph, so plain text and Markdown must become HTML
        // first; otherwise the tag would be treated as part of the text. Plain text is escaped so
        // that its own "<" stays visible.
        if (format == TextFormat::Plain) {
            source = htmlEscaped(source);
            format = TextFormat::Html;
        } else if (format == TextFormat::Markdown) {
            source = markdownHtml(source);
            format = TextFormat::Html;
        }
        // The link is percent-encoded while the key in files keeps the raw name: "my pic.png" is
        // stored as "/my pic.png" and linked as "@@PLUGINFILE@@/my%20pic.png".
        source += u"<p><img src=\"@@PLUGINFILE@@/"_s +
                  QString::fromLatin1(QUrl::toPercentEncoding(legacy->first)) + u"\"></p>"_s;
    }
    if (Status status = fillText(holder, source, format, files, u"@@PLUGINFILE@@"_s, dropped);
        !status)
        return Status::failure(u"Строка %1: %2."_s.arg(element.line).arg(status.message()));
    return {};
}

// Blank feedback elements do not count, so they cause no report line. Feedback can also sit inside
// an <answer>, hence the recursion.
bool hasFeedback(const Node &node) {
    for (const Node &c : node.children) {
        if ((c.name == "feedback"_L1 || c.name == "correctfeedback"_L1 ||
             c.name == "partiallycorrectfeedback"_L1 || c.name == "incorrectfeedback"_L1) &&
            c.child("text"_L1) && !c.child("text"_L1)->text.trimmed().isEmpty())
            return true;
        if (c.name == "answer"_L1 && hasFeedback(c))
            return true;
    }
    return false;
}

QString typeName(const QString &type) {
    static const QHash<QString, QString> names{
        {u"shortanswer"_s, u"вопрос с кратким ответом"_s},
        {u"numerical"_s, u"числовой вопрос"_s},
        {u"matching"_s, u"вопрос на соответствие"_s},
        {u"match"_s, u"вопрос на соответствие"_s},
        {u"randomsamatch"_s, u"случайный вопрос на соответствие"_s},
        {u"ddmatch"_s, u"вопрос на соответствие"_s},
        {u"gapselect"_s, u"вопрос с выбором пропущенных слов"_s},
        {u"ddwtos"_s, u"вопрос с перетаскиванием в текст"_s},
        {u"ddimageortext"_s, u"вопрос с перетаскиванием на изображение"_s},
        {u"ddmarker"_s, u"вопрос с перетаскиванием маркеров"_s},
        {u"calculatedsimple"_s, u"простой вычисляемый вопрос"_s},
        {u"calculatedmulti"_s, u"вычисляемый вопрос с выбором ответа"_s},
        {u"random"_s, u"случайный вопрос"_s},
        {u"ordering"_s, u"вопрос на упорядочивание"_s},
        {u"essay"_s, u"эссе"_s},
        {u"description"_s, u"описание без ответов"_s},
        {u"cloze"_s, u"вопрос с несколькими полями ответа"_s},
        {u"multianswer"_s, u"вопрос с несколькими полями ответа"_s},
        {u"calculated"_s, u"вычисляемый вопрос"_s},
    };
    // A type not in the table is named by its own identifier, so the report still tells the user
    // what was left out.
    return names.value(type, u"вопрос типа «%1»"_s.arg(type));
}

class MoodleReader {
public:
    // The result is borrowed and filled in place, so it must outlive the reader.
    explicit MoodleReader(Imported *result)
        : m_result(result) {}

    Status read(const QByteArray &bytes) {
        // Must come before the QXmlStreamReader is used: it rejects input whose cost would arise
        // inside the parser itself, where the limits of readNode come too late.
        if (Status status = XmlPrecheck(bytes).run(); !status)
            return status;
        QXmlStreamReader xml(bytes);
        // Skips the XML declaration, comments and DOCTYPE up to the root element; the loop needs
        // no body.
        while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
        }
        if (xml.hasError())
            return xml.lineNumber() <= 1 && bytes.trimmed().isEmpty()
                       ? Status::failure(u"Файл пуст: в нём нет вопросов Moodle XML."_s)
                       : xmlError(xml);
        if (xml.name() != "quiz"_L1)
            return Status::failure(
                u"Строка %1: это не файл Moodle XML: главный элемент «%2», а не «quiz»."_s
                    .arg(xml.lineNumber())
                    .arg(xml.name().toString()));
        int seen = 0;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            // readNode consumes each child together with its end tag, so an end tag seen here can
            // only be the one of <quiz>.
            if (token == QXmlStreamReader::EndElement)
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            Node node;
            // A new count for each child of <quiz>, which makes the element limit and the list of
            // undeclared entities apply per question.
            NodeCount count;
            if (Status status = readNode(xml, &node, 1, &count); !status)
                return status;
            // Other elements are still read in full, because that is what moves the reader past
            // them.
            if (node.name != "question"_L1)
                continue;
            // Counts category entries and questions that are later left out as well, so a file
            // with categories alone does not give the "no questions" error below.
            if (++seen > MaxQuestions)
                return Status::failure(
                    u"Строка %1: в файле больше %2 вопросов."_s.arg(node.line).arg(MaxQuestions));
            // A failure here ends the whole import. A question that merely cannot be carried over
            // is reported and returns success, so reading goes on with the next one.
            if (Status status = question(node, count.undeclared); !status)
                return status;
        }
        if (xml.hasError())
            return xmlError(xml);
        if (seen == 0)
            return Status::failure(u"В файле нет ни одного вопроса Moodle XML."_s);
        reportIdsAndTags(m_ids, m_tags, &m_result->report);
        return {};
    }

private:
    Status question(const Node &node, const QStringList &undeclared) {
        const QString type = node.attribute("type"_L1);
        if (type == "category"_L1) {
            const bool first = m_result->categories.isEmpty();
            // A category is written as a question of its own and applies to those that follow it,
            // until the next one; m_category carries it from call to call.
            m_category = addCategory(*m_result, categoryName(node.childText("category"_L1)));
            // Only the first category of an empty result supplies the description; the info of
            // later ones is not used.
            if (first && m_category == 0) {
                const QString info = node.childText("info"_L1).trimmed();
                m_result->description = node.child("info"_L1) && node.child("info"_L1)->attribute(
                                                                     "format"_L1) == "plain_text"_L1
                                            ? info
                                            : htmlPlainText(info).trimmed();
            }
            return {};
        }
        if (!node.childText("idnumber"_L1).trimmed().isEmpty())
            ++m_ids;
        if (const Node *tags = node.child("tags"_L1))
            m_tags += int(std::count_if(tags->children.begin(), tags->children.end(),
                                        [](const Node &t) { return t.name == "tag"_L1; }));
        const QString title = node.childText("name"_L1).trimmed();
        const Node *questionText = node.child("questiontext"_L1);
        // Made only for a line of the report: without a title it takes reading the HTML.
        const auto name = [&] {
            return questionName(title, questionText
                                           ? htmlPlainText(questionText->childText("text"_L1))
                                           : QString());
        };
        // Only adds a report line. Whether the question is really left out depends on the caller:
        // where a return follows it is dropped, otherwise it is kept and the line names what was
        // lost.
        const auto skip = [&](const QString &what) {
            addReport(&m_result->report, reportLine(int(node.line), name(), what));
        };
        if (!undeclared.isEmpty()) {
            QStringList refs;
            for (const QString &entity : undeclared)
                refs << u'&' + entity + u';';
            skip(u"ссылки на необъявленные сущности XML (%1) пропущены — их текста нет"_s.arg(
                refs.join(u", "_s)));
        }
        std::vector<const Node *> answers;
        for (const Node &c : node.children)
            if (c.name == "answer"_L1)
                answers.push_back(&c);

        orvant::TDataBase quest;
        int dropped = 0;
        if (type == "truefalse"_L1) {
            int right = -1;
            for (size_t i = 0; i < answers.size(); ++i) {
                const QString text = answers[i]->childText("text"_L1).trimmed().toLower();
                // The margin accepts values that rounding has left just below 100. A missing or
                // unreadable fraction converts to 0 and counts as wrong.
                if (answers[i]->attribute("fraction"_L1).toDouble() >= 99.9999) {
                    // Old files name the answers in the site's language; Moodle then takes
                    // the first answer for "true", the second for "false".
                    right = text == "true"_L1 ? 0 : text == "false"_L1 ? 1 : i < 2 ? int(i) : -1;
                }
            }
            if (right < 0) {
                skip(u"у вопроса «верно/неверно» нет правильного ответа — не переносится"_s);
                return {};
            }
            // The answers are made anew in a fixed order, true then false, to match right. If the
            // file lists false first and true second with 100, right is still 0.
            for (const QString &text : {trueText(), falseText()})
                setPlainText(quest.Answers.emplace_back().Answer, text);
            quest.RightAnswer = std::uint8_t(right);
        } else if (type == "multichoice"_L1) {
            // Moodle's default, when <single> is missing, is one right answer.
            const QString single = node.childText("single"_L1).trimmed().toLower();
            const bool several = single == "false"_L1 || single == "0"_L1;
            int right = -1, rights = 0;
            bool partial = false;
            for (size_t i = 0; i < answers.size(); ++i) {
                const double fraction = answers[i]->attribute("fraction"_L1).toDouble();
                if (fraction >= 99.9999) {
                    right = int(i);
                    ++rights;
                } else if (fraction > 0) {
                    partial = true;
                }
            }
            // A question marked as single but with two answers at 100 is left out too, since
            // RightAnswer holds one index.
            if (several || rights > 1) {
                skip(u"вопрос с несколькими правильными ответами не переносится"_s);
                return {};
            }
            // Partial marks alone are not enough: two answers at 50 each give no right answer.
            if (rights == 0) {
                skip(u"вопрос без правильного ответа не переносится"_s);
                return {};
            }
            // Checked before the answers are built and before the index is narrowed to eight bits
            // below.
            if (answers.size() > size_t(orvant::MaxAnswers)) {
                skip(u"больше %1 ответов — вопрос не переносится"_s.arg(orvant::MaxAnswers));
                return {};
            }
            // Keeps the order of the file, because right is an index into that order.
            for (const Node *a : answers) {
                orvant::TAnswer &answer = quest.Answers.emplace_back();
                if (Status status = readText(*a, answer.Answer, &dropped); !status)
                    return status;
            }
            quest.RightAnswer = std::uint8_t(right);
            // The question stays; an answer worth 50, for instance, simply becomes a wrong one.
            if (partial)
                skip(u"частичные баллы ответов не переносятся"_s);
        } else {
            skip(typeName(type) + u" не переносится"_s);
            return {};
        }
        // Moodle's old picture of a question: a file name and its bytes beside the text.
        const QString image = node.childText("image"_L1).trimmed();
        const Node *imageBytes = node.child("image_base64"_L1);
        std::optional<std::pair<QString, QByteArray>> legacy;
        if (!image.isEmpty() && imageBytes && !imageBytes->text.trimmed().isEmpty()) {
            if (imageBytes->text.size() / 4 * 3 > MaxPictureBytes)
                return Status::failure(
                    u"Строка %1: картинка «%2» больше %3 МиБ."_s.arg(imageBytes->line)
                        .arg(image)
                        .arg(MaxPictureBytes / (1024 * 1024)));
            // Keeps the part after the last slash: "quiz/pic.png" gives "pic.png", while "quiz/"
            // gives nothing and falls back to "image".
            const QString file = image.section(u'/', -1);
            legacy.emplace(file.isEmpty() ? u"image"_s : file,
                           QByteArray::fromBase64(imageBytes->text.trimmed().toLatin1()));
        } else if (!image.isEmpty()) {
            ++dropped; // a link to a file on the old site
        }
        if (questionText || legacy) {
            // Stands in for a missing <questiontext>, so that a question with only the old picture
            // still gets that picture as its text.
            static const Node empty;
            if (Status status = readText(questionText ? *questionText : empty, quest.Quest,
                                         &dropped, legacy ? &*legacy : nullptr);
                !status)
                return status;
        }
        // The title is stored with the answers. Both types that get this far have at least one, so
        // a title is not lost for want of an answer.
        for (orvant::TAnswer &answer : quest.Answers)
            answer.HelpDescription.setString(cutTitle(title));
        if (hasFeedback(node))
            skip(u"отзывы к ответам не переносятся"_s);
        if (const Node *general = node.child("generalfeedback"_L1);
            general && !general->childText("text"_L1).trimmed().isEmpty())
            skip(u"общий отзыв к вопросу не переносится"_s);
        // One line for the whole question: dropped has gathered the losses from the answers, the
        // old image link and the question text.
        if (dropped > 0)
            skip(droppedPictures(dropped));
        // The two lists run in parallel, entry i of one belonging to entry i of the other, so they
        // must always be extended together.
        m_result->questions.push_back(std::move(quest));
        m_result->questionCategory.push_back(m_category);
        return {};
    }

    Imported *m_result;
    // Stays -1 until a category has been read, and questions before the first category are stored
    // with that value.
    int m_category = -1;
    int m_ids = 0, m_tags = 0;
};

} // namespace

Status readMoodleXml(const QByteArray &bytes, Imported *result) {
    // A fresh reader for each file, so category and counters start anew. On failure, what was
    // added to result before the error stays there; the caller must go by the returned status.
    MoodleReader reader(result);
    return reader.read(bytes);
}

} // namespace orvant::exchange

// GIFT, Moodle's plain-text question format.

#include "exchange/exchange_text.h"
#include "exchange/format_reports.h"
#include "exchange/readers_writers.h"

#include <QRegularExpression>
#include <QTextDocument>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;
using orvant::Status;

namespace orvant::exchange {

namespace {

bool isSpecial(QChar c) {
    return c == u'~' || c == u'=' || c == u'#' || c == u'{' || c == u'}' || c == u':' || c == u'\\';
}

// The position of the first unescaped needle at or after from, or -1.
// Whether the character at i is escaped: preceded by an odd run of backslashes.
bool escapedAt(QStringView s, qsizetype i) {
    qsizetype run = 0;
    while (i - run > 0 && s[i - run - 1] == u'\\')
        ++run;
    return run % 2 == 1;
}

// The search itself is Qt's: a file of tens of megabytes is searched at memory speed.
qsizetype findUnescaped(const QString &s, QStringView needle, qsizetype from) {
    for (qsizetype i = s.indexOf(needle, from); i >= 0; i = s.indexOf(needle, i + 1)) {
        if (!escapedAt(s, i))
            return i;
    }
    return -1;
}

// Undoes GIFT's escapes. Plain texts also fold runs of white space into one space, as GIFT
// reads a text broken over lines as one line; only an escaped \n breaks it.
QString unescape(QStringView raw, TextFormat format) {
    const bool fold = format == TextFormat::Plain;
    QString out;
    out.reserve(raw.size());
    if (!fold) {
        // Spans between escapes are copied whole: an HTML text is mostly such spans.
        qsizetype start = 0;
        for (qsizetype i = raw.indexOf(u'\\'); i >= 0 && i + 1 < raw.size();
             i = raw.indexOf(u'\\', i)) {
            const QChar next = raw[i + 1];
            if (next != u'n' && !isSpecial(next)) {
                ++i;
                continue;
            }
            out.append(raw.mid(start, i - start));
            out += next == u'n' ? QChar(u'\n') : next;
            i += 2;
            start = i;
        }
        out.append(raw.mid(start));
        return out.trimmed();
    }
    bool space = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QChar c = raw[i];
        if (c == u'\\' && i + 1 < raw.size()) {
            const QChar next = raw[i + 1];
            if (next == u'n' || isSpecial(next)) {
                if (space && !out.isEmpty())
                    out += u' ';
                space = false;
                out += next == u'n' ? QChar(u'\n') : next;
                ++i;
                continue;
            }
        }
        if (fold && c.isSpace()) {
            space = true;
            continue;
        }
        if (space && !out.isEmpty())
            out += u' ';
        space = false;
        out += c;
    }
    return out;
}

QString escape(const QString &text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'\n') {
            out += "\\n"_L1;
            continue;
        }
        if (isSpecial(c))
            out += u'\\';
        out += c;
    }
    return out;
}

// Reads a leading [moodle], [plain], [html] or [markdown] off s at *pos.
std::optional<TextFormat> takeFormat(const QString &s, qsizetype *pos) {
    static const std::pair<QLatin1StringView, TextFormat> tags[] = {
        {"[moodle]"_L1, TextFormat::Moodle},
        {"[plain]"_L1, TextFormat::Plain},
        {"[html]"_L1, TextFormat::Html},
        {"[markdown]"_L1, TextFormat::Markdown},
    };
    for (const auto &[tag, format] : tags) {
        if (QStringView(s).mid(*pos).startsWith(tag, Qt::CaseInsensitive)) {
            *pos += tag.size();
            return format;
        }
    }
    return std::nullopt;
}

void skipSpace(const QString &s, qsizetype *pos) {
    while (*pos < s.size() && s[*pos].isSpace())
        ++*pos;
}

QString plainOf(const QString &text, TextFormat format) {
    if (format == TextFormat::Html)
        return htmlPlainText(text);
    return text;
}

struct Block {
    QString text;
    QList<int> lines; // the file's line number of each line of text
    int lineAt(qsizetype offset) const {
        const auto index = QStringView(text).left(offset).count(u'\n');
        return lines.value(index, lines.isEmpty() ? 0 : lines.last());
    }
};

struct Answer {
    bool equals = false;
    std::optional<double> weight;
    QString text;
    TextFormat format = TextFormat::Plain;
    bool feedback = false;
};

class GiftReader {
public:
    explicit GiftReader(Imported *result)
        : m_result(result) {}

    Status read(const QString &text) {
        // Counted before anything is built, so that a file of too many questions costs no more
        // than reading it.
        if (Status status = countQuestions(text); !status)
            return status;
        if (Status status = blocks(text, [&](const Block &block) { return question(block); });
            !status)
            return status;
        if (m_seen == 0 && m_result->category.isEmpty())
            return Status::failure(u"В файле нет ни одного вопроса GIFT."_s);
        reportIdsAndTags(m_ids, m_tags, &m_result->report);
        return {};
    }

private:
    // Calls take with every block of text (the lines between empty lines outside braces).
    template <typename F> Status blocks(const QString &text, F take) {
        Block block;
        int depth = 0;
        const auto flush = [&]() {
            Status status;
            if (!block.text.trimmed().isEmpty())
                status = take(block);
            block = Block();
            return status;
        };
        if (Status status =
                forEachLine(text,
                            [&](QStringView line, int number) {
                                if (line.endsWith(u'\r'))
                                    line.chop(1);
                                if (line.isEmpty() && depth == 0 && block.lines.isEmpty())
                                    return Status(); // between blocks
                                const QStringView trimmed = line.trimmed();
                                if (trimmed.startsWith("//"_L1)) {
                                    // Moodle keeps a question's id number and tags in
                                    // comments before it.
                                    m_ids += int(trimmed.count("[id:"_L1));
                                    m_tags += int(trimmed.count("[tag:"_L1));
                                    return Status();
                                }
                                if (trimmed.isEmpty() && depth == 0)
                                    return flush();
                                if (!block.text.isEmpty() || !block.lines.isEmpty())
                                    block.text += u'\n';
                                block.text += line;
                                block.lines.append(number);
                                braces(line, &depth);
                                return Status();
                            });
            !status)
            return status;
        return flush();
    }

    // Adds the unescaped braces of line to depth, in order; the depth never goes below 0.
    static void braces(QStringView line, int *depth) {
        qsizetype open = line.indexOf(u'{'), close = line.indexOf(u'}');
        while (open >= 0 || close >= 0) {
            const bool opens = close < 0 || (open >= 0 && open < close);
            const qsizetype at = opens ? open : close;
            if (!escapedAt(line, at))
                *depth = opens ? *depth + 1 : std::max(0, *depth - 1);
            if (opens)
                open = line.indexOf(u'{', at + 1);
            else
                close = line.indexOf(u'}', at + 1);
        }
    }

    // The blocks of text that hold a question (anything but a category line alone), counted
    // as blocks() would cut them but without copying them; fails past MaxQuestions.
    static Status countQuestions(const QString &text) {
        int count = 0, depth = 0, first = 0;
        bool category = false, more = false;
        const auto end = [&] {
            if (first > 0 && (!category || more) && ++count > MaxQuestions)
                return Status::failure(
                    u"Строка %1: в файле больше %2 вопросов."_s.arg(first).arg(MaxQuestions));
            first = 0;
            return Status();
        };
        if (Status status = forEachLine(text,
                                        [&](QStringView line, int number) {
                                            if (line.isEmpty() && depth == 0 && first == 0)
                                                return Status();
                                            const QStringView trimmed = line.trimmed();
                                            if (trimmed.startsWith("//"_L1))
                                                return Status();
                                            if (trimmed.isEmpty() && depth == 0)
                                                return end();
                                            if (first == 0) {
                                                first = number;
                                                category = trimmed.startsWith("$CATEGORY:"_L1);
                                                more = false;
                                            } else if (!trimmed.isEmpty()) {
                                                more = true;
                                            }
                                            braces(line, &depth);
                                            return Status();
                                        });
            !status)
            return status;
        return end();
    }

    // A question's name for the report, made only for a line of it: without a title it takes
    // reading the text's HTML.
    using Name = std::function<QString()>;

    void skip(const Block &block, const Name &name, const QString &what) {
        if (!reportFull(m_result->report))
            addReport(&m_result->report, reportLine(block.lines.value(0), name(), what));
    }

    void reportDropped(const Block &block, const Name &name, int dropped) {
        if (dropped > 0)
            skip(block, name, droppedPictures(dropped));
    }

    static Status error(const Block &block, qsizetype offset, const QString &what) {
        return Status::failure(u"Строка %1: %2"_s.arg(block.lineAt(offset)).arg(what));
    }

    Status question(const Block &block) {
        const QString &s = block.text;
        qsizetype pos = 0;
        skipSpace(s, &pos);
        if (QStringView(s).mid(pos).startsWith("$CATEGORY:"_L1)) {
            qsizetype end = s.indexOf(u'\n', pos);
            if (end < 0)
                end = s.size();
            const QString path = s.mid(pos + 10, end - pos - 10).trimmed();
            m_category = addCategory(*m_result, categoryName(path));
            pos = end;
            skipSpace(s, &pos);
            if (pos >= s.size())
                return {};
        }
        if (++m_seen > MaxQuestions)
            return error(block, pos, u"в файле больше %1 вопросов."_s.arg(MaxQuestions));

        QString title;
        if (QStringView(s).mid(pos).startsWith("::"_L1)) {
            const qsizetype end = findUnescaped(s, u"::", pos + 2);
            if (end < 0)
                return error(block, pos, u"название вопроса не закрыто знаками «::»."_s);
            title =
                unescape(QStringView(s).mid(pos + 2, end - pos - 2), TextFormat::Plain).trimmed();
            pos = end + 2;
            skipSpace(s, &pos);
        }
        // Without a marker a text is in Moodle's own format, where HTML is live.
        const TextFormat format = takeFormat(s, &pos).value_or(TextFormat::Moodle);
        const qsizetype open = findUnescaped(s, u"{", pos);
        if (open < 0) {
            skip(
                block,
                [&] {
                    return questionName(title,
                                        plainOf(unescape(QStringView(s).mid(pos), format), format));
                },
                u"описание без ответов не переносится"_s);
            return {};
        }
        const qsizetype close = findUnescaped(s, u"}", open + 1);
        const qsizetype nested = findUnescaped(s, u"{", open + 1);
        if (close < 0)
            return error(block, open, u"у ответов, открытых знаком «{», нет закрывающего «}»."_s);
        if (nested >= 0 && nested < close)
            return error(block, nested,
                         u"знак «{» внутри ответов; чтобы он был текстом, пишите «\\{»."_s);

        const QString after = unescape(QStringView(s).mid(close + 1), format);
        // As Moodle does: a blank in place of the answers, unless they end the question; the
        // text around it keeps its own spacing ("Столица {…}." gives "Столица _____.").
        QString rawStem = s.mid(pos, open - pos);
        if (!after.trimmed().isEmpty())
            rawStem += u"_____"_s + s.mid(close + 1);
        const QString stem = unescape(rawStem, format).trimmed();
        const Name name = [&] {
            const QString before = unescape(QStringView(s).mid(pos, open - pos), format);
            return questionName(title, plainOf(before.isEmpty() ? after : before, format));
        };
        if (findUnescaped(s, u"{", close + 1) >= 0) {
            skip(block, name, u"вопрос с несколькими полями ответа не переносится"_s);
            return {};
        }

        QString body = s.mid(open + 1, close - open - 1);
        bool lostFeedback = false, generalFeedback = false;
        if (const qsizetype general = findUnescaped(body, u"####", 0); general >= 0) {
            generalFeedback = !body.mid(general + 4).trimmed().isEmpty();
            body.truncate(general);
        }
        const QString trimmed = body.trimmed();
        if (trimmed.isEmpty()) {
            skip(block, name, u"эссе не переносится"_s);
            return {};
        }
        if (trimmed.startsWith(u'#')) {
            skip(block, name, u"числовой вопрос не переносится"_s);
            return {};
        }

        // True or false.
        const qsizetype hash = findUnescaped(trimmed, u"#", 0);
        // At most "FALSE": a longer head is never upper-cased (it may be megabytes).
        const QStringView headView = QStringView(trimmed).left(hash < 0 ? trimmed.size() : hash);
        const QString head =
            headView.trimmed().size() <= 5 ? headView.trimmed().toString().toUpper() : QString();
        if (head == "T"_L1 || head == "TRUE"_L1 || head == "F"_L1 || head == "FALSE"_L1) {
            orvant::TDataBase quest;
            int dropped = 0;
            if (Status status = fillText(quest.Quest, stem, format, {}, {}, &dropped); !status)
                return error(block, pos, status.message() + u'.');
            reportDropped(block, name, dropped);
            for (const QString &text : {trueText(), falseText()}) {
                orvant::TAnswer &answer = quest.Answers.emplace_back();
                setPlainText(answer.Answer, text);
                answer.HelpDescription.setString(cutTitle(title));
            }
            quest.RightAnswer = head.startsWith(u'T') ? 0 : 1;
            if (hash >= 0 && !trimmed.mid(hash).remove(u'#').trimmed().isEmpty())
                lostFeedback = true;
            reportFeedback(block, name, lostFeedback, generalFeedback);
            add(std::move(quest));
            return {};
        }

        if (findUnescaped(body, u"~", 0) < 0 && findUnescaped(body, u"=", 0) < 0) {
            // One right answer needs no '=': a short answer.
            skip(block, name, u"вопрос с кратким ответом не переносится"_s);
            return {};
        }
        std::vector<Answer> answers;
        Status status = parseAnswers(block, body, open + 1, format, &answers);
        if (!status)
            return status;
        if (answers.empty()) {
            skip(block, name,
                 u"больше %1 ответов — вопрос не переносится"_s.arg(orvant::MaxAnswers));
            return {};
        }
        const bool anyTilde =
            std::any_of(answers.begin(), answers.end(), [](const Answer &a) { return !a.equals; });
        if (!anyTilde) {
            const bool matching = std::all_of(answers.begin(), answers.end(), [](const Answer &a) {
                return a.text.contains("->"_L1);
            });
            skip(block, name,
                 matching ? u"вопрос на соответствие не переносится"_s
                          : u"вопрос с кратким ответом не переносится"_s);
            return {};
        }
        int right = -1, rights = 0;
        bool partial = false;
        for (size_t i = 0; i < answers.size(); ++i) {
            const Answer &a = answers[i];
            const bool full = a.weight ? qAbs(*a.weight - 100.0) < 1e-6 : a.equals;
            if (full) {
                right = int(i);
                ++rights;
            } else if (a.weight && *a.weight > 0) {
                partial = true;
            }
            lostFeedback = lostFeedback || a.feedback;
        }
        if (rights != 1) {
            skip(block, name,
                 rights > 1 || partial
                     ? u"вопрос с несколькими правильными ответами не переносится"_s
                     : u"вопрос без правильного ответа не переносится"_s);
            return {};
        }
        if (answers.size() > size_t(orvant::MaxAnswers)) {
            skip(block, name,
                 u"больше %1 ответов — вопрос не переносится"_s.arg(orvant::MaxAnswers));
            return {};
        }
        orvant::TDataBase quest;
        int dropped = 0;
        if (status = fillText(quest.Quest, stem, format, {}, {}, &dropped); !status)
            return error(block, pos, status.message() + u'.');
        for (const Answer &a : answers) {
            orvant::TAnswer &answer = quest.Answers.emplace_back();
            if (status = fillText(answer.Answer, a.text, a.format, {}, {}, &dropped); !status)
                return error(block, open, status.message() + u'.');
            answer.HelpDescription.setString(cutTitle(title));
        }
        reportDropped(block, name, dropped);
        quest.RightAnswer = std::uint8_t(right);
        if (partial)
            skip(block, name, u"частичные баллы ответов не переносятся"_s);
        reportFeedback(block, name, lostFeedback, generalFeedback);
        add(std::move(quest));
        return {};
    }

    void add(orvant::TDataBase &&quest) {
        m_result->questions.push_back(std::move(quest));
        m_result->questionCategory.push_back(m_category);
    }

    void reportFeedback(const Block &block, const Name &name, bool answers, bool general) {
        if (answers)
            skip(block, name, u"отзывы к ответам не переносятся"_s);
        if (general)
            skip(block, name, u"общий отзыв к вопросу не переносится"_s);
    }

    // Splits the answers of body (which starts at offset in the block) at unescaped ~ and =.
    static Status parseAnswers(const Block &block, const QString &body, qsizetype offset,
                               TextFormat format, std::vector<Answer> *answers) {
        QList<qsizetype> starts;
        for (qsizetype i = 0; i < body.size(); ++i) {
            if (body[i] == u'\\')
                ++i;
            else if (body[i] == u'~' || body[i] == u'=')
                starts.append(i);
            // More than a question may hold: its answers are not built (the caller says so).
            if (starts.size() > orvant::MaxAnswers)
                return Status();
        }
        const qsizetype first = starts.isEmpty() ? body.size() : starts.first();
        if (!body.left(first).trimmed().isEmpty())
            return error(block, offset,
                         u"ответ должен начинаться со знака «=» (правильный) или «~»."_s);
        for (qsizetype k = 0; k < starts.size(); ++k) {
            const qsizetype from = starts[k] + 1;
            const qsizetype to = k + 1 < starts.size() ? starts[k + 1] : body.size();
            QString raw = body.mid(from, to - from);
            Answer answer;
            answer.equals = body[starts[k]] == u'=';
            answer.format = format;
            qsizetype pos = 0;
            skipSpace(raw, &pos);
            if (pos < raw.size() && raw[pos] == u'%') {
                const qsizetype end = raw.indexOf(u'%', pos + 1);
                bool ok = false;
                const double weight = end < 0 ? 0 : raw.mid(pos + 1, end - pos - 1).toDouble(&ok);
                if (!ok)
                    return error(
                        block, offset + starts[k],
                        u"вес ответа должен быть числом между знаками «%», например «%50%»."_s);
                answer.weight = weight;
                pos = end + 1;
            }
            raw = raw.mid(pos);
            if (const qsizetype hash = findUnescaped(raw, u"#", 0); hash >= 0) {
                answer.feedback = !raw.mid(hash + 1).trimmed().isEmpty();
                raw.truncate(hash);
            }
            pos = 0;
            skipSpace(raw, &pos);
            if (const auto own = takeFormat(raw, &pos))
                answer.format = *own;
            answer.text = unescape(QStringView(raw).mid(pos), answer.format).trimmed();
            answers->push_back(std::move(answer));
        }
        return {};
    }

    Imported *m_result;
    int m_seen = 0;
    int m_category = -1;
    int m_ids = 0, m_tags = 0;
};

// One text of a question, read once: whether it is formatted, its plain text and then its
// clean HTML. What it is read into lives only while it is read, so an export holds at most one
// document at a time.
struct GiftPiece {
    bool formatted = false;
    QString plain;
    QString html;
};

GiftPiece readPiece(const orvant::RichText &text, int *lostPictures) {
    const ExportText read(text);
    GiftPiece piece;
    piece.formatted = read.isFormatted();
    piece.plain = read.plainText();
    if (piece.formatted)
        piece.html = read.html(
            [](int, const QByteArray &png) {
                return u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64());
            },
            lostPictures);
    return piece;
}

// A text as GIFT in a form Moodle reads literally: [plain] and escaped in a question without
// formatting (html false), else [html] with the text as clean HTML (a plain text HTML-escaped).
QString giftText(const GiftPiece &piece, bool html) {
    if (!html)
        return u"[plain]"_s + escape(piece.plain);
    if (!piece.formatted)
        return u"[html]"_s + escape(htmlEscaped(piece.plain));
    return u"[html]"_s + escape(piece.html);
}

// Moodle and other GIFT readers take "%N%" at the start of an answer for its weight. The format
// marker in front of every text already keeps it text; a wrong answer gets its zero weight
// written out as well. A right one keeps "=": Moodle makes a question without any "=" one
// with several right answers.
bool looksWeighted(const QString &text) {
    static const QRegularExpression weight(u"^\\s*%[^%]*%"_s);
    return weight.match(text).hasMatch();
}

} // namespace

Status readGift(const QString &text, Imported *result) {
    GiftReader reader(result);
    return reader.read(text);
}

Status writeGift(const orvant::BaseDocument &document, QByteArray *out, QStringList *report) {
    QString gift;
    reportHeader(Format::Gift, document.Header, report);
    const QString baseName = document.Header.BaseName.toString();
    if (!baseName.isEmpty())
        gift += u"$CATEGORY: "_s + categoryPath(baseName) + u"\n\n"_s;
    qsizetype written = utf8Size(gift) + 3;
    for (size_t q = 0; q < document.Base.size(); ++q) {
        const orvant::TDataBase &quest = document.Base[q];
        const QString title =
            quest.Answers.empty() ? QString() : quest.Answers[0].HelpDescription.toString();
        const auto nameOf = [&](const QString &plain) {
            return u"вопрос %1 %2"_s.arg(q + 1).arg(questionName(QString(), plain));
        };
        if (const QString why = unwritable(quest); !why.isEmpty()) {
            report->append(nameOf(quest.Quest.plainText()) + u": "_s + why);
            continue;
        }
        int lostPictures = 0;
        const qsizetype before = gift.size();
        // A question needs HTML when its text or one of its answers is formatted.
        std::vector<GiftPiece> pieces;
        pieces.reserve(quest.Answers.size() + 1);
        pieces.push_back(readPiece(quest.Quest, &lostPictures));
        for (const orvant::TAnswer &answer : quest.Answers)
            pieces.push_back(readPiece(answer.Answer, &lostPictures));
        const QString name = nameOf(pieces[0].plain);
        const bool html = std::any_of(pieces.begin(), pieces.end(),
                                      [](const GiftPiece &p) { return p.formatted; });
        if (!title.isEmpty())
            gift += u"::"_s + escape(title) + u"::"_s;
        gift += giftText(pieces[0], html);
        if (isTrueFalse(quest)) {
            gift += quest.RightAnswer == 0 ? u" {TRUE}\n\n"_s : u" {FALSE}\n\n"_s;
        } else {
            gift += u" {\n"_s;
            for (size_t a = 0; a < quest.Answers.size(); ++a) {
                const bool right = a == quest.RightAnswer;
                // A lone "=" answer would read as a short answer.
                if (right && quest.Answers.size() == 1)
                    gift += u"\t~%100%"_s;
                else if (right)
                    gift += u"\t="_s;
                else
                    gift += looksWeighted(pieces[a + 1].plain) ? u"\t~%0%"_s : u"\t~"_s;
                gift += giftText(pieces[a + 1], html) + u'\n';
            }
            gift += u"}\n\n"_s;
        }
        written += utf8Size(QStringView(gift).mid(before));
        if (written > MaxFileSize) {
            gift.truncate(before);
            report->append(leftOut(q + 1, document.Base.size()));
            break;
        }
        if (lostPictures > 0)
            report->append(name +
                           u": картинки, которые нельзя сохранить в PNG, не записаны (%1)"_s.arg(
                               lostPictures));
        reportHelpTopics(quest, name, report);
    }
    *out = utf8File(gift);
    return {};
}

} // namespace orvant::exchange

// Aiken: a question line, options "A." or "A)", then "ANSWER: X".

#include "exchange_text.h"
#include "formats.h"

#include <QRegularExpression>
#include <QTextDocument>

using namespace Qt::StringLiterals;
using orvant::Status;

namespace exchange {

namespace {

const QRegularExpression &optionPattern() {
    static const QRegularExpression pattern(u"^([A-Z])[.)](?:\\s+(.*))?$"_s);
    return pattern;
}

const QRegularExpression &answerPattern() {
    static const QRegularExpression pattern(u"^ANSWER\\s*:\\s*([A-Za-z])$"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString expectedOption(size_t count) {
    return QString(QChar(u'A' + int(count))) + u'.';
}

} // namespace

Status readAiken(const QString &text, Imported *result) {
    enum { Idle, Question, Options } state = Idle;
    QString question; // its lines joined by '\n', never a list of them: a line costs 50 bytes
    QStringList options;
    int startLine = 0;
    const auto fail = [](qsizetype line, const QString &what) {
        return Status::failure(u"Строка %1: %2"_s.arg(line).arg(what));
    };
    // Counted before anything is built: every question ends in its answer line.
    // Lines are found by Qt's search: millions of them cost little more than their bytes.
    const auto nextLine = [&](qsizetype *start) {
        qsizetype end = text.indexOf(u'\n', *start);
        if (end < 0)
            end = text.size();
        const QStringView l = QStringView(text).sliced(*start, end - *start);
        *start = end + 1;
        return l;
    };
    qsizetype line = 0, count = 0;
    for (qsizetype start = 0; start <= text.size();) {
        ++line;
        const QStringView t = nextLine(&start).trimmed();
        if (t.size() < 7 || t.left(6).compare("ANSWER"_L1, Qt::CaseInsensitive) != 0)
            continue;
        if (answerPattern().match(t).hasMatch() && ++count > MaxQuestions)
            return fail(line, u"в файле больше %1 вопросов."_s.arg(MaxQuestions));
    }
    line = 0;
    for (qsizetype start = 0; start <= text.size();) {
        ++line;
        const QStringView t = nextLine(&start).trimmed();
        if (state == Idle) {
            if (t.isEmpty())
                continue;
            if (result->questions.size() >= size_t(MaxQuestions))
                return fail(line, u"в файле больше %1 вопросов."_s.arg(MaxQuestions));
            question = t.toString();
            options.clear();
            startLine = int(line);
            state = Question;
            continue;
        }
        if (t.isEmpty())
            return fail(startLine, u"у вопроса нет строки «ANSWER: X»: он кончается пустой "
                                   u"строкой %1."_s.arg(line));
        // The patterns only for lines that may match them: a regular expression per line of a
        // file of millions of lines costs seconds.
        const bool mayAnswer = t.size() >= 7 && (t[0] == u'A' || t[0] == u'a');
        const bool mayOption =
            t.size() >= 2 && t[0] >= u'A' && t[0] <= u'Z' && (t[1] == u'.' || t[1] == u')');
        if (!mayAnswer && !mayOption && state == Question) {
            question += u'\n';
            question += t;
            continue;
        }
        if (const auto m = answerPattern().match(t); mayAnswer && m.hasMatch()) {
            if (options.isEmpty())
                return fail(line, u"у вопроса нет вариантов ответа «A.», «B.»…"_s);
            const int right = m.captured(1).toUpper().at(0).unicode() - u'A';
            if (right >= options.size())
                return fail(
                    line, u"ответа «%1» нет среди вариантов (их %2)."_s.arg(m.captured(1).toUpper())
                              .arg(options.size()));
            orvant::TDataBase quest;
            setPlainText(quest.Quest, question);
            for (const QString &option : std::as_const(options))
                setPlainText(quest.Answers.emplace_back().Answer, option);
            quest.RightAnswer = std::uint8_t(right);
            result->questions.push_back(std::move(quest));
            state = Idle;
            continue;
        }
        const auto m = optionPattern().match(t);
        const bool next =
            mayOption && m.hasMatch() && m.captured(1).at(0).unicode() == u'A' + options.size();
        if (next) {
            options << m.captured(2).trimmed();
            state = Options;
        } else if (state == Question) {
            question += u'\n';
            question += t;
        } else {
            return fail(line, options.size() < 26
                                  ? u"ожидается вариант «%1» или строка «ANSWER: X»."_s.arg(
                                        expectedOption(size_t(options.size())))
                                  : u"ожидается строка «ANSWER: X»."_s);
        }
    }
    if (state != Idle)
        return Status::failure(
            u"Строка %1: у вопроса, начатого здесь, нет строки «ANSWER: X»."_s.arg(startLine));
    if (result->questions.empty())
        return Status::failure(u"В файле нет ни одного вопроса Aiken."_s);
    return {};
}

Status writeAiken(const orvant::BaseDocument &document, QByteArray *out, QStringList *report) {
    QString aiken;
    qsizetype written = 3; // a byte-order mark
    for (size_t q = 0; q < document.Base.size(); ++q) {
        const orvant::TDataBase &quest = document.Base[q];
        const QString plain = quest.Quest.plainText();
        const QString name = u"вопрос %1 %2"_s.arg(q + 1).arg(questionName(QString(), plain));
        QString why = unwritable(quest);
        if (why.isEmpty() && quest.Answers.size() > 26)
            why = u"в Aiken не больше 26 вариантов, а у вопроса %1 — не записан"_s.arg(
                quest.Answers.size());
        QStringList lines = plain.split(u'\n');
        for (QString &line : lines)
            line = line.trimmed();
        lines.removeAll(QString());
        if (why.isEmpty() && lines.isEmpty())
            why = u"у вопроса нет текста — не записан"_s;
        if (!why.isEmpty()) {
            report->append(name + u": "_s + why);
            continue;
        }
        // A later line that looks like an option or the answer line would be read as one.
        const bool clash = std::any_of(lines.begin() + 1, lines.end(), [](const QString &line) {
            return optionPattern().match(line).hasMatch() || answerPattern().match(line).hasMatch();
        });
        if (clash) {
            lines = QStringList{lines.join(u' ')};
            report->append(name + u": строки текста вопроса соединены в одну"_s);
        }
        bool formatted = isFormatted(*quest.Quest.document());
        bool joined = false;
        const qsizetype before = aiken.size();
        aiken += lines.join(u'\n') + u'\n';
        for (size_t a = 0; a < quest.Answers.size(); ++a) {
            const orvant::RichText &answer = quest.Answers[a].Answer;
            formatted = formatted || isFormatted(*answer.document());
            QString text = answer.plainText();
            if (text.contains(u'\n')) {
                joined = true;
                text = text.split(u'\n', Qt::SkipEmptyParts).join(u' ');
            }
            aiken += QChar(u'A' + int(a)) + u". "_s + text.trimmed() + u'\n';
        }
        aiken += u"ANSWER: "_s + QChar(u'A' + quest.RightAnswer) + u"\n\n"_s;
        written += utf8Size(QStringView(aiken).mid(before));
        if (written > MaxFileSize) {
            aiken.truncate(before);
            report->append(leftOut(q + 1, document.Base.size()));
            break;
        }
        if (formatted)
            report->append(name + u": оформление (шрифты, выделение, картинки, таблицы) не "
                                  u"сохраняется — Aiken хранит только текст"_s);
        if (joined)
            report->append(name + u": строки ответов соединены в одну"_s);
        reportHelpTopics(quest, name, report);
    }
    *out = utf8File(aiken);
    return {};
}

} // namespace exchange

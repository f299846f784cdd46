// Aiken: a question line, options "A." or "A)", then "ANSWER: X".

#include "exchange/exchange_text.h"
#include "exchange/format_reports.h"
#include "exchange/readers_writers.h"

#include <QRegularExpression>
#include <QTextDocument>

using namespace Qt::StringLiterals;
using orvant::Status;

namespace orvant::exchange {

namespace {

const QRegularExpression &optionPattern() {
    // Moodle takes "A)" and "A." with or without a space after them.
    static const QRegularExpression pattern(u"^([A-Z])[.)]\\s*(.*)$"_s);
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
    // Lines end in LF, CR LF or, as in old Mac files Moodle also reads, CR alone. The text is
    // copied only when it holds a CR.
    QString unified;
    if (text.contains(u'\r')) {
        unified = text;
        unified.replace("\r\n"_L1, "\n"_L1).replace(u'\r', u'\n');
    }
    const QString &lines = unified.isNull() ? text : unified;
    // Skip: after a broken question, up to its answer line or a blank line.
    enum { Idle, Question, Options, Skip } state = Idle;
    QString question; // its lines joined by '\n', never a list of them: a line costs 50 bytes
    QStringList options;
    int startLine = 0;
    QString firstError;
    int broken = 0;
    // A broken question is reported with its line, and reading goes on after it, as Moodle
    // imports the good questions of a file.
    // what() makes the message only when it is used: a file of millions of broken questions
    // is reported in its first thousand.
    const auto fail = [&](qsizetype line, const auto &what) {
        ++broken;
        state = Skip;
        if (!firstError.isEmpty() && reportFull(result->report))
            return;
        const QString message = what();
        if (firstError.isEmpty())
            firstError = u"Строка %1: %2"_s.arg(line).arg(message);
        if (reportFull(result->report))
            return;
        QString cut = message;
        if (cut.endsWith(u'.'))
            cut.chop(1);
        addReport(&result->report, reportLine(int(line), questionName(QString(), question),
                                              cut + u" — вопрос не перенесён"_s));
        state = Skip;
    };
    // Lines are found by Qt's search: millions of them cost little more than their bytes. The
    // '\n' that ends the last line starts no blank line.
    const auto nextLine = [&](qsizetype *start) {
        qsizetype end = lines.indexOf(u'\n', *start);
        if (end < 0)
            end = lines.size();
        const QStringView l = QStringView(lines).sliced(*start, end - *start);
        *start = end + 1;
        return l;
    };
    // The regular expressions only for lines that may match them: one per line of a file of
    // millions of lines costs seconds.
    const auto mayAnswer = [](QStringView t) {
        return t.size() >= 7 && t.left(6).compare("ANSWER"_L1, Qt::CaseInsensitive) == 0;
    };
    const auto isAnswer = [&](QStringView t) {
        return mayAnswer(t) && answerPattern().match(t).hasMatch();
    };
    // Counted before anything is built: every question ends in its answer line.
    qsizetype line = 0, count = 0;
    for (qsizetype start = 0; start < lines.size();) {
        ++line;
        if (isAnswer(nextLine(&start).trimmed()) && ++count > MaxQuestions)
            return Status::failure(
                u"Строка %1: в файле больше %2 вопросов."_s.arg(line).arg(MaxQuestions));
    }
    line = 0;
    for (qsizetype start = 0; start < lines.size();) {
        ++line;
        const QStringView t = nextLine(&start).trimmed();
        if (state == Skip) {
            if (t.isEmpty() || isAnswer(t))
                state = Idle;
            continue;
        }
        if (state == Idle) {
            if (t.isEmpty())
                continue;
            if (result->questions.size() >= size_t(MaxQuestions))
                return Status::failure(
                    u"Строка %1: в файле больше %2 вопросов."_s.arg(line).arg(MaxQuestions));
            question = t.toString();
            options.clear();
            startLine = int(line);
            state = Question;
            if (isAnswer(t)) {
                fail(line, [&] { return QString(u"строка ответа без вопроса и вариантов."_s); });
                state = Idle;
            }
            continue;
        }
        if (t.isEmpty()) {
            fail(startLine, [&] {
                return QString(u"у вопроса нет строки «ANSWER: X»: он кончается пустой "
                               u"строкой %1."_s.arg(line));
            });
            state = Idle;
            continue;
        }
        const bool mayOption =
            t.size() >= 2 && t[0] >= u'A' && t[0] <= u'Z' && (t[1] == u'.' || t[1] == u')');
        if (!mayOption && !mayAnswer(t) && state == Question) {
            question += u'\n';
            question += t;
            continue;
        }
        if (const auto m = answerPattern().match(t); mayAnswer(t) && m.hasMatch()) {
            if (options.isEmpty()) {
                fail(line,
                     [&] { return QString(u"у вопроса нет вариантов ответа «A.», «B.»…"_s); });
                state = Idle;
                continue;
            }
            const int right = m.captured(1).toUpper().at(0).unicode() - u'A';
            if (right >= options.size()) {
                fail(line, [&] {
                    return QString(
                        u"ответа «%1» нет среди вариантов (их %2)."_s.arg(m.captured(1).toUpper())
                            .arg(options.size()));
                });
                state = Idle;
                continue;
            }
            orvant::TDataBase quest;
            setPlainText(quest.Quest, question);
            for (const QString &option : std::as_const(options))
                setPlainText(quest.Answers.emplace_back().Answer, option);
            quest.RightAnswer = std::uint8_t(right);
            result->questions.push_back(std::move(quest));
            result->questionCategory.push_back(-1);
            state = Idle;
            continue;
        }
        const auto m = mayOption ? optionPattern().match(t) : QRegularExpressionMatch();
        const bool next =
            mayOption && m.hasMatch() && m.captured(1).at(0).unicode() == u'A' + options.size();
        if (next) {
            options << m.captured(2).trimmed();
            state = Options;
        } else if (state == Question) {
            question += u'\n';
            question += t;
        } else {
            fail(line, [&] {
                return QString(options.size() < 26
                                   ? u"ожидается вариант «%1» или строка «ANSWER: X»."_s.arg(
                                         expectedOption(size_t(options.size())))
                                   : u"ожидается строка «ANSWER: X»."_s);
            });
        }
    }
    if (state == Question || state == Options)
        fail(startLine,
             [&] { return QString(u"у вопроса, начатого здесь, нет строки «ANSWER: X»."_s); });
    if (result->questions.empty()) {
        if (!firstError.isEmpty())
            return Status::failure(firstError);
        return Status::failure(u"В файле нет ни одного вопроса Aiken."_s);
    }
    return {};
}

Status writeAiken(const orvant::BaseDocument &document, QByteArray *out, QStringList *report) {
    QString aiken;
    qsizetype written = 3; // a byte-order mark
    reportHeader(Format::Aiken, document.Header, report);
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
        if (why.isEmpty() && answerPattern().match(lines.join(u' ')).hasMatch())
            why = u"текст вопроса читается как строка «ANSWER: X» — не записан"_s;
        if (!why.isEmpty()) {
            report->append(name + u": "_s + why);
            continue;
        }
        // Moodle's reader takes every line after the first for an option or a new question.
        if (lines.size() > 1) {
            lines = QStringList{lines.join(u' ')};
            report->append(name + u": строки текста вопроса соединены в одну"_s);
        }
        bool formatted = isFormatted(quest.Quest);
        bool joined = false;
        const qsizetype before = aiken.size();
        aiken += lines.join(u'\n') + u'\n';
        for (size_t a = 0; a < quest.Answers.size(); ++a) {
            const orvant::RichText &answer = quest.Answers[a].Answer;
            formatted = formatted || isFormatted(answer);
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

} // namespace orvant::exchange

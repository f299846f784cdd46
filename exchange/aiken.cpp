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
    // Lines end in LF, CR LF or, as in old Mac files Moodle also reads, CR alone.
    QString unified = text;
    unified.replace("\r\n"_L1, "\n"_L1).replace(u'\r', u'\n');
    QStringList lines = unified.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the end of the last line, not a blank line
    // Skip: after a broken question, up to its answer line or a blank line.
    enum { Idle, Question, Options, Skip } state = Idle;
    QStringList question;
    QStringList options;
    int startLine = 0;
    QString firstError;
    int broken = 0;
    // A broken question is reported with its line, and reading goes on after it, as Moodle
    // imports the good questions of a file.
    const auto fail = [&](qsizetype line, const QString &what) {
        ++broken;
        if (firstError.isEmpty())
            firstError = u"Строка %1: %2"_s.arg(line).arg(what);
        QString cut = what;
        if (cut.endsWith(u'.'))
            cut.chop(1);
        result->report << reportLine(int(line), questionName(QString(), question.join(u' ')),
                                     cut + u" — вопрос не перенесён"_s);
        state = Skip;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype line = i + 1;
        const QString t = lines[i].trimmed();
        if (state == Skip) {
            if (t.isEmpty() || answerPattern().match(t).hasMatch())
                state = Idle;
            continue;
        }
        if (state == Idle) {
            if (t.isEmpty())
                continue;
            if (result->questions.size() >= size_t(MaxQuestions))
                return Status::failure(
                    u"Строка %1: в файле больше %2 вопросов."_s.arg(line).arg(MaxQuestions));
            question = {t};
            options.clear();
            startLine = int(line);
            state = Question;
            if (answerPattern().match(t).hasMatch()) {
                fail(line, u"строка ответа без вопроса и вариантов."_s);
                state = Idle;
            }
            continue;
        }
        if (t.isEmpty()) {
            fail(startLine, u"у вопроса нет строки «ANSWER: X»: он кончается пустой "
                            u"строкой %1."_s.arg(line));
            state = Idle;
            continue;
        }
        if (const auto m = answerPattern().match(t); m.hasMatch()) {
            if (options.isEmpty()) {
                fail(line, u"у вопроса нет вариантов ответа «A.», «B.»…"_s);
                state = Idle;
                continue;
            }
            const int right = m.captured(1).toUpper().at(0).unicode() - u'A';
            if (right >= options.size()) {
                fail(line,
                     u"ответа «%1» нет среди вариантов (их %2)."_s.arg(m.captured(1).toUpper())
                         .arg(options.size()));
                state = Idle;
                continue;
            }
            orvant::TDataBase quest;
            quest.Quest.document()->setPlainText(question.join(u'\n'));
            for (const QString &option : std::as_const(options))
                quest.Answers.emplace_back().Answer.document()->setPlainText(option);
            quest.RightAnswer = std::uint8_t(right);
            result->questions.push_back(std::move(quest));
            result->questionCategory.push_back(-1);
            state = Idle;
            continue;
        }
        const auto m = optionPattern().match(t);
        const bool next = m.hasMatch() && m.captured(1).at(0).unicode() == u'A' + options.size();
        if (next) {
            options << m.captured(2).trimmed();
            state = Options;
        } else if (state == Question) {
            question << t;
        } else {
            fail(line, options.size() < 26
                           ? u"ожидается вариант «%1» или строка «ANSWER: X»."_s.arg(
                                 expectedOption(size_t(options.size())))
                           : u"ожидается строка «ANSWER: X»."_s);
        }
    }
    if (state == Question || state == Options)
        fail(startLine, u"у вопроса, начатого здесь, нет строки «ANSWER: X»."_s);
    if (result->questions.empty()) {
        if (!firstError.isEmpty())
            return Status::failure(firstError);
        return Status::failure(u"В файле нет ни одного вопроса Aiken."_s);
    }
    return {};
}

Status writeAiken(const orvant::BaseDocument &document, QByteArray *out, QStringList *report) {
    QString aiken;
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
        bool formatted = isFormatted(*quest.Quest.document());
        bool joined = false;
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
        if (formatted)
            report->append(name + u": оформление (шрифты, выделение, картинки, таблицы) не "
                                  u"сохраняется — Aiken хранит только текст"_s);
        if (joined)
            report->append(name + u": строки ответов соединены в одну"_s);
        reportHelpTopics(quest, name, report);
    }
    *out = aiken.toUtf8();
    return {};
}

} // namespace exchange

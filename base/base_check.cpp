/*
 * Finds what would stop or spoil a test run from a base and words it in Russian. The scan for
 * damaged RTF feeds the list of refusals, which starts with an empty base and a missing grade
 * scale. That list has two readers: one turns its first entry into a message with the way out, the
 * other turns all of it into errors and adds warnings of its own. Nothing is kept between calls,
 * so they may come in any order. Questions and answers are counted from 0 in the code but from 1
 * in whatever is reported.
 */
#include "base/base_check.h"

using namespace Qt::StringLiterals;

namespace orvant {

// Goes through the base in order, a question's own text before its answers, so the result is
// already sorted for display.
std::vector<DamagedText> damagedTexts(const BaseDocument &document) {
    std::vector<DamagedText> damaged;
    for (std::size_t q = 0; q < document.Base.size(); ++q) {
        const TDataBase &quest = document.Base[q];
        if (quest.Quest.isDamagedRtf())
            damaged.push_back({int(q) + 1, 0});
        // Answers still pending in the file image are all RTF (the reader keeps no others so).
        if (quest.Answers.isPending())
            continue;
        // Indexing a pending list would make it read its records into holders, so the check above
        // must stay ahead of this loop.
        for (std::size_t a = 0; a < quest.Answers.size(); ++a) {
            if (quest.Answers[a].Answer.isDamagedRtf())
                damaged.push_back({int(q) + 1, int(a) + 1});
        }
    }
    return damaged;
}

QString damagedTextName(const DamagedText &text) {
    // 0 can't be an answer's number, as those start from 1, so it marks the question's own text.
    if (text.answer == 0)
        return u"текст вопроса %1"_s.arg(text.question);
    return u"текст ответа %1 вопроса %2"_s.arg(text.answer).arg(text.question);
}

// With 20 questions, 5 gives 5, while 0, -3 and 25 all give 20; with no questions the result is 0.
// The comparison is made in 64 bits, before the narrowing to int.
int runCount(qint64 usedQuestsNum, qint64 questions) {
    return static_cast<int>(usedQuestsNum >= 1 && usedQuestsNum <= questions ? usedQuestsNum
                                                                             : questions);
}

// Counts questions without answers too, unlike checkBase when it checks for saving.
int runCount(const BaseDocument &document) {
    return runCount(document.Header.UsedQuestsNum, qint64(document.Base.size()));
}

namespace {

// The questions a check counts: as read, or as they will be saved (with answers).
qsizetype questionCount(const BaseDocument &document, CheckOf of) {
    if (of == CheckOf::File)
        return qsizetype(document.Base.size());
    qsizetype count = 0;
    for (const TDataBase &quest : document.Base) {
        // empty() needs just the number of answers, so pending ones stay unread.
        if (!quest.Answers.empty())
            ++count;
    }
    return count;
}

} // namespace

// The order of the pushes matters: refusalMessage shows the front entry, so an empty base is
// reported ahead of a missing scale, and both ahead of damaged texts.
std::vector<Refusal> refusalsOf(const BaseDocument &document, CheckOf of) {
    std::vector<Refusal> refusals;
    if (questionCount(document, of) == 0)
        refusals.push_back({Refusal::NoQuestions, {}});
    if (document.Header.BallSys < 1)
        refusals.push_back({Refusal::NoScale, {}});
    for (const DamagedText &text : damagedTexts(document))
        refusals.push_back({Refusal::Damaged, text});
    return refusals;
}

QString refusalMessage(const BaseDocument &document) {
    const std::vector<Refusal> refusals = refusalsOf(document);
    if (refusals.empty())
        return {};
    const Refusal &first = refusals.front();
    // The first two kinds have fixed messages; Damaged leaves the switch because its message has
    // to name the text.
    switch (first.kind) {
    case Refusal::NoQuestions:
        return u"В базе нет ни одного вопроса. Добавьте вопросы в редакторе баз и сохраните базу "
               u"снова."_s;
    case Refusal::NoScale:
        return u"В заголовке базы не задана бальная система. Откройте базу в редакторе, заполните "
               u"«Информация о базе», нажмите «Принять» и сохраните базу."_s;
    case Refusal::Damaged:
        break;
    }
    QString name = damagedTextName(first.text);
    // The name now opens a sentence. It is never empty, as both forms begin with a fixed word, so
    // index 0 exists.
    name[0] = name[0].toUpper();
    return u"%1 в базе повреждён (испорчено начало RTF): вместо него были бы видны коды RTF. "
           u"Откройте базу в редакторе, исправьте текст и сохраните базу."_s.arg(name);
}

std::vector<BaseProblem> checkBase(const BaseDocument &document, CheckOf of) {
    const TBaseHeader &h = document.Header;
    const bool saving = of == CheckOf::Saving;
    // With 10 questions, 2 of them without answers, this is 10 for File and 8 for Saving; a
    // UsedQuestsNum of 9 then draws a warning only for Saving.
    const qsizetype count = questionCount(document, of);
    // Kept apart while the checks run, so that a warning found early can't land ahead of an error.
    std::vector<BaseProblem> errors, warnings;
    auto warning = [&warnings](const QString &text) {
        warnings.push_back({BaseProblem::Warning, text});
    };

    for (const Refusal &refusal : refusalsOf(document, of)) {
        QString text;
        switch (refusal.kind) {
        case Refusal::NoQuestions:
            text = u"в базе нет ни одного вопроса."_s;
            break;
        case Refusal::NoScale:
            text = u"высшая оценка (BallSys) равна %1, а должна быть не меньше 1."_s.arg(h.BallSys);
            break;
        case Refusal::Damaged:
            text = refusal.text.answer == 0
                       ? u"вопрос %1: текст вопроса повреждён (испорчено начало RTF), вместо "
                         u"него видны коды RTF."_s.arg(refusal.text.question)
                       : u"вопрос %1: текст ответа %2 повреждён (испорчено начало RTF), вместо "
                         u"него видны коды RTF."_s.arg(refusal.text.question)
                             .arg(refusal.text.answer);
            break;
        }
        errors.push_back({BaseProblem::Error, text});
    }

    if (h.BallSys > 10)
        warning(u"высшая оценка (BallSys) равна %1, больше 10."_s.arg(h.BallSys));
    // With no questions the refusal already says it all. The test program asks all questions
    // then (runCount).
    if (count > 0 && runCount(h.UsedQuestsNum, count) != h.UsedQuestsNum)
        warning(u"число задаваемых вопросов (UsedQuestsNum) равно %1, а должно быть от 1 до %2 "
                u"(вопросов в базе: %2); программа тестирования задаст все вопросы."_s
                    .arg(h.UsedQuestsNum)
                    .arg(count));
    // Without a scale the range 1..BallSys is empty and the refusal has already been reported.
    // With BallSys 5, a ValidBall of 0 or 6 is warned about.
    if (h.BallSys >= 1 && (h.ValidBall < 1 || h.ValidBall > h.BallSys))
        warning(
            u"проходная оценка (ValidBall) равна %1, а должна быть от 1 до %2."_s.arg(h.ValidBall)
                .arg(h.BallSys));
    // A NUL ends a text for most programs, and the results journal takes none.
    const std::pair<const char *, QString> headerTexts[] = {
        {"название базы (BaseName)", h.BaseName.toString()},
        {"описание базы (Description)", h.Description.toString()},
        {"имя автора (CreatorName)", h.CreatorName.toString()},
    };
    // These strings carry their length in front, so a NUL inside that length survives toString()
    // and can be found here.
    for (const auto &[what, text] : headerTexts) {
        if (text.contains(QChar(0)))
            warning(u"%1 содержит нулевой символ (NUL); в журнале результатов он будет "
                    u"убран."_s.arg(QString::fromUtf8(what)));
    }
    // The test program shows such questions, but none of them can be answered right.
    for (qsizetype q = 0; q < qsizetype(document.Base.size()); ++q) {
        const TDataBase &quest = document.Base[size_t(q)];
        const auto answers = qsizetype(quest.Answers.size());
        // The number shown is the place in document.Base, skipped questions included, so it
        // matches the list being edited and not the saved file.
        if (answers == 0 && saving)
            warning(
                u"вопрос %1: у вопроса нет ни одного ответа, в файл он не попадёт."_s.arg(q + 1));
        else if (answers == 0)
            warning(u"вопрос %1: у вопроса нет ни одного ответа, верно ответить на него "
                    u"нельзя."_s.arg(q + 1));
        else if (quest.RightAnswer >= answers)
            warning(u"вопрос %1: правильный ответ №%2 не существует (ответов: %3), верно "
                    u"ответить на вопрос нельзя."_s.arg(q + 1)
                        .arg(quest.RightAnswer + 1)
                        .arg(answers));
        // Separate from the chain above, so one question can get both warnings: with a single
        // answer and RightAnswer 1, answer №2 is reported missing and the lone answer is reported
        // too.
        if (answers == 1)
            warning(u"вопрос %1: у вопроса всего один ответ."_s.arg(q + 1));
    }
    errors.insert(errors.end(), warnings.begin(), warnings.end());
    return errors;
}

} // namespace orvant

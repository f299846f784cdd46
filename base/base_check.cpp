#include "base/base_check.h"

using namespace Qt::StringLiterals;

namespace orvant {

std::vector<DamagedText> DamagedTexts(const BaseDocument &document) {
    std::vector<DamagedText> damaged;
    for (std::size_t q = 0; q < document.Base.size(); ++q) {
        const TDataBase &quest = document.Base[q];
        if (quest.Quest.isDamagedRtf())
            damaged.push_back({int(q) + 1, 0});
        for (std::size_t a = 0; a < quest.Answers.size(); ++a) {
            if (quest.Answers[a].Answer.isDamagedRtf())
                damaged.push_back({int(q) + 1, int(a) + 1});
        }
    }
    return damaged;
}

QString DamagedTextName(const DamagedText &text) {
    if (text.answer == 0)
        return u"текст вопроса %1"_s.arg(text.question);
    return u"текст ответа %1 вопроса %2"_s.arg(text.answer).arg(text.question);
}

std::vector<BaseProblem> CheckBase(const BaseDocument &document, CheckOf of) {
    const TBaseHeader &h = document.Header;
    const bool saving = of == CheckOf::Saving;
    qsizetype count = 0;
    for (const TDataBase &quest : document.Base) {
        if (!saving || !quest.Answers.empty())
            ++count;
    }
    std::vector<BaseProblem> errors, warnings;
    auto error = [&errors](const QString &text) { errors.push_back({BaseProblem::Error, text}); };
    auto warning = [&warnings](const QString &text) {
        warnings.push_back({BaseProblem::Warning, text});
    };

    if (count == 0)
        error(u"в базе нет ни одного вопроса."_s);
    if (h.BallSys < 1)
        error(u"высшая оценка (BallSys) равна %1, а должна быть не меньше 1."_s.arg(h.BallSys));
    else if (h.BallSys > 10)
        warning(u"высшая оценка (BallSys) равна %1, больше 10."_s.arg(h.BallSys));
    // With no questions the count above already says it all.
    if (count > 0 && (h.UsedQuestsNum < 1 || h.UsedQuestsNum > count))
        error(u"число задаваемых вопросов (UsedQuestsNum) равно %1, а должно быть от 1 до %2 "
              u"(вопросов в базе: %2)."_s.arg(h.UsedQuestsNum)
                  .arg(count));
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
    for (const auto &[what, text] : headerTexts) {
        if (text.contains(QChar(0)))
            warning(u"%1 содержит нулевой символ (NUL); в журнале результатов он будет "
                    u"убран."_s.arg(QString::fromUtf8(what)));
    }
    for (qsizetype q = 0; q < qsizetype(document.Base.size()); ++q) {
        const TDataBase &quest = document.Base[size_t(q)];
        const auto answers = qsizetype(quest.Answers.size());
        if (answers == 0 && saving)
            warning(
                u"вопрос %1: у вопроса нет ни одного ответа, в файл он не попадёт."_s.arg(q + 1));
        else if (answers == 0)
            error(u"вопрос %1: у вопроса нет ни одного ответа."_s.arg(q + 1));
        else if (quest.RightAnswer >= answers)
            error(u"вопрос %1: правильный ответ №%2 не существует (ответов: %3)."_s.arg(q + 1)
                      .arg(quest.RightAnswer + 1)
                      .arg(answers));
        if (answers == 1)
            warning(u"вопрос %1: у вопроса всего один ответ."_s.arg(q + 1));
    }
    // Read as plain text, such a text would put RTF codes on the student's screen.
    for (const DamagedText &text : DamagedTexts(document)) {
        if (text.answer == 0)
            error(u"вопрос %1: текст вопроса повреждён (испорчено начало RTF), вместо него "
                  u"видны коды RTF."_s.arg(text.question));
        else
            error(u"вопрос %1: текст ответа %2 повреждён (испорчено начало RTF), вместо него "
                  u"видны коды RTF."_s.arg(text.question)
                      .arg(text.answer));
    }
    errors.insert(errors.end(), warnings.begin(), warnings.end());
    return errors;
}

} // namespace orvant

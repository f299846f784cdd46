/*
 * Words the Russian lines that tell a user what a conversion leaves out. The report functions
 * append to the caller's list and leave the base and its questions untouched. unwritable hands its
 * reason back instead, so that a writer can add the question's name and pass over it, as writeGift
 * does.
 */
#include "exchange/format_reports.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvant::exchange {

void reportIdsAndTags(int ids, int tags, QStringList *report) {
    if (ids > 0)
        report->append(u"идентификаторы вопросов (idnumber) не переносятся: %1"_s.arg(ids));
    if (tags > 0)
        report->append(u"метки вопросов (tags) не переносятся: %1"_s.arg(tags));
}

void reportHeader(Format format, const orvant::TBaseHeader &header, QStringList *report) {
    QStringList lost;
    // GIFT keeps the base's name, as writeGift puts it in a $CATEGORY line.
    if (format == Format::Aiken && header.BaseName.length() > 0)
        lost << u"название базы"_s;
    if (format != Format::MoodleXml && header.Description.length() > 0)
        lost << u"описание"_s;
    if (header.CreatorName.length() > 0)
        lost << u"автор"_s;
    if (header.Version.length() > 0)
        lost << u"версия"_s;
    if (header.TimeAllMin > 0 || header.TimeAllSec > 0)
        lost << u"время на тест"_s;
    if (header.TimeOne > 0)
        lost << u"время на вопрос"_s;
    if (header.UsedQuestsNum > 0)
        lost << u"число задаваемых вопросов (%1)"_s.arg(header.UsedQuestsNum);
    if (header.shuffled())
        lost << u"перемешивание вопросов"_s;
    if (header.BallSys > 0)
        lost << u"шкала оценок (%1) и проходная оценка (%2)"_s.arg(header.BallSys)
                    .arg(header.ValidBall);
    if (header.HelpFileName.length() > 0)
        lost << u"файл справки"_s;
    // All lost fields share one line, and a header that loses nothing adds none.
    if (!lost.isEmpty())
        report->append(u"из заголовка базы не переносится (в %1 этого нет): %2"_s.arg(
            formatTitle(format), lost.join(u", "_s)));
}

void reportHelpTopics(const orvant::TDataBase &quest, const QString &name, QStringList *report) {
    // The first answer's description serves as the question's title in writeGift, so it is not
    // lost, nor are copies of it. Descriptions "A", "A" and an empty one report nothing; "A" and
    // "B" do, and so does a HelpSection on any answer.
    const QString first =
        quest.Answers.empty() ? QString() : quest.Answers[0].HelpDescription.toString();
    const bool lost =
        std::any_of(quest.Answers.begin(), quest.Answers.end(), [&](const orvant::TAnswer &a) {
            return a.HelpSection.length() > 0 ||
                   (a.HelpDescription.length() > 0 && a.HelpDescription.toString() != first);
        });
    if (lost)
        report->append(name + u": темы справки ответов не переносятся"_s);
}

QString unwritable(const orvant::TDataBase &quest) {
    if (quest.Answers.empty())
        return u"у вопроса нет ответов — не записан"_s;
    // The index counts from 0, so with four answers 3 is the last valid value and 4 means no right
    // answer.
    if (quest.RightAnswer >= quest.Answers.size())
        return u"у вопроса нет правильного ответа — не записан"_s;
    return {};
}

} // namespace orvant::exchange

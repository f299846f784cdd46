/*
 * Computes the parts of a test run (its length, question order, times, evaluation and rounded
 * figures) and carries out the run's steps on the main window. ShowQuest puts a question and its
 * answers on screen, PaintMarks draws the marks, and FinishTest turns them into an Evaluation and
 * fills the results window. These steps share m_document and m_run, where entry i of Marks belongs
 * to Base[i]; the questions must therefore keep their order from the first mark until FinishTest
 * has listed the wrong answers.
 */
#include "sys_utl.h"

#include "current_results.h"
#include "form_util.h"
#include "main_window.h"
#include "rtf_document.h"

#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

using namespace Qt::StringLiterals;

// With 30 questions, a UsedQuestsNum of 10 gives 10, while 0 or 40 gives 30. An empty base gives
// 0, because no value is both at least 1 and at most 0.
int RunCount(const orvant::BaseDocument &document) {
    const auto questions = static_cast<qint64>(document.Base.size());
    const qint64 used = document.Header.UsedQuestsNum;
    return static_cast<int>(used >= 1 && used <= questions ? used : questions);
}

QString BaseRefusal(const orvant::BaseDocument &document) {
    if (document.Base.empty())
        return u"В базе нет ни одного вопроса. Добавьте вопросы в редакторе баз и сохраните базу "
               u"снова."_s;
    if (document.Header.BallSys < 1)
        return u"В заголовке базы не задана бальная система. Откройте базу в редакторе, заполните "
               u"«Информация о базе», нажмите «Принять» и сохраните базу."_s;
    return {};
}

qint64 TimeToSeconds(const QTime &time) {
    if (!time.isValid())
        return 0;
    return time.hour() * 3600 + time.minute() * 60 + time.second();
}

MonoTime MonotonicNow() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

namespace {

// Floor division: a clock whose origin lies ahead still cuts down, never up.
qint64 wholeSeconds(MonoTime ms) {
    // C++ division cuts towards zero, so a negative remainder takes one more off: -1500 gives -1 -
    // 1 = -2, while -2000 has no remainder and stays -2.
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

} // namespace

// From 1900 ms to 3800 ms this gives 3 - 1 = 2, where ElapsedSeconds cuts the difference of 1900
// ms to 1. The result is negative when now lies in an earlier second than start.
qint64 SecondsBetween(MonoTime start, MonoTime now) {
    return wholeSeconds(now) - wholeSeconds(start);
}

qint64 ElapsedSeconds(MonoTime start, MonoTime end) {
    return qMax<qint64>(0, wholeSeconds(end - start));
}

QString SecondsToTime(qint64 seconds) {
    if (seconds < 0)
        seconds = 0;
    // Hours are neither padded nor wrapped: 3725 gives 1:02:05 and 90000 gives 25:00:00.
    return u"%1:%2:%3"_s.arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void ShuffleBase(std::vector<orvant::TDataBase> &base, const UniformDraw &draw) {
    const auto n = static_cast<quint32>(base.size());
    if (n == 0)
        return;
    // The 64-bit count keeps 4n + 1 from overflowing. A round that draws the same question twice
    // exchanges nothing but still counts; with n = 10 there are 41 rounds.
    for (quint64 k = 0; k < 4ull * n + 1; ++k) {
        const quint32 a = draw(n);
        const quint32 b = draw(n);
        if (a != b && a < n && b < n)
            std::swap(base[a], base[b]);
    }
}

void ShuffleBase(std::vector<orvant::TDataBase> &base, quint64 seed) {
    // The standard distribution rejects the draws that would favour small values, so each
    // draw is exactly uniform (a multiply-and-shift of one 32-bit draw is not).
    std::mt19937_64 engine(seed);
    // The engine is captured by reference, so each draw carries on from the one before. One seed
    // gives one order, though another standard library may turn it into a different one.
    ShuffleBase(base, [&engine](quint32 n) {
        return std::uniform_int_distribution<quint32>(0, n - 1)(engine);
    });
}

void ShuffleBase(std::vector<orvant::TDataBase> &base) {
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch();
    ShuffleBase(base, static_cast<quint64>(
                          std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

// Counts the right marks among the answered positions, then derives percentages, grade and
// verdict. Take 10 questions, 8 answered, 7 right, a 5-point system and a pass mark of 4:
// rightPercent is 70, grade is 70 / 20 = 3.5 and scaled is 7 × 5 = 35. Since 35 is below 4 × 10,
// passed is false, although FormatFixed0 shows this grade as 4; gradeTenths is 350 / 10 = 35.
Evaluation Evaluate(const std::vector<std::uint8_t> &marks, int answered, int count, int ballSys,
                    int validBall) {
    Evaluation e;
    e.answered = answered;
    for (int i = 0; i < answered && i < static_cast<int>(marks.size()); ++i) {
        if (marks[static_cast<std::size_t>(i)] == MarkRight)
            ++e.right;
    }
    e.wrong = answered - e.right;
    // The counts stand by now; the percentages and grade stay 0, passed false and gradeWhole true,
    // so ExactGrade returns an empty text for such a result.
    if (count < 1 || ballSys < 1)
        return e; // refused at opening; nothing sensible to divide by
    // Each quotient is computed afresh in extended precision at each use, never stored.
    using X = long double;
    e.answeredPercent = static_cast<double>(X(100) / X(count) * X(answered));
    e.rightPercent = static_cast<double>(X(100) / X(count) * X(e.right));
    e.wrongPercent = static_cast<double>(X(100) - X(e.rightPercent));
    e.grade = static_cast<double>(X(e.rightPercent) / (X(100) / X(ballSys)));
    // grade >= ValidBall exactly when right × BallSys >= ValidBall × N; in 64-bit integers
    // neither side can overflow or round.
    const qint64 scaled = qint64(e.right) * ballSys;
    e.passed = scaled >= qint64(validBall) * count;
    e.gradeWhole = scaled % count == 0;
    e.gradeTenths = scaled * 10 / count;
    return e;
}

QString ExactGrade(const Evaluation &evaluation) {
    if (evaluation.gradeWhole)
        return {};
    // Never negative: right answers are counted, not subtracted.
    const qint64 tenths = evaluation.gradeTenths;
    return u"%1,%2"_s.arg(tenths / 10).arg(tenths % 10);
}

// Rounds on the decimal digits as text, so a half moves away from zero where printf's "%.0f" would
// usually pick the even neighbour: 2.5 yields the digits 25000... with exponent 0, keeps "2", sees
// '5' next and returns "3".
QString FormatFixed0(double value) {
    if (!std::isfinite(value))
        return value != value ? u"NAN"_s : (value < 0 ? u"-INF"_s : u"INF"_s);
    // 18 significant digits, as the extended-precision formatter sees the value.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", static_cast<long double>(value));
    const bool negative = buffer[0] == '-';
    const char *p = buffer + (negative ? 1 : 0);
    QByteArray digits;
    while (*p && *p != 'e') {
        if (*p >= '0' && *p <= '9')
            digits.append(*p);
        ++p;
    }
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    // digits[0] stands for 10^exponent; keep exponent + 1 digits before the point.
    const int kept = exponent + 1;
    QByteArray whole;
    bool roundUp = false;
    if (kept <= 0) {
        // A value from 0.1 up to 1 has kept = 0: 0.5 rounds up on its first digit, 0.4 does not.
        // Smaller values have a negative kept and end as 0.
        roundUp = kept == 0 && digits.at(0) >= '5';
    } else {
        whole = digits.left(kept);
        while (whole.size() < kept)
            whole.append('0');
        roundUp = kept < digits.size() && digits.at(kept) >= '5';
    }
    if (roundUp) {
        int i = static_cast<int>(whole.size()) - 1;
        // The carry runs left over nines: 9.7 keeps "9", which becomes "0" and gets a "1" in
        // front, giving "10". An empty whole, as for 0.5, starts at i = -1 and becomes "1".
        while (i >= 0 && whole[i] == '9') {
            whole[i] = '0';
            --i;
        }
        if (i < 0)
            whole.prepend('1');
        else
            whole[i] = static_cast<char>(whole[i] + 1);
    }
    while (whole.size() > 1 && whole.at(0) == '0')
        whole.remove(0, 1);
    if (whole.isEmpty() || whole == "0")
        return u"0"_s;
    return (negative ? u"-"_s : QString()) + QString::fromLatin1(whole);
}

// ---- The steps of a run that work on the main window (members of TfrmMain).

namespace {

// A line of plain text becomes the new last line: a line break goes before it when the last
// line holds text, after it when the last line is empty. The caret ends after the insertion.
void appendLine(QTextCursor &cursor, const QString &line) {
    cursor.movePosition(QTextCursor::End);
    if (!cursor.block().text().isEmpty()) {
        // Empty formats are passed so that the line does not take on the formatting of the answer
        // before it.
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertText(line, QTextCharFormat());
    } else {
        cursor.insertText(line, QTextCharFormat());
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
}

QColor markColour(std::uint8_t mark) {
    switch (mark) {
    case MarkRight:
        return QColor(0, 255, 0);
    case MarkWrong:
        return QColor(255, 0, 0);
    default:
        return QColor(255, 255, 0);
    }
}

} // namespace

void TfrmMain::ShowQuest(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_document.Base.size())
        return;
    const orvant::TDataBase &question = m_document.Base[static_cast<std::size_t>(index)];
    orvant::CopyRich(question.Quest, *m_richQuest->document());

    m_richAnswers->clear();
    clearAnswerChoice();
    QTextDocument &answers = *m_richAnswers->document();
    orvant::SetWrapAnywhere(answers, std::any_of(question.Answers.begin(), question.Answers.end(),
                                                 [](const orvant::TAnswer &answer) {
                                                     return orvant::HasLongUnbrokenRun(
                                                         *answer.Answer.document());
                                                 }));
    QTextCursor cursor(&answers);
    int number = 0;
    for (const orvant::TAnswer &answer : question.Answers) {
        ++number;
        cursor.removeSelectedText();
        appendLine(cursor, u"Вариант ответа №%1:"_s.arg(number));
        rtf::copyPictures(*answer.Answer.document(), answers);
        cursor.insertFragment(QTextDocumentFragment(answer.Answer.document()));
        appendLine(cursor, u"_________________"_s);
        addAnswerChoice(number);
    }
    arrangeAnswerChoice(number);
    m_richAnswers->moveCursor(QTextCursor::Start);
    repaintMarks();
    // The number comes from m_run.CurrentQuest, not from index, so both must name the same
    // question when this is called.
    m_lblCurrentQuest->setText(QString::number(m_run.CurrentQuest + 1));
}

void TfrmMain::PaintMarks(QPainter &painter) const {
    if (m_document.Base.empty())
        return;
    // Marks holds one entry more than the run has positions, so RunCount sets the limit; while
    // Marks is still empty, its size of 0 leaves nothing to draw.
    const int cells = std::min(RunCount(m_document), static_cast<int>(m_run.Marks.size()));
    for (int i = 0; i < cells; ++i) {
        // Cell i covers x 20i..20i+19 and y 0..24: a black 1-pixel outline round the fill.
        const QRect cell(20 * i, 0, 20, 25);
        painter.fillRect(cell, Qt::black);
        painter.fillRect(cell.adjusted(1, 1, -1, -1),
                         markColour(m_run.Marks[static_cast<std::size_t>(i)]));
    }
}

void TfrmMain::FinishTest(std::optional<MonoTime> endedAt) {
    m_timerAll->stop();
    m_timerOne->stop();
    m_running = false;
    setShortcutsEnabled(false);
    form::setAutoText(m_lblTimeOne, SecondsToTime(0));
    form::setAutoText(m_lblTimeAll, SecondsToTime(0));
    m_richQuest->clear();
    m_richAnswers->clear();
    m_lblCurrentQuest->clear();
    m_btnNext->setEnabled(false);
    m_btnStart->setText(u"Начать"_s);

    const qint64 elapsed =
        ElapsedSeconds(m_run.TestStartInstant, endedAt ? *endedAt : monotonicNow());

    const orvant::TBaseHeader &h = m_document.Header;
    const int count = RunCount(m_document);
    // CurrentQuest counts from 0: at 4, the first five positions are evaluated. It must still
    // stand at the last position to be counted when FinishTest is called.
    const int answered = m_run.CurrentQuest + 1;
    const Evaluation e = Evaluate(m_run.Marks, answered, count, h.BallSys, h.ValidBall);

    TfrmCurrentResults *w = m_currentResults;
    w->setWindowTitle(u"Результаты теста по теме: \""_s + h.Description.toString() + u"\""_s);
    auto set = [w](const char *name, const QString &text) {
        form::setAutoText(w->valueLabel(name), text);
    };
    set("lblName", UserName);
    set("lblTestName", h.BaseName.toString());
    set("lblTestDescription", h.Description.toString());
    set("lblTimeElapsed", SecondsToTime(elapsed));
    set("lblQuestsTotal", QString::number(count));
    auto share = [](int n, double percent) {
        return u"%1 (%2%)"_s.arg(n).arg(FormatFixed0(percent));
    };
    set("lblQuestsViewed", share(e.answered, e.answeredPercent));
    set("lblRightAnswers", share(e.right, e.rightPercent));
    set("lblWrongAnswers", share(e.wrong, e.wrongPercent));
    w->setBigGrade(FormatFixed0(e.grade));
    set("lblOcenka",
        u"Ваша оценка по %1 бальной системе равна %2"_s.arg(h.BallSys).arg(FormatFixed0(e.grade)));
    w->setExactGrade(ExactGrade(e));
    set("lblVerdict",
        u"Так как зачетный балл в тесте равен %1, вы тест прошли %2."_s.arg(h.ValidBall)
            .arg(e.passed ? u"УСПЕШНО!"_s : u"НЕ УСПЕШНО!"_s));

    // List rows and WrongQuestIndexes are emptied together and filled in pairs below, which keeps
    // row r and entry r on the same question. A wrong fourth question shows "[4]" and stores "3".
    m_run.WrongQuestIndexes.clear();
    w->wrongAnswers()->clear();
    const QString helpFile = h.HelpFileName.toString();
    const int positions = std::min(answered, static_cast<int>(m_run.Marks.size()));
    for (int i = 0; i < positions && static_cast<std::size_t>(i) < m_document.Base.size(); ++i) {
        if (m_run.Marks[static_cast<std::size_t>(i)] != MarkWrong)
            continue;
        const orvant::TDataBase &question = m_document.Base[static_cast<std::size_t>(i)];
        // Help text and topic come from the first answer; a question without answers gets an empty
        // description and an invalid QVariant.
        const orvant::TAnswer *first = question.Answers.empty() ? nullptr : &question.Answers[0];
        const QString description = first ? first->HelpDescription.toString() : QString();
        // The two texts go in through one arg call, which replaces both at once; chained calls
        // would take a "%3" inside the question for a placeholder.
        const QString text =
            u"[%1] %2 (%3)"_s.arg(i + 1).arg(question.Quest.plainText(), description);
        // The topic goes with the row now: by the time it is opened the questions may have
        // been shuffled again or another base opened.
        w->addWrongAnswer(text, helpFile,
                          first ? QVariant(first->HelpSection.toString()) : QVariant());
        m_run.WrongQuestIndexes.append(QString::number(i));
    }
    w->show();
    w->raise();
    w->activateWindow();
}

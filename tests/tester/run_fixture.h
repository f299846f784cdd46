#pragma once

// Small bases built in memory, for the run model's suite and the windows' (tester_fixture.h);
// no widgets.

#include "base/base_model.h"

#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace orvant::testing {

// questions questions "Вопрос n" with answers "Ответ n.m"; the right answer of question n
// (from 1) is answer 1 + (n - 1) % answers. Answer 1 of question n has the help topic
// "topic_n" described as "Тема n".
inline orvant::BaseDocument makeBase(int questions, int answers = 3, int used = 0, int ballSys = 5,
                                     int validBall = 3) {
    orvant::BaseDocument d;
    d.Header.BaseName.setString(u"Проверочный тест"_s);
    d.Header.Description.setString(u"Арифметика"_s);
    d.Header.CreatorName.setString(u"Учитель"_s);
    d.Header.Version.setString(u"1.0"_s);
    d.Header.HelpFileName.setString(u"arith.hlp"_s);
    d.Header.BallSys = ballSys;
    d.Header.ValidBall = validBall;
    d.Header.UsedQuestsNum = used ? used : questions;
    for (int n = 1; n <= questions; ++n) {
        orvant::TDataBase q;
        q.Quest.document()->setPlainText(u"Вопрос %1"_s.arg(n));
        for (int m = 1; m <= answers; ++m) {
            orvant::TAnswer a;
            a.Answer.document()->setPlainText(u"Ответ %1.%2"_s.arg(n).arg(m));
            if (m == 1) {
                a.HelpSection.setString(u"topic_%1"_s.arg(n));
                a.HelpDescription.setString(u"Тема %1"_s.arg(n));
            }
            q.Answers.push_back(std::move(a));
        }
        q.RightAnswer = static_cast<std::uint8_t>(answers ? (n - 1) % answers : 0);
        d.Base.push_back(std::move(q));
    }
    return d;
}

// The zero-based right answer of question n (from 1) in makeBase.
inline int rightOf(int n, int answers = 3) {
    return (n - 1) % answers;
}

} // namespace orvant::testing

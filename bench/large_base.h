#pragma once

// Question bases of any size for the benchmarks, written without building a document per
// text: each question and answer is its RTF, as the editor would store it.

#include "base/base_file.h"
#include "base/base_model.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

namespace orvant::bench {

// RTF of a line of text in the editor's form font, bold where the text has *…*.
inline QByteArray rtfLine(const QString &text) {
    QByteArray body;
    bool bold = false;
    for (const char c : orvant::encode1251(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '*') {
            bold = !bold;
            body += bold ? "\\b " : "\\b0 ";
        } else if (byte >= 0x80 || c == '\\' || c == '{' || c == '}')
            body += "\\'" + QByteArray::number(byte, 16).rightJustified(2, '0');
        else
            body += c;
    }
    return "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 MS Sans "
           "Serif;}}\\viewkind4\\uc1\\pard\\f0\\fs17 " +
           body + "\\par\n}";
}

// Writes a base of questions questions of five answers each to path; aborts when it cannot.
inline void writeLargeBase(const QString &path, int questions) {
    orvant::BaseDocument document;
    document.Header.BaseName.setString(QStringLiteral("Большая база"));
    document.Header.BallSys = 5;
    document.Header.ValidBall = 3;
    document.Header.UsedQuestsNum = 20;
    document.Base.reserve(std::size_t(questions));
    for (int q = 0; q < questions; ++q) {
        orvant::TDataBase &quest = document.Base.emplace_back();
        if (!quest.Quest.load(
                rtfLine(QStringLiteral("Вопрос %1: какое из утверждений *верно*?").arg(q + 1))))
            std::abort();
        for (int a = 0; a < 5; ++a)
            if (!quest.Answers.emplace_back().Answer.load(
                    rtfLine(QStringLiteral("Ответ %1 на вопрос %2").arg(a + 1).arg(q + 1))))
                std::abort();
    }
    if (!orvant::SaveBase(path, document))
        std::abort();
}

} // namespace orvant::bench

#pragma once

// Byte-level builders for question-base files, shared by the base suites.

#include "base/base_model.h"
#include "base/rich_text.h"

#include <QByteArray>
#include <QString>
#include <QTextDocument>
#include <QtEndian>

#include <cstdint>

namespace orvant::testing::fixture {

using namespace Qt::StringLiterals;

inline QByteArray le32(std::int32_t v) {
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
}

inline QByteArray cp1251(const QString &text) {
    return orvant::encode1251(text);
}

// A field of size bytes: length byte, the characters, then pad up to size.
inline QByteArray shortField(int size, const QByteArray &chars, int lengthByte = -1,
                             char pad = '\0') {
    QByteArray out;
    out.append(static_cast<char>(lengthByte < 0 ? chars.size() : lengthByte));
    out.append(chars);
    out.append(size - out.size(), pad);
    return out.left(size);
}

struct HeaderFields {
    QString baseName, description, creator, version, helpFile;
    std::int32_t ballSys = 0, validBall = 0, timeAllSec = 0, timeAllMin = 0, timeOne = 0,
                 usedQuests = 0;
    std::uint8_t shuffle = 0;
};

inline QByteArray header(const HeaderFields &h = {}) {
    QByteArray out;
    for (const QString *s : {&h.baseName, &h.description, &h.creator, &h.version, &h.helpFile})
        out += shortField(129, cp1251(*s));
    out.append(3, '\0');
    for (std::int32_t v :
         {h.ballSys, h.validBall, h.timeAllSec, h.timeAllMin, h.timeOne, h.usedQuests})
        out += le32(v);
    out.append(static_cast<char>(h.shuffle));
    out.append(3, '\0');
    return out;
}

inline QByteArray record(std::uint8_t tag, std::int32_t length, const QByteArray &rest) {
    return static_cast<char>(tag) + le32(length) + rest;
}

// Texts are plain Windows-1251 bytes, which every holder loads as plain text.
inline QByteArray question(const QString &text, std::uint8_t right = 0) {
    const QByteArray bytes = cp1251(text);
    return record(1, std::int32_t(bytes.size()), static_cast<char>(right) + bytes);
}

inline QByteArray answer(const QString &text, const QString &section = {},
                         const QString &description = {}) {
    const QByteArray bytes = cp1251(text);
    return record(2, std::int32_t(bytes.size()),
                  shortField(64, cp1251(section)) + shortField(64, cp1251(description)) + bytes);
}

// The shape of a base in one line, for comparing whole bases:
// "BaseName|r1 Вопрос [Ответ (раздел/описание), ...] ; ...".
inline QString describe(const orvant::BaseDocument &document) {
    QString out = document.Header.BaseName.toString() + u'|';
    for (const orvant::TDataBase &q : document.Base) {
        out += u"r%1 %2 ["_s.arg(q.RightAnswer).arg(q.Quest.plainText());
        for (const orvant::TAnswer &a : q.Answers)
            out += u"%1 (%2/%3),"_s.arg(a.Answer.plainText(), a.HelpSection.toString(),
                                        a.HelpDescription.toString());
        out += u"];"_s;
    }
    return out;
}

// Everything a failed load must leave as it was, the raw header bytes included.
inline QByteArray snapshot(const orvant::BaseDocument &document) {
    QByteArray out = document.Header.toBytes();
    for (const orvant::TDataBase &q : document.Base) {
        out += QByteArray::number(q.RightAnswer) + q.Quest.plainText().toUtf8();
        for (const orvant::TAnswer &a : q.Answers) {
            out += a.Answer.plainText().toUtf8();
            out += QByteArray(reinterpret_cast<const char *>(a.HelpSection.raw.data()), 65);
            out += QByteArray(reinterpret_cast<const char *>(a.HelpDescription.raw.data()), 65);
        }
    }
    return out;
}

// A document as a program has it open before a load.
inline void fillOpenBase(orvant::BaseDocument &document) {
    document.Header.BaseName.setString(u"Открытая база"_s);
    document.Header.BallSys = 5;
    document.Header.Filler2 = {7, 8, 9};
    for (int q = 0; q < 2; ++q) {
        orvant::TDataBase &quest = document.Base.emplace_back();
        quest.Quest.document()->setPlainText(u"Старый вопрос %1"_s.arg(q));
        quest.RightAnswer = 1;
        for (int a = 0; a < 3; ++a) {
            orvant::TAnswer &ans = quest.Answers.emplace_back();
            ans.Answer.document()->setPlainText(u"Старый ответ %1"_s.arg(a));
            ans.HelpSection.setString(u"раздел"_s);
        }
    }
}

// True once the holder writes RTF that it reads back with its text.
inline bool holdersRoundTrip() {
    orvant::RichText holder;
    holder.document()->setPlainText(u"Проверка"_s);
    QByteArray bytes;
    if (!holder.save(&bytes))
        return false;
    orvant::RichText back;
    return back.load(bytes) && back.plainText() == u"Проверка"_s;
}

} // namespace orvant::testing::fixture

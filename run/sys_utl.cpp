#include "run/sys_utl.h"

#include "base/base_check.h"

#include <chrono>
#include <random>
#include <utility>

using namespace Qt::StringLiterals;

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
    // Shown as plain text, a damaged RTF text would put its codes in front of the student.
    if (const auto damaged = orvant::DamagedTexts(document); !damaged.empty()) {
        QString name = orvant::DamagedTextName(damaged.front());
        name[0] = name[0].toUpper();
        return u"%1 в базе повреждён (испорчено начало RTF): вместо него были бы видны коды "
               u"RTF. Откройте базу в редакторе, исправьте текст и сохраните базу."_s.arg(name);
    }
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
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

} // namespace

qint64 SecondsBetween(MonoTime start, MonoTime now) {
    return wholeSeconds(now) - wholeSeconds(start);
}

qint64 ElapsedSeconds(MonoTime start, MonoTime end) {
    return qMax<qint64>(0, wholeSeconds(end - start));
}

QString SecondsToTime(qint64 seconds) {
    if (seconds < 0)
        seconds = 0;
    return u"%1:%2:%3"_s.arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void ShuffleBase(std::vector<orvant::TDataBase> &base, const UniformDraw &draw) {
    const auto n = static_cast<quint32>(base.size());
    if (n == 0)
        return;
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
    ShuffleBase(base, [&engine](quint32 n) {
        return std::uniform_int_distribution<quint32>(0, n - 1)(engine);
    });
}

void ShuffleBase(std::vector<orvant::TDataBase> &base) {
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch();
    ShuffleBase(base, static_cast<quint64>(
                          std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

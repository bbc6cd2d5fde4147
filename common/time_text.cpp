#include "common/time_text.h"

#include <QRegularExpression>

#include <cmath>

namespace common {

namespace {

bool IsDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// A decimal number with "." as separator, not starting with ".".
bool ReadDecimal(const QString &text, double *value)
{
    // "5" and "5.25" read. ".5" fails on its empty whole part, while "5.2.1" and "1e3" fail
    // because a part holds a non-digit.
    const int dot = static_cast<int>(text.indexOf('.'));
    const QString whole = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    if (!IsDigits(whole) || (!fraction.isEmpty() && !IsDigits(fraction)))
        return false;
    bool ok = false;
    *value = text.toDouble(&ok); // QString::toDouble always uses "."
    return ok;
}

// Far beyond any media length, and small enough for whole tenths in 64 bits.
constexpr double kLongestTime = 1e12;

QString TwoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, '0');
}

} // namespace

double TimeTextToSeconds(const QString &text)
{
    const QString trimmed = text.trimmed();
    // A third colon stays in the seconds part, where ReadDecimal rejects it. "1:90:03.5" gives
    // 3600 + 5400 + 3.5 = 9003.5.
    const int first = static_cast<int>(trimmed.indexOf(':'));
    if (first < 0)
        return -1;
    const QString rest = trimmed.mid(first + 1);
    const int second = static_cast<int>(rest.indexOf(':'));
    if (second < 0)
        return -1;
    const QString hours = trimmed.left(first);
    const QString minutes = rest.left(second);
    double seconds = 0;
    if (!IsDigits(hours) || !IsDigits(minutes) || !ReadDecimal(rest.mid(second + 1), &seconds))
        return -1;
    bool okHours = false;
    bool okMinutes = false;
    const double result =
        hours.toDouble(&okHours) * 3600 + minutes.toDouble(&okMinutes) * 60 + seconds;
    if (!okHours || !okMinutes || !std::isfinite(result))
        return -1;
    return result;
}

bool IsTimeText(const QString &text)
{
    // Built once. Hours take one to six digits and the fraction at most six, so "1:2:03" and
    // "1:02:60" do not match.
    static const QRegularExpression form("^[0-9]{1,6}:[0-5][0-9]:[0-5][0-9](\\.[0-9]{1,6})?$");
    return form.match(text).hasMatch();
}

QString SecondsToTimeText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kLongestTime)
        return QString();
    // 3723.5 rounds to 3724, which splits as 3724 / 3600 = 1, 124 / 60 = 2 and 3724 % 60 = 4,
    // giving "01:02:04". Beyond 99 hours the first field just gets more digits.
    const qint64 whole = static_cast<qint64>(std::nearbyint(seconds)); // ties to even
    return TwoDigits(whole / 3600) + ":" + TwoDigits(whole % 3600 / 60) + ":" +
           TwoDigits(whole % 60);
}

QString FormatTimeText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kLongestTime)
        return QString();
    const qint64 tenths = static_cast<qint64>(std::nearbyint(seconds * 10)); // ties to even
    QString text = TwoDigits(tenths / 36000) + ":" + TwoDigits(tenths / 600 % 60) + ":" +
                   TwoDigits(tenths / 10 % 60);
    if (tenths % 10 != 0)
        text += "." + QString::number(tenths % 10);
    return text;
}

QString PreciseTimeText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kLongestTime)
        return QString();
    // 61.5 s is 61500 ms, so "00:01:01" gets "500" cut to ".5". The fraction is padded to three
    // digits first, so 42 ms stays ".042".
    const qint64 ms = static_cast<qint64>(std::nearbyint(seconds * 1000)); // ties to even
    QString text = TwoDigits(ms / 3600000) + ":" + TwoDigits(ms / 60000 % 60) + ":" +
                   TwoDigits(ms / 1000 % 60);
    if (ms % 1000 != 0) {
        QString fraction = QString::number(ms % 1000).rightJustified(3, '0');
        while (fraction.endsWith('0'))
            fraction.chop(1);
        text += "." + fraction;
    }
    return text;
}

QString MillisecondsText(double seconds)
{
    // The value is rounded before it is formatted. So 0.0004 gives "0.000", then "0.", then "0",
    // and 7.5 gives "7.500", then "7.5".
    QString text = QString::number(std::nearbyint(seconds * 1000) / 1000, 'f', 3);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

QString TenthsText(double seconds)
{
    // 7.46 is 74.6 tenths, which rounds to 75 and gives "7.5". 0.04 rounds to 0, and "0.0" becomes
    // "0".
    QString text = QString::number(std::nearbyint(seconds * 10) / 10, 'f', 1);
    if (text.endsWith(".0"))
        text.chop(2);
    return text;
}

int RoundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

bool TrimTooShort(double start, double end)
{
    // Both sides are compared as whole milliseconds, so binary noise drops out: 0.3 - 0.2 is just
    // under 0.1 but rounds to 100 ms, which is not below 100. llround sends halves away from zero,
    // unlike the other roundings here.
    return std::llround((end - start) * 1000) < std::llround(kShortestTrimSec * 1000);
}

} // namespace common

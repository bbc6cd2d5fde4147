#pragma once
// Times as the programs show and store them: hh:mm:ss texts. Numbers use "."
// as decimal separator in every locale.

#include <QString>

namespace common {

// hours:minutes:seconds (seconds may carry a fraction) -> seconds; -1 when
// the text does not read. Minutes and seconds are not limited to 59.
double TimeTextToSeconds(const QString &text);

// A time a user may type on a command line: digits for hours, minutes and
// seconds below 60, seconds with an optional fraction ("1:02:03.5").
bool IsTimeText(const QString &text);

// Whole seconds, ties to even: hh:mm:ss. Empty for a negative or
// non-finite number.
QString SecondsToTimeText(double seconds);

// Tenths, ties to even: hh:mm:ss, plus ".t" when the tenth is not 0. Empty
// for a negative or non-finite number.
QString FormatTimeText(double seconds);

// Milliseconds, ties to even: hh:mm:ss, plus the fraction without its
// trailing zeros ("00:00:01.5", "00:00:01.042"). For trims typed with a
// fraction, which the passes must keep. Empty as FormatTimeText.
QString PreciseTimeText(double seconds);

// Seconds to the millisecond without trailing zeros: "7.5", "50", "0.04".
// For transcoder lengths: a shorter form would turn a trim of a few frames
// into "-t 0".
QString MillisecondsText(double seconds);

// Seconds to the tenth, ties to even, without a ".0": "7.5", "50". For
// transcoder lengths (whole seconds would turn a 0.5 s trim into "-t 0")
// and the lengths in reasons.
QString TenthsText(double seconds);

// The shortest trim of the video program: its times rows keep tenths, and
// a shorter one would read back as no length at all.
inline constexpr double kShortestTrimSec = 0.1;
// end - start is under kShortestTrimSec, to the millisecond (0.3 - 0.2 is
// a tenth, whatever the binary fractions say).
bool TrimTooShort(double start, double end);

// Halves go to the even neighbour, as for every time, bar, count and slider
// position the programs show.
int RoundEven(double value);

} // namespace common

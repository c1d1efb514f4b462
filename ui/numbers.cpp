/*
 * Converts between measurement values and their texts. formatNumber rounds to two decimals by hand
 * from thousandths. parseNumberText and typedNumber read typed text: the first throws on bad input
 * and the second returns nothing. sameNumber compares two values with a 0.001 tolerance.
 */
#include "ui/numbers.h"

#include <cmath>
#include <stdexcept>

namespace {

// A whole number as plain digits (15 significant digits, "." whatever the locale).
QString wholeText(double whole) {
    return QString::number(whole, 'g', 15);
}

} // namespace

// The zero test comes first, so a tiny negative prints "0", not "-0". NaN fails every comparison
// and reaches isnan, and a negative value prints its magnitude after "-".
QString formatNumber(double value) {
    if (value > -0.0001 && value < 0.0001)
        return QStringLiteral("0");
    if (std::isnan(value))
        return QStringLiteral("Nan");
    if (value < 0)
        return QStringLiteral("-") + formatNumber(-value);
    if (std::isinf(value))
        return QStringLiteral("Inf");
    const double whole = std::floor(value);
    // The added 0.0001 lets 2.675 (stored as 2.67499...) count as 675 thousandths.
    const auto thousandths = static_cast<long long>((value - whole + 0.0001) * 1000);
    // Adding 5 rounds to hundredths. 2.675 gives 675 + 5 = 680, printed "2.68"; 3.05 gives 55,
    // printed "3.05"; 3.996 gives 1001, which carries to "4.00".
    const long long r = thousandths + 5;
    if (r < 10)
        return wholeText(whole) + QStringLiteral(".00");
    if (r < 100)
        return wholeText(whole) + QStringLiteral(".0") + QString::number(r / 10);
    if (r < 1000)
        return wholeText(whole) + QStringLiteral(".") + QString::number(r / 10);
    return wholeText(whole + 1) + QStringLiteral(".00");
}

double parseNumberText(const QString& text) {
    if (text.isEmpty())
        return 0;
    QString digits = text;
    digits.remove(QLatin1Char(','));
    bool ok = false;
    const double value = digits.toDouble(&ok);
    // Not-a-number and infinities are not measurements anyone types.
    if (!ok || !std::isfinite(value))
        throw std::invalid_argument(QStringLiteral("「%1」不是數字, 請輸入數字, 例如 297 或 12.5.")
                                        .arg(text)
                                        .toStdString());
    return value;
}

// The test is strict: values exactly 0.001 apart are not the same.
bool sameNumber(double a, double b) {
    return b - 0.001 < a && a - 0.001 < b;
}

std::optional<double> typedNumber(const QString& text, bool whole) {
    const QString typed = text.trimmed();
    bool ok = false;
    // A whole number is read with toInt, so "12.5" gives nothing when whole is true.
    const double value = whole ? typed.toInt(&ok) : typed.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

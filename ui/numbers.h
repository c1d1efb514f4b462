#pragma once

#include <QString>

#include <optional>

// Measurements shown with two decimals ("0" for values within 0.0001 of zero).
QString formatNumber(double value);
// "" gives 0; commas are ignored. Throws std::invalid_argument when the rest is not a number.
double parseNumberText(const QString& text);
// true when a and b differ by less than 0.001.
bool sameNumber(double a, double b);
// The number typed in a box, blanks around it ignored: a whole number when whole. Nothing when
// the text is no such number (or not a finite one).
std::optional<double> typedNumber(const QString& text, bool whole);

/*
 * Converts multi-line text between stored CR LF and shown LF breaks, folding CR LF first so no
 * break doubles.
 */
#include "ui/linebreaks.h"

QString storedLines(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

QString shownLines(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

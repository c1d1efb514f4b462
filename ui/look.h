#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

class QApplication;

// Background of the one-line edit that has the focus.
inline const QColor focusedEditColour(237, 240, 125);

// Fonts (the Ming face behind "細明體"), the focused-edit colour and Qt's own Chinese texts,
// for the program and for every test program alike.
void setupApplicationLook(QApplication& app);

// The application font's families, Hong Kong form first.
QStringList applicationFontFamilies();

// 細明體 at a size in pixels.
QFont mingFont(int pixelSize, bool bold = false);

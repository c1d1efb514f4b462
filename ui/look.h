#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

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

// A widget of a window's fixed layout: named (tests and the help pages find it by name) and
// placed at geometry in its parent. Returns the widget, so one line makes and places it.
template <class W> W* placed(W* widget, const char* objectName, const QRect& geometry) {
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setGeometry(geometry);
    return widget;
}

// Moves a window that is being shown to the middle of its screen's free area.
void centreOnScreen(QWidget* window);

/*
 * Sets the application's fonts, the focused-edit colour and Qt's Traditional Chinese texts, and
 * provides small helpers for fonts and window placement. mingFont names a face that is resolved
 * through the substitutions setupApplicationLook registers, so that setup has to come first.
 */
#include "ui/look.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

void setupApplicationLook(QApplication& app) {
    // Hong Kong glyph forms first (the same font packages carry them), then Taiwan's.
    const QStringList ming = {
        QStringLiteral("AR PL UMing HK"),    QStringLiteral("AR PL UMing TW"),
        QStringLiteral("Noto Serif CJK HK"), QStringLiteral("Noto Serif CJK TC"),
        QStringLiteral("Noto Sans CJK HK"),  QStringLiteral("Noto Sans CJK TC")};
    // Each of these four names falls back to the ming list, trying the families in order until one
    // is installed.
    for (const char* name : {"細明體", "新細明體", "MingLiU", "PMingLiU"})
        QFont::insertSubstitutions(QString::fromUtf8(name), ming);

    QFont font;
    font.setFamilies(applicationFontFamilies());
    font.setPixelSize(16);
    app.setFont(font);

    // The colour is built from focusedEditColour's components, so the stylesheet and the constant
    // always agree.
    app.setStyleSheet(QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus "
                                     "{ background-color: rgb(%1, %2, %3); }")
                          .arg(focusedEditColour.red())
                          .arg(focusedEditColour.green())
                          .arg(focusedEditColour.blue()));

    // The translator is a child of the application and is installed only when Qt's Taiwan qtbase
    // translation loads; otherwise Qt's own texts stay untranslated.
    auto* translator = new QTranslator(&app);
    if (translator->load(
            QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan),
            QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
}

QStringList applicationFontFamilies() {
    return {QStringLiteral("Noto Sans CJK HK"), QStringLiteral("Noto Sans CJK TC")};
}

QFont mingFont(int pixelSize, bool bold) {
    QFont font(QString::fromUtf8("細明體"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Centres the frame, title bar included, on the screen area left free by panels; a window with no
// screen is not moved.
void centreOnScreen(QWidget* window) {
    if (QScreen* s = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

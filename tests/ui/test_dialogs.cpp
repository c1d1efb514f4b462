/*
 * Tests the application's modal dialogs (message box, yes/no question, warning question, text
 * prompt), their fixed look, and the helpers that turn numbers and exceptions into text. A dialog
 * test first registers a callback with ModalDriver::expect and then calls the blocking dialog
 * function. The callback receives the dialog once it is up, checks its widgets, usually acts on it
 * through perform, and waits until it is hidden or gone. The test then compares what the dialog
 * function returned. The number tests are Qt Test data tables run through formatNumber,
 * parseNumberText, typedNumber, sameNumber and exceptionText.
 */
#include "tests/support/testsupport.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/look.h"
#include "ui/numbers.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// What a test does to a dialog once it is up.
enum class Gesture { Key, ClickYes, ClickNo, TitleClose };

// Turns a Gesture into one concrete action; key is read only for Gesture::Key. The buttons are
// found by their object names, the ones the forms give them. TitleClose calls close(), which is
// what the window manager's close button triggers.
void perform(QWidget* dialog, Gesture gesture, int key) {
    switch (gesture) {
    case Gesture::Key:
        pressKey(dialog, Qt::Key(key));
        break;
    case Gesture::ClickYes:
        dialog->findChild<QPushButton*>(QStringLiteral("YesButton"))->click();
        break;
    case Gesture::ClickNo:
        dialog->findChild<QPushButton*>(QStringLiteral("NoButton"))->click();
        break;
    case Gesture::TitleClose:
        dialog->close();
        break;
    }
}

} // namespace

// Registers Gesture with the meta-type system so that QTest::addColumn<Gesture> can store it in a
// data table and QFETCH can read it back.
Q_DECLARE_METATYPE(Gesture)

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    // Runs after every data row. Clearing the driver keeps an unused expectation from firing in
    // the next test; the short wait lets queued events and deferred deletions of the closed dialog
    // run first.
    void cleanup() {
        ModalDriver::clear();
        QTest::qWait(10);
    }

    // The message box shows only one button, so every key and gesture here is expected simply to
    // close it.
    void messageBoxCloses_data() {
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << Gesture::Key << int(Qt::Key_Return);
        QTest::newRow("Space") << Gesture::Key << int(Qt::Key_Space);
        QTest::newRow("Esc") << Gesture::Key << int(Qt::Key_Escape);
        QTest::newRow("F4") << Gesture::Key << int(Qt::Key_F4);
        QTest::newRow("Y") << Gesture::Key << int(Qt::Key_Y);
        QTest::newRow("N") << Gesture::Key << int(Qt::Key_N);
        QTest::newRow("button") << Gesture::ClickYes << 0;
        QTest::newRow("title-bar close") << Gesture::TitleClose << 0;
    }
    // messageBox blocks until the dialog closes, and closedByGesture is set only at the callback's
    // end. Checking it afterwards therefore proves that all checks inside the callback were
    // reached.
    void messageBoxCloses() {
        QFETCH(Gesture, gesture);
        QFETCH(int, key);
        bool closedByGesture = false;
        ModalDriver::expect([&](QWidget* dialog) {
            QCOMPARE(dialogMessage(dialog), QStringLiteral("資料庫開啟錯誤."));
            auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("YesButton"));
            auto* no = dialog->findChild<QPushButton*>(QStringLiteral("NoButton"));
            QCOMPARE(yes->text(), QStringLiteral("確定"));
            QCOMPARE(yes->geometry(), QRect(220, 155, 120, 33));
            QVERIFY(!no->isVisible());
            QCOMPARE(dialog->focusWidget(), yes);
            // The dialog may be deleted as it closes; the QPointer becomes null then, so the wait
            // below accepts either a deleted or a hidden dialog.
            QPointer<QWidget> guard(dialog);
            perform(dialog, gesture, key);
            QTRY_VERIFY(!guard || !guard->isVisible());
            closedByGesture = true;
        });
        messageBox(QStringLiteral("資料庫開啟錯誤."), nullptr);
        QVERIFY(closedByGesture);
    }

    // Focus starts on No (see the check in the callback), so Enter or Space at once answers false;
    // F4, Y and the Yes button answer true; Esc, N, No and closing the window answer false.
    void confirmYesNoAnswers_data() {
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("expected");
        QTest::newRow("Enter at once") << Gesture::Key << int(Qt::Key_Return) << false;
        QTest::newRow("Space at once") << Gesture::Key << int(Qt::Key_Space) << false;
        QTest::newRow("Esc") << Gesture::Key << int(Qt::Key_Escape) << false;
        QTest::newRow("F4") << Gesture::Key << int(Qt::Key_F4) << true;
        QTest::newRow("Y") << Gesture::Key << int(Qt::Key_Y) << true;
        QTest::newRow("N") << Gesture::Key << int(Qt::Key_N) << false;
        QTest::newRow("Yes button") << Gesture::ClickYes << 0 << true;
        QTest::newRow("No button") << Gesture::ClickNo << 0 << false;
        QTest::newRow("title-bar close") << Gesture::TitleClose << 0 << false;
    }
    void confirmYesNoAnswers() {
        QFETCH(Gesture, gesture);
        QFETCH(int, key);
        QFETCH(bool, expected);
        bool ran = false;
        ModalDriver::expect([&](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("信息"));
            QCOMPARE(dialog->focusWidget()->objectName(), QStringLiteral("NoButton"));
            QPointer<QWidget> guard(dialog);
            perform(dialog, gesture, key);
            QTRY_VERIFY(!guard || !guard->isVisible());
            ran = true;
        });
        QCOMPARE(confirmYesNo(QStringLiteral("關閉系統?"), nullptr), expected);
        QVERIFY(ran);
    }

    // One Tab moves focus from No to Yes, so the Return that follows presses Yes and the question
    // answers true.
    void yesNoTabReachesYes() {
        ModalDriver::expect([](QWidget* dialog) {
            pressKey(dialog, Qt::Key_Tab);
            QCOMPARE(dialog->focusWidget()->objectName(), QStringLiteral("YesButton"));
            pressKey(dialog, Qt::Key_Return);
        });
        QVERIFY(confirmYesNo(QStringLiteral("刪除?"), nullptr));
    }

    // A short question sits lower in the box; the byte count treats Chinese as two bytes.
    void confirmYesNoLabelPosition_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("top");
        QTest::newRow("short Chinese") << QStringLiteral("關閉系統?") << 40;
        // Worked through: 24 copies of one CJK character count 48 bytes and keep the label at y
        // 40, 25 copies count 50 and move it up to 24. Likewise 49 ASCII letters stay at 40 and 50
        // move to 24, so 50 bytes is where the label moves up.
        QTest::newRow("24 Chinese = 48 bytes") << QString(24, QChar(0x9664)) << 40;
        QTest::newRow("25 Chinese = 50 bytes") << QString(25, QChar(0x9664)) << 24;
        QTest::newRow("long Chinese")
            << QStringLiteral(
                   "這位院友仍有藥物記錄及覆診記錄，刪除後所有相關資料將不能復原，是否確定刪除?")
            << 24;
        QTest::newRow("49 ASCII") << QString(49, QLatin1Char('a')) << 40;
        QTest::newRow("50 ASCII") << QString(50, QLatin1Char('a')) << 24;
    }
    // The callback only reads the label's position and leaves the dialog open for the driver to
    // close; the answer is ignored. seen starts at -1 so that a callback that never ran fails the
    // comparison.
    void confirmYesNoLabelPosition() {
        QFETCH(QString, question);
        QFETCH(int, top);
        int seen = -1;
        ModalDriver::expect([&](QWidget* dialog) {
            seen = dialog->findChild<QLabel*>(QStringLiteral("msg"))->y();
        });
        confirmYesNo(question, nullptr);
        QCOMPARE(seen, top);
    }

    // In the warning box focus starts on Yes, so Enter at once confirms. Y and N are not shortcuts
    // there, so those rows expect the box to stay open and then be cancelled by the driver, giving
    // false.
    void confirmWarningAnswers_data() {
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("staysOpen");
        QTest::addColumn<bool>("expected");
        QTest::newRow("Enter at once") << Gesture::Key << int(Qt::Key_Return) << false << true;
        QTest::newRow("F4") << Gesture::Key << int(Qt::Key_F4) << false << true;
        QTest::newRow("Esc") << Gesture::Key << int(Qt::Key_Escape) << false << false;
        QTest::newRow("Y does nothing") << Gesture::Key << int(Qt::Key_Y) << true << false;
        QTest::newRow("N does nothing") << Gesture::Key << int(Qt::Key_N) << true << false;
        QTest::newRow("Yes button") << Gesture::ClickYes << 0 << false << true;
        QTest::newRow("No button") << Gesture::ClickNo << 0 << false << false;
        QTest::newRow("title-bar close") << Gesture::TitleClose << 0 << false << false;
    }
    void confirmWarningAnswers() {
        QFETCH(Gesture, gesture);
        QFETCH(int, key);
        QFETCH(bool, staysOpen);
        QFETCH(bool, expected);
        bool ran = false;
        ModalDriver::expect([&](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("警告信息"));
            QCOMPARE(dialog->focusWidget()->objectName(), QStringLiteral("YesButton"));
            QPointer<QWidget> guard(dialog);
            perform(dialog, gesture, key);
            // There is no state change to poll for when nothing should happen, so a fixed 20 ms
            // wait gives the key event time to act before checking that the box is still visible.
            if (staysOpen) {
                QTest::qWait(20);
                QVERIFY(guard && guard->isVisible());
            } else {
                QTRY_VERIFY(!guard || !guard->isVisible());
            }
            ran = true;
        });
        // A dialog left open is closed by the driver like the title bar: Cancel.
        QCOMPARE(confirmWarning(QStringLiteral("確定刪除所有資料?"), nullptr), expected);
        QVERIFY(ran);
    }

    // F4, Return and keypad Enter are all accept keys; each must be refused while the box holds
    // only blanks.
    void askTextRefusesBlanks_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("F4") << int(Qt::Key_F4);
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    // text is passed in as three spaces and shows up in the edit. The first accept is refused and
    // the box stays up. end(false) moves the cursor to the end without selecting, so the insert
    // appends, and the second accept returns three spaces, the name and a trailing space.
    void askTextRefusesBlanks() {
        QFETCH(int, key);
        QString text = QStringLiteral("   ");
        ModalDriver::expect([&](QWidget* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("inputText"));
            QCOMPARE(dialog->focusWidget(), edit);
            QCOMPARE(edit->text(), QStringLiteral("   "));
            QCOMPARE(dialogMessage(dialog), QStringLiteral("請輸入院舍名稱:"));
            pressKey(dialog, Qt::Key(key));
            QTest::qWait(20);
            QVERIFY(dialog->isVisible());
            edit->end(false);
            edit->insert(QStringLiteral("仁愛護老院 "));
            pressKey(dialog, Qt::Key(key));
        });
        QVERIFY(askText(QStringLiteral("請輸入院舍名稱:"), text, nullptr));
        // Accepted text is handed back as typed, blanks and all.
        QCOMPARE(text, QStringLiteral("   仁愛護老院 "));
    }

    void askTextCancelLeavesText_data() {
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<int>("key");
        QTest::newRow("Esc") << Gesture::Key << int(Qt::Key_Escape);
        QTest::newRow("No button") << Gesture::ClickNo << 0;
        QTest::newRow("title-bar close") << Gesture::TitleClose << 0;
    }
    // The edit is changed inside the dialog, but every way of cancelling must leave the caller's
    // string as it was, so text is written back only on accept.
    void askTextCancelLeavesText() {
        QFETCH(Gesture, gesture);
        QFETCH(int, key);
        QString text = QStringLiteral("舊名");
        ModalDriver::expect([&](QWidget* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("inputText"));
            edit->setText(QStringLiteral("新名"));
            perform(dialog, gesture, key);
        });
        QVERIFY(!askText(QStringLiteral("請輸入字串:"), text, nullptr));
        QCOMPARE(text, QStringLiteral("舊名"));
    }

    // Accepting without typing returns the pre-filled, non-blank text unchanged.
    void askTextYesButtonAccepts() {
        QString text = QStringLiteral("ABC");
        ModalDriver::expect([](QWidget* dialog) { perform(dialog, Gesture::ClickYes, 0); });
        QVERIFY(askText(QStringLiteral("名稱:"), text, nullptr));
        QCOMPARE(text, QStringLiteral("ABC"));
    }

    // The designed look: the focused edit is light yellow, the warning yellow on red.
    void designedLook() {
        // The forms are built directly here, without the dialog functions or ModalDriver, so their
        // fixed sizes, captions, fonts and palettes can be read without showing them.
        TYesNoForm yesNo(nullptr);
        QCOMPARE(yesNo.size(), QSize(559, 220));
        QCOMPARE(yesNo.msg->geometry(), QRect(32, 24, 489, 113));
        QCOMPARE(yesNo.YesButton->text(), QStringLiteral("是 F4 (&Y)"));
        QCOMPARE(yesNo.NoButton->text(), QStringLiteral("否 Esc (&N)"));
        QCOMPARE(yesNo.msg->font().pixelSize(), 16);
        QVERIFY(yesNo.msg->font().bold());

        TWarningForm warning(nullptr);
        QCOMPARE(warning.size(), QSize(653, 485));
        QCOMPARE(warning.palette().color(QPalette::Window), QColor(Qt::red));
        QCOMPARE(warning.msg->palette().color(QPalette::Window), QColor(Qt::yellow));
        QCOMPARE(warning.YesButton->text(), QStringLiteral("是, 確認 F4"));
        QCOMPARE(warning.NoButton->text(), QStringLiteral("不是, 取消 Esc"));
        QCOMPARE(warning.NoButton->geometry(), QRect(421, 355, 200, 50));

        TInputForm input(nullptr);
        QCOMPARE(input.size(), QSize(606, 286));
        QCOMPARE(input.msg->text(), QStringLiteral("請輸入字串:"));
        QCOMPARE(input.inputText->width(), 511);
        // The yellow background depends on focus, and focus is given only in an active window,
        // hence show and activate before waiting for hasFocus.
        QVERIFY(showAndActivate(&input));
        QTRY_VERIFY(input.inputText->hasFocus());
        // grab() renders the edit to an image. The pixel 6 from the right edge at mid-height lies
        // past the short text, so it reads the background colour.
        const auto background = [&] {
            const QImage image = input.inputText->grab().toImage();
            return QColor(image.pixel(image.width() - 6, image.height() / 2));
        };
        QCOMPARE(background(), QColor(237, 240, 125));
        input.YesButton->setFocus();
        QTRY_VERIFY(!input.inputText->hasFocus());
        // After focus moves to Yes the colour must change, which shows the yellow is tied to focus
        // and not always present.
        QVERIFY(background() != QColor(237, 240, 125));
        // Closes the shown form with Cancel before it goes out of scope.
        input.done(mrCancel);
    }

    // Qt's own texts are Traditional Chinese; 細明體 and the application font take their Hong
    // Kong forms (both font packages are installed with the program).
    void applicationLook() {
        // Checks that a Qt translation for Qt's own texts is loaded. QFontInfo reports the family
        // actually resolved, not the one requested, so the checks below fail if font substitution
        // does not reach the named families.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
        QLabel label;
        label.setFont(mingFont(16));
        QCOMPARE(QFontInfo(label.font()).family(), QStringLiteral("AR PL UMing HK"));
        QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Noto Sans CJK HK"));
        // A fresh QLabel takes the application font, so this checks that the default reaches new
        // widgets too.
        QCOMPARE(QFontInfo(QLabel().font()).family(), QStringLiteral("Noto Sans CJK HK"));
    }

    // ---- number texts ----

    void formatNumberTable_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Exact zero and ±0.00005 print as a bare "0", while 0.004 and -0.0004 keep two decimals
        // and, for the latter, the sign. 2.675 is stored as a double slightly below 2.675, yet the
        // expected text is 2.68. 9.999 carries to 10.00, no digit-group separators are written,
        // and NaN prints as "Nan".
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("0.00005") << 0.00005 << "0";
        QTest::newRow("-0.00005") << -0.00005 << "0";
        QTest::newRow("12") << 12.0 << "12.00";
        QTest::newRow("0.1") << 0.1 << "0.10";
        QTest::newRow("0.09") << 0.09 << "0.09";
        QTest::newRow("0.004") << 0.004 << "0.00";
        QTest::newRow("0.005") << 0.005 << "0.01";
        QTest::newRow("2.675") << 2.675 << "2.68";
        QTest::newRow("1.995 carries") << 1.995 << "2.00";
        QTest::newRow("9.999 carries") << 9.999 << "10.00";
        QTest::newRow("-3.5") << -3.5 << "-3.50";
        QTest::newRow("-0.0004") << -0.0004 << "-0.00";
        QTest::newRow("1234.5 no separators") << 1234.5 << "1234.50";
        QTest::newRow("297") << 297.0 << "297.00";
        QTest::newRow("large whole") << 123456789012345.0 << "123456789012345.00";
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "Nan";
    }
    void formatNumberTable() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(formatNumber(value), text);
    }

    // German uses a comma as its decimal separator, so "1.50" shows the default locale is not
    // used. The default is restored before QCOMPARE because a failing compare returns early and
    // would otherwise leave German for the tests that follow.
    void formatNumberIgnoresLocale() {
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German));
        const QString text = formatNumber(1.5);
        QLocale::setDefault(previous);
        QCOMPARE(text, QStringLiteral("1.50"));
    }

    void parseNumberTextTable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        // Empty text reads as 0 and commas are skipped as digit grouping. The last row
        // round-trips: formatNumber(2.675) gives "2.68", which parses back to 2.68.
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("2,970") << "2,970" << 2970.0;
        QTest::newRow("1,234,567.5") << "1,234,567.5" << 1234567.5;
        QTest::newRow("decimals") << "12.25" << 12.25;
        QTest::newRow("negative") << "-3.5" << -3.5;
        QTest::newRow("formatted back") << formatNumber(2.675) << 2.68;
    }
    void parseNumberTextTable() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(parseNumberText(text), value);
    }

    void parseNumberTextRejects_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("letters") << "abc";
        QTest::newRow("blank") << " ";
        QTest::newRow("commas only") << ",";
        QTest::newRow("two points") << "1.2.3";
        QTest::newRow("Nan") << "Nan";
        QTest::newRow("inf") << "inf";
    }
    // The second call repeats the throw only to inspect the message, which must be in Chinese and
    // must quote the rejected text. Note that " " is rejected here while empty text was read as 0.
    void parseNumberTextRejects() {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, parseNumberText(text));
        try {
            parseNumberText(text);
        } catch (const std::invalid_argument& e) {
            QVERIFY2(hasChineseText(exceptionText(e)), e.what());
            QVERIFY(exceptionText(e).contains(text));
        }
    }

    // What a box of a dialog holds: a number, a whole number, or nothing to work with.
    void typedNumberTable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("value");
        // Surrounding blanks are trimmed. With whole set, "7.5" is refused instead of rounded.
        // Empty text, letters, "inf" and "nan" give no value here, unlike parseNumberText, which
        // reads empty text as 0.
        QTest::newRow("decimal") << "20.5" << false << true << 20.5;
        QTest::newRow("blanks around") << " 7 " << true << true << 7.0;
        QTest::newRow("whole asked, decimal typed") << "7.5" << true << false << 0.0;
        QTest::newRow("negative") << "-3" << true << true << -3.0;
        QTest::newRow("empty") << "" << false << false << 0.0;
        QTest::newRow("letters") << "abc" << false << false << 0.0;
        QTest::newRow("infinity") << "inf" << false << false << 0.0;
        QTest::newRow("not a number") << "nan" << false << false << 0.0;
    }
    void typedNumberTable() {
        QFETCH(QString, text);
        QFETCH(bool, whole);
        QFETCH(bool, read);
        QFETCH(double, value);
        const std::optional<double> number = typedNumber(text, whole);
        QCOMPARE(number.has_value(), read);
        if (read)
            QCOMPARE(*number, value);
    }

    // The error box shows the program's own (Chinese) message as it is; a library's English
    // words are replaced by a Chinese sentence (they go to the log).
    void exceptionTextIsChinese_data() {
        QTest::addColumn<QString>("thrown"); // empty: std::bad_alloc
        QTest::addColumn<bool>("kept");
        QTest::newRow("program's own") << "無法寫入檔案 a.xls" << true;
        QTest::newRow("library's English") << "basic_string::_M_create" << false;
        QTest::newRow("office's English") << "the office could not start a new workbook" << false;
        QTest::newRow("bad_alloc") << "" << false;
    }
    void exceptionTextIsChinese() {
        QFETCH(QString, thrown);
        QFETCH(bool, kept);
        QString shown;
        // Text rows are thrown as std::runtime_error carrying UTF-8 bytes, so the Chinese message
        // must come back intact.
        if (thrown.isEmpty())
            shown = exceptionText(std::bad_alloc());
        else
            shown = exceptionText(std::runtime_error(thrown.toStdString()));
        // A kept message must match exactly. A replaced one must contain Chinese and not a single
        // Latin letter, so no part of the English text may leak into the box.
        if (kept) {
            QCOMPARE(shown, thrown);
        } else {
            QVERIFY(hasChineseText(shown));
            QVERIFY2(!shown.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                     qPrintable(shown));
        }
    }

    void sameNumberTable_data() {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<bool>("same");
        // A difference of 0.0009 still counts as the same number and 0.002 does not, in either
        // argument order; the negative row shows a 0.0005 difference passes below zero as well.
        QTest::newRow("297 vs 297.0009") << 297.0 << 297.0009 << true;
        QTest::newRow("297.0009 vs 297") << 297.0009 << 297.0 << true;
        QTest::newRow("297 vs 297.002") << 297.0 << 297.002 << false;
        QTest::newRow("297.002 vs 297") << 297.002 << 297.0 << false;
        QTest::newRow("equal") << 1.5 << 1.5 << true;
        QTest::newRow("negatives") << -1.0 << -1.0005 << true;
    }
    void sameNumberTable() {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(bool, same);
        QCOMPARE(sameNumber(a, b), same);
    }
};

// The moc include after this line is required because TestDialogs declares Q_OBJECT inside this
// .cpp file.
DOSARIX_TEST_MAIN(TestDialogs)
#include "test_dialogs.moc"

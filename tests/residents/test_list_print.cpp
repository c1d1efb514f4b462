// The resident list's F11: one medication sheet per listed resident, in list order, with the
// year and month asked once, built from the stored records (no hidden resident form), written by
// the real LibreOffice as one PDF file per resident and one of them all.

#include "office/tavroexcel.h"
#include "residents/patientlistform.h"
#include "storage/storage.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

namespace {

// Drives one input dialog: its prompt must read exactly as given, or the test fails before typing.
// The text then goes into the box named inputText, and the button named YesButton accepts it.
void answer(QWidget* dialog, const QString& prompt, const QString& text) {
    QCOMPARE(dialogMessage(dialog), prompt);
    dialog->findChild<QLineEdit*>(QStringLiteral("inputText"))->setText(text);
    dialog->findChild<QPushButton*>(QStringLiteral("YesButton"))->click();
}

// Stores one resident with a single medication line in one write. The drug (2 粒 a dose) is
// inserted first so the line can refer to it, and the line (day 3, dated today) is inserted before
// the resident that lists it.
void addResident(const QString& bed, const QString& name, const QString& drugName) {
    dbWrite([&] {
        Drug drug;
        drug.name = drugName.toUtf8().constData();
        drug.quantity = "2";
        drug.unit = "粒";
        DrugTake take;
        take.drug = insert(drug);
        take.day = "3";
        take.transDate = todayStamp();
        Patient p;
        p.sid = bed.toUtf8().constData();
        p.chiName = name.toUtf8().constData();
        p.takes.append(insert(take));
        insert(p);
    });
}

} // namespace

class TestListPrint : public QObject {
    Q_OBJECT
private slots:
    // Drops any dialog handlers a test left queued, so that none of them answers a dialog in the
    // next test.
    void cleanup() { ModalDriver::clear(); }

    void printsEveryListedResidentInOrder() {
        TempDatabase db;
        // The sheet template is put beside the data file as print.xls before anything is printed.
        QVERIFY(QFile::copy(QStringLiteral(DOSARIX_TEMPLATE), db.filePath("print.xls")));
        // Stored out of order: the list shows them by bed number.
        addResident("3", QStringLiteral("黃美玲"), "CCCDRUG");
        addResident("1", QStringLiteral("陳大文"), "AAADRUG");
        addResident("2", QStringLiteral("李小明"), "BBBDRUG");

        TPatientListForm list(nullptr);
        QVERIFY(showAndActivate(&list));
        // No printer here: the sheets become PDF files, and the list says where.
        QString told;
        // The dialogs come in this order: year, then month, then the closing message, whose text
        // is kept for the check below.
        ModalDriver::expect([](QWidget* d) { answer(d, QStringLiteral("年份:"), "2031"); });
        ModalDriver::expect([](QWidget* d) { answer(d, QStringLiteral("月份:"), "7"); });
        ModalDriver::expect([&](QWidget* d) { told = dialogMessage(d); });
        pressKey(&list, Qt::Key_F11);
        // The wait is long because each sheet goes through the real LibreOffice.
        QVERIFY(ModalDriver::waitDone(60000));
        // Three residents with one line each give one sheet apiece, three in all.
        QVERIFY2(told.contains(QStringLiteral("3 位院友共 3 頁藥紙")), qPrintable(told));

        // Expected in bed order 1, 2, 3, though they were stored as 3, 1, 2.
        const QStringList names = {QStringLiteral("陳大文"), QStringLiteral("李小明"),
                                   QStringLiteral("黃美玲")};
        const QStringList drugs = {"AAADRUG", "BBBDRUG", "CCCDRUG"};
        const QDir folder(db.filePath(QStringLiteral("列印")));
        for (int i = 0; i < 3; ++i) {
            // For i = 0 the name holds the year, the month with two digits (07), 床1 and the first
            // listed name. The bed number here equals i + 1 because the beds are 1 to 3.
            const QString file =
                folder.filePath(QStringLiteral("2031-07 床%1 %2.pdf").arg(i + 1).arg(names[i]));
            QCOMPARE(pdfPageCount(file), 1);
            const QString text = pdfText(file);
            QVERIFY2(text.contains(names[i]), qPrintable(text));
            QVERIFY(text.contains(drugs[i]));
            // Each sheet must not carry the next resident's drug. The % 3 wraps the last one round
            // to AAADRUG, so every sheet is checked against another resident's drug.
            QVERIFY(!text.contains(drugs[(i + 1) % 3]));
            QVERIFY(text.contains(QStringLiteral("2031")));
        }
        // One file of every listed resident, in list order.
        const QString all = folder.filePath(QStringLiteral("2031-07 全部院友.pdf"));
        // The combined file has one page per resident. pdfPageText counts pages from 1, so page i
        // + 1 must hold drugs[i].
        QCOMPARE(pdfPageCount(all), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY(pdfPageText(all, i + 1).contains(drugs[i]));
    }

    // One row cancels the month question with a resident listed. The other answers both questions
    // with nobody listed.
    void cancelledOrEmptyPrintsNothing_data() {
        QTest::addColumn<bool>("withResident");
        QTest::addColumn<bool>("cancelMonth");
        QTest::newRow("month cancelled") << true << true;
        QTest::newRow("empty list still asks") << false << false;
    }

    void cancelledOrEmptyPrintsNothing() {
        QFETCH(bool, withResident);
        QFETCH(bool, cancelMonth);
        TempDatabase db;
        QVERIFY(QFile::copy(QStringLiteral(DOSARIX_TEMPLATE), db.filePath("print.xls")));
        if (withResident)
            addResident("1", QStringLiteral("陳大文"), "AAADRUG");
        TPatientListForm list(nullptr);
        QVERIFY(showAndActivate(&list));
        // Counts the questions, to show that both are asked even when the list is empty.
        int asked = 0;
        ModalDriver::expect([&](QWidget* d) {
            ++asked;
            answer(d, QStringLiteral("年份:"), "2031");
        });
        ModalDriver::expect([&](QWidget* d) {
            ++asked;
            // Escape closes the month question without an answer.
            if (cancelMonth)
                pressKey(d, Qt::Key_Escape);
            else
                answer(d, QStringLiteral("月份:"), "7");
        });
        pressKey(&list, Qt::Key_F11);
        QVERIFY(ModalDriver::waitDone(20000));
        QCOMPARE(asked, 2);
        // No 列印 folder means that no file at all was written.
        QVERIFY(!QFileInfo::exists(db.filePath(QStringLiteral("列印"))));
    }
};

DOSARIX_TEST_MAIN(TestListPrint)
#include "test_list_print.moc"

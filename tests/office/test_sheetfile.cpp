// Files chosen for an import told apart by their bytes, text files decoded without guessing,
// and comma-separated rows split as spreadsheet programs write them.

#include "office/sheetfile.h"
#include "tests/support/testsupport.h"

#include <QTest>

// Tests the sheet file helpers. sheetFileKind sorts raw bytes into Empty, Workbook, Text or
// Unknown. decodeSheetText turns text bytes into a QString or refuses them. parseSeparatedText
// splits the decoded text into rows of fields. textSheet serves such rows through the office
// cell-reading interface. Each data slot supplies samples and its test slot compares one
// function's result per row.
Q_DECLARE_METATYPE(SheetFileKind)

class TestSheetFile : public QObject {
    Q_OBJECT

private slots:
    void kinds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<SheetFileKind>("kind");
        QTest::newRow("nothing") << QByteArray() << SheetFileKind::Empty;
        QTest::newRow("xls") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10)
                             << SheetFileKind::Workbook;
        QTest::newRow("xlsx or ods")
            << QByteArray("PK\x03\x04\x14\0\x06\0", 8) << SheetFileKind::Workbook;
        // Workbooks are known by their leading bytes, including formats that look like text: a
        // flat XML document, and an HTML table even after a UTF-8 BOM and leading spaces.
        QTest::newRow("Excel 4.0")
            << QByteArray("\x09\x04\x06\x00\x00\x00", 6) << SheetFileKind::Workbook;
        QTest::newRow("flat ODF") << QByteArray("<?xml version=\"1.0\"?>\n<office:document/>")
                                  << SheetFileKind::Workbook;
        QTest::newRow("HTML table")
            << QByteArray("\xEF\xBB\xBF  <html><table></table></html>") << SheetFileKind::Workbook;
        QTest::newRow("UTF-8 text") << QByteArray("床號,性別\r\nA1,男\r\n") << SheetFileKind::Text;
        // Text that is not valid UTF-8, here Big5, is still sorted as Text; decoding decides later
        // whether it is read.
        QTest::newRow("Big5 text") << QByteArray("A1,\xA8\x6B\r\n") << SheetFileKind::Text;
        // Binary content and embedded NUL bytes are Unknown, not Text.
        QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16)
                             << SheetFileKind::Unknown;
        QTest::newRow("NUL bytes") << QByteArray("A1,\0\0\0,B", 8) << SheetFileKind::Unknown;
        // Plain ASCII documents that are no lists, whatever their name.
        QTest::newRow("ASCII PDF")
            << QByteArray("%PDF-1.1\n1 0 obj\n<< >>\nendobj\n%%EOF\n") << SheetFileKind::Unknown;
        QTest::newRow("PostScript")
            << QByteArray("%!PS-Adobe-3.0\n%%Pages: 1\n") << SheetFileKind::Unknown;
        QTest::newRow("RTF") << QByteArray("{\\rtf1\\ansi 床號,性別}") << SheetFileKind::Unknown;
    }

    void kinds() {
        QFETCH(QByteArray, bytes);
        QFETCH(SheetFileKind, kind);
        QCOMPARE(sheetFileKind(bytes), kind);
    }

    void decoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text"); // null: refused
        QTest::newRow("UTF-8") << QByteArray("陳𨋢,男") << QStringLiteral("陳𨋢,男");
        // The BOM is dropped from the decoded text.
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF男") << QStringLiteral("男");
        QTest::newRow("UTF-16 with BOM")
            << QByteArray("\xFF\xFE\x37\x75\x2C\x00\x73\x59", 8) << QStringLiteral("男,女");
        // 男 and 女 in Big5; 𨋢 (lift) in Big5-HKSCS only.
        QTest::newRow("Big5") << QByteArray("\xA8\x6B,\xA4\x6B") << QStringLiteral("男,女");
        QTest::newRow("Big5-HKSCS") << QByteArray("\xB3\xAF\x9D\xF2") << QStringLiteral("陳𨋢");
        // Latin-1 (café) is neither: refused, never read as something else.
        QTest::newRow("Latin-1") << QByteArray("caf\xE9\n") << QString();
        // A BOM does not force acceptance: an incomplete UTF-8 sequence after it is refused rather
        // than decoded with replacement characters.
        QTest::newRow("UTF-8 with BOM but broken")
            << QByteArray("\xEF\xBB\xBF\xE7\x94") << QString();
        // Control characters make the text unreadable as a list, so it is refused.
        QTest::newRow("control characters") << QByteArray("A1\x01\x02") << QString();
    }

    void decoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const std::optional<QString> decoded = decodeSheetText(bytes);
        // Refusal is an empty optional, matched to a null QString in the data; isNull rather than
        // isEmpty decides, since an accepted text may be empty.
        QCOMPARE(decoded.has_value(), !text.isNull());
        if (decoded)
            QCOMPARE(*decoded, text);
    }

    void separatedRows_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("plain") << "a,b\r\nc,d\r\n" << QList<QStringList>{{"a", "b"}, {"c", "d"}};
        // A last line with no line end is still a row.
        QTest::newRow("no line end at the end")
            << "a,b\nc" << QList<QStringList>{{"a", "b"}, {"c"}};
        // Trailing separators give empty fields, and rows may differ in length.
        QTest::newRow("empty fields") << "a,,\n,b\n"
                                      << QList<QStringList>{{"a", "", ""}, {"", "b"}};
        // A quoted field may hold the separator, and a doubled quote inside it becomes one quote.
        QTest::newRow("quoted separator and quote")
            << "\"陳, 大文\",\"say \"\"hi\"\"\"\n"
            << QList<QStringList>{{"陳, 大文", "say \"hi\""}};
        // A line break inside quotes, here CRLF, stays in the field verbatim and does not end the
        // row.
        QTest::newRow("line break in a quoted field")
            << "A1,\"九龍\r\n3 樓\",x\r\n"
            << QList<QStringList>{{"A1", "九龍\r\n3 樓", "x"}};
        // Tabs win here, so the comma in the second line stays inside a field.
        QTest::newRow("tabs") << "a\tb\nc,d\te\n" << QList<QStringList>{{"a", "b"}, {"c,d", "e"}};
        // The separator is the one the header line uses most: the office writes semicolons
        // in many locales.
        QTest::newRow("semicolons")
            << "名稱;來源\nASPIRIN, 100MG;診所\n"
            << QList<QStringList>{{"名稱", "來源"}, {"ASPIRIN, 100MG", "診所"}};
        // A comma inside a quoted heading does not count towards choosing the separator.
        QTest::newRow("semicolons, a comma in a quoted heading")
            << "\"名稱, 中文\";來源;備註\na;b;c\n"
            << QList<QStringList>{{"名稱, 中文", "來源", "備註"}, {"a", "b", "c"}};
        QTest::newRow("tabs beside a comma")
            << "名稱\t來源\t備註,附註\na\tb\tc\n"
            << QList<QStringList>{{"名稱", "來源", "備註,附註"}, {"a", "b", "c"}};
        // With no separator in the header each line is one field.
        QTest::newRow("one column") << "名稱\nPANADOL\n"
                                    << QList<QStringList>{{"名稱"}, {"PANADOL"}};
    }

    void separatedRows() {
        QFETCH(QString, text);
        QFETCH(QList<QStringList>, rows);
        const std::vector<QStringList> parsed = parseSeparatedText(text);
        // parseSeparatedText returns a std::vector, which is copied into a QList so that QCOMPARE
        // can print both sides.
        QCOMPARE(QList<QStringList>(parsed.begin(), parsed.end()), rows);
    }

    void textSheetReadsCells() {
        // Rows of unequal length: the second row has only one cell.
        auto sheet = textSheet({{"床號", "007"}, {"A1"}});
        const office::CellRows cells = sheet->readCells(0, {0, 0, 3, 5});
        QCOMPARE(cells.size(), std::size_t(2)); // rows past the end are left out
        QCOMPARE(cells[0][1].kind, office::CellValue::Text);
        QCOMPARE(cells[0][1].text, QStringLiteral("007")); // text stays text
        // A cell past the end of a short row, or beyond the data, reads as Empty.
        QCOMPARE(cells[1][1].kind, office::CellValue::Empty);
        QCOMPARE(cells[0][2].kind, office::CellValue::Empty);
        // A text sheet cannot be stored back; store throws.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, sheet->store());
    }
};

DOSARIX_TEST_MAIN(TestSheetFile)
#include "test_sheetfile.moc"

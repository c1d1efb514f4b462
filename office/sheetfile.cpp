/*
 * Sorts a file's bytes into a workbook for the office, a text list the program reads itself, or
 * neither, and turns a text list into rows behind the office::Document interface. sheetFileKind
 * tests magic bytes first and calls decodeSheetText only for the rest. parseSeparatedText splits
 * the decoded text by the separator of its first line. textSheet serves those rows to import code
 * through the same calls as an office workbook, and every writing or layout call on it throws.
 */
#include "office/sheetfile.h"

#include <QStringDecoder>

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

bool startsWith(const QByteArray& bytes, const char* magic, qsizetype size) {
    return bytes.size() >= size && bytes.first(size) == QByteArray::fromRawData(magic, size);
}

// Characters below space other than tab, line feed, form feed and carriage return (and the
// old end-of-file mark) mean binary data.
bool isControl(char16_t c) {
    // Raw bytes arrive as unsigned values, so bytes 0x80 and above never count as controls.
    return c < 0x20 && c != u'\t' && c != u'\n' && c != u'\f' && c != u'\r' && c != 0x1a;
}

bool hasControls(const QString& text) {
    for (const QChar c : text)
        if (isControl(c.unicode()))
            return true;
    return false;
}

std::optional<QString> decodeStrict(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    // The whole input is decoded in one call. Any invalid sequence sets hasError and refuses this
    // encoding, instead of keeping replacement characters.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> decodeBig5Hkscs(const QByteArray& bytes) {
    iconv_t cd = iconv_open("UTF-16LE", "BIG5-HKSCS");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // There is room for four UTF-16 bytes per input byte. If the room ran out, the iconv call
    // would fail and the check below would refuse the file.
    QByteArray out(bytes.size() * 4 + 8, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char* to = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    // Any byte that is not Big5-HKSCS (or a character cut off at the end) refuses the file.
    if (done == static_cast<size_t>(-1) || inLeft != 0)
        return std::nullopt;
    const qsizetype written = out.size() - static_cast<qsizetype>(outLeft);
    return QString(reinterpret_cast<const QChar*>(out.constData()), written / 2);
}

bool hasByteControls(const QByteArray& bytes) {
    for (const char b : bytes)
        if (isControl(static_cast<unsigned char>(b)))
            return true;
    return false;
}

} // namespace

std::optional<QString> decodeSheetText(const QByteArray& bytes) {
    std::optional<QString> text;
    // A byte-order mark decides the encoding and is cut off. Without one, control bytes refuse the
    // file before any decoding, which keeps out binary files and unmarked UTF-16 with its zero
    // bytes. Strict UTF-8 is tried next, and Big5-HKSCS only when that fails. Plain ASCII passes
    // as UTF-8.
    if (startsWith(bytes, "\xEF\xBB\xBF", 3))
        text = decodeStrict(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
    else if (startsWith(bytes, "\xFF\xFE", 2))
        text = decodeStrict(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    else if (startsWith(bytes, "\xFE\xFF", 2))
        text = decodeStrict(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
    else if (hasByteControls(bytes))
        return std::nullopt;
    else if (!(text = decodeStrict(QStringConverter::Utf8, bytes)))
        text = decodeBig5Hkscs(bytes);
    // Checked again after decoding, because UTF-16 text can hold controls that the raw-byte test
    // never saw.
    if (!text || hasControls(*text))
        return std::nullopt;
    return text;
}

SheetFileKind sheetFileKind(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return SheetFileKind::Empty;
    // Excel 97-2003 (OLE2 compound file), xlsx and ods (zip), Excel 2.1-4.0 (a BIFF record).
    if (startsWith(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) ||
        startsWith(bytes, "PK\x03\x04", 4) ||
        (bytes.size() >= 4 && bytes[0] == '\x09' &&
         (bytes[1] == '\x00' || bytes[1] == '\x02' || bytes[1] == '\x04') && bytes[3] == '\x00'))
        return SheetFileKind::Workbook;
    // Documents that are plain ASCII at heart but no lists: PDF, PostScript, RTF.
    for (const char* document : {"%PDF-", "%!PS", "{\\rtf"})
        if (startsWith(bytes, document, qsizetype(std::strlen(document))))
            return SheetFileKind::Unknown;
    // Anything past the magic tests that does not decode as clean text is Unknown.
    const std::optional<QString> text = decodeSheetText(bytes);
    if (!text)
        return SheetFileKind::Unknown;
    // Flat ODF, Excel 2003 XML and HTML tables are the office's to read.
    if (text->trimmed().startsWith(QLatin1Char('<')))
        return SheetFileKind::Workbook;
    // Any other readable text is a list, even one line without a separator.
    return SheetFileKind::Text;
}

namespace {

// The separator a list uses: the one of comma, semicolon and tab found most often in its
// header line (outside quotes); what the office writes depends on the user's locale. A header
// without any is one column wide.
QChar headerSeparator(const QString& text) {
    // Example: the header a;b;c,d counts 2 semicolons and 1 comma, giving ';'. Ties favour the
    // comma: 2 commas with 2 semicolons gives ',', and so do 2 commas with 2 tabs. A semicolon
    // wins a tie with a tab.
    int commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            break;
        else if (c == QLatin1Char(','))
            ++commas;
        else if (c == QLatin1Char(';'))
            ++semicolons;
        else if (c == QLatin1Char('\t'))
            ++tabs;
    }
    if (semicolons > commas && semicolons >= tabs)
        return QLatin1Char(';');
    if (tabs > commas && tabs > semicolons)
        return QLatin1Char('\t');
    return QLatin1Char(',');
}

} // namespace

std::vector<QStringList> parseSeparatedText(const QString& text) {
    const QChar separator = headerSeparator(text);
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote inside quotes adds one quote to the field. A single quote closes
                // the quotes, and any characters after it, up to the separator, join the same
                // field.
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // A quote starts quoting only as the field's first character. A quote later in an unquoted
        // field is kept as text.
        if (c == QLatin1Char('"') && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == separator) {
            row << field;
            field.clear();
            fieldStarted = false;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF counts as one line end, and a lone CR or LF also ends a row. Rows keep their
            // own lengths and are not padded.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            row << field;
            field.clear();
            fieldStarted = false;
            rows.push_back(std::move(row));
            row = QStringList();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // A last line without a line end still becomes a row. Text that ends in a line end adds no
    // empty row, and empty text gives no rows.
    if (fieldStarted || !row.isEmpty()) {
        row << field;
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

class TextSheet final : public office::Document {
public:
    explicit TextSheet(std::vector<QStringList> rows) : rows_(std::move(rows)) {}

    int sheetCount() override { return 1; }
    int activeSheet() override { return 0; }
    void activateSheet(int) override {}

    office::CellRows readCells(int sheet, const office::CellRect& r) override {
        office::CellRows cells;
        // Only sheet 0 exists, and a negative start gives no cells.
        if (sheet != 0 || r.row < 0 || r.col < 0)
            return cells;
        // Rows past the end of the list are left out. Each row returned has r.cols cells, and
        // columns past a short row stay Empty because QStringList::value returns an empty string
        // there. Example: rows of 2 and 3 fields read with r.cols 3 give 2 and 3 Text cells.
        const auto last = std::min(rows_.size(), static_cast<std::size_t>(r.row + r.rows));
        for (auto y = static_cast<std::size_t>(r.row); y < last; ++y) {
            std::vector<office::CellValue> line(static_cast<std::size_t>(r.cols));
            for (int x = 0; x < r.cols; ++x) {
                const QString text = rows_[y].value(r.col + x);
                if (!text.isEmpty())
                    line[static_cast<std::size_t>(x)] = {office::CellValue::Text, text, 0};
            }
            cells.push_back(std::move(line));
        }
        return cells;
    }

    QString displayedText(int sheet, int col, int row) override {
        // Nothing is formatted, so the displayed text is the stored field. Cells out of range give
        // an empty string.
        if (sheet != 0 || row < 0 || static_cast<std::size_t>(row) >= rows_.size())
            return QString();
        return rows_[static_cast<std::size_t>(row)].value(col);
    }

    // The common default date 0, so code that converts Date values works unchanged, although
    // readCells yields only Text cells.
    QDate nullDate() override { return QDate(1899, 12, 30); }
    QString filterName() override { return QStringLiteral("text"); }

    // Every writing or layout call throws through readOnly, while close has nothing to release.
    void writeTexts(int, int, int, const std::vector<QStringList>&) override { readOnly(); }
    void storeAs(const QString&, bool) override { readOnly(); }
    void store() override { readOnly(); }
    void exportSheetPdf(int, const QString&) override { readOnly(); }
    void printSheet(int, const QString&) override { readOnly(); }
    void copySheet(int, int) override { readOnly(); }
    void exportPagesPdf(const QString&, int, int) override { readOnly(); }
    void close() override {}
    void setRangeProperties(int, const office::CellRect&, const QVariantMap&) override {
        readOnly();
    }
    void setColumnProperties(int, int, int, const QVariantMap&) override { readOnly(); }
    void setRowProperties(int, int, int, const QVariantMap&) override { readOnly(); }
    void mergeRange(int, const office::CellRect&) override { readOnly(); }
    void setBorders(int, const office::CellRect&, int, int) override { readOnly(); }
    void setPageProperties(int, const QVariantMap&) override { readOnly(); }
    void setPrintArea(int, const office::CellRect&) override { readOnly(); }
    void renameSheet(int, const QString&) override { readOnly(); }

private:
    [[noreturn]] static void readOnly() {
        throw std::runtime_error("a text file is read, not written");
    }

    std::vector<QStringList> rows_;
};

} // namespace

// The rows are moved into the sheet, which owns them from then on.
std::unique_ptr<office::Document> textSheet(std::vector<QStringList> rows) {
    return std::make_unique<TextSheet>(std::move(rows));
}

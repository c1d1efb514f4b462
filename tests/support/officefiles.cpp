/*
 * Builds a flat OpenDocument spreadsheet XML file from a FlatSheet of rows of short cell codes,
 * and converts files by running soffice headless. writeFlatSpreadsheet turns each code into a
 * table cell through cellXml, puts the sheets from sheetsBefore first and the rows sheet last, and
 * writes the UTF-8 text to the given path. officeConvert shares one private soffice profile
 * directory across all its calls in the process and reports failure as an empty string.
 */
#include "tests/support/officefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace {

// Turns a "kind:value" code into one cell, with the value HTML-escaped. Without a colon, indexOf
// gives -1, so both kind and value are the whole text: "abc" becomes a string cell "abc". Only the
// first colon splits, so "f:of:=SUM(A1:A2)" gives kind "f" and formula "of:=SUM(A1:A2)". An
// unknown kind such as "x:y" becomes a string cell holding just "y".
QString cellXml(const QString& cell) {
    const qsizetype colon = cell.indexOf(QLatin1Char(':'));
    const QString kind = cell.left(colon);
    const QString value = cell.mid(colon + 1).toHtmlEscaped();
    if (cell.isEmpty())
        return QStringLiteral("<table:table-cell/>");
    if (kind == QLatin1String("skip"))
        return QStringLiteral("<table:table-cell table:number-columns-repeated=\"%1\"/>")
            .arg(value);
    if (kind == QLatin1String("d"))
        return QStringLiteral("<table:table-cell table:style-name=\"ce1\" "
                              "office:value-type=\"date\" office:date-value=\"%1\"/>")
            .arg(value);
    // Holds a raw serial number but uses style ce1, so it displays as a date.
    if (kind == QLatin1String("dn"))
        return QStringLiteral("<table:table-cell table:style-name=\"ce1\" "
                              "office:value-type=\"float\" office:value=\"%1\"/>")
            .arg(value);
    if (kind == QLatin1String("f"))
        return QStringLiteral("<table:table-cell table:formula=\"%1\"/>").arg(value);
    return QStringLiteral("<table:table-cell office:value-type=\"string\"><text:p>%1</text:p>"
                          "</table:table-cell>")
        .arg(value);
}

} // namespace

QString writeFlatSpreadsheet(const QString& path, const FlatSheet& sheet) {
    // The header defines the day.month.year date style N1 and the cell style ce1 that uses it, for
    // the "d" and "dn" cells.
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
        "<office:automatic-styles><number:date-style style:name=\"N1\"><number:day/>"
        "<number:text>.</number:text><number:month/><number:text>.</number:text>"
        "<number:year number:style=\"long\"/></number:date-style>"
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" "
        "style:parent-style-name=\"Default\" style:data-style-name=\"N1\"/>"
        "</office:automatic-styles><office:body><office:spreadsheet>");
    // Moves the null date that date serials count from, which changes how "dn" numbers map to
    // dates.
    if (sheet.dates1904)
        xml += QStringLiteral("<table:calculation-settings><table:null-date "
                              "table:date-value=\"1904-01-01\"/></table:calculation-settings>");
    // The rows sheet always comes last, so at least one table is opened and the closing tag after
    // the loop always matches.
    QList<QList<QStringList>> sheets = sheet.sheetsBefore;
    sheets << sheet.rows;
    for (qsizetype n = 0; n < sheets.size(); ++n) {
        // Closes the previous table before each later sheet opens; the last one is closed after
        // the loop.
        if (n > 0)
            xml += QStringLiteral("</table:table>");
        xml += QStringLiteral("<table:table table:name=\"Sheet%1\">").arg(n + 1);
        for (const QStringList& row : sheets[n]) {
            // A one-cell row "rows:N" stands for N repeated empty rows rather than a string cell.
            if (row.size() == 1 && row.front().startsWith(QLatin1String("rows:"))) {
                xml += QStringLiteral("<table:table-row table:number-rows-repeated=\"%1\">"
                                      "<table:table-cell/></table:table-row>")
                           .arg(row.front().mid(5));
                continue;
            }
            xml += QStringLiteral("<table:table-row>");
            for (const QString& cell : row)
                xml += cellXml(cell);
            xml += QStringLiteral("</table:table-row>");
        }
    }
    xml += QStringLiteral("</table:table></office:spreadsheet></office:body></office:document>");
    QFile f(path);
    // If the file cannot be opened, nothing is written, but the path is still returned.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(xml.toUtf8());
    return path;
}

QString officeConvert(const QString& source, const QString& filter, const QString& extension,
                      const QString& outDir) {
    // One private profile for the test program: never the user's own, made once.
    static std::unique_ptr<QTemporaryDir> profile = std::make_unique<QTemporaryDir>();
    QProcess office;
    office.setProgram(QStringLiteral("soffice"));
    // UserInstallation expects a file URL, hence fromLocalFile and full encoding of the profile
    // path.
    office.setArguments({QStringLiteral("-env:UserInstallation=") +
                             QUrl::fromLocalFile(profile->path()).toString(QUrl::FullyEncoded),
                         QStringLiteral("--headless"), QStringLiteral("--norestore"),
                         QStringLiteral("--nolockcheck"), QStringLiteral("--convert-to"), filter,
                         QStringLiteral("--outdir"), outDir, source});
    // Merging stdout and stderr lets the warning below show all of soffice's output.
    office.setProcessChannelMode(QProcess::MergedChannels);
    office.start();
    // Waits up to 180000 ms (three minutes). A process that failed to start also lands here. After
    // kill, the second wait reaps it before returning empty.
    if (!office.waitForFinished(180000)) {
        office.kill();
        office.waitForFinished();
        return QString();
    }
    // soffice names its output after the source's complete base name: "a.b.fods" with extension
    // "xlsx" gives "a.b.xlsx" in outDir.
    const QString made =
        QDir(outDir).filePath(QFileInfo(source).completeBaseName() + QLatin1Char('.') + extension);
    if (office.exitCode() != 0 || !QFileInfo::exists(made)) {
        qWarning("soffice --convert-to %s: %s", qPrintable(filter), office.readAll().constData());
        return QString();
    }
    return made;
}

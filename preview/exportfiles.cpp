/*
 * Turns an ExportTable into a file of one of four kinds, chosen only by the last three characters
 * of the target name. csvText and htmlText build the bytes in memory, and saveBytes writes them.
 * writeDoc converts that HTML into a Word file through a LibreOffice process working in a
 * temporary folder. writeXls fills a TTavroExcel workbook. writeExport dispatches on
 * exportFormatOf, so a name chosen in the dialog should first pass through exportFileName. Every
 * writer reports failure by throwing std::runtime_error with a message meant for the user.
 */
#include "preview/exportfiles.h"

#include "office/tavroexcel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <stdexcept>

namespace {

// Kept in ExportFormat order; exportFormatOf casts the index to the enum and exportFileName
// indexes it by filter position, so both rely on that order.
const char* const extensions[] = {"xls", "csv", "htm", "doc"};

std::string utf8(const QString& text) {
    return text.toStdString();
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any existing file as it was.
void saveBytes(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(
            utf8(QStringLiteral("無法寫入檔案 %1: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString())));
}

// A field is quoted when it has a leading or trailing space or holds a comma, quote, CR or LF, and
// inner quotes are doubled: the text say "hi" is written as "say ""hi""". An empty field stays
// bare.
QString csvField(const QString& text) {
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
    for (QChar ch : text)
        quote = quote || special.contains(ch);
    if (!quote)
        return text;
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

// Compares exactly, case included, and does not look for a dot: "a.XLS" gives None while "taxls"
// gives Xls.
ExportFormat exportFormatOf(const QString& fileName) {
    const QString tail = fileName.right(3);
    for (int i = 0; i < 4; ++i)
        if (tail == QLatin1String(extensions[i]))
            return static_cast<ExportFormat>(i);
    return ExportFormat::None;
}

QString exportFilter() {
    return QStringLiteral("Excel File (*.xls);;Comma 分隔檔案 (*.csv);;HTML (*.htm);;DOC (*.doc)");
}

// A recognised name is kept as chosen. Otherwise the filter's extension is appended, and an
// out-of-range index falls back to xls. For example, "report" with index 1 gives "report.csv".
QString exportFileName(const QString& chosen, int filterIndex) {
    if (exportFormatOf(chosen) != ExportFormat::None)
        return chosen;
    if (filterIndex < 0 || filterIndex > 3)
        filterIndex = 0;
    return chosen + QLatin1Char('.') + QLatin1String(extensions[filterIndex]);
}

QByteArray csvText(const ExportTable& table) {
    QString text;
    for (const QStringList& row : table) {
        QStringList fields;
        for (const QString& cell : row)
            fields << csvField(cell);
        // Every row ends in CR LF, the last one included.
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    // The byte-order mark lets Excel read the Chinese texts as UTF-8.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray htmlText(const ExportTable& table) {
    QString text = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                  "<title></title>\n</head>\n<body>\n<table border=\"1\" "
                                  "cellspacing=\"0\" cellpadding=\"2\">\n");
    for (const QStringList& row : table) {
        text += QStringLiteral("<tr>");
        for (const QString& cell : row) {
            // Escaping runs before the line breaks are replaced, so the inserted br tags are not
            // escaped themselves. CR LF is replaced before a lone LF so it yields one br rather
            // than leaving a stray CR.
            QString escaped = cell.toHtmlEscaped();
            escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
            escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            text += QStringLiteral("<td>") + escaped + QStringLiteral("</td>");
        }
        text += QStringLiteral("</tr>\n");
    }
    text += QStringLiteral("</table>\n</body>\n</html>\n");
    return text.toUtf8();
}

void writeCsv(const QString& path, const ExportTable& table) {
    saveBytes(path, csvText(table));
}

void writeHtml(const QString& path, const ExportTable& table) {
    saveBytes(path, htmlText(table));
}

void writeDoc(const QString& path, const ExportTable& table) {
    // The word processor converts the HTML table; it runs with a profile of its own so a
    // document the user has open in the office is never touched.
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error("無法建立暫存資料夾");
    const QString source = work.filePath(QStringLiteral("table.htm"));
    saveBytes(source, htmlText(table));
    // Searched for in the system path; without it no doc file can be written.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        throw std::runtime_error("找不到 LibreOffice (soffice), 無法輸出 doc 檔案");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    // Merging the channels lets readAll below return both output streams for the error message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The profile is passed as a file URL inside the temporary folder, so it is removed together
    // with the folder.
    const QString profile =
        QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString();
    process.start(office,
                  {QStringLiteral("--headless"), QStringLiteral("--invisible"),
                   QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                   QStringLiteral("--nodefault"), QStringLiteral("--nolockcheck"),
                   QStringLiteral("-env:UserInstallation=") + profile,
                   QStringLiteral("--infilter=HTML (StarWriter)"), QStringLiteral("--convert-to"),
                   QStringLiteral("doc:MS Word 97"), QStringLiteral("--outdir"),
                   work.filePath(QStringLiteral("out")), source});
    // Waits up to three minutes. On timeout the process is killed and given five more seconds to
    // exit before the error is thrown.
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished(5000);
        throw std::runtime_error("LibreOffice 沒有回應, 無法輸出 doc 檔案");
    }
    // The converter names its output after the source, so table.htm becomes out/table.doc.
    const QString produced = work.filePath(QStringLiteral("out/table.doc"));
    if (!QFileInfo::exists(produced))
        throw std::runtime_error(utf8(QStringLiteral("LibreOffice 無法輸出 doc 檔案: %1")
                                          .arg(QString::fromLocal8Bit(process.readAll()))));
    QFile target(path);
    // QFile::copy does not overwrite an existing file, so the old target is removed first.
    if (target.exists() && !target.remove())
        throw std::runtime_error(utf8(QStringLiteral("無法取代檔案 %1").arg(path)));
    if (!QFile::copy(produced, path))
        throw std::runtime_error(utf8(QStringLiteral("無法寫入檔案 %1").arg(path)));
}

void writeXls(const QString& path, const ExportTable& table) {
    // A workbook started afresh (from a name that cannot be opened), so nothing of an old file
    // by the same name survives in the new one.
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error("無法建立暫存資料夾");
    TTavroExcel excel(work.filePath(QStringLiteral("new.xls")));
    // Rows and columns are passed to setCell counted from 1, column first, and empty cells are
    // skipped.
    for (std::size_t r = 0; r < table.size(); ++r)
        for (int c = 0; c < table[r].size(); ++c)
            if (!table[r][c].isEmpty())
                excel.setCell(c + 1, static_cast<int>(r) + 1, table[r][c]);
    const bool saved = excel.save(path);
    // Closed whether or not save succeeded, before any error is thrown.
    excel.close();
    if (!saved)
        throw std::runtime_error(utf8(QStringLiteral("無法寫入檔案 %1").arg(path)));
}

void writeExport(const QString& path, const ExportTable& table) {
    switch (exportFormatOf(path)) {
    case ExportFormat::Xls:
        writeXls(path, table);
        break;
    case ExportFormat::Csv:
        writeCsv(path, table);
        break;
    case ExportFormat::Htm:
        writeHtml(path, table);
        break;
    case ExportFormat::Doc:
        writeDoc(path, table);
        break;
    // A name of no known kind writes nothing and raises no error.
    case ExportFormat::None:
        break;
    }
}

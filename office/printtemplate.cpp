/*
 * Reads a template's version from the raw bytes of the file, with no office needed, by searching
 * for the mark text that printTemplateMark builds and the template maker writes into the hidden
 * cell. templateUpdateFor uses that version, or failing it a SHA-256 match, to sort a data-folder
 * copy into current, replaceable or the home's own. refreshPrintTemplate reads the copy, sorts it,
 * and only for Replace puts the current template in its place.
 */
#include "office/printtemplate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

const char markPrefix[] = "DosarixPrintTemplate=";

// The mark as the spreadsheet file holds the cell's text: one byte a character when it can,
// two (UTF-16) otherwise.
int versionIn(const QByteArray& contents, const QByteArray& prefix, int charBytes) {
    // When the mark occurs more than once, the largest version found is the result; 0 when no
    // occurrence is followed by a digit.
    int best = 0;
    for (qsizetype at = contents.indexOf(prefix); at >= 0;
         at = contents.indexOf(prefix, at + prefix.size())) {
        int version = 0;
        int digits = 0;
        // At most four digits are read. With charBytes 2 the bound keeps contents.at(i + 1) inside
        // the array, and a digit counts only when its second byte is zero. Example: the prefix
        // followed by '2', 0, 'x', 0 gives 2.
        for (qsizetype i = at + prefix.size(); i + charBytes - 1 < contents.size() && digits < 4;
             i += charBytes) {
            const char c = contents.at(i);
            if (c < '0' || c > '9' || (charBytes == 2 && contents.at(i + 1) != '\0'))
                break;
            version = version * 10 + (c - '0');
            ++digits;
        }
        if (digits > 0)
            best = std::max(best, version);
    }
    return best;
}

// Turns each ASCII byte into a UTF-16LE unit by appending a zero byte, the form versionIn reads
// with charBytes 2.
QByteArray wide(const QByteArray& ascii) {
    QByteArray out;
    for (char c : ascii) {
        out.append(c);
        out.append('\0');
    }
    return out;
}

} // namespace

QString printTemplateMark(int version) {
    return QString::fromLatin1(markPrefix) + QString::number(version);
}

int printTemplateVersionOf(const QByteArray& contents) {
    const QByteArray prefix(markPrefix);
    // The cell text may be stored either way, so both forms are searched and the larger result is
    // taken.
    return std::max(versionIn(contents, prefix, 1), versionIn(contents, wide(prefix), 2));
}

int printTemplateVersionOf(const QString& path) {
    QFile file(path);
    // A file that cannot be read counts as unmarked.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return printTemplateVersionOf(file.readAll());
}

bool isShippedUnmarkedTemplate(const QByteArray& contents) {
    // The print.xls files once kept in the repository's templates folder.
    static const QByteArray shipped[] = {
        "2d2032ed421ab1e7cd1f6505b8ec9459f305d285088ad6c2380529fd33c23b6b",
        "33ce9dabdb83d3050156ba150dffec5f0b7a388d201569eb52ba93135533790c",
    };
    const QByteArray hash = QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex();
    for (const QByteArray& known : shipped)
        if (hash == known)
            return true;
    return false;
}

TemplateUpdate templateUpdateFor(const QByteArray& contents) {
    const int version = printTemplateVersionOf(contents);
    // A mark at or above the current version makes the file Current, even when its hash is listed.
    // An older mark means Replace. An unmarked file is ours only when its hash is listed;
    // otherwise it is Own.
    if (version >= printTemplateVersion)
        return TemplateUpdate::Current;
    if (version > 0 || isShippedUnmarkedTemplate(contents))
        return TemplateUpdate::Replace;
    return TemplateUpdate::Own;
}

QString currentPrintTemplate(const QString& programDir) {
    const QDir dir(programDir);
    // The first candidate that exists as a file is returned, so a build tree's template is used
    // before an installed one.
    for (const QString& candidate : {QStringLiteral("../templates/print.xls"),
                                     QStringLiteral("../share/dosarix/templates/print.xls")}) {
        const QString path = QDir::cleanPath(dir.filePath(candidate));
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

TemplateUpdate refreshPrintTemplate(const QString& dataTemplate, const QString& current) {
    QFile file(dataTemplate);
    if (!file.exists())
        return TemplateUpdate::Missing;
    // A file that exists but cannot be read is kept, not reported Missing.
    if (!file.open(QIODevice::ReadOnly))
        return TemplateUpdate::Own;
    const QByteArray contents = file.readAll();
    file.close();
    const TemplateUpdate update = templateUpdateFor(contents);
    if (update != TemplateUpdate::Replace)
        return update;
    QFile source(current);
    // A replacement is made only from a readable current template that is itself at the current
    // version. Without one, an older template of ours is still reported Own.
    if (current.isEmpty() || !source.open(QIODevice::ReadOnly) ||
        printTemplateVersionOf(current) < printTemplateVersion)
        return TemplateUpdate::Own; // nothing newer to put in its place
    const QByteArray replacement = source.readAll();
    // The old bytes stay beside it, should the home have changed it after all.
    QSaveFile old(dataTemplate + QStringLiteral(".old"));
    // The .old copy is committed before the target is opened, so a failure at either step leaves
    // the original bytes in place. QSaveFile writes to a temporary file and replaces the target
    // only on commit.
    if (!old.open(QIODevice::WriteOnly) || old.write(contents) != contents.size() || !old.commit())
        return TemplateUpdate::Own;
    QSaveFile target(dataTemplate);
    if (!target.open(QIODevice::WriteOnly) || target.write(replacement) != replacement.size() ||
        !target.commit())
        return TemplateUpdate::Own;
    return TemplateUpdate::Replace;
}

QString ownTemplateNotice(const QString& dataTemplate, const QString& current) {
    // %1 is the kept file, %2 the current template, and %3 the folder it is to be copied into.
    return QStringLiteral(
               "藥紙範本 %1 是院舍自己修改過的範本, 程式沒有更換它. 新版範本印有院舍名稱, "
               "出生日期, 年齡及性別, 並把不用服藥的日子劃去. 如要使用新版, 請先保留自己的"
               "一份, 然後關閉程式, 把 %2 複製到 %3 取代 print.xls.")
        .arg(QDir::toNativeSeparators(dataTemplate), QDir::toNativeSeparators(current),
             QDir::toNativeSeparators(QFileInfo(dataTemplate).absolutePath()));
}

/*
 * Opens the current directory's data file for the program and turns each way that can fail into
 * the text the user is shown. openProgramDatabase checks in a fixed order: attach, then other
 * users of the same attachment, then free disk space, then the open itself with a bounded lock
 * wait. Every refusal after a successful attach closes the database before its text is returned.
 * refusalText maps the failure the database recorded to a message naming the folder or file and
 * what to do. showStartupRefusal both logs that text and shows it.
 */
#include "app/startup.h"

#include "app/upgrade.h"
#include "storage/database.h"
#include "storage/log.h"
#include "ui/dialogs.h"

#include <QDir>
#include <QStorageInfo>

namespace {

// How long the start-up waits for a lock another program holds on the data file.
constexpr int startupLockWaitMs = 3000;

// Each open failure's text starts with this line.
QString openError(const QString& why) {
    return QStringLiteral("資料庫開啟錯誤.\n") + why;
}

QString diskFullText(const QString& dataFile) {
    return openError(QStringLiteral("資料檔 %1 所在的磁碟已滿. 請刪除不需要的檔案騰出空間, "
                                    "再開啟本程式.")
                         .arg(dataFile));
}

// The database may hold no folder or file name yet, for instance when attach failed. The current
// directory and its Dosarix.tvr then stand in, so every message can still name a place.
QString refusalText(const tavroDatabase& db) {
    const QString folder =
        db.directory().empty() ? QDir::currentPath() : QString::fromStdString(db.directory());
    const QString file = db.dataFile().empty()
                             ? QDir(folder).filePath(QStringLiteral("Dosarix.tvr"))
                             : QString::fromStdString(db.dataFile());
    switch (db.openFailure()) {
    case dbOpenFailure::NoDirectory:
        return openError(
            QStringLiteral("無法讀取目前的資料夾. 請在資料所在的資料夾重新開啟本程式."));
    case dbOpenFailure::NetworkShare:
        return openError(QStringLiteral("資料夾 %1 在網絡磁碟上, 資料檔只能放在本機硬碟. "
                                        "請把資料夾複製到本機硬碟, 在那裡開啟本程式.")
                             .arg(folder));
    case dbOpenFailure::ReadOnlyMedia:
        return openError(QStringLiteral("資料夾 %1 在光碟或唯讀的磁碟上, 不能寫入. "
                                        "請把資料夾複製到本機硬碟, 在那裡開啟本程式.")
                             .arg(folder));
    case dbOpenFailure::FolderNotWritable:
        return openError(
            QStringLiteral("資料夾 %1 或其中的資料檔不能寫入 (這個使用者沒有寫入權限). "
                           "請負責電腦的同事給這個使用者寫入權限, 再開啟本程式.")
                .arg(folder));
    case dbOpenFailure::FileBusy:
        return dataFileBusyText(file);
    case dbOpenFailure::DiskFull:
        return diskFullText(file);
    case dbOpenFailure::Damaged:
        return openError(QStringLiteral("資料檔 %1 已損壞, 或不是本程式的資料檔. 請不要刪除它, "
                                        "並通知負責電腦的同事從最近的備份檔 (例如 Dosarix0.mbf, "
                                        "可用解壓縮程式開啟) 取回 Dosarix.tvr.")
                             .arg(file));
    case dbOpenFailure::EmptyFile:
        return openError(QStringLiteral("資料檔 %1 是空的 (0 位元組), 裏面的資料已經遺失, "
                                        "本程式不會把它當作新的資料檔. 請從最近的備份檔 (例如 "
                                        "Dosarix0.mbf, 可用解壓縮程式開啟) 取回 Dosarix.tvr "
                                        "放回這個資料夾; 如果這是新的資料夾, 請刪除這個空檔案.")
                             .arg(file));
    case dbOpenFailure::NewerSchema:
        return openError(QStringLiteral("資料檔 %1 由較新版本的本程式寫入 (資料版本 %2), "
                                        "這個版本只認識到資料版本 %3. 資料檔沒有被更改. "
                                        "請使用較新版本的程式開啟它.")
                             .arg(file)
                             .arg(db.storedSchemaVersion())
                             .arg(currentSchemaVersion));
    // None and Other get the general message below, which only names the file.
    case dbOpenFailure::None:
    case dbOpenFailure::Other:
        break;
    }
    return openError(QStringLiteral("無法開啟資料檔 %1. 請通知負責電腦的同事.").arg(file));
}

} // namespace

QString dataFileBusyText(const QString& dataFile) {
    return openError(QStringLiteral("資料檔 %1 正被其他程式使用. 請稍後再開啟本程式; "
                                    "如仍不行, 請關閉正在使用它的程式 (例如複製它的程式).")
                         .arg(dataFile));
}

void showStartupRefusal(const QString& text, QWidget* owner) {
    qCWarning(lcProgram).noquote() << text;
    messageBox(text, owner);
}

QString openProgramDatabase(tavroDatabase& db) {
    // The newest version is given before the open, so a file written by a newer program is refused
    // as NewerSchema, and both versions are shown.
    db.setPermitColumnDeletion(true);
    db.setNewestSchemaVersion(currentSchemaVersion);
    // A copy already running is found before the data file is opened: a second copy never
    // waits on the first one's locks nor reconciles its tables.
    if (!db.attach("Dosarix"))
        return refusalText(db);
    // This copy counts itself, so 2 means one other copy is attached too.
    if (db.usersAtAttach() >= 2) {
        db.close();
        return QStringLiteral("資料庫不能同時開啟.\n本程式已在另一個視窗 (或由另一位使用者) "
                              "開啟資料夾 %1 的資料檔. 請使用已開啟的程式, 或先關閉它.")
            .arg(QString::fromStdString(db.directory()));
    }
    QStorageInfo disk(QString::fromStdString(db.directory()));
    // When the disk's free space cannot be read (invalid, or negative), the start is not refused.
    // Otherwise 100 KB free, being below 256 KB, refuses it.
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < startupFreeBytes) {
        const QString text = diskFullText(QString::fromStdString(db.dataFile()));
        db.close();
        return text;
    }
    // Every lock wait of the start-up is bounded; once running, the program waits as long
    // as another program holds the data file.
    if (!db.open("Dosarix", nullptr, startupLockWaitMs)) {
        // The text is built from the failure the open recorded, then the database is closed, as at
        // every refusal after attach.
        const QString text = refusalText(db);
        db.close();
        return text;
    }
    return QString();
}

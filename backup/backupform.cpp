/*
 * Runs the backup dialog. It shows and saves the backup settings, packs the current database's
 * data file into an archive on request or automatically at start and exit, and restores a chosen
 * archive over the data file before ending the process. Each packing path sets BackupFile1.MaxSize
 * and volumeBase_ before packDataFile, because the need-disk handler reads volumeBase_ to size the
 * next volume. The progress and need-disk callbacks run during packing and process events other
 * than user input, so the dialog repaints. A restore ends through the ProcessExit seam, which by
 * default flushes stdio and calls _exit.
 */
#include "backup/backupform.h"

#include "backup/folderlist.h"
#include "backup/rotation.h"
#include "storage/seam.h"
#include "storage/storage.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/look.h"
#include "ui/shell.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStorageInfo>

#include <cstdio>
#include <unistd.h>

namespace {

// _exit skips static destructors and atexit handlers, so every stdio stream is flushed first.
void exitNow(int code) {
    std::fflush(nullptr);
    ::_exit(code);
}

// A function-local static holds the installed exit function; it starts as exitNow, and
// setProcessExit swaps it.
ProcessExit& processExit() {
    static ProcessExit exit = exitNow;
    return exit;
}

} // namespace

ProcessExit setProcessExit(ProcessExit exit) {
    return swapSeam(processExit(), std::move(exit), ProcessExit(exitNow));
}

// ---- TBackupForm ---------------------------------------------------------------------------

TBackupForm::TBackupForm(QWidget* owner) : QDialog(owner) {
    setupUi();
    // The settings fields and both file dialogs are filled from the current database.
    tavroDatabase& db = tavroDatabase::current();
    showSettings(loadBackupSettings(db));
    const QString name = QString::fromStdString(db.name());
    SaveDialog1->selectFile(name);
    OpenDialog1->selectFile(name);
    FileListBox1->clear();
    FileListBox1->addItem(QString::fromStdString(db.dataFile()));
    // These lambdas capture this and route BackupFile1's progress and need-disk events into this
    // form.
    BackupFile1.onProgress = [this](int percent) { BackupFile1Progress(percent); };
    BackupFile1.onNeedDisk = [this](int volume) { return BackupFile1NeedDisk(volume); };
}

TBackupForm::~TBackupForm() = default;

void TBackupForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnScreen(this);
}

void TBackupForm::showSettings(const BackupSettings& s) {
    everytime->setChecked(s.everytime);
    everyday->setChecked(s.everyday);
    everyhour->setChecked(s.everyhour);
    hour->setText(QString::number(s.hour));
    totalBackup->setValue(s.totalBackup);
    path->setText(s.path);
    path2->setText(s.path2);
    backupTime->setText(s.backupTime);
    backupPath->setChecked(s.backupPath);
    backupPath2->setChecked(s.backupPath2);
}

BackupSettings TBackupForm::shownSettings() const {
    BackupSettings s;
    s.everytime = everytime->isChecked();
    s.everyday = everyday->isChecked();
    s.everyhour = everyhour->isChecked();
    s.totalBackup = totalBackup->value();
    s.hour = hour->text().toInt();
    s.path = path->text();
    s.path2 = path2->text();
    s.backupPath = backupPath->isChecked();
    s.backupPath2 = backupPath2->isChecked();
    s.backupTime = backupTime->text();
    return s;
}

void TBackupForm::showAutoBackupPanel() {
    autoBackupPanel->show();
    autoBackupPanel->raise();
    show();
    // Lets the panel paint before the backup holds up the event loop; user input stays queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Runs at program start. A form is built only when a start-of-day backup is due, and
// startOfDayBackup then removes leftovers and checks again.
void TBackupForm::backUpAtStart(QWidget* owner) {
    tavroDatabase& db = tavroDatabase::current();
    removeBackupLeftovers(db);
    if (startOfDayBackupDue(db))
        TBackupForm(owner).startOfDayBackup();
}

void TBackupForm::backUpAtExit(QWidget* owner) {
    if (exitBackupWanted(tavroDatabase::current()))
        TBackupForm(owner).exitBackup();
}

void TBackupForm::startOfDayBackup() {
    tavroDatabase& db = tavroDatabase::current();
    // Runs at every start: what a restore or a backup that was killed left behind goes first.
    removeBackupLeftovers(db);
    if (const auto due = startOfDayBackupDue(db)) {
        showAutoBackupPanel();
        runAutomaticBackups(*due);
        // Recorded once every folder has been tried, whatever each copy's outcome, since
        // automaticCopy reports failures only by message.
        recordStartOfDayBackup(db, *due);
    }
}

void TBackupForm::exitBackup() {
    if (const auto due = claimExitBackup(tavroDatabase::current())) {
        showAutoBackupPanel();
        runAutomaticBackups(*due);
    }
}

void TBackupForm::runAutomaticBackups(const AutomaticBackup& due) {
    const QString name = QString::fromStdString(tavroDatabase::current().name());
    // One archive per listed folder, with its name built by automaticBackupFile from the folder,
    // the database name, the slot and whether this is the exit backup.
    for (const QString& folder : due.folders)
        automaticCopy(automaticBackupFile(folder, name, due.slot, due.atExit));
}

void TBackupForm::automaticCopy(const QString& file) {
    tavroDatabase& db = tavroDatabase::current();
    // A path that isProgramFile reports for this database is refused before anything is written.
    if (isProgramFile(db, file)) {
        messageBox(file + QStringLiteral("是資料庫本身的檔案, 不能用作備份檔案. 請更改備份位置."),
                   this);
        return;
    }
    // Set before every pack, because MaxSize may still hold a value from an earlier backup or from
    // a restore, which sets it to 0.
    BackupFile1.MaxSize = unsplitVolumeSize;
    // BackupFile1NeedDisk reads volumeBase_ if a further volume is needed.
    volumeBase_ = volumeBaseName(file);
    // The previous file of this name stays until the new one is complete.
    db.touchFile();
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    const bool ok = packDataFile(db, BackupFile1, file);
    ProgressBar1->hide();
    if (!ok)
        messageBox(QStringLiteral("備份失敗."), this);
}

void TBackupForm::backupClick() {
    // An empty folder leaves the save dialog in its current directory.
    const QString folder = fileDialogFolder(backupPath->isChecked(), path->text(), path2->text());
    if (!folder.isEmpty())
        SaveDialog1->setDirectory(folder);
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty())
        return;
    backupTo(SaveDialog1->selectedFiles().constFirst());
}

void TBackupForm::backupTo(const QString& file) {
    tavroDatabase& db = tavroDatabase::current();
    // The data file, its journal or the lock file replaced by an archive would lose the data.
    if (isProgramFile(db, file)) {
        messageBox(
            file + QStringLiteral("是資料庫本身的檔案, 不能用作備份檔案. 請選擇另一個檔案名稱."),
            this);
        return;
    }
    // An existing file is replaced only once the new archive is complete.
    if (QFileInfo::exists(file) && !confirmYesNo(file + QStringLiteral("已存在, 取代它嗎?"), this))
        return;
    BusyCursor busy(Qt::BusyCursor);
    // The free space is measured once the leftovers of earlier backups are gone.
    removeBackupLeftovers(db, file);
    // The limit for the first volume comes from the chosen file through volumeLimitFor; later
    // volumes get theirs in BackupFile1NeedDisk.
    BackupFile1.MaxSize = volumeLimitFor(file);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    db.touchFile();
    volumeBase_ = volumeBaseName(file);
    const bool ok = packDataFile(db, BackupFile1, file);
    ProgressBar1->hide();
    busy.restore();
    messageBox(ok ? QStringLiteral("備份完成.") : QStringLiteral("備份失敗."), this);
}

// Asks for the given volume number in a modal prompt, with the arrow cursor in place of the busy
// one until it closes. On yes, MaxSize is recomputed from volumeBase_, and VolumeWriter reads it
// again before opening the new volume. On no, the pack fails and its temporary volumes are
// dropped.
bool TBackupForm::BackupFile1NeedDisk(int volume) {
    TYesNoForm prompt(this);
    prompt.msg->setText(QStringLiteral("請輸入磁碟片#") + QString::number(volume));
    prompt.NoButton->setText(QStringLiteral("取消"));
    prompt.YesButton->setText(QStringLiteral("確定"));
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool yes = prompt.exec() == mrOk;
    QApplication::restoreOverrideCursor();
    if (!yes)
        return false;
    // A file of the next volume's name is replaced only once the whole archive is written.
    BackupFile1.MaxSize = volumeLimitFor(volumeBase_);
    return true;
}

void TBackupForm::BackupFile1Progress(int percent) {
    ProgressBar1->setValue(percent);
    // Excludes user input so the bar repaints without letting a click start another action in the
    // middle of a pack.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TBackupForm::restoreClick() {
    const QString databaseDir = QString::fromStdString(tavroDatabase::current().directory());
    const QString folder = fileDialogFolder(backupPath->isChecked(), path->text(), path2->text());
    OpenDialog1->setDirectory(folder.isEmpty() ? databaseDir : folder);
    if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty())
        return;
    restoreFrom(OpenDialog1->selectedFiles().constFirst());
}

// The database is closed, with its lock place kept, before restoreDataFile replaces the file. The
// process then exits whether or not the restore succeeded, since the database is no longer open.
void TBackupForm::restoreFrom(const QString& file) {
    if (!QFileInfo(file).isFile()) {
        messageBox(QStringLiteral("檔案不存在."), this);
        return;
    }
    if (!confirmWarning(QStringLiteral("修復會取代現有的資料庫, 確定嗎?"), this))
        return;
    tavroDatabase& db = tavroDatabase::current();
    const QString dataFile = QString::fromStdString(db.dataFile());
    bool ok = false;
    {
        // The busy cursor is scoped to this block, so it is gone before the message box appears.
        BusyCursor busy(Qt::BusyCursor);
        // With MaxSize 0, any attempt to open a volume for writing fails at openVolume. Extracting
        // does not read MaxSize.
        BackupFile1.MaxSize = 0;
        ProgressBar1->setValue(0);
        ProgressBar1->show();
        // The place in the lock file stays taken until the process ends: a copy of the
        // program started while the data file is replaced is turned away.
        db.closeKeepingPlace(/*lockFirst=*/true);
        ok = restoreDataFile(BackupFile1, file, dataFile);
        ProgressBar1->hide();
    }
    messageBox(ok ? QStringLiteral("修復完成. 請重新執行程式.")
                  : QStringLiteral("修復失敗. 請重新執行程式."),
               this);
    processExit()(0);
}

// Checks both backup locations. On a fault it shows the message and returns false, so the dialog
// stays open. Settings are saved only when both locations pass.
bool TBackupForm::FormClose() {
    const LocationFault fault = checkBackupLocations(backupPath->isChecked(), path->text(),
                                                     backupPath2->isChecked(), path2->text());
    if (fault != LocationFault::None) {
        messageBox(locationFaultMessage(fault, path->text(), path2->text()), this);
        // Back to the location that needs correcting.
        if (fault == LocationFault::PathMissing)
            path->setFocus();
        else if (fault == LocationFault::Path2Missing)
            path2->setFocus();
        return false;
    }
    saveBackupSettings(tavroDatabase::current(), shownSettings());
    return true;
}

// The dialog closes only when FormClose accepts the locations.
void TBackupForm::reject() {
    if (FormClose())
        QDialog::reject();
}

void TBackupForm::helpActionExecute() {
    // All three help pages are opened in turn.
    for (const char* page : {"help/BackupForm.htm", "help/install.htm", "server_help/backup.htm"})
        openHelp(QString::fromLatin1(page), this);
}

void TBackupForm::pathButtonClick(QLineEdit* target) {
    TFolderSelectForm choice(this);
    if (choice.exec() == mrOk)
        target->setText(choice.folder->text());
}

// ---- TFolderSelectForm ---------------------------------------------------------------------

TFolderSelectForm::TFolderSelectForm(QWidget* owner) : QDialog(owner) {
    setupUi();
    fillDrives();
    setDirectory(QDir::currentPath());
}

void TFolderSelectForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnScreen(this);
}

// Only mounted volumes that are valid and ready are listed. The root path is both text and item
// data, so setDirectory can find it with findData.
void TFolderSelectForm::fillDrives() {
    DriveComboBox1->clear();
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        DriveComboBox1->addItem(volume.rootPath(), volume.rootPath());
    }
}

void TFolderSelectForm::DriveComboBox1Change(int index) {
    if (index >= 0)
        setDirectory(DriveComboBox1->itemData(index).toString());
}

void TFolderSelectForm::setDirectory(const QString& dir) {
    // Made absolute and cleaned: a relative "x/../y" becomes the current directory followed by
    // "/y".
    directory_ = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    folder->setText(directory_);

    // The drive that holds the directory.
    const int drive = DriveComboBox1->findData(QStorageInfo(directory_).rootPath());
    // A root that is not in the list leaves the combo box selection as it was.
    if (drive >= 0)
        DriveComboBox1->setCurrentIndex(drive);

    // The way up from the root to the directory, then its sub-folders.
    DirectoryListBox1->clear();
    QListWidgetItem* current = nullptr;
    // Each line's path is kept under Qt::UserRole. If no line is marked current, current stays
    // null and setCurrentItem clears the selection.
    for (const FolderLine& line : folderLines(directory_)) {
        auto* item = new QListWidgetItem(line.label);
        item->setData(Qt::UserRole, line.path);
        DirectoryListBox1->addItem(item);
        if (line.current)
            current = item;
    }
    DirectoryListBox1->setCurrentItem(current);
}

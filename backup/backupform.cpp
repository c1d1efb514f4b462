#include "backup/backupform.h"

#include "backup/folderlist.h"
#include "backup/rotation.h"
#include "storage/storage.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/look.h"
#include "ui/shell.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStorageInfo>

#include <cstdio>
#include <unistd.h>

namespace {

void exitNow(int code) {
    std::fflush(nullptr);
    ::_exit(code);
}

ProcessExit& processExit() {
    static ProcessExit exit = exitNow;
    return exit;
}

void centreOnScreen(QWidget* window) {
    if (QScreen* s = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

QAction* addShortcutAction(QWidget* window, const QString& caption, const QKeySequence& key) {
    auto* action = new QAction(caption, window);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    window->addAction(action);
    return action;
}

QPushButton* actionButton(QWidget* parent, const char* name, QAction* action, const QRect& g) {
    auto* button = new QPushButton(action->text(), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(g);
    button->setFont(mingFont(16, true));
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

template <class W> W* named(W* widget, const char* name, const QRect& geometry) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

} // namespace

ProcessExit setProcessExit(ProcessExit exit) {
    ProcessExit previous = std::move(processExit());
    processExit() = exit ? std::move(exit) : ProcessExit(exitNow);
    return previous;
}

// ---- TBackupForm ---------------------------------------------------------------------------

TBackupForm::TBackupForm(QWidget* owner) : QDialog(owner) {
    setupUi();
    tavroDatabase& db = tavroDatabase::current();
    showSettings(loadBackupSettings(db));
    const QString name = QString::fromStdString(db.name());
    SaveDialog1->selectFile(name);
    OpenDialog1->selectFile(name);
    FileListBox1->clear();
    FileListBox1->addItem(QString::fromStdString(db.dataFile()));
    BackupFile1.onProgress = [this](int percent) { BackupFile1Progress(percent); };
    BackupFile1.onNeedDisk = [this](int volume) { return BackupFile1NeedDisk(volume); };
}

TBackupForm::~TBackupForm() = default;

void TBackupForm::setupUi() {
    setObjectName(QStringLiteral("BackupForm"));
    setWindowTitle(QStringLiteral("備份"));
    setFixedSize(802, 463);
    setFont(mingFont(14));

    helpAction = addShortcutAction(this, QStringLiteral("說明 F1"), QKeySequence(Qt::Key_F1));
    NoAction = addShortcutAction(this, QStringLiteral("關閉 Esc"), QKeySequence(Qt::Key_Escape));
    connectAction(helpAction, &QAction::triggered, this, [this] { helpActionExecute(); });
    connect(NoAction, &QAction::triggered, this, [this] { reject(); });

    backup =
        named(new QPushButton(QStringLiteral("執行備份"), this), "backup", QRect(24, 24, 360, 110));
    backup->setFont(mingFont(32, true));
    restore = named(new QPushButton(QStringLiteral("執行修復 (會取代現有資料庫)"), this), "restore",
                    QRect(24, 150, 360, 50));
    restore->setFont(mingFont(16, true));
    helpButton = actionButton(this, "helpButton", helpAction, QRect(24, 370, 170, 44));
    NoButton = actionButton(this, "NoButton", NoAction, QRect(214, 370, 170, 44));
    connectAction(backup, &QPushButton::clicked, this, [this] { backupClick(); });
    connectAction(restore, &QPushButton::clicked, this, [this] { restoreClick(); });

    GroupBox4 = named(new QGroupBox(QStringLiteral("自動備份"), this), "GroupBox4",
                      QRect(404, 16, 378, 400));
    everytime = named(new QCheckBox(QStringLiteral("每次離開"), GroupBox4), "everytime",
                      QRect(20, 32, 120, 24));
    everyday = named(new QCheckBox(QStringLiteral("每日"), GroupBox4), "everyday",
                     QRect(160, 32, 100, 24));
    everyday->setChecked(true);
    Label24 =
        named(new QLabel(QStringLiteral("保留數目:"), GroupBox4), "Label24", QRect(20, 72, 90, 24));
    // The count changes only by its arrows and the Up and Down keys, within 1..127.
    totalBackup = named(new QSpinBox(GroupBox4), "totalBackup", QRect(110, 70, 70, 26));
    totalBackup->setRange(1, 127);
    totalBackup->setValue(7);
    remainEdit = totalBackup->findChild<QLineEdit*>();
    remainEdit->setObjectName(QStringLiteral("remainEdit"));
    remainEdit->setReadOnly(true);

    backupPath = named(new QCheckBox(QStringLiteral("備份位置一:"), GroupBox4), "backupPath",
                       QRect(20, 112, 200, 24));
    path = named(new QLineEdit(GroupBox4), "path", QRect(20, 138, 300, 26));
    pathButton = named(new QPushButton(QStringLiteral("..."), GroupBox4), "pathButton",
                       QRect(326, 138, 32, 26));
    backupPath2 = named(new QCheckBox(QStringLiteral("備份位置二:"), GroupBox4), "backupPath2",
                        QRect(20, 176, 200, 24));
    path2 = named(new QLineEdit(GroupBox4), "path2", QRect(20, 202, 300, 26));
    path2Button = named(new QPushButton(QStringLiteral("..."), GroupBox4), "path2Button",
                        QRect(326, 202, 32, 26));
    connectAction(pathButton, &QPushButton::clicked, this, [this] { pathButtonClick(path); });
    connectAction(path2Button, &QPushButton::clicked, this, [this] { pathButtonClick(path2); });
    Label1 =
        named(new QLabel(QStringLiteral("如果選擇兩個備份位置, 自動備份會建立兩份備份檔在兩個位置. "
                                        "如果兩個都不選擇, 自動備份會在資料庫位置建立一份備份."),
                         GroupBox4),
              "Label1", QRect(20, 244, 338, 90));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Timed backups are stored but never run: their settings stay out of sight.
    hourPanel = named(new QFrame(GroupBox4), "hourPanel", QRect(20, 340, 338, 28));
    everyhour =
        named(new QCheckBox(QStringLiteral("定時"), hourPanel), "everyhour", QRect(0, 2, 70, 24));
    named(new QLabel(QStringLiteral("每小時:"), hourPanel), "hourLabel", QRect(80, 2, 70, 24));
    hour = named(new QLineEdit(QStringLiteral("1"), hourPanel), "hour", QRect(150, 0, 50, 26));
    hourPanel->hide();
    timePanel = named(new QFrame(GroupBox4), "timePanel", QRect(20, 368, 338, 28));
    named(new QLabel(QStringLiteral("備份時間:"), timePanel), "timeLabel", QRect(0, 2, 90, 24));
    backupTime = named(new QLineEdit(QStringLiteral("00:00"), timePanel), "backupTime",
                       QRect(90, 0, 70, 26));
    timePanel->hide();

    ProgressBar1 = named(new QProgressBar(this), "ProgressBar1", QRect(0, 443, 802, 20));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();

    autoBackupPanel = named(new QLabel(QStringLiteral("資料庫備份中，請稍後.... "), this),
                            "autoBackupPanel", QRect(0, 0, 802, 443));
    autoBackupPanel->setAlignment(Qt::AlignCenter);
    autoBackupPanel->setFont(mingFont(32, true));
    autoBackupPanel->setAutoFillBackground(true);
    autoBackupPanel->setFrameShape(QFrame::Panel);
    autoBackupPanel->hide();

    const QString filter = QStringLiteral("備份檔案 (*.mbf)");
    SaveDialog1 = new QFileDialog(this, QStringLiteral("請輸入備份檔案"));
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    // The program asks its own replace question.
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
    SaveDialog1->setNameFilter(filter);
    SaveDialog1->setDefaultSuffix(QStringLiteral("mbf"));
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->setNameFilter(filter);
    OpenDialog1->setDefaultSuffix(QStringLiteral("mbf"));

    FileListBox1 = named(new QListWidget(this), "FileListBox1", QRect(0, 0, 10, 10));
    FileListBox1->hide();
}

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
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TBackupForm::startOfDayBackup() {
    tavroDatabase& db = tavroDatabase::current();
    // Runs at every start: what a restore or a backup that was killed left behind goes first.
    removeBackupLeftovers(db);
    if (const auto due = startOfDayBackupDue(db)) {
        showAutoBackupPanel();
        runAutomaticBackups(*due);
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
    for (const QString& folder : due.folders)
        automaticCopy(automaticBackupFile(folder, name, due.slot, due.atExit));
}

void TBackupForm::automaticCopy(const QString& file) {
    tavroDatabase& db = tavroDatabase::current();
    if (isProgramFile(db, file)) {
        messageBox(file + QStringLiteral("是資料庫本身的檔案, 不能用作備份檔案. 請更改備份位置."),
                   this);
        return;
    }
    BackupFile1.MaxSize = unsplitVolumeSize;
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
    const QString folder = backupPath->isChecked() ? path->text() : path2->text();
    if (!folder.trimmed().isEmpty())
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
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TBackupForm::restoreClick() {
    const QString databaseDir = QString::fromStdString(tavroDatabase::current().directory());
    const QString location = backupPath->isChecked() ? path->text() : path2->text();
    OpenDialog1->setDirectory(location.trimmed().isEmpty() ? databaseDir : location.trimmed());
    if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty())
        return;
    restoreFrom(OpenDialog1->selectedFiles().constFirst());
}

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
        BusyCursor busy(Qt::BusyCursor);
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

bool TBackupForm::FormClose() {
    switch (checkBackupLocations(backupPath->isChecked(), path->text(), backupPath2->isChecked(),
                                 path2->text())) {
    case LocationFault::None:
        break;
    case LocationFault::PathMissing:
        messageBox(path->text() + QStringLiteral("資料夾不存在."), this);
        path->setFocus();
        return false;
    case LocationFault::Path2Missing:
        messageBox(path2->text() + QStringLiteral("資料夾不存在."), this);
        path2->setFocus();
        return false;
    case LocationFault::SamePaths:
        messageBox(QStringLiteral("兩個備份位置不能相同."), this);
        return false;
    }
    saveBackupSettings(tavroDatabase::current(), shownSettings());
    return true;
}

void TBackupForm::reject() {
    if (FormClose())
        QDialog::reject();
}

void TBackupForm::helpActionExecute() {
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

void TFolderSelectForm::setupUi() {
    setObjectName(QStringLiteral("FolderSelectForm"));
    setWindowTitle(QStringLiteral("資料"));
    setFixedSize(800, 600);
    setFont(mingFont(14));

    saveAction = addShortcutAction(this, QStringLiteral("確定 F4"), QKeySequence(Qt::Key_F4));
    exitAction = addShortcutAction(this, QStringLiteral("取消 Esc"), QKeySequence(Qt::Key_Escape));
    helpAction = addShortcutAction(this, QStringLiteral("說明 F1"), QKeySequence(Qt::Key_F1));
    connect(saveAction, &QAction::triggered, this, [this] { done(mrOk); });
    connect(exitAction, &QAction::triggered, this, [this] { done(mrCancel); });

    driveLabel =
        named(new QLabel(QStringLiteral("磁碟:"), this), "driveLabel", QRect(24, 20, 80, 26));
    DriveComboBox1 = named(new QComboBox(this), "DriveComboBox1", QRect(110, 20, 660, 28));
    directoryLabel =
        named(new QLabel(QStringLiteral("資料夾:"), this), "directoryLabel", QRect(24, 62, 80, 26));
    DirectoryListBox1 = named(new QListWidget(this), "DirectoryListBox1", QRect(110, 62, 660, 400));
    chooseLabel =
        named(new QLabel(QStringLiteral("選擇:"), this), "chooseLabel", QRect(24, 476, 80, 26));
    folder = named(new QLabel(this), "folder", QRect(110, 476, 660, 26));
    saveButton = actionButton(this, "saveButton", saveAction, QRect(230, 530, 160, 44));
    exitButton = actionButton(this, "exitButton", exitAction, QRect(410, 530, 160, 44));
    helpButton = actionButton(this, "helpButton", helpAction, QRect(590, 530, 160, 44));

    connect(DriveComboBox1, &QComboBox::activated, this,
            [this](int index) { DriveComboBox1Change(index); });
    connect(DirectoryListBox1, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { setDirectory(item->data(Qt::UserRole).toString()); });
}

void TFolderSelectForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnScreen(this);
}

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
    directory_ = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    folder->setText(directory_);

    // The drive that holds the directory.
    const int drive = DriveComboBox1->findData(QStorageInfo(directory_).rootPath());
    if (drive >= 0)
        DriveComboBox1->setCurrentIndex(drive);

    // The way up from the root to the directory, then its sub-folders.
    DirectoryListBox1->clear();
    QListWidgetItem* current = nullptr;
    for (const FolderLine& line : folderLines(directory_)) {
        auto* item = new QListWidgetItem(line.label);
        item->setData(Qt::UserRole, line.path);
        DirectoryListBox1->addItem(item);
        if (line.current)
            current = item;
    }
    DirectoryListBox1->setCurrentItem(current);
}

// The backup window's and the folder choice's fixed layout: every box, button and key of the
// two windows, in one place; their handlers are in backupform.cpp.
#include "backup/backupform.h"

#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/look.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

namespace {

// A button that shows the caption of the window's key `action` and triggers it.
QPushButton* actionButton(QWidget* parent, const char* name, QAction* action, const QRect& g) {
    // The caption is copied from the action's text when the button is made, so a later change to
    // the action's text does not reach the button. With autoDefault off, Enter in the dialog does
    // not press this button.
    auto* button = placed(new QPushButton(action->text(), parent), name, g);
    button->setFont(mingFont(16, true));
    button->setAutoDefault(false);
    // A click only triggers the action, so the button and its key run one handler.
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

} // namespace

void TBackupForm::setupUi() {
    setObjectName(QStringLiteral("BackupForm"));
    setWindowTitle(QStringLiteral("備份"));
    // The window has a fixed size and every widget below is placed at absolute pixel coordinates,
    // so a new widget needs a free rectangle.
    setFixedSize(802, 463);
    setFont(mingFont(14));

    // Each key's caption names its key, and actionButton shows that caption on the button.
    helpAction =
        addKeyAction(this, "helpAction", QStringLiteral("說明 F1"), QKeySequence(Qt::Key_F1));
    NoAction =
        addKeyAction(this, "NoAction", QStringLiteral("關閉 Esc"), QKeySequence(Qt::Key_Escape));
    connectAction(helpAction, &QAction::triggered, this, [this] { helpActionExecute(); });
    // Esc and the close button go through reject, which this class overrides.
    connect(NoAction, &QAction::triggered, this, [this] { reject(); });

    backup = placed(new QPushButton(QStringLiteral("執行備份"), this), "backup",
                    QRect(24, 24, 360, 110));
    backup->setFont(mingFont(32, true));
    restore = placed(new QPushButton(QStringLiteral("執行修復 (會取代現有資料庫)"), this),
                     "restore", QRect(24, 150, 360, 50));
    restore->setFont(mingFont(16, true));
    helpButton = actionButton(this, "helpButton", helpAction, QRect(24, 370, 170, 44));
    NoButton = actionButton(this, "NoButton", NoAction, QRect(214, 370, 170, 44));
    connectAction(backup, &QPushButton::clicked, this, [this] { backupClick(); });
    connectAction(restore, &QPushButton::clicked, this, [this] { restoreClick(); });

    GroupBox4 = placed(new QGroupBox(QStringLiteral("自動備份"), this), "GroupBox4",
                       QRect(404, 16, 378, 400));
    everytime = placed(new QCheckBox(QStringLiteral("每次離開"), GroupBox4), "everytime",
                       QRect(20, 32, 120, 24));
    everyday = placed(new QCheckBox(QStringLiteral("每日"), GroupBox4), "everyday",
                      QRect(160, 32, 100, 24));
    // Checked here to match BackupSettings' default of everyday on.
    everyday->setChecked(true);
    Label24 = placed(new QLabel(QStringLiteral("保留數目:"), GroupBox4), "Label24",
                     QRect(20, 72, 90, 24));
    // The count changes only by its arrows and the Up and Down keys, within 1..127.
    totalBackup = placed(new QSpinBox(GroupBox4), "totalBackup", QRect(110, 70, 70, 26));
    // The upper bound of 127 keeps the count within std::int8_t, which saveBackupSettings casts it
    // to; 128 would be stored as -128.
    totalBackup->setRange(1, 127);
    totalBackup->setValue(7);
    // remainEdit is the spin box's own inner line edit, found by type; making it read-only leaves
    // only the arrows and keys to change the value.
    remainEdit = totalBackup->findChild<QLineEdit*>();
    remainEdit->setObjectName(QStringLiteral("remainEdit"));
    remainEdit->setReadOnly(true);

    backupPath = placed(new QCheckBox(QStringLiteral("備份位置一:"), GroupBox4), "backupPath",
                        QRect(20, 112, 200, 24));
    path = placed(new QLineEdit(GroupBox4), "path", QRect(20, 138, 300, 26));
    pathButton = placed(new QPushButton(QStringLiteral("..."), GroupBox4), "pathButton",
                        QRect(326, 138, 32, 26));
    backupPath2 = placed(new QCheckBox(QStringLiteral("備份位置二:"), GroupBox4), "backupPath2",
                         QRect(20, 176, 200, 24));
    path2 = placed(new QLineEdit(GroupBox4), "path2", QRect(20, 202, 300, 26));
    path2Button = placed(new QPushButton(QStringLiteral("..."), GroupBox4), "path2Button",
                         QRect(326, 202, 32, 26));
    // Both "..." buttons share one handler and differ only in which edit receives the chosen
    // folder.
    connectAction(pathButton, &QPushButton::clicked, this, [this] { pathButtonClick(path); });
    connectAction(path2Button, &QPushButton::clicked, this, [this] { pathButtonClick(path2); });
    // The text describes the folder rule of automaticBackupFolders: each ticked, existing folder
    // gets its own copy, and with none the database's folder is used.
    Label1 = placed(
        new QLabel(QStringLiteral("如果選擇兩個備份位置, 自動備份會建立兩份備份檔在兩個位置. "
                                  "如果兩個都不選擇, 自動備份會在資料庫位置建立一份備份."),
                   GroupBox4),
        "Label1", QRect(20, 244, 338, 90));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Timed backups are stored but never run: their settings stay out of sight.
    hourPanel = placed(new QFrame(GroupBox4), "hourPanel", QRect(20, 340, 338, 28));
    // The hidden widgets still exist, so their values can still be shown and read back like the
    // visible settings.
    everyhour =
        placed(new QCheckBox(QStringLiteral("定時"), hourPanel), "everyhour", QRect(0, 2, 70, 24));
    placed(new QLabel(QStringLiteral("每小時:"), hourPanel), "hourLabel", QRect(80, 2, 70, 24));
    hour = placed(new QLineEdit(QStringLiteral("1"), hourPanel), "hour", QRect(150, 0, 50, 26));
    hourPanel->hide();
    timePanel = placed(new QFrame(GroupBox4), "timePanel", QRect(20, 368, 338, 28));
    placed(new QLabel(QStringLiteral("備份時間:"), timePanel), "timeLabel", QRect(0, 2, 90, 24));
    backupTime = placed(new QLineEdit(QStringLiteral("00:00"), timePanel), "backupTime",
                        QRect(90, 0, 70, 26));
    timePanel->hide();

    // The bar sits in the strip below the 443-pixel area and takes percentages from 0 to 100.
    ProgressBar1 = placed(new QProgressBar(this), "ProgressBar1", QRect(0, 443, 802, 20));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();

    // The panel covers the whole area above the progress bar, so when it is shown it hides every
    // control while the bar stays visible.
    autoBackupPanel = placed(new QLabel(QStringLiteral("資料庫備份中，請稍後.... "), this),
                             "autoBackupPanel", QRect(0, 0, 802, 443));
    autoBackupPanel->setAlignment(Qt::AlignCenter);
    autoBackupPanel->setFont(mingFont(32, true));
    autoBackupPanel->setAutoFillBackground(true);
    autoBackupPanel->setFrameShape(QFrame::Panel);
    autoBackupPanel->hide();

    // Both file dialogs offer only .mbf files.
    const QString filter = QStringLiteral("備份檔案 (*.mbf)");
    SaveDialog1 = new QFileDialog(this, QStringLiteral("請輸入備份檔案"));
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    // The program asks its own replace question.
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
    SaveDialog1->setNameFilter(filter);
    // A name typed without an extension gets .mbf added.
    SaveDialog1->setDefaultSuffix(QStringLiteral("mbf"));
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile lets this dialog accept a name that does not exist yet.
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->setNameFilter(filter);
    OpenDialog1->setDefaultSuffix(QStringLiteral("mbf"));

    // The list is kept hidden and only 10 by 10 pixels in size.
    FileListBox1 = placed(new QListWidget(this), "FileListBox1", QRect(0, 0, 10, 10));
    FileListBox1->hide();
}

void TFolderSelectForm::setupUi() {
    setObjectName(QStringLiteral("FolderSelectForm"));
    setWindowTitle(QStringLiteral("資料"));
    setFixedSize(800, 600);
    setFont(mingFont(14));

    saveAction =
        addKeyAction(this, "saveAction", QStringLiteral("確定 F4"), QKeySequence(Qt::Key_F4));
    exitAction =
        addKeyAction(this, "exitAction", QStringLiteral("取消 Esc"), QKeySequence(Qt::Key_Escape));
    helpAction =
        addKeyAction(this, "helpAction", QStringLiteral("說明 F1"), QKeySequence(Qt::Key_F1));
    // F4 and Esc end the folder choice with mrOk or mrCancel.
    connect(saveAction, &QAction::triggered, this, [this] { done(mrOk); });
    connect(exitAction, &QAction::triggered, this, [this] { done(mrCancel); });

    driveLabel =
        placed(new QLabel(QStringLiteral("磁碟:"), this), "driveLabel", QRect(24, 20, 80, 26));
    DriveComboBox1 = placed(new QComboBox(this), "DriveComboBox1", QRect(110, 20, 660, 28));
    directoryLabel = placed(new QLabel(QStringLiteral("資料夾:"), this), "directoryLabel",
                            QRect(24, 62, 80, 26));
    DirectoryListBox1 =
        placed(new QListWidget(this), "DirectoryListBox1", QRect(110, 62, 660, 400));
    chooseLabel =
        placed(new QLabel(QStringLiteral("選擇:"), this), "chooseLabel", QRect(24, 476, 80, 26));
    folder = placed(new QLabel(this), "folder", QRect(110, 476, 660, 26));
    saveButton = actionButton(this, "saveButton", saveAction, QRect(230, 530, 160, 44));
    exitButton = actionButton(this, "exitButton", exitAction, QRect(410, 530, 160, 44));
    helpButton = actionButton(this, "helpButton", helpAction, QRect(590, 530, 160, 44));

    // activated is emitted only when the user picks an entry, not when the index is set from code,
    // so filling the combo box does not move the directory list.
    connect(DriveComboBox1, &QComboBox::activated, this,
            [this](int index) { DriveComboBox1Change(index); });
    // Each list item carries its folder's path in Qt::UserRole, and activating an item
    // (double-click or Enter) moves the list to that folder.
    connect(DirectoryListBox1, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { setDirectory(item->data(Qt::UserRole).toString()); });
}

#include "app/mainform.h"

#include "app/startup.h"
#include "app/upgrade.h"
#include "backup/backupsettings.h"
#include "backup/rotation.h"
#include "drugs/linkreview.h"
#include "medication/dictionary.h"
#include "office/printtemplate.h"
#include "storage/storage.h"
#include "ui/dialogs.h"
#include "ui/look.h"
#include "ui/shell.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <malloc.h>

namespace {

const QSize designedSize(799, 569);

// A launcher button that Enter presses as well as Space, as a keyboard user expects.
class LauncherButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            !event->isAutoRepeat()) {
            click();
            return;
        }
        QToolButton::keyPressEvent(event);
    }
};

void run(const MainWindowHooks::Hook& hook, QWidget* owner) {
    if (hook)
        runAction([&] { hook(owner); });
    // What the closed window held goes back to the system: glibc keeps freed memory for the
    // next allocation, and a list of half a million drugs would keep hundreds of MB.
    malloc_trim(0);
}

} // namespace

QString dataLocationsText(const QString& databaseDirectory, const QStringList& backupFolders) {
    const QDir dir(databaseDirectory);
    QStringList folders;
    for (const QString& folder : backupFolders)
        folders << QDir::toNativeSeparators(folder);
    return QStringLiteral("資料檔: %1\n藥紙範本: %2\n自動備份: %3\n"
                          "請定時把備份複製到另一部電腦或外置硬碟; 按 F10 可更改備份資料夾.")
        .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("Dosarix.tvr"))),
             QDir::toNativeSeparators(dir.filePath(QStringLiteral("print.xls"))),
             folders.join(QStringLiteral(", ")));
}

bool opensMaximised(const QSize& screen) {
    return screen == QSize(800, 600);
}

TMainForm::TMainForm(MainWindowHooks hooks, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)) {
    setupUi();
    if (QScreen* s = screen()) {
        QRect frame(QPoint(0, 0), designedSize);
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
        if (opensMaximised(s->size()))
            setWindowState(windowState() | Qt::WindowMaximized);
    }
}

QAction* TMainForm::addLauncherAction(const char* name, const QString& caption, Qt::Key key) {
    QAction* action = addKeyAction(this, name, caption, QKeySequence(key));
    ActionList1.append(action);
    return action;
}

QToolButton* TMainForm::addLauncherButton(const char* name, QAction* action,
                                          const QRect& geometry) {
    auto* button = new LauncherButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    button->setFont(mingFont(24, true));
    button->setGeometry(geometry);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

void TMainForm::setupUi() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("護老院派藥管理系統"));
    setWindowIcon(QIcon(QStringLiteral(":/dosarix.svg")));
    resize(designedSize);

    Label2 = placed(new QLabel(this), "Label2", QRect(0, 0, width(), 13));

    companyName = new QLabel(QStringLiteral("didev"), this);
    companyName->setObjectName(QStringLiteral("companyName"));
    companyName->setFont(mingFont(48, true));
    companyName->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette black = companyName->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    companyName->setPalette(black);
    companyName->setGeometry(0, 13, width(), 64);

    patientAction = addLauncherAction("patientAction", QStringLiteral("院友管理 F2"), Qt::Key_F2);
    drugAction = addLauncherAction("drugAction", QStringLiteral("藥物管理 F3"), Qt::Key_F3);
    backupAction = addLauncherAction("backupAction", QStringLiteral("資料庫備份 F10"), Qt::Key_F10);
    exitAction = addLauncherAction("exitAction", QStringLiteral("離開 F12"), Qt::Key_F12);
    helpAction = addLauncherAction("helpAction", QStringLiteral("說明 F1"), Qt::Key_F1);

    QStyle* s = style();
    patientAction->setIcon(s->standardIcon(QStyle::SP_DirHomeIcon));
    drugAction->setIcon(s->standardIcon(QStyle::SP_FileDialogDetailedView));
    backupAction->setIcon(s->standardIcon(QStyle::SP_DriveHDIcon));
    exitAction->setIcon(s->standardIcon(QStyle::SP_DialogCloseButton));
    helpAction->setIcon(s->standardIcon(QStyle::SP_DialogHelpButton));

    connect(patientAction, &QAction::triggered, this, &TMainForm::patientActionExecute);
    connect(drugAction, &QAction::triggered, this, &TMainForm::drugActionExecute);
    connect(backupAction, &QAction::triggered, this, &TMainForm::backupActionExecute);
    connect(exitAction, &QAction::triggered, this, &TMainForm::exitActionExecute);
    connect(helpAction, &QAction::triggered, this, &TMainForm::helpActionExecute);

    accCatButton = addLauncherButton("accCatButton", patientAction, QRect(84, 136, 200, 80));
    insertCustomer = addLauncherButton("insertCustomer", drugAction, QRect(294, 136, 200, 80));
    backupButton = addLauncherButton("backupButton", backupAction, QRect(507, 136, 200, 80));
    backupButton->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    helpButton = addLauncherButton("helpButton", helpAction, QRect(85, 239, 200, 80));
    exitButton = addLauncherButton("exitButton", exitAction, QRect(296, 236, 409, 80));
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Both labels stretch across the top edge.
    Label2->resize(width(), Label2->height());
    companyName->resize(width(), companyName->height());
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    // The start-up runs once the window is on screen, so its messages have an owner to sit on.
    QTimer::singleShot(0, this, &TMainForm::FormShow);
}

void TMainForm::FormShow() {
    bool fileBusy = false;
    try {
        startUp();
    } catch (const dbException& e) {
        abandonStartUp();
        if (e.getErrCode() != dbException::FileBusy) {
            emit startupFinished();
            throw;
        }
        fileBusy = true;
    } catch (...) {
        abandonStartUp();
        emit startupFinished();
        throw;
    }
    if (fileBusy) {
        // Another program kept the data file locked past the start-up's wait: the user is
        // told, and the program ends rather than hang.
        stage_ = Stage::Refused;
        showStartupRefusal(
            dataFileBusyText(QString::fromStdString(tavroDatabase::current().dataFile())), this);
        tavroDatabase::current().close();
        close();
    }
    emit startupFinished();
}

void TMainForm::abandonStartUp() {
    // A failed upgrade was undone as its exception left the upgrade's edit.
    tavroDatabase::current().setLockWait(-1);
    stage_ = Stage::Running;
}

void TMainForm::startUp() {
    tavroDatabase& db = tavroDatabase::current();
    // The program opens the data file before it shows this window (runProgram); a window
    // started on its own opens it here.
    if (!db.isOpen()) {
        const QString refusal = openProgramDatabase(db);
        if (!refusal.isEmpty()) {
            stage_ = Stage::Refused;
            showStartupRefusal(refusal, this);
            close();
            return;
        }
    }
    helpFile_ =
        QDir(QString::fromStdString(db.directory())).filePath(QStringLiteral("Halvorane.hlp"));

    bool dictionaryArrived = false;
    {
        // A failed upgrade is not left half done: an exception leaving the edit undoes it.
        dbEdit upgrade;
        dbCursor<AboutConfig> about(dbCursorForUpdate);
        selectAboutConfig(about);
        companyName->setText(QString::fromUtf8(about->regName));
        upgradeSchema(about);
        // The allergy dictionary built into this program, when newer than the file's. The
        // first one a data file gets matches its drugs by name until someone reviews them.
        const bool hadDictionary = AllergyDictionary::stored().version > 0;
        dictionaryArrived = updateStoredDictionary() && !hadDictionary;
        upgrade.confirm();
    }
    if (askOrganisationName()) {
        const QString dir = QString::fromStdString(db.directory());
        const BackupSettings backups = loadBackupSettings(db);
        messageBox(
            dataLocationsText(dir, automaticBackupFolders(backups.backupPath, backups.path,
                                                          backups.backupPath2, backups.path2, dir)),
            this);
    }
    checkPrintTemplate();
    if (dictionaryArrived)
        if (const QString notice = linkReviewNotice(linksToReview(AllergyDictionary::stored()));
            !notice.isEmpty())
            messageBox(notice, this);

    run(hooks_.startOfDayBackup, this);
    db.setLockWait(-1);
    stage_ = Stage::Running;
}

// A new data file has no name for the home yet; the user gives it once. Cancel leaves it
// empty, and the question comes again at the next start.
bool TMainForm::askOrganisationName() {
    dbEdit edit;
    dbCursor<AboutConfig> about(dbCursorForUpdate);
    about.select();
    if (*about->regName != '\0')
        return false;
    QString name;
    if (!askText(QStringLiteral("請輸入院舍名稱:"), name, this))
        return false;
    const QByteArray text = name.trimmed().toUtf8();
    about->regName = text.constData();
    about.update();
    edit.confirm();
    companyName->setText(QString::fromUtf8(text));
    return true;
}

void TMainForm::checkPrintTemplate() {
    const QString dataTemplate = databaseFilePath(QStringLiteral("print.xls"));
    const QString current = hooks_.printTemplate.isEmpty()
                                ? currentPrintTemplate(QCoreApplication::applicationDirPath())
                                : hooks_.printTemplate;
    // Nothing newer to offer without the program's own template.
    if (current.isEmpty() || refreshPrintTemplate(dataTemplate, current) != TemplateUpdate::Own)
        return;
    dbEdit edit;
    dbCursor<AboutConfig> about(dbCursorForUpdate);
    about.select();
    if (about->templateNotice >= printTemplateVersion)
        return;
    about->templateNotice = printTemplateVersion;
    about.update();
    edit.confirm();
    messageBox(ownTemplateNotice(dataTemplate, current), this);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    tavroDatabase& db = tavroDatabase::current();
    if (!db.isOpen() || stage_ == Stage::Closing) {
        event->accept();
        return;
    }
    if (!confirmYesNo(QStringLiteral("關閉系統?"), this)) {
        event->ignore();
        return;
    }
    stage_ = Stage::Closing;
    // Nothing may start while the exit backup runs.
    hide();
    for (QAction* action : ActionList1)
        action->setEnabled(false);
    // Accepted first: should the backup fail, its error is shown and the program still ends.
    event->accept();
    run(hooks_.exitBackup, this);
}

void TMainForm::patientActionExecute() {
    run(hooks_.openPatientList, this);
}

void TMainForm::drugActionExecute() {
    run(hooks_.openDrugList, this);
}

void TMainForm::backupActionExecute() {
    run(hooks_.openBackupWindow, this);
}

void TMainForm::exitActionExecute() {
    close();
}

void TMainForm::helpActionExecute() {
    openHelp(QStringLiteral("manual.doc"), this);
}

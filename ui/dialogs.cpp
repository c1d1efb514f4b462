/*
 * Defines the program's small modal dialogs and the functions that run them. `TSmallDialog` gives
 * each dialog centring on show, Cancel on close, and window-wide shortcut actions bound to
 * buttons. `TYesNoForm`, `TWarningForm` and `TInputForm` build fixed layouts and end with a
 * `ModalResult` from their actions. `messageBox`, `confirmYesNo`, `confirmWarning` and `askText`
 * create one on the stack, adjust it, `exec()` it and map the result to a bool or text.
 * `runAction` wraps handlers so exceptions become a logged critical box via `exceptionText`, and
 * `BusyCursor` sets an override cursor for its lifetime.
 */
#include "ui/dialogs.h"

#include "storage/exception.h"
#include "storage/log.h"
#include "ui/dialogforms.h"
#include "ui/look.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

// ---- common behaviour ------------------------------------------------------------------

void TSmallDialog::reject() {
    // Closing by the title bar gives `mrCancel`, not `QDialog::Rejected`. Callers that compare
    // with `mrOk` treat both cancel and no alike.
    done(mrCancel);
}

void TSmallDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred after the base `showEvent`, when the fixed size is in force.
    centreOnScreen(this);
}

QAction* TSmallDialog::addDialogAction(const QString& caption, const QKeySequence& key) {
    // No object name here; each form names its actions itself.
    return addKeyAction(this, nullptr, caption, key);
}

void TSmallDialog::bindButton(QPushButton* button, QAction* action) {
    button->setText(action->text());
    // The button only triggers the action, so clicking and the shortcut share one path to
    // `done()`.
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const QRect& geometry, int fontPx) {
    auto* button = placed(new QPushButton(parent), name, geometry);
    button->setFont(mingFont(fontPx, true));
    // Enter presses the button that has the focus.
    button->setAutoDefault(true);
    return button;
}

QLabel* makeMessageLabel(QWidget* parent, const QRect& geometry, int fontPx) {
    auto* label = placed(new QLabel(parent), "msg", geometry);
    label->setFont(mingFont(fontPx, true));
    label->setWordWrap(true);
    return label;
}

} // namespace

void refuseTyped(QLineEdit* box, const QString& message, QWidget* owner) {
    messageBox(message, owner);
    // The message box took the activation; reactivating the owner lets the focus and selection go
    // back to the box.
    owner->activateWindow(); // back from the message, to the box that needs correcting
    box->setFocus();
    box->selectAll();
}

// ---- TYesNoForm --------------------------------------------------------------------------

TYesNoForm::TYesNoForm(QWidget* owner) : TSmallDialog(owner) {
    setupUi();
}

void TYesNoForm::setupUi() {
    setObjectName(QStringLiteral("YesNoForm"));
    setWindowTitle(QStringLiteral("信息"));
    // All widget geometry below is absolute, in pixels, within this fixed size.
    setFixedSize(559, 220);

    msg = makeMessageLabel(this, QRect(32, 24, 489, 113), 16);
    msg->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    NoButton = makeButton(this, "NoButton", QRect(293, 155, 120, 33), 14);
    YesButton = makeButton(this, "YesButton", QRect(157, 155, 120, 33), 14);

    YesAction = addDialogAction(QStringLiteral("是 F4 (&Y)"), QKeySequence(Qt::Key_F4));
    NoAction = addDialogAction(QStringLiteral("否 Esc (&N)"), QKeySequence(Qt::Key_Escape));
    // Plain Y and N have no caption. They forward to `YesAction` and `NoAction`, so they end the
    // dialog the same way.
    Action1 = addDialogAction(QString(), QKeySequence(Qt::Key_Y));
    Action2 = addDialogAction(QString(), QKeySequence(Qt::Key_N));
    YesAction->setObjectName(QStringLiteral("YesAction"));
    NoAction->setObjectName(QStringLiteral("NoAction"));
    Action1->setObjectName(QStringLiteral("Action1"));
    Action2->setObjectName(QStringLiteral("Action2"));

    connect(YesAction, &QAction::triggered, this, [this] { done(mrOk); });
    connect(NoAction, &QAction::triggered, this, [this] { done(mrNo); });
    connect(Action1, &QAction::triggered, YesAction, &QAction::trigger);
    connect(Action2, &QAction::triggered, NoAction, &QAction::trigger);
    bindButton(YesButton, YesAction);
    bindButton(NoButton, NoAction);

    setTabOrder(NoButton, YesButton);
    // No has the focus first, so Enter answers no unless the user moves to Yes.
    NoButton->setFocus();
}

// ---- TWarningForm ------------------------------------------------------------------------

TWarningForm::TWarningForm(QWidget* owner) : TSmallDialog(owner) {
    setupUi();
}

void TWarningForm::setupUi() {
    setObjectName(QStringLiteral("WarningForm"));
    setWindowTitle(QStringLiteral("警告信息"));
    setFixedSize(653, 485);
    // Without `autoFillBackground` the red palette colour would not be painted.
    setAutoFillBackground(true);
    QPalette red = palette();
    red.setColor(QPalette::Window, Qt::red);
    setPalette(red);

    msg = makeMessageLabel(this, QRect(16, 24, 609, 305), 24);
    msg->setAlignment(Qt::AlignCenter);
    msg->setAutoFillBackground(true);
    QPalette yellow = msg->palette();
    yellow.setColor(QPalette::Window, Qt::yellow);
    yellow.setColor(QPalette::WindowText, Qt::black);
    msg->setPalette(yellow);

    YesButton = makeButton(this, "YesButton", QRect(197, 355, 200, 50), 18);
    NoButton = makeButton(this, "NoButton", QRect(421, 355, 200, 50), 18);

    YesAction = addDialogAction(QStringLiteral("是, 確認 F4"), QKeySequence(Qt::Key_F4));
    noAction = addDialogAction(QStringLiteral("不是, 取消 Esc"), QKeySequence(Qt::Key_Escape));
    YesAction->setObjectName(QStringLiteral("YesAction"));
    noAction->setObjectName(QStringLiteral("noAction"));
    connect(YesAction, &QAction::triggered, this, [this] { done(mrOk); });
    connect(noAction, &QAction::triggered, this, [this] { done(mrCancel); });
    bindButton(YesButton, YesAction);
    bindButton(NoButton, noAction);

    setTabOrder(YesButton, NoButton);
    // Yes is focused here, so Enter confirms the warning.
    YesButton->setFocus();
}

void TWarningForm::showEvent(QShowEvent* event) {
    TSmallDialog::showEvent(event);
    // The beep sounds each time the dialog is shown, after centring.
    QApplication::beep();
}

// ---- TInputForm --------------------------------------------------------------------------

TInputForm::TInputForm(QWidget* owner) : TSmallDialog(owner) {
    setupUi();
}

void TInputForm::setupUi() {
    setObjectName(QStringLiteral("InputForm"));
    setWindowTitle(QStringLiteral("輸入字串"));
    setFixedSize(606, 286);

    msg = makeMessageLabel(this, QRect(24, 26, 551, 51), 20);
    msg->setAlignment(Qt::AlignCenter);
    msg->setText(QStringLiteral("請輸入字串:"));

    inputText = new QLineEdit(this);
    inputText->setObjectName(QStringLiteral("inputText"));
    inputText->setFont(mingFont(18));
    inputText->move(44, 86);
    inputText->resize(511, inputText->sizeHint().height());
    // The filter takes Return and Enter in the input box before the dialog's default-button
    // handling sees them.
    inputText->installEventFilter(this);

    NoButton = makeButton(this, "NoButton", QRect(314, 150, 125, 50), 18);
    YesButton = makeButton(this, "YesButton", QRect(174, 150, 125, 50), 18);

    YesAction = addDialogAction(QStringLiteral("確定 F4"), QKeySequence(Qt::Key_F4));
    NoAction = addDialogAction(QStringLiteral("取消 Esc"), QKeySequence(Qt::Key_Escape));
    YesAction->setObjectName(QStringLiteral("YesAction"));
    NoAction->setObjectName(QStringLiteral("NoAction"));
    connect(YesAction, &QAction::triggered, this, &TInputForm::YesActionExecute);
    connect(NoAction, &QAction::triggered, this, &TInputForm::NoActionExecute);
    bindButton(YesButton, YesAction);
    bindButton(NoButton, NoAction);

    setTabOrder(inputText, YesButton);
    setTabOrder(YesButton, NoButton);
    inputText->setFocus();
}

void TInputForm::YesActionExecute() {
    // Blank or whitespace-only text leaves the dialog open, with no message.
    if (inputText->text().trimmed().isEmpty())
        return;
    done(mrOk);
}

void TInputForm::NoActionExecute() {
    done(mrCancel);
}

void TInputForm::inputTextKeyDown(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        YesActionExecute();
}

bool TInputForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == inputText && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Handled here so that the dialog's default button never sees it.
            inputTextKeyDown(key);
            return true;
        }
    }
    return TSmallDialog::eventFilter(watched, event);
}

// ---- the operations ----------------------------------------------------------------------

namespace {

// Length as the old code page counted it: one byte for ASCII, two for anything else.
int doubleByteLength(const QString& text) {
    // Counts 1 per ASCII unit and 2 per other unit, with a low surrogate counting 0. "好ab" is 4,
    // and a surrogate pair counts 2 in all.
    int bytes = 0;
    for (QChar c : text)
        bytes += c.unicode() < 0x80 ? 1 : (c.isLowSurrogate() ? 0 : 2);
    return bytes;
}

} // namespace

void messageBox(const QString& message, QWidget* owner) {
    TYesNoForm form(owner);
    form.msg->setText(message);
    // The message form reuses `TYesNoForm`. No is hidden and Yes is re-captioned and moved toward
    // the centre. Its shortcuts still end the dialog, and the result is ignored.
    form.NoButton->hide();
    form.YesButton->setText(QStringLiteral("確定"));
    form.YesButton->move(220, form.YesButton->y());
    form.YesButton->setFocus();
    form.exec();
}

bool confirmYesNo(const QString& question, QWidget* owner) {
    TYesNoForm form(owner);
    form.msg->setText(question);
    // For questions under 50 counted bytes, the label is lowered from y 24 to 40.
    if (doubleByteLength(question) < 50)
        form.msg->move(form.msg->x(), 40);
    // `mrNo` (from Esc, N or the No button) and `mrCancel` (from the title bar) both give false.
    return form.exec() == mrOk;
}

bool confirmWarning(const QString& warning, QWidget* owner) {
    TWarningForm form(owner);
    form.msg->setText(warning);
    return form.exec() == mrOk;
}

bool askText(const QString& prompt, QString& text, QWidget* owner) {
    TInputForm form(owner);
    form.msg->setText(prompt);
    // `text` is both the initial value and the result. It changes only on OK, and is stored
    // untrimmed even though blank text is refused.
    form.inputText->setText(text);
    form.inputText->setFocus();
    if (form.exec() != mrOk)
        return false;
    text = form.inputText->text();
    return true;
}

BusyCursor::BusyCursor(Qt::CursorShape shape) {
    // Override cursors stack, so each `BusyCursor` pushes one and must pop exactly one.
    QApplication::setOverrideCursor(shape);
}

BusyCursor::~BusyCursor() {
    restore();
}

void BusyCursor::restore() {
    // Once `active_` is false, a second call does nothing. This covers the destructor after an
    // explicit `restore()`.
    if (active_)
        QApplication::restoreOverrideCursor();
    active_ = false;
}

// The box says what happened in Chinese; a storage fault keeps the engine's own words (and
// its code) for whoever looks after the computer, but never the name of a C++ type.
QString exceptionText(const std::exception& error) {
    // A storage exception's message is shown inside the Chinese sentence. When that message is
    // empty, its error code is shown instead.
    if (const auto* db = dynamic_cast<const dbException*>(&error)) {
        QString detail = QString::fromStdString(db->getMsg());
        if (detail.isEmpty())
            detail = QStringLiteral("錯誤碼 %1").arg(db->getErrCode());
        return QStringLiteral("資料庫發生錯誤 (%1). 請記下這訊息, 並通知負責電腦的同事.")
            .arg(detail);
    }
    const QString text = QString::fromUtf8(error.what());
    // The program's own messages are Chinese; a library's (English) words go to the log.
    if (hasChineseText(text))
        return text;
    // Other text is logged, and the user gets a generic sentence instead.
    qCWarning(lcProgram).noquote() << "error:" << text;
    return QStringLiteral("程式無法完成這項工作. 錯誤的詳情已寫入程式的記錄; "
                          "請記下剛才做了甚麼, 並通知負責電腦的同事.");
}

bool hasChineseText(const QString& text) {
    for (QChar c : text)
        if (c.script() == QChar::Script_Han)
            return true;
    return false;
}

QString unknownErrorText() {
    return QStringLiteral("程式發生未預期的錯誤. 請記下剛才做了甚麼, 並通知負責電腦的同事.");
}

void showException(const QString& text) {
    qCWarning(lcProgram).noquote() << text;
    // Logged first, then shown as a critical box over the active window, which may be null.
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("護老院派藥管理系統"), text);
}

void runAction(const std::function<void()>& handler) {
    // Every exception is caught, so none leaves the handler; `std::exception` text goes through
    // `exceptionText`, anything else gets the fixed unknown-error text.
    try {
        handler();
    } catch (const std::exception& error) {
        showException(exceptionText(error));
    } catch (...) {
        showException(unknownErrorText());
    }
}

QAction* addKeyAction(QWidget* window, const char* objectName, const QString& caption,
                      const QKeySequence& key) {
    // The window owns the action. `Qt::WindowShortcut` makes the key work wherever the focus is
    // inside that window.
    auto* action = new QAction(caption, window);
    if (objectName)
        action->setObjectName(QString::fromLatin1(objectName));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    window->addAction(action);
    return action;
}

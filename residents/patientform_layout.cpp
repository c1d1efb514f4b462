// The resident form's fixed layout: every box, grid, button and key of the window, in one
// place; the handlers are in patientform.cpp and patientform_medication.cpp.
#include "residents/patientform.h"

#include "residents/stopped_lines.h"
#include "ui/datebox.h"
#include "ui/dialogs.h"
#include "ui/listform.h"
#include "ui/listmodel.h"
#include "ui/look.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

// Every widget is placed at fixed pixel coordinates on a window that cannot be resized, so each
// QRect is absolute within the form, or within cSavePanel or takesTabs for the controls parented
// there. The steps depend on their order: the tab order and the event filters need every widget
// created first, and takes is moved into takesTabs only after its columns are set up.
void TPatientForm::setupUi() {
    setWindowTitle(QStringLiteral("病人資料表格"));
    setFont(mingFont(16));
    setFixedSize(800, 600);

    // Every caption is 24 pixels high; the default width of 100 makes a caption at x 10 end where
    // the boxes at x 110 begin.
    auto label = [this](const QString& caption, int x, int y, int w = 100) {
        auto* l = new QLabel(caption, this);
        l->setGeometry(x, y, w, 24);
        return l;
    };
    // The member is filled through the pointer reference, so engName, id and the others are valid
    // after each call; the buddy lets the caption's & letter move focus to the box.
    auto lineEdit = [this, &label](QLineEdit*& edit, const char* name, const QString& caption,
                                   int y, int width) {
        QLabel* l = label(caption, 10, y);
        edit = new QLineEdit(this);
        l->setBuddy(edit);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setGeometry(110, y, width, 24);
    };
    // engName is the allergy box: the allergy check on save, the F2 action and allergyStatus all
    // read its text. The rows are 30 pixels apart (8, 38, 68…), which leaves 6 pixels between
    // boxes 24 high.
    lineEdit(engName, "engName", QStringLiteral("過敏藥物:"), 8, 217);
    lineEdit(id, "id", QStringLiteral("床號(&B):"), 38, 225);
    lineEdit(chiName, "chiName", QStringLiteral("院友姓名:"), 68, 217);
    lineEdit(hkid, "hkid", QStringLiteral("身份證:"), 98, 121);
    label(QStringLiteral("出生日期:"), 10, 128);
    birthDate = placed(new DateBox(this), "birthDate", QRect(110, 128, 140, 24));
    label(QStringLiteral("性別:"), 10, 158);
    sex = new QComboBox(this);
    sex->setObjectName(QStringLiteral("sex"));
    // Item 0 is sexText(true) and item 1 is sexText(false), so the combo's index follows that
    // order.
    sex->addItems({sexText(true), sexText(false)});
    sex->setGeometry(110, 158, 80, 24);
    lineEdit(tel, "tel", QStringLiteral("電話:"), 188, 169);
    lineEdit(mobile, "mobile", QStringLiteral("手提電話:"), 218, 169);
    lineEdit(contactPerson, "contactPerson", QStringLiteral("緊急聯絡人:"), 248, 169);
    lineEdit(contactTel, "contactTel", QStringLiteral("聯絡人電話:"), 278, 169);

    // The right column mirrors the left one: captions at x 420, 80 wide, and boxes from x 510 to
    // 775.
    label(QStringLiteral("地址:"), 420, 8, 80);
    address = placed(new QPlainTextEdit(this), "address", QRect(510, 8, 265, 81));
    label(QStringLiteral("備註:"), 420, 96, 80);
    remark = placed(new QPlainTextEdit(this), "remark", QRect(510, 96, 265, 153));
    // No colon: with the shortcut letter the caption fills its 90 pixels.
    QLabel* regDateLabel = label(QStringLiteral("登記日期(&R)"), 420, 256, 90);
    regDate = placed(new DateBox(this), "regDate", QRect(510, 256, 140, 24));
    isLeave =
        placed(new QCheckBox(QStringLiteral("已離開"), this), "isLeave", QRect(670, 256, 100, 24));

    for (QLineEdit* edit : {engName, id, hkid})
        makeUpperCase(edit);
    // Tab leaves the memos instead of typing a tab.
    address->setTabChangesFocus(true);
    remark->setTabChangesFocus(true);
    // Tab skips the bed number and the registration date, which seldom change; Alt+B and
    // Alt+R on their labels reach them from the keyboard.
    id->setFocusPolicy(Qt::ClickFocus);
    regDate->setFocusPolicy(Qt::ClickFocus);
    regDateLabel->setBuddy(regDate);

    label(QStringLiteral("藥物:"), 10, 312, 60);
    // With autoDefault off, a focused button does not become the dialog's default, so Enter does
    // not click it; Enter is left to the event filter installed below.
    auto button = [this](QPushButton*& b, const char* name, const QString& caption, int x, int y,
                         int w, int h, QWidget* parent) {
        b = placed(new QPushButton(caption, parent), name, QRect(x, y, w, h));
        b->setAutoDefault(false);
    };
    // The medication buttons share the row at y 306; the F6 button is added at x 415 further down,
    // after the 290 + 120 of deleteButton.
    button(insertButton, "insertButton", QStringLiteral("加入藥物 F4"), 80, 306, 120, 34, this);
    button(updateButton, "updateButton", QStringLiteral("更改"), 205, 306, 80, 34, this);
    button(deleteButton, "deleteButton", QStringLiteral("刪除藥物 F5"), 290, 306, 120, 34, this);

    const QFont gridFont = mingFont(13);
    // This geometry is temporary: once takes is added to a tab page's layout below, that layout
    // reparents it and sizes it.
    takes = placed(new QTableWidget(this), "takes", QRect(10, 345, 497, 169));
    drugs = placed(new QTableView(this), "drugs", QRect(520, 345, 265, 153));
    // The model is parented to drugs, so it is destroyed with the view.
    quickAddDrugs = new ListModel({QStringLiteral("ID"), QStringLiteral("藥物名稱")},
                                  columnTextsOf<Drug>({"name"}), drugs);
    drugs->setModel(quickAddDrugs);
    label(QStringLiteral("快速加入:"), 520, 312, 80);
    drug = placed(new QLineEdit(this), "drug", QRect(610, 312, 121, 24));
    makeUpperCase(drug);
    // An explicit element type is needed because takes is a QTableWidget* and drugs a QTableView*,
    // and a braced list of mixed pointer types cannot deduce one type.
    for (QTableView* grid : std::initializer_list<QTableView*>{takes, drugs}) {
        grid->setFont(gridFont);
        grid->horizontalHeader()->setFont(gridFont);
    }
    // The six widths add up to 475 pixels, which leaves room inside the 497-pixel grid for the row
    // header and the frame.
    setupListGrid(*takes,
                  {{QStringLiteral("藥物名稱"), 150},
                   {QStringLiteral("處方日期"), 80},
                   {QStringLiteral("來源"), 50},
                   {QStringLiteral("備註"), 55},
                   {QStringLiteral("每次數量"), 60},
                   {QStringLiteral("停用日期"), 80}},
                  false);
    setupListGrid(*drugs, {{QStringLiteral("藥物名稱"), 200}}, false);
    for (QTableView* grid : std::initializer_list<QTableView*>{takes, drugs}) {
        // Lowering the minimum first lets the 20-pixel row height stand even where the style's own
        // minimum is larger.
        grid->verticalHeader()->setMinimumSectionSize(1);
        grid->verticalHeader()->setDefaultSectionSize(20);
    }

    // 539 + 61 puts the panel flush with the 600-pixel bottom of the window; the buttons in it use
    // the panel's coordinates.
    cSavePanel = placed(new QWidget(this), "cSavePanel", QRect(0, 539, 800, 61));
    button(helpButton, "helpButton", QStringLiteral("說明 F1"), 5, 1, 80, 59, cSavePanel);
    button(printButton, "printButton", QStringLiteral("列印藥紙"), 90, 1, 100, 59, cSavePanel);
    button(saveButton, "saveButton", QStringLiteral("儲存 F8"), 630, 1, 80, 59, cSavePanel);
    button(cancelButton, "cancelButton", QStringLiteral("取消 Esc"), 715, 1, 80, 59, cSavePanel);
    saveButton->setToolTip(QStringLiteral("儲存資料"));

    // Each key is an action, and each button below only triggers its action, so a click and its
    // key run the same handler by the same path.
    saveAction = addKeyAction(this, "saveAction", QStringLiteral("儲存 F8"), Qt::Key_F8,
                              &TPatientForm::saveActionExecute);
    saveAction->setToolTip(QStringLiteral("儲存資料"));
    cancelAction = addKeyAction(this, "cancelAction", QStringLiteral("取消 Esc"), Qt::Key_Escape,
                                &TPatientForm::cancelActionExecute);
    helpAction = addKeyAction(this, "helpAction", QStringLiteral("說明 F1"), Qt::Key_F1,
                              &TPatientForm::helpActionExecute);
    addIllAction = addKeyAction(this, "addIllAction", QStringLiteral("加入藥物 F4"), Qt::Key_F4,
                                &TPatientForm::addIllActionExecute);
    removeIllAction = addKeyAction(this, "removeIllAction", QStringLiteral("刪除藥物 F5"),
                                   Qt::Key_F5, &TPatientForm::removeIllActionExecute);
    connect(saveButton, &QPushButton::clicked, saveAction, &QAction::trigger);
    connect(cancelButton, &QPushButton::clicked, cancelAction, &QAction::trigger);
    connect(helpButton, &QPushButton::clicked, helpAction, &QAction::trigger);
    connect(insertButton, &QPushButton::clicked, addIllAction, &QAction::trigger);
    connect(deleteButton, &QPushButton::clicked, removeIllAction, &QAction::trigger);
    // The update and print buttons have no key and call their handlers directly; a double-click on
    // a medication line does the same as the update button.
    connectAction(updateButton, &QPushButton::clicked, this, &TPatientForm::updateButtonClick);
    connectAction(printButton, &QPushButton::clicked, this, &TPatientForm::printButtonClick);
    connectAction(takes, &QTableWidget::cellDoubleClicked, this, &TPatientForm::updateButtonClick);
    connectAction(drugs, &QTableView::doubleClicked, this, &TPatientForm::drugsDblClick);
    // textEdited fires only for the user's typing, not for setText, so filling the box from code
    // does not start the quick-add lookup.
    connectAction(drug, &QLineEdit::textEdited, this, &TPatientForm::drugKeyUp);

    // id and regDate are left out on purpose, matching their ClickFocus policy above.
    QWidget* order[] = {engName,      chiName,       hkid,         birthDate,   sex,        tel,
                        mobile,       contactPerson, contactTel,   address,     remark,     takes,
                        insertButton, updateButton,  deleteButton, isLeave,     helpButton, drugs,
                        drug,         printButton,   saveButton,   cancelButton};
    // Starting at 1 links each widget to the one before it: the 22 widgets give 21 links.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Enter moves on from these boxes.
    for (QWidget* w : std::initializer_list<QWidget*>{engName, chiName, hkid, birthDate, sex, tel,
                                                      mobile, contactPerson, contactTel})
        w->installEventFilter(this);
    drug->installEventFilter(this);

    // Stopped lines, the history and the allergy check. The current lines and the stopped ones
    // share the grid's place, one tab each.
    takesTabs = placed(new QTabWidget(this), "takesTabs", QRect(10, 342, 497, 195));
    // Zero margins let the grid fill the page. The layout is returned so that a caller can add
    // widgets under the grid, as the stopped page does with restoreButton.
    auto page = [this](QTableWidget* grid, const QString& caption) {
        auto* widget = new QWidget(takesTabs);
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        layout->addWidget(grid);
        takesTabs->addTab(widget, caption);
        return layout;
    };
    // The current lines are tab 0 and the stopped lines tab 1; the stop and restore handlers
    // switch to those indexes before they read a selected row.
    page(takes, QStringLiteral("現用藥物"));
    // The stopped grid copies the font and the 20-pixel rows of takes, so the two tabs look alike.
    stoppedTakes = new QTableWidget(this);
    stoppedTakes->setObjectName(QStringLiteral("stoppedTakes"));
    stoppedTakes->setFont(takes->font());
    stoppedTakes->horizontalHeader()->setFont(takes->font());
    setupStoppedGrid(*stoppedTakes);
    stoppedTakes->verticalHeader()->setMinimumSectionSize(1);
    stoppedTakes->verticalHeader()->setDefaultSectionSize(20);
    QVBoxLayout* stoppedPage = page(stoppedTakes, QStringLiteral("已停用藥物"));

    button(stopButton, "stopButton", QStringLiteral("停用藥物 F6"), 415, 306, 100, 34, this);
    // Under the stopped lines, shown with them.
    button(restoreButton, "restoreButton", QStringLiteral("恢復使用 F9"), 0, 0, 130, 28, takesTabs);
    restoreButton->setFixedSize(130, 28);
    stoppedPage->addWidget(restoreButton, 0, Qt::AlignRight);
    // It fits in the gap between printButton (90 to 190) and saveButton at 630.
    button(historyButton, "historyButton", QStringLiteral("藥物記錄 F7"), 195, 1, 110, 59,
           cSavePanel);

    // The action's caption is taken from its button, so the key and the caption always agree.
    auto key = [this](QAction*& a, const char* name, QPushButton* b, Qt::Key k,
                      void (TPatientForm::*handler)()) {
        a = addKeyAction(this, name, b->text(), k, handler);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
    };
    key(stopLineAction, "stopLineAction", stopButton, Qt::Key_F6,
        &TPatientForm::stopLineActionExecute);
    key(historyAction, "historyAction", historyButton, Qt::Key_F7,
        &TPatientForm::historyActionExecute);
    key(restoreLineAction, "restoreLineAction", restoreButton, Qt::Key_F9,
        &TPatientForm::restoreLineActionExecute);

    // F2 is free in the form; Enter in the box still moves on.
    allergyAction = new QAction(QStringLiteral("過敏藥物 F2"), engName);
    allergyAction->setObjectName(QStringLiteral("allergyAction"));
    allergyAction->setShortcut(Qt::Key_F2);
    // WidgetShortcut makes F2 fire only while engName has focus, so it does not take F2 from the
    // rest of the form.
    allergyAction->setShortcutContext(Qt::WidgetShortcut);
    engName->addAction(allergyAction);
    connectAction(allergyAction, &QAction::triggered, this, &TPatientForm::allergyActionExecute);
    // It sits at x 331, just past the end of engName at 110 + 217.
    allergyStatus = placed(new QLabel(this), "allergyStatus", QRect(331, 8, 86, 24));
    allergyStatus->setFont(mingFont(12));
    allergyStatus->setToolTip(QStringLiteral("在過敏藥物一格按 F2 逐項記錄過敏"));
    // textChanged, unlike textEdited, also fires when the F2 dialog sets the text, so the status
    // follows both typing and the dialog.
    connectAction(engName, &QLineEdit::textChanged, this, &TPatientForm::showAllergyStatus);
    // The signal fires only on a change, so the status for the starting text is set once here.
    showAllergyStatus();

    // After the form's own controls, so Tab walks those as it always did; the keys reach
    // these from anywhere.
    setTabOrder(cancelButton, stopButton);
    setTabOrder(stopButton, takesTabs);
    setTabOrder(takesTabs, stoppedTakes);
    setTabOrder(stoppedTakes, restoreButton);
    setTabOrder(restoreButton, historyButton);
}

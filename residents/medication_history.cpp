#include "residents/medication_history.h"

#include "output/gridprint.h"
#include "output/printpreview.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/listform.h"
#include "ui/look.h"

#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include <pwd.h>
#include <unistd.h>

namespace {

QByteArray utf8(const QString& s) {
    return s.toUtf8();
}

QString shownValue(const QString& value) {
    return value.isEmpty() ? QStringLiteral("(空白)") : value;
}

// The fields of a line in the drug form's order, with their labels.
struct LabelledField {
    const char* label;
    QString LineValues::*member;
};
const LabelledField lineFields[] = {
    {"處方日期", &LineValues::transDate}, {"來源", &LineValues::function},
    {"備註", &LineValues::remark},        {"每天次數", &LineValues::day},
    {"每次數量", &LineValues::quantity},  {"上午時間一", &LineValues::m1},
    {"上午時間二", &LineValues::m2},      {"下午時間一", &LineValues::a1},
    {"下午時間二", &LineValues::a2},      {"服法", &LineValues::po},
};

} // namespace

QString changeKindText(int kind) {
    switch (static_cast<MedicationChangeKind>(kind)) {
    case MedicationChangeKind::Added:
        return QStringLiteral("加入");
    case MedicationChangeKind::Changed:
        return QStringLiteral("更改");
    case MedicationChangeKind::Stopped:
        return QStringLiteral("停用");
    case MedicationChangeKind::Restored:
        return QStringLiteral("恢復使用");
    case MedicationChangeKind::Removed:
        return QStringLiteral("刪除");
    case MedicationChangeKind::Allergy:
        return QStringLiteral("更改過敏藥物");
    }
    return QString();
}

LineValues lineValues(const DrugTake& line) {
    LineValues v;
    if (!line.drug.isNull()) {
        dbCursor<Drug> drug;
        drug.at(line.drug);
        v.drug = drug->name.toQString();
    }
    v.transDate = line.transDate.isValid() ? dateText(line.transDate) : QString();
    v.function = line.function.toQString();
    v.remark = line.remark.toQString();
    v.day = line.day.toQString();
    v.quantity = line.quantity.toQString();
    v.m1 = line.m1.toQString();
    v.m2 = line.m2.toQString();
    v.a1 = line.a1.toQString();
    v.a2 = line.a2.toQString();
    v.po = line.po.toQString();
    return v;
}

QString lineSummary(const LineValues& line) {
    QStringList parts;
    for (const LabelledField& f : lineFields)
        if (!(line.*f.member).isEmpty())
            parts << QString::fromUtf8(f.label) + QLatin1Char(' ') + line.*f.member;
    return parts.join(QStringLiteral(", "));
}

std::vector<FieldChange> lineChanges(const LineValues& before, const LineValues& after) {
    std::vector<FieldChange> changes;
    for (const LabelledField& f : lineFields)
        if (before.*f.member != after.*f.member)
            changes.push_back({QString::fromUtf8(f.label), before.*f.member, after.*f.member});
    return changes;
}

void MedicationJournal::added(dbReference<DrugTake> take, const LineValues& line) {
    changes_.push_back({MedicationChangeKind::Added,
                        take,
                        line.drug,
                        QString(),
                        QString(),
                        lineSummary(line),
                        {}});
}

void MedicationJournal::changed(dbReference<DrugTake> take, const LineValues& before,
                                const LineValues& after) {
    for (const FieldChange& c : lineChanges(before, after))
        changes_.push_back(
            {MedicationChangeKind::Changed, take, after.drug, c.field, c.before, c.after, {}});
}

void MedicationJournal::stopped(dbReference<DrugTake> take, const QString& drug,
                                const QString& stopDate, const QString& reason) {
    changes_.push_back({MedicationChangeKind::Stopped, take, drug, QStringLiteral("停用日期"),
                        QString(), stopDate, reason});
}

void MedicationJournal::restored(dbReference<DrugTake> take, const QString& drug,
                                 const QString& stopDate, const QString& reason) {
    changes_.push_back({MedicationChangeKind::Restored, take, drug, QStringLiteral("停用日期"),
                        stopDate, QString(), reason});
}

void MedicationJournal::removed(dbReference<DrugTake> take, const LineValues& line) {
    changes_.push_back({MedicationChangeKind::Removed,
                        take,
                        line.drug,
                        QString(),
                        lineSummary(line),
                        QString(),
                        {}});
}

void MedicationJournal::allergyChanged(const QString& before, const QString& after) {
    if (before != after)
        changes_.push_back({MedicationChangeKind::Allergy,
                            dbReference<DrugTake>(),
                            QString(),
                            QStringLiteral("過敏藥物"),
                            before,
                            after,
                            {}});
}

QString systemUserName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

void storeMedicationChanges(dbReference<Patient> resident,
                            const std::vector<PendingChange>& changes, dbDateTime when,
                            const QString& user) {
    const QByteArray who = utf8(user);
    for (const PendingChange& c : changes) {
        const QByteArray drug = utf8(c.drug), field = utf8(c.field), oldValue = utf8(c.oldValue),
                         newValue = utf8(c.newValue), note = utf8(c.note);
        MedicationChange row;
        row.patient = resident;
        row.stamp = when;
        row.user = who.constData();
        row.kind = static_cast<std::int8_t>(c.kind);
        row.take = c.take;
        row.drug = drug.constData();
        row.field = field.constData();
        row.oldValue = oldValue.constData();
        row.newValue = newValue.constData();
        row.note = note.constData();
        insert(row);
    }
}

QString changeDetail(const MedicationChange& change) {
    const QString field = change.field.toQString(), oldValue = change.oldValue.toQString(),
                  newValue = change.newValue.toQString(), note = change.note.toQString();
    switch (static_cast<MedicationChangeKind>(change.kind)) {
    case MedicationChangeKind::Added:
        return newValue;
    case MedicationChangeKind::Removed:
        return oldValue;
    case MedicationChangeKind::Stopped:
        return QStringLiteral("停用日期 %1, 原因: %2").arg(newValue, note);
    case MedicationChangeKind::Restored:
        return QStringLiteral("原停用日期 %1, 原因: %2").arg(oldValue, note);
    case MedicationChangeKind::Changed:
    case MedicationChangeKind::Allergy:
        return QStringLiteral("%1: %2 → %3").arg(field, shownValue(oldValue), shownValue(newValue));
    }
    return QString();
}

std::vector<HistoryRow> medicationHistory(dbReference<Patient> resident) {
    std::vector<HistoryRow> rows;
    if (resident.isNull())
        return rows;
    dbCursor<MedicationChange> cursor;
    // Ties on the save time keep the order the changes were made in.
    if (cursor.select(dbQuery().equals("patient", resident).orderBy("stamp", true)) == 0)
        return rows;
    do {
        const MedicationChange& c = *cursor;
        rows.push_back({dateText(c.stamp) + QLatin1Char(' ') + timeText(c.stamp),
                        c.user.toQString(), changeKindText(c.kind), c.drug.toQString(),
                        changeDetail(c)});
    } while (cursor.next());
    return rows;
}

QStringList historyHeadings(const QString& homeName, const QString& residentName,
                            const QString& bed) {
    return {homeName, QStringLiteral("藥物記錄"),
            QStringLiteral("院友姓名: %1    床號: %2").arg(residentName, bed)};
}

void setupHistoryGrid(QTableWidget& grid) {
    setupListGrid(grid,
                  {{QStringLiteral("日期時間"), 130},
                   {QStringLiteral("使用者"), 70},
                   {QStringLiteral("動作"), 90},
                   {QStringLiteral("藥物名稱"), 180},
                   {QStringLiteral("內容"), 380}},
                  false);
}

void fillHistoryGrid(QTableWidget& grid, const std::vector<HistoryRow>& rows) {
    grid.setRowCount(0);
    grid.setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < grid.rowCount(); ++r) {
        const HistoryRow& row = rows[static_cast<std::size_t>(r)];
        const QString cells[] = {QString(), row.time, row.user, row.action, row.drug, row.detail};
        for (int col = 0; col < 6; ++col)
            grid.setItem(r, col, new QTableWidgetItem(cells[col]));
    }
    if (grid.rowCount() > 0)
        grid.setCurrentCell(0, 1);
}

TMedicationHistoryForm::TMedicationHistoryForm(QWidget* owner, dbReference<Patient> resident,
                                               const QString& residentName, const QString& bed)
    : QDialog(owner), residentName_(residentName), bed_(bed) {
    setObjectName(QStringLiteral("MedicationHistoryForm"));
    setWindowTitle(QStringLiteral("藥物記錄 - %1 (床號 %2)").arg(residentName, bed));
    setFont(mingFont(16));
    setFixedSize(900, 520);

    grid = new QTableWidget(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setGeometry(10, 10, 880, 430);
    grid->setFont(mingFont(13));
    grid->horizontalHeader()->setFont(mingFont(13));
    setupHistoryGrid(*grid);
    fillHistoryGrid(*grid, medicationHistory(resident));

    auto button = [this](QPushButton*& b, const char* name, const QString& caption, int x) {
        b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 452, 110, 59);
        b->setAutoDefault(false);
    };
    button(printButton, "printButton", QStringLiteral("列印 F11"), 665);
    button(closeButton, "closeButton", QStringLiteral("關閉 Esc"), 780);

    printAction = new QAction(QStringLiteral("列印 F11"), this);
    printAction->setShortcut(Qt::Key_F11);
    printAction->setShortcutContext(Qt::WindowShortcut);
    addAction(printAction);
    closeAction = new QAction(QStringLiteral("關閉 Esc"), this);
    closeAction->setShortcut(Qt::Key_Escape);
    closeAction->setShortcutContext(Qt::WindowShortcut);
    addAction(closeAction);
    connectAction(printAction, &QAction::triggered, this,
                  &TMedicationHistoryForm::printActionExecute);
    connect(closeAction, &QAction::triggered, this, &QDialog::reject);
    connect(printButton, &QPushButton::clicked, printAction, &QAction::trigger);
    connect(closeButton, &QPushButton::clicked, closeAction, &QAction::trigger);
    grid->setFocus();
}

void TMedicationHistoryForm::printActionExecute() {
    TPrintPreviewForm preview(this);
    if (totalColumnWidth(*grid) > portraitWidthLimit)
        preview.setOrientation(QPageLayout::Landscape);
    const QStringList headings = historyHeadings(homeName(), residentName_, bed_);
    preview.drawHeadings(headings[0], headings[1], headings[2]);
    preview.drawGrid(grid, 50, 130);
    // No commit here: the resident form this window was opened from may still be cancelled,
    // and its cancel must undo its own line changes (and only those).
    preview.exec();
}

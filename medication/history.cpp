/*
 * Turns a resident's medication edits into history rows and reads them back for display. The
 * resident form records each edit in a MedicationJournal as a PendingChange; on save, askHandler
 * supplies the person and storeMedicationChanges inserts one MedicationChange row per pending
 * change. Catalogue edits go the same way: residentsTaking finds the affected lines,
 * catalogueChanges says what differs, and storeCatalogueChanges writes a row for every line and
 * field. medicationHistory and changeDetail read the rows back. Each writer places its values in
 * the oldValue and newValue slots that changeDetail expects for that kind.
 */
#include "medication/history.h"

#include "ui/dialogs.h"

#include <algorithm>

namespace {

// An empty old or new value is shown as a placeholder, so a cleared field reads as "(空白) → 2"
// rather than an empty arrow side.
QString shownValue(const QString& value) {
    return value.isEmpty() ? QStringLiteral("(空白)") : value;
}

// The fields of a line in the drug form's order, with their labels.
struct LabelledField {
    // Member pointers let lineSummary and lineChanges share this one table for both the labels and
    // the field order. The drug name is not in the table, so neither function reports a change of
    // drug.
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

// A stored kind outside the enum matches no case and gives an empty text.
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
    case MedicationChangeKind::Catalogue:
        return QStringLiteral("藥物目錄更改");
    case MedicationChangeKind::AllergyOverride:
        return QStringLiteral("確認過敏警告");
    }
    return QString();
}

LineValues lineValues(const DrugTake& line) {
    LineValues v;
    // A line without a drug leaves the drug text empty.
    if (!line.drug.isNull()) {
        dbCursor<Drug> drug;
        drug.at(line.drug);
        v.drug = drug->name.toQString();
    }
    v.transDate = dateText(line.transDate); // blank without a date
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
    // Empty fields are skipped, so a line with only a date and a quantity reads "處方日期 …, 每次數量 …".
    QStringList parts;
    for (const LabelledField& f : lineFields)
        if (!(line.*f.member).isEmpty())
            parts << QString::fromUtf8(f.label) + QLatin1Char(' ') + line.*f.member;
    return parts.join(QStringLiteral(", "));
}

std::vector<FieldChange> lineChanges(const LineValues& before, const LineValues& after) {
    std::vector<FieldChange> changes;
    // Empty fields are compared as well, so clearing a remark is a change from the old text to
    // empty. Identical lines give an empty vector.
    for (const LabelledField& f : lineFields)
        if (before.*f.member != after.*f.member)
            changes.push_back({QString::fromUtf8(f.label), before.*f.member, after.*f.member});
    return changes;
}

void MedicationJournal::added(dbReference<DrugTake> take, const LineValues& line) {
    // The field is left blank and the whole line goes into the new value; changeDetail shows the
    // new value alone for Added.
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
    // Each differing field becomes its own history row. Editing the time and the quantity gives
    // two Changed rows, and an unchanged line gives none.
    for (const FieldChange& c : lineChanges(before, after))
        changes_.push_back(
            {MedicationChangeKind::Changed, take, after.drug, c.field, c.before, c.after, {}});
}

void MedicationJournal::stopped(dbReference<DrugTake> take, const QString& drug,
                                const QString& stopDate, const QString& reason) {
    // The stop date is the new value, and the old value stays empty.
    changes_.push_back({MedicationChangeKind::Stopped, take, drug, QStringLiteral("停用日期"),
                        QString(), stopDate, reason});
}

void MedicationJournal::restored(dbReference<DrugTake> take, const QString& drug,
                                 const QString& stopDate, const QString& reason) {
    // This mirrors stopped: the date being cleared is the old value, which changeDetail prints as
    // the former stop date.
    changes_.push_back({MedicationChangeKind::Restored, take, drug, QStringLiteral("停用日期"),
                        stopDate, QString(), reason});
}

void MedicationJournal::removed(dbReference<DrugTake> take, const LineValues& line) {
    // This is the reverse of added: the line's summary is kept as the old value.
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

void MedicationJournal::overridden(dbReference<DrugTake> take, const QString& drug,
                                   const QString& entry, const QString& level,
                                   const QString& finding, const QString& reason) {
    // The entry goes in the field slot, the finding in oldValue and the level in newValue.
    // changeDetail reads them back in that layout.
    changes_.push_back(
        {MedicationChangeKind::AllergyOverride, take, drug, entry, finding, level, reason});
}

std::optional<QString> askHandler(QWidget* owner) {
    // Remembered for the run: the same nurse usually saves one resident after another.
    static QString last;
    // The answer starts as the last accepted name, so pressing Enter reuses it.
    QString name = last;
    // A blank or all-space answer asks again. Only cancelling leaves the loop without a name, and
    // cancelling keeps the remembered name as it was.
    for (;;) {
        if (!askText(QStringLiteral("經手人:"), name, owner))
            return std::nullopt;
        if (!name.trimmed().isEmpty())
            break;
    }
    // The name is trimmed before it is stored and returned, so surrounding spaces never reach the
    // history rows.
    last = name.trimmed();
    return last;
}

void storeMedicationChanges(dbReference<Patient> resident,
                            const std::vector<PendingChange>& changes, dbDateTime when,
                            const QString& person) {
    // Records own their texts: the row takes the QStrings as they are.
    for (const PendingChange& c : changes) {
        // Every row of one call shares the same resident, stamp and person. medicationHistory
        // depends on this to show the rows as one save.
        MedicationChange row;
        row.patient = resident;
        row.stamp = when;
        row.user = person;
        // The kind is stored as its enum value; changeKindText and changeDetail cast it back.
        row.kind = static_cast<std::int8_t>(c.kind);
        row.take = c.take;
        row.drug = c.drug;
        row.field = c.field;
        row.oldValue = c.oldValue;
        row.newValue = c.newValue;
        row.note = c.note;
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
    case MedicationChangeKind::AllergyOverride:
        // This gives, for example, 過敏「entry」禁用 (finding), 原因: reason, with the level from newValue
        // and the finding from oldValue.
        return QStringLiteral("過敏「%1」%2 (%3), 原因: %4").arg(field, newValue, oldValue, note);
    case MedicationChangeKind::Changed:
    case MedicationChangeKind::Allergy:
    case MedicationChangeKind::Catalogue:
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

std::vector<ResidentTaking> residentsTaking(dbReference<Drug> drug, const QDate& day) {
    std::vector<ResidentTaking> found;
    dbCursor<Patient> residents;
    if (residents.select(dbQuery()
                             .arrayElementHas("takes", "DrugTake", "drug", drug)
                             .equals("isLeave", false)
                             .orderBy("sid")) == 0)
        return found;
    dbCursor<DrugTake> line;
    do {
        ResidentTaking taking{
            residents.currentId(), residents->sid.toQString(), residents->chiName.toQString(), {}};
        // Only the lines that are the drug itself count, because the query selects residents with
        // any line of the drug, stopped ones included.
        for (const dbReference<DrugTake>& ref : residents->takes.items()) {
            line.at(ref);
            const QDate stopped = calendarDay(line->stopDate);
            // A line stopped on `day` itself or earlier no longer counts. A line whose stop date
            // is the day after still does, and a line without a stop date always counts.
            if (line->drug == drug && !(stopped.isValid() && stopped <= day))
                taking.lines.push_back(ref);
        }
        if (!taking.lines.empty())
            found.push_back(std::move(taking));
    } while (residents.next());
    return found;
}

QString residentsTakingText(const std::vector<ResidentTaking>& residents) {
    constexpr std::size_t named = 10;
    QStringList parts;
    for (std::size_t i = 0; i < residents.size() && i < named; ++i)
        parts << QStringLiteral("床 %1 %2").arg(residents[i].bed, residents[i].name).trimmed();
    QString text = parts.join(QStringLiteral(", "));
    // The count is the total number of residents, not the number left over. With twelve residents,
    // ten are named and then " 等 12 位" follows.
    if (residents.size() > named)
        text += QStringLiteral(" 等 %1 位").arg(residents.size());
    return text;
}

std::vector<FieldChange> catalogueChanges(const Drug& before, const Drug& after) {
    std::vector<FieldChange> changes;
    if (before.name.toQString() != after.name.toQString())
        changes.push_back(
            {QStringLiteral("藥物名稱"), before.name.toQString(), after.name.toQString()});
    if (before.unit.toQString() != after.unit.toQString())
        changes.push_back(
            {QStringLiteral("單位"), before.unit.toQString(), after.unit.toQString()});
    // Only the switch to stopped is reported. Clearing the 停用 mark produces no row.
    if (!before.stopUse && after.stopUse)
        changes.push_back({QStringLiteral("停用"), QStringLiteral("否"), QStringLiteral("是")});
    return changes;
}

QString catalogueChangeQuestion(const QString& drugName,
                                const std::vector<ResidentTaking>& residents) {
    // The single-argument arg fills %1 with the count first. The two-argument arg then fills %2
    // and %3 with the name and the resident list.
    return QStringLiteral("有 %1 位院友正在服用 '%2' (%3). 這項更改會改變他們的藥紙, 並記入他們的"
                          "藥物記錄. 確定要儲存嗎?")
        .arg(residents.size())
        .arg(drugName, residentsTakingText(residents));
}

void storeCatalogueChanges(const std::vector<ResidentTaking>& residents, const QString& drugName,
                           const std::vector<FieldChange>& changes, dbDateTime when,
                           const QString& person) {
    for (const ResidentTaking& taking : residents) {
        std::vector<PendingChange> rows;
        // The rows are the product of lines and changes. A resident with two lines of the drug,
        // when both the name and the unit changed, gets four rows.
        for (const dbReference<DrugTake>& line : taking.lines)
            for (const FieldChange& c : changes)
                rows.push_back({MedicationChangeKind::Catalogue,
                                line,
                                drugName,
                                c.field,
                                c.before,
                                c.after,
                                {}});
        // Each resident is stored separately, but with the same stamp and person, so the catalogue
        // change appears as one save in each resident's history.
        storeMedicationChanges(taking.resident, rows, when, person);
    }
}

void recordDeletion(const Patient& resident, dbDateTime when, const QString& person) {
    DeletedResident record;
    record.stamp = when;
    record.user = person;
    record.sid = resident.sid.toQString();
    record.chiName = resident.chiName.toQString();
    record.hkid = resident.hkid.toQString();
    QStringList lines;
    dbCursor<DrugTake> line;
    for (const dbReference<DrugTake>& ref : resident.takes.items()) {
        line.at(ref);
        const LineValues v = lineValues(*line);
        // The text is trimmed because either the drug or the summary may be empty. The lines are
        // joined with newlines, one per medication line.
        lines << (v.drug + QLatin1Char(' ') + lineSummary(v)).trimmed();
    }
    record.lines = lines.join(QLatin1Char('\n'));
    insert(record);
}

std::vector<QStringList> deletionRecords() {
    std::vector<QStringList> rows;
    dbCursor<DeletedResident> cursor;
    if (cursor.select(dbQuery().orderBy("stamp", true)) == 0)
        return rows;
    do {
        // The columns are pushed in the same order as the header's list: time, person, bed, name,
        // ID, lines.
        rows.push_back({dateText(cursor->stamp) + QLatin1Char(' ') + timeText(cursor->stamp),
                        cursor->user.toQString(), cursor->sid.toQString(),
                        cursor->chiName.toQString(), cursor->hkid.toQString(),
                        cursor->lines.toQString()});
    } while (cursor.next());
    return rows;
}

/*
 * Serves the resident form and lists from the data file without any window. The bed and id
 * proposals both read the resident with the highest id. linesOnDay splits a resident's medication
 * lines for a given day. The remaining functions format a medication line's cells, page the drug
 * catalogue by name prefix, and check bed numbers and quick-add key moves.
 */
#include "residents/patientdata.h"

#include "residents/sheetmonth.h"

#include <algorithm>

QDateTime defaultBirthDate() {
    return QDateTime(QDate(2003, 3, 4), QTime(0, 0));
}

QString proposedBedNumber() {
    dbCursor<Patient> cursor;
    // The first row selected is the resident with the highest id. A bed of "12" proposes "13";
    // "12A" fails toInt and proposes nothing.
    if (cursor.select(dbQuery().orderBy("id", true)) == 0)
        return QStringLiteral("1");
    bool whole = false;
    const qint64 bed = QString::fromUtf8(cursor->sid).toInt(&whole);
    return whole ? QString::number(bed + 1) : QString();
}

std::int32_t nextResidentId() {
    dbCursor<Patient> cursor;
    if (cursor.select(dbQuery().orderBy("id", true)) == 0)
        return 1;
    return cursor->id + 1;
}

QString sexText(bool male) {
    return male ? QStringLiteral("男") : QStringLiteral("女");
}

QStringList medicationLineCells(const DrugTake& line) {
    QString name;
    if (!line.drug.isNull()) {
        dbCursor<Drug> d;
        d.at(line.drug);
        name = d->name.toQString();
    }
    return {name,
            dateText(line.transDate),
            line.function.toQString(),
            line.remark.toQString(),
            line.quantity.toQString(),
            dateText(line.stopDate)};
}

LinesOnDay linesOnDay(const Patient& record, const QDate& day) {
    LinesOnDay lines;
    // Lines stopped in the form come first, then any taken line whose stop date has come by day,
    // so the stopped list keeps that order.
    for (const dbReference<DrugTake>& ref : record.stopped.items())
        lines.stopped.push_back(ref);
    dbCursor<DrugTake> line;
    for (const dbReference<DrugTake>& ref : record.takes.items()) {
        line.at(ref);
        if (isStoppedOn(calendarDay(line->stopDate), day))
            lines.stopped.push_back(ref);
        else
            lines.current.push_back(ref);
    }
    return lines;
}

dbPages quickAddPages(const QString& prefix) {
    return pagesOf<Drug>(dbQuery().startsWith("name", prefix).orderBy("name"));
}

bool bedNumberBlank(const QString& bed) {
    return std::all_of(bed.begin(), bed.end(), [](QChar c) { return c.isSpace(); });
}

int quickAddRowAfter(int key, int row, int rows) {
    if (key == Qt::Key_Up && row > 0)
        return row - 1;
    // row >= 0 keeps -1 (none selected) at -1. With rows 5, Down from row 4 returns 4.
    if (key == Qt::Key_Down && row >= 0 && row < rows - 1)
        return row + 1;
    return row;
}

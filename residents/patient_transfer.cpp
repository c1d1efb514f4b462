#include "residents/patient_transfer.h"

#include "office/listtransfer.h"
#include "office/tavroexcel.h"
#include "residents/patientdata.h"
#include "storage/storage.h"
#include "ui/linebreaks.h"

namespace {

// How a date is written, shown by example rather than by a format pattern: the user's own
// order with a four-digit year, and year first.
std::pair<QString, QString> dateExamples() {
    const QDate example(1935, 6, 15);
    return {dateText(example), example.toString(Qt::ISODate)};
}

enum Column {
    colSid = 1,
    colEngName,
    colChiName,
    colHkid,
    colTel,
    colMobile,
    colContactPerson,
    colContactTel,
    colAddress,
    colRemark,
    colRegDate,
    colBirthDate,
    colSex,
};

QString cellName(int row, int column) {
    return QStringLiteral("匯入失敗: 第 %1 行第 %2 欄 (%3)")
        .arg(row)
        .arg(column)
        .arg(residentSheetHeaders().at(column - 1));
}

// Dates a register can hold: a serial or a year outside them is a slip (-1, 10^9, 1/1/202),
// and a date before 1900 would even read back as "no date".
constexpr int firstYear = 1900;
constexpr int lastYear = 2100;

// The date of a date column's cell; none, with the sentence naming the cell in error, when it
// holds none.
std::optional<QDateTime> readDate(const TransferCell& cell, int column, int row, QString& error) {
    const QString nothing = QStringLiteral(" 沒有匯入任何資料.");
    auto fail = [&](const QString& message) {
        error = message;
        return std::optional<QDateTime>();
    };
    auto inRange = [&](const QDateTime& value, const QString& shown) -> std::optional<QDateTime> {
        if (value.date().year() < firstYear || value.date().year() > lastYear)
            return fail(cellName(row, column) +
                        QStringLiteral(" 的 \"%1\" 不在 %2 年至 %3 年之間, 不是有效的日期.")
                            .arg(shown)
                            .arg(firstYear)
                            .arg(lastYear) +
                        nothing);
        return value;
    };
    // A date cell is taken by its value: its display may be in any form the file chose.
    if (cell.isDate) {
        if (cell.date)
            return inRange(*cell.date, cell.text);
        // A number no calendar reaches: the sheet cannot show it as a date either.
        return fail(cellName(row, column) + QStringLiteral(" 的 \"%1\" 不是日期.").arg(cell.text) +
                    nothing);
    }
    const QString& text = cell.text;
    if (text.isEmpty())
        return fail(cellName(row, column) + QStringLiteral(" 是空的, 應該是日期.") + nothing);
    const DateTextReading reading = readDateText(text);
    if (reading.value)
        return inRange(*reading.value, text);
    if (reading.twoDigitYear)
        // 19 may be 1919 or 2019: a birth date must not move by a century.
        return fail(cellName(row, column) +
                    QStringLiteral(" 的 \"%1\" 年份只有兩位數字, 不知道是哪一個世紀: "
                                   "日期應寫成 %2 (四位數字的年份) 或 %3.")
                        .arg(text, dateExamples().first, dateExamples().second) +
                    nothing);
    if (reading.otherOrder)
        // Guessing would read 04/03 and 13/03 of one file in two different orders.
        return fail(cellName(row, column) +
                    QStringLiteral(" 的 \"%1\" 不是預期的日期格式: 日期應寫成 %2 或 %3.")
                        .arg(text, dateExamples().first, dateExamples().second) +
                    nothing);
    return fail(cellName(row, column) + QStringLiteral(" 的 \"%1\" 不是日期.").arg(text) + nothing);
}

// The cells of one sheet row; only the date columns ask the office whether a cell is a date.
ResidentSheetRow readSheetRow(TTavroExcel& excel, int row) {
    ResidentSheetRow cells(static_cast<std::size_t>(colSex));
    for (int column = colSid; column <= colSex; ++column) {
        TransferCell& cell = cells[std::size_t(column - 1)];
        if ((column == colRegDate || column == colBirthDate) && excel.isDateCell(column, row)) {
            cell.isDate = true;
            cell.date = excel.getCellDate(column, row);
        }
        cell.text = excel.getCellText(column, row);
    }
    return cells;
}

} // namespace

const QStringList& residentSheetHeaders() {
    static const QStringList headers{
        QStringLiteral("床號"),       QStringLiteral("過敏藥物"),   QStringLiteral("中文名稱"),
        QStringLiteral("身份證"),     QStringLiteral("電話"),       QStringLiteral("手提電話"),
        QStringLiteral("緊急聯絡人"), QStringLiteral("聯絡人電話"), QStringLiteral("地址"),
        QStringLiteral("備註"),       QStringLiteral("登記日期"),   QStringLiteral("出生日期"),
        QStringLiteral("性別")};
    return headers;
}

QStringList residentSheetRow(const Patient& p) {
    auto text = [](const char* t) { return QString::fromUtf8(t); };
    // In the order of the columns, colSid to colSex.
    return {
        text(p.sid),
        text(p.engName),
        text(p.chiName),
        text(p.hkid),
        text(p.tel),
        text(p.mobile),
        text(p.contactPerson),
        text(p.contactTel),
        text(p.address),
        text(p.remark),
        dateText(p.regDate),
        p.birthDate.isValid() ? dateText(p.birthDate.toQDateTime().date()) : QString(),
        sexText(p.sex),
    };
}

void writeResidents(TTavroExcel& excel, const std::vector<oid_t>& ids,
                    const TransferProgress& progress) {
    excel.writeRows(1, 1, {residentSheetHeaders()});
    dbCursor<Patient> cursor;
    auto rowAt = [&](int i) {
        cursor.at(dbReference<Patient>(ids[std::size_t(i)]));
        return residentSheetRow(*cursor);
    };
    writeListRows(excel, 2, static_cast<int>(ids.size()), rowAt, progress);
}

ResidentRows parseResidentRows(const std::vector<ResidentSheetRow>& rows, int firstRow) {
    ResidentRows parsed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ResidentSheetRow& cells = rows[i];
        const int row = firstRow + int(i);
        auto cell = [&](int column) {
            const std::size_t at = std::size_t(column - 1);
            return at < cells.size() ? cells[at] : TransferCell();
        };
        auto text = [&](int column) { return cell(column).text; };
        Patient p;
        p.sid = text(colSid);
        p.engName = text(colEngName);
        p.chiName = text(colChiName);
        p.hkid = text(colHkid);
        p.tel = text(colTel);
        p.mobile = text(colMobile);
        p.contactPerson = text(colContactPerson);
        p.contactTel = text(colContactTel);
        // The office keeps line breaks as LF; the address's lines are CR LF separated.
        p.address = storedLines(text(colAddress));
        p.remark = text(colRemark);
        auto date = [&](int column) {
            QString error;
            const std::optional<QDateTime> value = readDate(cell(column), column, row, error);
            if (!value)
                parsed.errors.push_back({row, column, error});
            return value;
        };
        const std::optional<QDateTime> regDate = date(colRegDate);
        const std::optional<QDateTime> birthDate = date(colBirthDate);
        if (!regDate || !birthDate)
            continue;
        p.regDate = toDbDateTime(*regDate);
        p.birthDate = tavroTDateTime(toCalendarReal(*birthDate));
        p.sex = text(colSex) == sexText(true);
        p.isLeave = false;
        parsed.residents.push_back(std::move(p));
    }
    return parsed;
}

void insertResidents(std::vector<Patient>& residents) {
    std::int32_t nextId = nextResidentId();
    for (Patient& p : residents) {
        p.id = nextId++;
        insert(p);
    }
}

int readResidents(TTavroExcel& excel, const TransferProgress& progress) {
    selectListSheet(excel, residentSheetHeaders().constFirst(), QStringLiteral("院友清單"));
    const int total = progress ? excel.rowsUntilBlank(colSid, 2) : 0;
    std::vector<ResidentSheetRow> rows;
    for (int row = 2;; ++row) {
        reportProgress(progress, int(rows.size()), total);
        if (excel.getCellText(colSid, row).isEmpty())
            break;
        rows.push_back(readSheetRow(excel, row));
    }
    ResidentRows parsed = parseResidentRows(rows);
    if (!parsed.errors.empty())
        throw transferError(parsed.errors.front().message);
    insertResidents(parsed.residents);
    return int(parsed.residents.size());
}

#include "residents/medication_sheet.h"

#include "medication/allergies.h"
#include "medication/history.h"
#include "office/listtransfer.h"
#include "office/tavroexcel.h"
#include "residents/patientdata.h"
#include "storage/cursor.h"
#include "storage/datetime.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/look.h"
#include "ui/shell.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <set>

namespace {

constexpr int blocksPerPage = 7;
constexpr int firstBlockRow = 7;

// Units as written, but millilitres as "mL": "ml" reads like "m1" in a Ming face.
QString printedUnit(const QString& unit) {
    static const QRegularExpression ml(QStringLiteral("\\bml\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    QString printed = unit;
    return printed.replace(ml, QStringLiteral("mL"));
}

constexpr int firstDayColumn = 13;

void writeBlock(std::vector<SheetCell>& out, int block, const MedicationLine* line, bool dayMarks) {
    const int r = firstBlockRow + 4 * block;
    auto put = [&](int column, int row, const QString& text) {
        out.push_back({column, row, line ? text : QString()});
    };
    const MedicationLine empty;
    const MedicationLine& l = line ? *line : empty;
    put(2, r, l.drugName);
    put(8, r, l.day);
    put(12, r, l.m1);
    put(8, r + 1, l.quantity);
    put(10, r + 1, printedUnit(l.unit));
    put(12, r + 1, l.m2);
    put(1, r + 2, l.prescribed);
    put(7, r + 2, l.po);
    put(12, r + 2, l.a1);
    put(3, r + 3, l.function);
    put(6, r + 3,
        l.allergyReviewed ? (QStringLiteral("過敏已覆核 ") + l.remark).trimmed() : l.remark);
    put(12, r + 3, l.a2);
    if (!dayMarks)
        return;
    // Every day cell of the block is written, marked or emptied: a page starts as a copy of
    // the one before it.
    const QString mark{QChar(dayNotGivenMark)};
    for (int day = 1; day <= sheetDays; ++day) {
        const bool given = l.given.test(static_cast<std::size_t>(day - 1));
        for (int row = r; row < r + 4; ++row)
            put(firstDayColumn + day - 1, row, given ? QString() : mark);
    }
}

// The cells of a page that change the sheet it is written on: a day cell that is to be empty
// and already is (not marked on the page this one was copied from) is left out, so a page of
// lines given every day writes its blocks, not the 124 day cells of each. `marked` follows the
// day cells marked on the sheet.
std::vector<SheetCell> changedDayCells(const std::vector<SheetCell>& page,
                                       std::set<std::pair<int, int>>& marked) {
    std::vector<SheetCell> changed;
    changed.reserve(page.size());
    for (const SheetCell& cell : page) {
        const bool dayCell = cell.column >= firstDayColumn && cell.row >= firstBlockRow;
        if (dayCell) {
            const std::pair<int, int> at{cell.column, cell.row};
            if (cell.text.isEmpty() && marked.erase(at) == 0)
                continue;
            if (!cell.text.isEmpty())
                marked.insert(at);
        }
        changed.push_back(cell);
    }
    return changed;
}

// A text as a part of a file name: no path separators or characters other systems refuse, no
// control characters, no leading dots, blanks at the ends trimmed.
QString fileNamePart(const QString& s) {
    QString out;
    for (QChar c : s) {
        if (c.isSpace())
            out += QLatin1Char(' ');
        else if (c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c))
            out += QLatin1Char('_');
        else
            out += c;
    }
    out = out.simplified();
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out.trimmed();
}

// "2026-12": the month as two digits when it is a number.
QString monthPart(const QString& year, const QString& month) {
    bool number = false;
    const int m = month.trimmed().toInt(&number);
    const QString mm = number ? QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')) : month;
    return fileNamePart(year.trimmed() + QLatin1Char('-') + mm.trimmed());
}

// Most file systems take 255 bytes of a name.
QString withinNameLength(QString stem, const QString& suffix) {
    while (!stem.isEmpty() && (stem + suffix).toUtf8().size() > 240)
        stem.chop(1);
    return stem.trimmed() + suffix;
}

// name, then "name (2)" ... when a file of the run already took it.
QString unusedName(const QString& name, std::set<QString>& taken) {
    QString candidate = name;
    const QString stem = name.chopped(4); // ".pdf"
    for (int n = 2; taken.count(candidate.toCaseFolded()) > 0; ++n)
        candidate = QStringLiteral("%1 (%2).pdf").arg(stem).arg(n);
    taken.insert(candidate.toCaseFolded());
    return candidate;
}

// The office writes the file in a private folder; its bytes then replace the final file in
// one step: a failed export leaves no half-written file and keeps the earlier one.
bool exportFile(TTavroExcel& excel, const QString& path, int first, int last) {
    QTemporaryDir staging;
    if (!staging.isValid())
        return false;
    QFile written(staging.filePath(QStringLiteral("sheet.pdf")));
    if (!excel.exportPdf(written.fileName(), first, last) || !written.open(QIODevice::ReadOnly))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    while (!written.atEnd()) {
        const QByteArray chunk = written.read(1 << 20);
        if (chunk.isEmpty() || file.write(chunk) != chunk.size()) {
            file.cancelWriting();
            break;
        }
    }
    return file.commit();
}

// A resident in a message: "床3 陳大文".
QString residentLabel(const MedicationSheet& sheet) {
    QString label = QStringLiteral("床") + sheet.bed.trimmed();
    if (!sheet.name.trimmed().isEmpty())
        label += QLatin1Char(' ') + sheet.name.trimmed();
    return label;
}

// The residents whose sheets failed, the first few by name: a message box lists no sixty names.
QString residentList(const SheetPrintReport& report) {
    constexpr int named = 5;
    QString list = report.failedResidents.mid(0, named).join(QStringLiteral("、"));
    if (report.failed > named)
        list += QStringLiteral(" 等 %1 位院友").arg(report.failed);
    return list;
}

// Which printer, or PDF files: a list of the printers, then "PDF 檔案". F4 or Enter takes the
// highlighted entry, Esc cancels.
class TPrinterChoiceForm : public TSmallDialog {
public:
    explicit TPrinterChoiceForm(QWidget* owner, const QStringList& names) : TSmallDialog(owner) {
        setObjectName(QStringLiteral("PrinterChoiceForm"));
        setWindowTitle(QStringLiteral("選擇打印機"));
        setFixedSize(480, 340);
        auto* msg =
            new QLabel(QStringLiteral("沒有預設的打印機. 請選擇這次列印藥紙用的打印機:"), this);
        msg->setObjectName(QStringLiteral("msg"));
        msg->setGeometry(20, 14, 440, 50);
        msg->setWordWrap(true);
        msg->setFont(mingFont(16, true));
        choices = placed(new QListWidget(this), "printers", QRect(20, 70, 440, 190));
        choices->setFont(mingFont(16));
        choices->addItems(names);
        choices->addItem(QStringLiteral("PDF 檔案"));
        choices->setCurrentRow(0);
        choices->installEventFilter(this);
        auto* yes = placed(new QPushButton(this), "YesButton", QRect(110, 280, 120, 40));
        auto* no = placed(new QPushButton(this), "NoButton", QRect(250, 280, 120, 40));
        QAction* yesAction = addDialogAction(QStringLiteral("確定 F4"), QKeySequence(Qt::Key_F4));
        QAction* noAction =
            addDialogAction(QStringLiteral("取消 Esc"), QKeySequence(Qt::Key_Escape));
        connect(yesAction, &QAction::triggered, this, [this] { done(mrOk); });
        connect(noAction, &QAction::triggered, this, [this] { done(mrCancel); });
        connect(choices, &QListWidget::itemDoubleClicked, this, [this] { done(mrOk); });
        bindButton(yes, yesAction);
        bindButton(no, noAction);
        setTabOrder(choices, yes);
        setTabOrder(yes, no);
        choices->setFocus();
    }

    QListWidget* choices = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == choices && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                done(mrOk);
                return true;
            }
        }
        return TSmallDialog::eventFilter(watched, event);
    }
};

} // namespace

SheetResident sheetResident(const Patient& record) {
    SheetResident resident;
    resident.allergies = record.engName.toQString();
    resident.name = record.chiName.toQString();
    resident.bed = record.sid.toQString();
    if (record.birthDate.isValid())
        resident.birthDate = record.birthDate.toQDateTime().date();
    resident.sex = sexText(record.sex);
    for (const dbReference<DrugTake>& take : record.takes.items())
        resident.lines.push_back(take);
    for (const dbReference<DrugTake>& take : record.stopped.items())
        resident.stopped.push_back(take);
    return resident;
}

namespace {

MedicationLine medicationLine(const DrugTake& take) {
    // The texts the history keeps of a line are the ones the sheet prints.
    const LineValues v = lineValues(take);
    MedicationLine line;
    line.drugName = v.drug;
    line.prescribed = v.transDate;
    line.day = v.day;
    line.m1 = v.m1;
    line.m2 = v.m2;
    line.a1 = v.a1;
    line.a2 = v.a2;
    line.po = v.po;
    line.function = v.function;
    line.remark = v.remark;
    line.allergyReviewed = !take.allergyOverride.toQString().trimmed().isEmpty();
    // What carers give: the resident's own amount per dose, in the drug's unit.
    line.quantity = v.quantity;
    if (!take.drug.isNull()) {
        dbCursor<Drug> drugs;
        drugs.at(take.drug);
        line.unit = drugs->unit.toQString();
    }
    return line;
}

} // namespace

MedicationLine medicationLine(dbReference<DrugTake> take) {
    dbCursor<DrugTake> takes;
    takes.at(take);
    return medicationLine(*takes);
}

QString birthWithAge(const QDate& birth, const QDate& on) {
    if (!birth.isValid())
        return {};
    int age = on.year() - birth.year();
    if (on.month() < birth.month() || (on.month() == birth.month() && on.day() < birth.day()))
        --age;
    QString text = dateText(birth);
    if (age >= 0)
        text += QStringLiteral(" (%1歲)").arg(age);
    return text;
}

QString sheetAllergyText(const QString& allergies, const AllergyDictionary& dictionary) {
    const QString text = allergyText(readAllergies(allergies, dictionary));
    return text.isEmpty() ? QStringLiteral("過敏記錄未填") : text;
}

MedicationSheet medicationSheet(const SheetResident& resident, const SheetMonth& month) {
    MedicationSheet sheet;
    sheet.allergies = sheetAllergyText(resident.allergies, AllergyDictionary::stored());
    sheet.name = resident.name;
    sheet.bed = resident.bed;
    sheet.year = QString::number(month.year);
    sheet.month = QString::number(month.month);
    sheet.homeName = homeName();
    // The age the month began with, so a reprinted month shows what it showed then.
    sheet.birth = birthWithAge(resident.birthDate, month.firstDay());
    sheet.sex = resident.sex;
    dbCursor<DrugTake> takes;
    auto add = [&](dbReference<DrugTake> take, bool stopped) {
        takes.at(take);
        const QDate stopDate = calendarDay(takes->stopDate);
        // A stopped line without its date cannot say when it ended: it is not printed.
        if (stopped && !stopDate.isValid())
            return;
        const SheetDays given = daysGiven(month, calendarDay(takes->transDate), stopDate);
        if (given.none())
            return;
        sheet.lines.push_back(medicationLine(*takes));
        sheet.lines.back().given = given;
    };
    for (const dbReference<DrugTake>& take : resident.lines)
        add(take, false);
    for (const dbReference<DrugTake>& take : resident.stopped)
        add(take, true);
    return sheet;
}

std::vector<std::vector<SheetCell>> medicationSheetPages(const MedicationSheet& sheet,
                                                         int templateVersion) {
    const bool ours = templateVersion >= 2;
    const int n = static_cast<int>(sheet.lines.size());
    const int total = n == 0 ? 1 : (n - 1) / blocksPerPage + 1;
    // A blank allergy box would read as "no allergy".
    const QString allergies =
        sheet.allergies.trimmed().isEmpty() ? QStringLiteral("過敏記錄未填") : sheet.allergies;
    std::vector<std::vector<SheetCell>> pages(1);
    pages.back() = {{3, 3, allergies},
                    {7, 3, sheet.name},
                    {23, 3, sheet.bed},
                    {31, 3, QString::number(total)},
                    {34, 3, QStringLiteral("1")},
                    {39, 3, sheet.month},
                    {41, 3, sheet.year}};
    if (ours) {
        pages.back().push_back({1, 1, sheet.homeName});
        pages.back().push_back({7, 4, sheet.birth});
        pages.back().push_back({17, 4, sheet.sex});
    }
    int page = 1;
    int block = 0;
    for (const MedicationLine& line : sheet.lines) {
        if (block == blocksPerPage) {
            block = 0;
            ++page;
            pages.emplace_back();
            pages.back().push_back({34, 3, QString::number(page)});
        }
        writeBlock(pages.back(), block, &line, ours);
        ++block;
    }
    for (; block < blocksPerPage; ++block)
        writeBlock(pages.back(), block, nullptr, ours);
    return pages;
}

QString medicationTemplatePath() {
    return databaseFilePath(QStringLiteral("print.xls"));
}

PrinterList systemPrinters() {
    PrinterList list;
    list.names = QPrinterInfo::availablePrinterNames();
    list.defaultName = QPrinterInfo::defaultPrinterName();
    if (!list.names.contains(list.defaultName))
        list.defaultName.clear();
    return list;
}

std::optional<SheetTarget>
chooseSheetTarget(const PrinterList& printers, const QString& pdfFolder,
                  const std::function<std::optional<int>(const QStringList&)>& ask) {
    SheetTarget target;
    target.pdfFolder = pdfFolder;
    if (printers.names.isEmpty()) {
        target.noPrinter = true;
        return target;
    }
    if (!printers.defaultName.isEmpty()) {
        target.printer = printers.defaultName;
        return target;
    }
    const std::optional<int> chosen = ask(printers.names);
    if (!chosen || *chosen < 0 || *chosen > printers.names.size())
        return std::nullopt;
    if (*chosen < printers.names.size())
        target.printer = printers.names.at(*chosen);
    return target;
}

QString sheetFileName(const MedicationSheet& sheet) {
    QString stem =
        monthPart(sheet.year, sheet.month) + QStringLiteral(" 床") + fileNamePart(sheet.bed);
    const QString name = fileNamePart(sheet.name);
    if (!name.isEmpty())
        stem += QLatin1Char(' ') + name;
    return withinNameLength(stem, QStringLiteral(".pdf"));
}

QString combinedSheetFileName(const QString& year, const QString& month) {
    return monthPart(year, month) + QStringLiteral(" 全部院友.pdf");
}

QString sheetPrintTitle(const MedicationSheet& sheet) {
    return sheetFileName(sheet).chopped(4); // without ".pdf"
}

SheetPrintReport printMedicationSheets(int count,
                                       const std::function<MedicationSheet(int)>& sheetFor,
                                       const QString& templatePath, const SheetTarget& target,
                                       bool combined) {
    SheetPrintReport report;
    if (count <= 0)
        return report;
    const bool toPdf = target.printer.isEmpty();
    QDir folder(target.pdfFolder);
    if (toPdf)
        folder.mkpath(QStringLiteral("."));
    // Our own template gets every cell it has room for; a home's own only the usual ones.
    const int templateVersion = printTemplateVersionOf(templatePath);
    TTavroExcel excel(templatePath);
    if (excel.fileName().isEmpty())
        throw officeError(QStringLiteral("無法開啟藥紙範本 ") + templatePath);
    std::set<QString> taken;
    std::set<std::pair<int, int>> marked; // day cells marked on the page being filled
    int pagesInWorkbook = 0;              // every page is its own sheet, in print order
    QString year, month;
    for (int i = 0; i < count; ++i) {
        const MedicationSheet sheet = sheetFor(i);
        if (i == 0) {
            year = sheet.year;
            month = sheet.month;
        }
        const int first = pagesInWorkbook + 1;
        bool filled = true;
        for (const std::vector<SheetCell>& page : medicationSheetPages(sheet, templateVersion)) {
            // A new page starts as a copy of the last one, so what that page wrote and this
            // one does not (the header after page 1) stays as it was.
            if (pagesInWorkbook > 0 && !excel.addPageSheet()) {
                filled = false;
                break;
            }
            ++pagesInWorkbook;
            for (const SheetCell& cell : changedDayCells(page, marked))
                excel.setCell(cell.column, cell.row, cell.text);
        }
        const int last = pagesInWorkbook;
        bool done = false;
        if (filled && toPdf) {
            const QString path = folder.filePath(unusedName(sheetFileName(sheet), taken));
            done = exportFile(excel, path, first, last);
            if (done)
                report.files << path;
        } else if (filled) {
            done = excel.printPages(target.printer, first, last, sheetPrintTitle(sheet));
        }
        if (done) {
            ++report.residents;
            report.pages += last - first + 1;
        } else {
            ++report.failed;
            report.failedResidents << residentLabel(sheet);
        }
    }
    if (combined && toPdf && pagesInWorkbook > 0) {
        const QString path = folder.filePath(unusedName(combinedSheetFileName(year, month), taken));
        if (exportFile(excel, path, 1, pagesInWorkbook)) {
            report.files << path;
            report.combinedWritten = true;
        }
    }
    // The filled copy is dropped: print.xls stays the empty template.
    excel.closeWorkbook();
    excel.close();
    return report;
}

QString sheetPrintMessage(const SheetTarget& target, const SheetPrintReport& report) {
    if (target.printer.isEmpty()) {
        QStringList parts;
        if (target.noPrinter)
            parts << QStringLiteral("沒有安裝打印機, 藥紙改為存成 PDF 檔案.");
        if (report.residents > 0) {
            QString written =
                QStringLiteral("%1 位院友共 %2 頁藥紙已存成 PDF 檔案 (每位院友一個檔案")
                    .arg(report.residents)
                    .arg(report.pages);
            if (report.combinedWritten)
                written += QStringLiteral(", 另有一個全部院友的合併檔案");
            written +=
                QStringLiteral("), 放在資料夾 ") + QDir::toNativeSeparators(target.pdfFolder);
            parts << written;
        }
        if (report.failed > 0)
            parts << QStringLiteral("有 %1 位院友的藥紙未能存成 PDF 檔案, 請檢查資料夾 %2 "
                                    "是否可以寫入, 然後再列印一次.")
                         .arg(report.failed)
                         .arg(QDir::toNativeSeparators(target.pdfFolder));
        return parts.join(QLatin1Char(' '));
    }
    // A printer run: what went where, then whose sheets did not.
    const QString sent = QStringLiteral("已送往打印機 %1：%2 位院友，共 %3 頁")
                             .arg(target.printer)
                             .arg(report.residents)
                             .arg(report.pages);
    if (report.failed == 0)
        return report.residents > 0 ? sent : QString();
    if (report.residents == 0)
        return QStringLiteral("%1的藥紙未能送到打印機 %2，沒有藥紙送出；請檢查打印機，"
                              "然後再列印一次。")
            .arg(residentList(report), target.printer);
    return sent + QStringLiteral("。%1的藥紙未能送到打印機，其他院友的藥紙已送出；"
                                 "請檢查打印機，然後再列印%2的藥紙。")
                      .arg(residentList(report), report.failed == 1 ? QStringLiteral("這位院友")
                                                                    : QStringLiteral("這些院友"));
}

bool medicationTemplateReady(QWidget* owner) {
    const QString path = medicationTemplatePath();
    if (QFileInfo(path).isFile())
        return true;
    messageBox(QStringLiteral("找不到檔案") + path, owner);
    return false;
}

bool askSheetMonth(QWidget* owner, QString& year, QString& month) {
    const QDate today = currentDay();
    QString y = QString::number(today.year());
    QString m = QString::number(today.month());
    // Asked again, with what was typed, until it reads or the user cancels.
    auto ask = [owner](const QString& prompt, QString& text,
                       std::optional<int> (*read)(const QString&), const QString& refused) {
        for (;;) {
            if (!askText(prompt, text, owner))
                return false;
            if (read(text))
                return true;
            messageBox(refused, owner);
        }
    };
    if (!ask(QStringLiteral("年份:"), y, &readSheetYear, badSheetYearText()))
        return false;
    if (!ask(QStringLiteral("月份:"), m, &readSheetMonth, badSheetMonthText()))
        return false;
    year = QString::number(*readSheetYear(y));
    month = QString::number(*readSheetMonth(m));
    return true;
}

std::optional<int> askPrinter(QWidget* owner, const QStringList& names) {
    TPrinterChoiceForm form(owner, names);
    if (form.exec() != mrOk || form.choices->currentRow() < 0)
        return std::nullopt;
    return form.choices->currentRow();
}

bool runMedicationPrint(QWidget* owner, int count,
                        const std::function<MedicationSheet(int)>& sheetFor, bool listPrint) {
    if (count <= 0)
        return true;
    if (!medicationTemplateReady(owner))
        return false;
    const std::optional<SheetTarget> target =
        chooseSheetTarget(systemPrinters(), noPrinterFolder(),
                          [owner](const QStringList& names) { return askPrinter(owner, names); });
    if (!target)
        return false;
    SheetPrintReport report;
    {
        BusyCursor busy;
        report =
            printMedicationSheets(count, sheetFor, medicationTemplatePath(), *target, listPrint);
    }
    const QString message = sheetPrintMessage(*target, report);
    if (!message.isEmpty())
        messageBox(message, owner);
    return true;
}

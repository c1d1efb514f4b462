// Medication sheet printing with the real LibreOffice into PDF files (no printer here), as the
// resident list's F11 does it: a whole home of 100 residents with 7 medication lines each, read
// from the data file, one PDF file per resident and the combined file of all. Each run starts
// the office afresh, so the time per resident includes the office start. Also one resident from
// a cold office, as the form's button does it.
//
// Usage: bench_sheet [RUNS]   (default 3); BENCH_SHEET_TEMPLATE=FILE prints on another template.

#include "benchutil.h"
#include "office/tavroexcel.h"
#include "residents/medication_sheet.h"
#include "storage/storage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

std::vector<dbReference<Patient>> addHome(int residents, int lines) {
    std::vector<dbReference<Patient>> refs;
    std::vector<dbReference<Drug>> drugs;
    dbWrite([&] {
        for (int d = 0; d < 40; ++d) {
            Drug drug;
            drug.name = QStringLiteral("DRUG %1 500MG TABLET").arg(d).toUtf8().constData();
            drug.quantity = "1";
            drug.unit = "粒";
            drugs.push_back(insert(drug));
        }
        for (int i = 0; i < residents; ++i) {
            Patient p;
            p.id = i + 1;
            p.sid = QByteArray::number(i + 1).constData();
            p.chiName = QStringLiteral("院友%1").arg(i + 1).toUtf8().constData();
            p.engName = "盤尼西林";
            for (int l = 0; l < lines; ++l) {
                DrugTake take;
                take.drug = drugs[static_cast<std::size_t>((i + l) % 40)];
                take.quantity = "2";
                take.transDate = dbDateTime(2026, 11, 1 + l);
                take.day = "3";
                take.m1 = "8";
                take.m2 = "12";
                take.a1 = "6";
                take.a2 = "10";
                take.po = "飯後服";
                take.function = "醫院";
                take.remark = "痛時服";
                p.takes.append(insert(take));
            }
            refs.push_back(insert(p));
        }
    });
    return refs;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    tavroDatabase db;
    if (!db.open())
        return 1;
    const QString templatePath = dir.filePath(QStringLiteral("print.xls"));
    // BENCH_SHEET_TEMPLATE: another print.xls (a home's own gets fewer cells written).
    QFile::copy(qEnvironmentVariable("BENCH_SHEET_TEMPLATE", QStringLiteral(DOSARIX_TEMPLATE)),
                templatePath);
    constexpr int residents = 100;
    const std::vector<dbReference<Patient>> home = addHome(residents, 7);
    const SheetTarget target{QString(), dir.filePath(QStringLiteral("列印")), true};
    auto sheetFor = [&](int i) {
        dbCursor<Patient> cursor;
        cursor.at(home[static_cast<std::size_t>(i)]);
        return medicationSheet(sheetResident(*cursor), SheetMonth{2026, 12});
    };

    // One resident from a cold office, as the form's button: office start, fill, PDF written,
    // office closed.
    std::vector<double> one;
    for (int r = 0; r <= runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        printMedicationSheets(1, sheetFor, templatePath, target, false);
        if (r > 0) // the first run sets up the office profile
            one.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("one resident, 7 lines, office start to PDF file written and office closed: "
                "%.0f ms (median of %d)\n",
                median(one), runs);

    // The whole home from the list: 100 files and the combined one, office start included.
    std::vector<double> perResident;
    int files = 0, pages = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        const SheetPrintReport report =
            printMedicationSheets(residents, sheetFor, templatePath, target, true);
        const double total = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        perResident.push_back(total / residents);
        files = static_cast<int>(report.files.size());
        pages = report.pages;
        std::printf("  run %d: %.1f s for %d residents (%d pages, %d files)\n", r + 1, total / 1000,
                    residents, report.pages, files);
    }
    std::printf("whole home, %d residents x 7 lines, list print to PDF files: %.0f ms per "
                "resident including the office start (median of %d runs; %d pages, %d files)\n",
                residents, median(perResident), runs, pages, files);
    return 0;
}

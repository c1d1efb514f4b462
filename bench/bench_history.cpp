// What the medication safety checks cost with a large data file: the allergy check of a line,
// a save's history rows, and one resident's history out of many listed in the F7 window.
#include "benchutil.h"
#include "medication/dictionary.h"
#include "medication/overrides.h"
#include "residents/medication_history.h"
#include "storage/storage.h"

#include <QApplication>
#include <QDir>
#include <QTableWidget>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    tavroDatabase db;
    if (!db.open())
        return 1;

    // 1,000 residents with 50 recorded changes each: 50,000 history rows.
    constexpr int residents = 1000, changesEach = 50;
    std::vector<dbReference<Patient>> refs;
    std::vector<PendingChange> save;
    for (int c = 0; c < changesEach; ++c)
        save.push_back({MedicationChangeKind::Changed, dbReference<DrugTake>(c + 1),
                        QStringLiteral("DRUG%1 250MG").arg(c), QStringLiteral("每次數量"),
                        QStringLiteral("1"), QStringLiteral("2"), QString()});
    dbWrite([&] {
        for (int i = 0; i < residents; ++i) {
            Patient p;
            p.id = i + 1;
            refs.push_back(insert(p));
        }
        for (int i = 0; i < residents; ++i)
            storeMedicationChanges(refs[static_cast<std::size_t>(i)], save,
                                   dbDateTime(2026, 1, 1 + i % 28), QStringLiteral("nurse"));
    });

    const int runs = 15;
    const std::vector<PendingChange> oneSave(save.begin(), save.begin() + 10);
    const double store = medianMicros(runs, [&] {
        // Inside the form's edit, as a save writes them; undone so every run writes the same.
        dbEdit edit(db);
        storeMedicationChanges(refs[500], oneSave, nowStamp(), QStringLiteral("nurse"));
        edit.cancel();
    });
    QTableWidget grid;
    setupHistoryGrid(grid);
    const double show =
        medianMicros(runs, [&] { fillHistoryGrid(grid, medicationHistory(refs[700])); });

    // The check at a save after the allergies changed: every current line against them, with
    // the dictionary read from the data file as the form does.
    updateStoredDictionary();
    const QString allergies = QStringLiteral(
        "ASPIRIN、PENICILLIN，SULFA；CODEINE MORPHINE\n青黴素、阿士匹靈、磺胺類藥物");
    std::vector<dbReference<DrugTake>> lines;
    dbWrite([&] {
        for (const char* name : {"AMOXIL 250MG", "CEFALEXIN 250MG", "PANADOL", "ASPIRIN 80MG",
                                 "CODEINE 30MG", "IBUPROFEN 200MG", "CASTOR OIL"}) {
            Drug drug;
            drug.name = name;
            DrugTake line;
            line.drug = insert(drug);
            lines.push_back(insert(line));
        }
    });
    const double check =
        medianMicros(runs, [&] { linesConcerned(allergies, lines, AllergyDictionary::stored()); });

    std::printf("history rows in the data file: %d\n", residents * changesEach);
    std::printf("a save's 10 history rows written: median %.2f ms\n", store / 1000.0);
    std::printf("one resident's history (%d rows) listed: median %.2f ms\n", grid.rowCount(),
                show / 1000.0);
    std::printf("allergy check at save, 9 entries against 7 lines (dictionary read): median "
                "%.2f ms\n",
                check / 1000.0);
    return 0;
}

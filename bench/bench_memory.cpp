// What the program keeps in memory at a thousand times a home's data (100,000 residents with
// ten medication lines each, 500,000 drugs): the resident list, the drug list and a resident's
// form opened (shown, painted, searched by name) and closed as a nurse would, then the memory
// given back as the main window gives it back after each window. Prints the resident set
// after opening the file, its peak, and what stays after every window closed; target < 200 MB.
//
//   bench_memory [residents drugs]      the sizes (default 100000 500000)
//   BENCH_MEMORY_DATA=DIR               keeps the data file in DIR for the next run
#include "benchutil.h"
#include "benchwindows.h"
#include "drugs/druglistform.h"
#include "residents/patientform.h"
#include "residents/patientlistform.h"
#include "storage/storage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// A list window opened, searched by typing, and closed with Esc.
template <class Form> void useList(const char* boxName, const QString& typed) {
    Form form(nullptr);
    form.show();
    runToIdle();
    auto* box = form.template findChild<QLineEdit*>(QString::fromLatin1(boxName));
    if (!box)
        std::abort();
    for (const QChar c : typed) {
        benchKey(box, 0, QString(c));
        runToIdle();
    }
    benchKey(box, Qt::Key_Backspace, QString());
    runToIdle();
    form.close();
    runToIdle();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int residents = argc > 2 ? std::atoi(argv[1]) : 100000;
    const int drugs = argc > 2 ? std::atoi(argv[2]) : 500000;
    QTemporaryDir temporary;
    const QString kept = qEnvironmentVariable("BENCH_MEMORY_DATA");
    const QString folder = kept.isEmpty() ? temporary.path() : kept;
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    const bool made = QFile::exists(QStringLiteral("Dosarix.tvr"));
    {
        tavroDatabase db;
        if (!db.open())
            return 1;
        if (!made)
            dbWrite([&] {
                for (int i = 0; i < drugs; ++i)
                    insert(benchCatalogueDrug(i, benchDrugName(i)));
                for (int i = 0; i < residents; ++i) {
                    Patient p;
                    for (int l = 0; l < 10; ++l) {
                        DrugTake line;
                        line.drug = dbReference<Drug>((i * 37 + l * 101) % drugs + 1);
                        line.quantity = "1";
                        line.day = "3";
                        p.takes.append(insert(line));
                    }
                    p.id = i + 1;
                    p.sid = QByteArray::number(i + 1).constData();
                    p.chiName = QStringLiteral("陳大文%1").arg(i).toUtf8().constData();
                    insert(p);
                }
            });
    }
    malloc_trim(0);
    const double before = statusMb("VmRSS:");

    tavroDatabase db; // opened afresh, as the program finds the file at start
    if (!db.open())
        return 1;
    const double opened = statusMb("VmRSS:");
    useList<TPatientListForm>("chiName", QStringLiteral("陳大"));
    malloc_trim(0);
    useList<TDrugListForm>("name", QStringLiteral("PA"));
    malloc_trim(0);
    {
        dbCursor<Patient> resident;
        resident.select(dbQuery().equals("id", 1));
        TPatientForm form(nullptr);
        form.loadResident(*resident);
        form.show();
        runToIdle();
        form.reject();
        runToIdle();
    }
    malloc_trim(0);
    const double after = statusMb("VmRSS:");
    const double peak = statusMb("VmHWM:");
    std::printf("%d residents (10 lines each), %d drugs; data file %.0f MB\n", residents, drugs,
                QFileInfo(QString::fromStdString(db.dataFile())).size() / 1048576.0);
    std::printf("resident memory: %.0f MB before the file, %.0f MB opened, peak %.0f MB,\n"
                "%.0f MB after both lists and a resident's form were opened and closed\n",
                before, opened, peak, after);
    std::printf("target: under 200 MB after every window closed: %s\n",
                after < 200 ? "met" : "NOT met");
    return 0;
}

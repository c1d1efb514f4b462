// How long the resident form takes as the catalogue grows: opened (shown, painted, the event
// loop run until idle) with an empty catalogue, with 50,000 drugs (a hundred times a home's)
// and with 500,000 (a thousand times), and at each size a letter typed into its quick-add box
// and BackSpace back to the empty box. Keys are timed twice: repeated on unchanged data (the
// database gives the ids of its last walk again), and cold, right after a write, when every
// search walks its index again. The resident has no medication lines, so that the catalogue
// alone makes the difference.
//
//   bench_patientform                   medians of 11 runs, and whether the targets are met
//   BENCH_PATIENTFORM_DATA=DIR          keeps the data files in DIR and uses them again on
//                                       the next run (making 550,000 drugs takes a while)
#include "benchutil.h"
#include "benchwindows.h"
#include "residents/patientform.h"
#include "storage/storage.h"
#include "ui/listmodel.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
};

struct SizeResult {
    int drugs = 0;
    Timing open, letter, letterCold, backspace, backspaceCold;
    // What the list showed, to see that the keys reached it: rows read, and the first drug.
    int rowsAfterLetter = 0, rowsAfterBackspace = 0;
    QString firstAfterLetter;
};

// A write inside the form's edit (it joins it): no search may reuse an earlier walk.
void writeSomething() {
    dbWrite([] {
        dbCursor<Patient> resident(dbCursorForUpdate);
        resident.select();
        resident.update();
    });
}

__attribute__((noinline)) void stepOpen(QApplication& app, std::unique_ptr<TPatientForm>& form,
                                        const Patient& resident) {
    form = std::make_unique<TPatientForm>(nullptr);
    form->loadResident(resident);
    form->show();
    app.processEvents();
}

__attribute__((noinline)) void stepKey(QApplication& app, QLineEdit* box, int code,
                                       const QString& text) {
    benchKey(box, code, text);
    app.processEvents();
}

Timing timing(std::pair<double, double> t) {
    return {t.first, t.second};
}

SizeResult measureSize(QApplication& app, const QString& folder, int drugs, int runs) {
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    const bool made = QFile::exists(QStringLiteral("Dosarix.tvr"));
    auto db = std::make_unique<tavroDatabase>();
    if (!db->open())
        std::exit(1);
    if (!made)
        dbWrite([&] {
            for (int i = 0; i < drugs; ++i)
                insert(benchCatalogueDrug(i, benchDrugName(i)));
            Patient p;
            p.id = 1;
            p.sid = "1";
            p.chiName = "陳大文";
            insert(p);
        });
    // Opened afresh, as the program finds the file at start.
    db.reset();
    db = std::make_unique<tavroDatabase>();
    if (!db->open())
        std::exit(1);
    Patient resident;
    {
        dbCursor<Patient> cursor;
        cursor.select();
        resident = *cursor;
    }

    SizeResult r;
    r.drugs = drugs;
    std::unique_ptr<TPatientForm> form;
    r.open = timing(measureStep(
        runs, [&] { form.reset(); }, [&] { stepOpen(app, form, resident); }));
    QLineEdit* box = form->drug;
    const auto emptyBox = [&] {
        box->clear();
        form->lookupDrugs();
        app.processEvents();
    };
    const auto typedP = [&] {
        box->setText(QStringLiteral("P"));
        box->end(false);
        form->lookupDrugs();
        app.processEvents();
    };
    const auto letter = [&] { stepKey(app, box, Qt::Key_P, QStringLiteral("p")); };
    const auto backspace = [&] { stepKey(app, box, Qt::Key_Backspace, QString()); };
    r.letter = timing(measureStep(runs, emptyBox, letter));
    r.letterCold = timing(measureStep(
        runs,
        [&] {
            emptyBox();
            writeSomething();
        },
        letter));
    r.rowsAfterLetter = rowCount(*form->drugs);
    r.firstAfterLetter = form->drugs->model()->index(0, 1).data().toString();
    r.backspace = timing(measureStep(runs, typedP, backspace));
    r.rowsAfterBackspace = rowCount(*form->drugs);
    r.backspaceCold = timing(measureStep(
        runs,
        [&] {
            typedP();
            writeSomething();
        },
        backspace));
    form.reset();
    db.reset();
    return r;
}

const char* met(bool yes) {
    return yes ? "met" : "NOT MET";
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int runs = 11;
    printLoad("at start");

    QTemporaryDir temporary;
    const QString kept = qEnvironmentVariable("BENCH_PATIENTFORM_DATA");
    const QString base = kept.isEmpty() ? temporary.path() : kept;
    std::vector<SizeResult> sizes;
    for (int drugs : {0, 50000, 500000})
        sizes.push_back(
            measureSize(app, base + QStringLiteral("/drugs%1").arg(drugs), drugs, runs));

    std::printf("\nThe resident form, shown offscreen, event loop run until idle; median of %d "
                "runs after one warm-up (wall ms / main-thread cpu ms).\n\n",
                runs);
    std::printf("%-36s %18s %18s %18s\n", "step", "no drugs", "50,000 drugs", "500,000 drugs");
    const auto row = [&](const char* step, Timing SizeResult::*t) {
        std::printf("%-36s", step);
        for (const SizeResult& s : sizes)
            std::printf(" %8.2f / %7.2f", (s.*t).wallMs, (s.*t).cpuMs);
        std::printf("\n");
    };
    row("open the form", &SizeResult::open);
    row("letter P in the quick-add box", &SizeResult::letter);
    row("letter P, right after a write", &SizeResult::letterCold);
    row("BackSpace to the empty box", &SizeResult::backspace);
    row("BackSpace, right after a write", &SizeResult::backspaceCold);

    for (const SizeResult& s : sizes)
        std::printf("%d drugs: after P %d rows read (first %s), after BackSpace %d\n", s.drugs,
                    s.rowsAfterLetter, s.firstAfterLetter.toUtf8().constData(),
                    s.rowsAfterBackspace);

    const SizeResult& none = sizes[0];
    const SizeResult& x100 = sizes[1];
    const SizeResult& x1000 = sizes[2];
    const std::vector<Timing SizeResult::*> keys = {&SizeResult::letter, &SizeResult::letterCold,
                                                    &SizeResult::backspace,
                                                    &SizeResult::backspaceCold};
    const std::vector<Timing SizeResult::*> steps = {
        &SizeResult::open, &SizeResult::letter, &SizeResult::letterCold, &SizeResult::backspace,
        &SizeResult::backspaceCold};
    double slowestKey = 0;
    for (auto k : keys)
        slowestKey = std::max(slowestKey, (x100.*k).wallMs);
    double worstRatio = 0;
    for (auto s : steps)
        worstRatio = std::max(worstRatio, (x1000.*s).wallMs / (x100.*s).wallMs);
    const double openMore = x100.open.wallMs - none.open.wallMs;
    std::printf("\ntargets:\n");
    std::printf("  every key < 16 ms at 50,000 drugs: slowest %.2f ms, %s\n", slowestKey,
                met(slowestKey < 16));
    std::printf("  open at 50,000 drugs within 5 ms of no drugs: %+.2f ms, %s\n", openMore,
                met(openMore <= 5));
    std::printf("  at 500,000 drugs no step over twice its 50,000 time: worst %.2fx, %s\n",
                worstRatio, met(worstRatio <= 2));
    printLoad("at end");
    return 0;
}

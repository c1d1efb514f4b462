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

struct SizeResult {
    int drugs = 0;
    ResidentFormTimes t;
};

SizeResult measureSize(const QString& folder, int drugs, int runs) {
    auto db = openBenchData(folder, [&] { makeFormCatalogue(drugs); });
    Patient resident;
    {
        dbCursor<Patient> cursor;
        cursor.select();
        resident = *cursor;
    }

    SizeResult r{drugs, measureResidentForm(resident, runs)};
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
        sizes.push_back(measureSize(base + QStringLiteral("/drugs%1").arg(drugs), drugs, runs));

    std::printf("\nThe resident form, shown offscreen, event loop run until idle; median of %d "
                "runs after one warm-up (wall ms / main-thread cpu ms).\n\n",
                runs);
    std::printf("%-36s %18s %18s %18s\n", "step", "no drugs", "50,000 drugs", "500,000 drugs");
    using Step = std::pair<double, double> ResidentFormTimes::*;
    const auto row = [&](const char* step, Step t) {
        std::printf("%-36s", step);
        for (const SizeResult& s : sizes)
            std::printf(" %8.2f / %7.2f", (s.t.*t).first, (s.t.*t).second);
        std::printf("\n");
    };
    row("open the form", &ResidentFormTimes::open);
    row("open, right after a write", &ResidentFormTimes::openCold);
    row("letter P in the quick-add box", &ResidentFormTimes::letter);
    row("letter P, right after a write", &ResidentFormTimes::letterCold);
    row("BackSpace to the empty box", &ResidentFormTimes::backspace);
    row("BackSpace, right after a write", &ResidentFormTimes::backspaceCold);

    for (const SizeResult& s : sizes)
        std::printf("%d drugs: after P %d rows read (first %s), after BackSpace %d\n", s.drugs,
                    s.t.rowsAfterLetter, s.t.firstAfterLetter.toUtf8().constData(),
                    s.t.rowsAfterBackspace);

    const SizeResult& none = sizes[0];
    const SizeResult& x100 = sizes[1];
    const SizeResult& x1000 = sizes[2];
    const std::vector<Step> keys = {&ResidentFormTimes::letter, &ResidentFormTimes::letterCold,
                                    &ResidentFormTimes::backspace,
                                    &ResidentFormTimes::backspaceCold};
    const std::vector<Step> steps = {
        &ResidentFormTimes::open,      &ResidentFormTimes::openCold,
        &ResidentFormTimes::letter,    &ResidentFormTimes::letterCold,
        &ResidentFormTimes::backspace, &ResidentFormTimes::backspaceCold};
    double slowestKey = 0;
    for (auto k : keys)
        slowestKey = std::max(slowestKey, (x100.t.*k).first);
    double worstRatio = 0;
    for (auto s : steps)
        worstRatio = std::max(worstRatio, (x1000.t.*s).first / (x100.t.*s).first);
    const double openMore = x100.t.open.first - none.t.open.first;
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

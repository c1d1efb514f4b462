// What the user waits for in the list windows and the resident form at a hundred times a home's
// data (10,000 residents, 50,000 drugs of which 49,000 in use, 100,000 medication lines) and at a
// thousand times (100,000 residents, 500,000 drugs), with the windows shown (offscreen or on an
// X server): opening each list, the first letter typed into the drug box, the refill when the box
// is emptied again, the resident list in bed and in name order, name searches, and a resident's
// form opened with its quick-add box typed into. Each step is timed from the event that starts
// it until the event loop is idle again (the repaint done, nothing posted left); the same query
// run by the sqlite3 shell on the same data file is shown beside it, with the ratio. Each step
// is timed twice: as repeated on unchanged data (the database gives the identifiers of its last
// walk again) and cold, right after a write, when every search walks its index again. At the
// end: the resident memory after every window was closed, and the targets, met or not.
//
//   bench_lists                 medians of repeated runs, and the sqlite3 shell's times
//   bench_lists --scales 1,10   both sizes in one run (100 and 1,000 times a home's data), and
//                               the targets that compare them
//   bench_lists --once          every step once, no shell: for valgrind --tool=callgrind
//                               --collect-atstart=no '--toggle-collect=*namespace)::step*'
//                               '--toggle-collect=benchStep*'
//   BENCH_LISTS_GRAB=FILE       saves a picture of the drug list as it was drawn
//   BENCH_LISTS_DATA=DIR        keeps each size's data file in DIR/<scale> (and the form's empty
//                               catalogue in DIR/empty) and uses it again on the next run (a run
//                               under valgrind then skips making 160,000 records; the 1,000 times
//                               data takes minutes to make)
//   BENCH_LISTS_SCALE=10        without --scales: ten times the data alone
//
// The name searches are timed as the user waits for them (Enter in the name box, the list
// redrawn, or the message that nothing was found shown and closed), and beside them the walk the
// same search needed before the pieces' index (every resident's name compared), cold, in the
// program; the shell runs that walk too.
#include "benchutil.h"
#include "benchwindows.h"
#include "drugs/druglistform.h"
#include "residents/patientform.h"
#include "residents/patientlistform.h"
#include "storage/storage.h"
#include "ui/listmodel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace {

const char16_t surnames[] = u"陳李張黃何林王吳劉蔡楊許鄭謝郭梁";
const char16_t given[] = u"大小文明志美玉華國英";
// A resident without medication lines, added to each data file, for the form opened with
// nothing but the catalogue to show (as with an empty catalogue).
const char* const newResident = "新入住";

class TBenchPatientList : public TPatientListForm {
public:
    using TPatientListForm::chiName;
    using TPatientListForm::sortBy;
    using TPatientListForm::TPatientListForm;
};

int shownRows(QWidget* form) {
    auto* grid = form->findChild<QAbstractItemView*>(QStringLiteral("grid"));
    return grid && grid->model() ? grid->model()->rowCount() : -1;
}

using Times = std::pair<double, double>; // median wall and main-thread processor ms

struct Result {
    const char* step;
    int rows;
    Times warm;
    Times cold;           // right after a change to the data
    QString sql;          // what the window asks the data file, for the shell
    bool key = false;     // one key in an open window (opening a window is not)
    double walkMs = -1;   // the same search walking every row, as before the pieces' index
    double piecesMs = -1; // the search's identifiers alone, narrowed by the pieces' index
    double shellRowsMs = -1, shellIdsMs = -1;
};

struct ScaleRun {
    int scale = 1;
    int residents = 0, drugs = 0, lines = 0;
    std::vector<Result> results;
    double memoryMb = -1; // resident memory after every window was closed
    QString dataFile;
};

// The sqlite3 shell's output for script on the data file.
QString runShell(const QString& file, const QString& script) {
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {file});
    if (!shell.waitForStarted(5000))
        return {};
    shell.write(script.toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(600000);
    return QString::fromUtf8(shell.readAllStandardOutput());
}

// The sqlite3 shell's time in ms for sql on the data file, rows written to /dev/null: the median
// of `batches` batches, each timed as a whole and divided by its number of runs, so many that a
// batch takes about 50 ms (the shell's clock counts whole milliseconds).
double shellMs(const QString& file, const QString& sql, int batches) {
    const QString setup = QStringLiteral("PRAGMA case_sensitive_like=ON;\n.output /dev/null\n%1\n")
                              .arg(sql); // the first run warms the cache, untimed
    static const QRegularExpression real(QStringLiteral("Run Time: real ([0-9.]+)"));
    const QString once = runShell(file, setup + QStringLiteral(".timer on\n") + sql + '\n');
    const auto first = real.match(once);
    if (!first.hasMatch())
        return -1;
    const double guess = std::max(first.captured(1).toDouble() * 1000, 0.05);
    const int each = std::clamp(int(50 / guess), 1, 1000);
    const QString clock = QStringLiteral(
        ".output stdout\nSELECT printf('%.4f', (julianday('now') - 2440587.5) * 86400000.0);\n"
        ".output /dev/null\n");
    QString script = setup;
    for (int b = 0; b < batches; ++b) {
        script += clock;
        for (int i = 0; i < each; ++i)
            script += sql + '\n';
    }
    script += clock;
    std::vector<double> stamps;
    for (const QString& line : runShell(file, script).split('\n', Qt::SkipEmptyParts))
        stamps.push_back(line.toDouble());
    if (stamps.size() != std::size_t(batches) + 1)
        return -1;
    std::vector<double> times;
    for (std::size_t b = 0; b + 1 < stamps.size(); ++b)
        times.push_back((stamps[b + 1] - stamps[b]) / each);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool hasColumn(tavroDatabase& db, const char* table, const char* column) {
    dbStatement info(db, std::string("SELECT 1 FROM pragma_table_info('") + table +
                             "') WHERE name = ?");
    info.bind(1, dbValue(column));
    return info.step();
}

// A drug saved without a change and committed, as F3 change and F8 leave the data file: a
// write all the same, so the next search cannot reuse an earlier walk.
void saveADrug(tavroDatabase& db) {
    dbWrite(
        [&] {
            dbCursor<Drug> drug(db, dbCursorForUpdate);
            drug.at(dbReference<Drug>(1));
            drug.update();
        },
        db);
}

// The residents and the catalogue at `scale` times a hundred times a home's.
void makeLists(int drugs, int residents, int linesEach) {
    for (int i = 0; i < drugs; ++i)
        insert(benchCatalogueDrug(i, benchDrugName(i)));
    for (int i = 0; i < residents; ++i) {
        Patient p;
        for (int l = 0; l < linesEach; ++l) {
            DrugTake line;
            line.drug = dbReference<Drug>((i * 37 + l * 101) % drugs + 1);
            line.quantity = "1";
            line.day = "3";
            line.m1 = "7";
            p.takes.append(insert(line));
        }
        const QString name =
            QString(QChar(surnames[i % 16])) + QChar(given[(i / 10) % 10]) + QChar(given[i % 10]);
        p.id = i + 1;
        p.sid = QByteArray::number(i + 1).constData();
        p.chiName = name.toUtf8().constData();
        p.hkid = QStringLiteral("A%1(3)").arg(100000 + i).toUtf8().constData();
        p.tel = QByteArray::number(23000000 + i).constData();
        insert(p);
    }
}

// The resident called `name`, added (bed after the last) when the data file has none.
Patient residentNamed(const char* name, int bed) {
    dbCursor<Patient> cursor;
    if (cursor.select(dbQuery().equals("chiName", QString::fromUtf8(name))) == 0) {
        dbWrite([&] {
            Patient p;
            p.id = bed;
            p.sid = QByteArray::number(bed).constData();
            p.chiName = name;
            insert(p);
        });
        cursor.select(dbQuery().equals("chiName", QString::fromUtf8(name)));
    }
    return *cursor;
}

Patient residentWithBed(int bed) {
    dbCursor<Patient> cursor;
    cursor.select(dbQuery().equals("sid", QString::number(bed)));
    return *cursor;
}

// The steps, each a function of its own so that callgrind can count them apart.
__attribute__((noinline)) void stepOpenResidents(std::unique_ptr<TBenchPatientList>& form) {
    form = std::make_unique<TBenchPatientList>(nullptr);
    form->show();
    runToIdle();
}
__attribute__((noinline)) void stepOpenDrugs(std::unique_ptr<TDrugListForm>& form) {
    form = std::make_unique<TDrugListForm>(nullptr);
    form->show();
    runToIdle();
}
__attribute__((noinline)) void stepResidentSearch(TBenchPatientList& form) {
    form.refreshList();
    runToIdle();
}
__attribute__((noinline)) void stepNameSearch(QLineEdit* box) {
    // A search that finds nothing says so in a message box: closed as soon as it is up.
    QTimer::singleShot(0, [] {
        if (QWidget* message = QApplication::activeModalWidget())
            message->close();
    });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(box, &enter);
    runToIdle();
}

// The lists read their identifiers a page at a time: the shell reads the same first page.
QString firstPage() {
    return QStringLiteral(" LIMIT %1").arg(ListModel::pageRows);
}

// The quick-add list's first page, as the resident form asks for it.
QString quickAddSql(const QString& prefix) {
    return QStringLiteral("SELECT _id, name FROM Drug") +
           (prefix.isEmpty() ? QString()
                             : QStringLiteral(" WHERE name LIKE '%1%' ESCAPE '\\'").arg(prefix)) +
           QStringLiteral(" ORDER BY name, _id LIMIT %1").arg(ListModel::pageRows);
}

ScaleRun runScale(const QString& folder, int scale, int runs, bool once) {
    ScaleRun run;
    run.scale = scale;
    run.drugs = 50000 * scale;
    run.residents = 10000 * scale;
    const int linesEach = 10;
    run.lines = run.residents * linesEach;
    auto db = openBenchData(folder, [&] { makeLists(run.drugs, run.residents, linesEach); });
    run.dataFile = QString::fromStdString(db->dataFile());
    const Patient withoutLines = residentNamed(newResident, run.residents + 1);
    const Patient withLines = residentWithBed(1);
    const bool strokeKey = hasColumn(*db, "Patient", "chiNameStrokeKey");

    std::vector<Result>& results = run.results;
    const auto record = [&](const char* step, int rows, Times t, Times cold, const QString& sql,
                            bool key) {
        results.push_back({step, rows, t, cold, sql, key});
    };
    // The step timed as is, then right after a save, each with its own preparation.
    const auto measureBoth = [&](auto prepare, auto step) {
        const auto warm = measureStep(runs, prepare, step);
        const auto cold = measureStep(
            runs,
            [&] {
                prepare();
                saveADrug(*db);
            },
            step);
        return std::pair{warm, cold};
    };
    const QString drugColumns = QStringLiteral("SELECT _id, name, function, remark, day, quantity "
                                               "FROM Drug WHERE stopUse = 0");
    const QString patientColumns = QStringLiteral(
        "SELECT _id, sid, chiName, hkid, tel, remark FROM Patient WHERE isLeave = 0");

    // F2: the resident list opens with every current resident by bed.
    {
        std::unique_ptr<TBenchPatientList> form;
        const auto [t, cold] = measureBoth([&] { form.reset(); }, [&] { stepOpenResidents(form); });
        record("F2 opens the resident list", shownRows(form.get()), t, cold,
               patientColumns + QStringLiteral(" ORDER BY sid, _id") + firstPage(), false);

        for (int sort : {0, 1}) {
            form->sortBy->blockSignals(true);
            form->sortBy->setCurrentIndex(sort);
            form->sortBy->blockSignals(false);
            const auto [s, sortCold] = measureBoth([] {}, [&] { stepResidentSearch(*form); });
            record(sort == 0 ? "resident list, all, by bed" : "resident list, all, by name",
                   shownRows(form.get()), s, sortCold,
                   patientColumns +
                       (sort == 0   ? QStringLiteral(" ORDER BY sid, _id")
                        : strokeKey ? QStringLiteral(" ORDER BY chiNameStrokeKey, _id")
                                    : QStringLiteral(" ORDER BY chiName, _id")) +
                       firstPage(),
                   true);
        }
        form->sortBy->blockSignals(true);
        form->sortBy->setCurrentIndex(0);
        form->sortBy->blockSignals(false);
        // Searches by part of a name, finding many, few and none.
        const struct {
            const char* step;
            QString text;
        } searches[] = {
            {"name search, 1 char, many", QString(QChar(surnames[0]))},
            {"name search, 2 chars", QString(QChar(given[3])) + QChar(given[7])},
            {"name search, 3 chars, few",
             QString(QChar(surnames[1])) + QChar(given[2]) + QChar(given[5])},
            {"name search, 1 char, none", QStringLiteral("無")},
            {"name search, 2 chars, none", QStringLiteral("無此")},
            {"name search, 3 chars, none", QStringLiteral("無此人")},
        };
        for (const auto& search : searches) {
            const auto [s, searchCold] = measureBoth([&] { form->chiName->setText(search.text); },
                                                     [&] { stepNameSearch(form->chiName); });
            record(search.step, shownRows(form.get()), s, searchCold,
                   patientColumns + QStringLiteral(" AND chiName LIKE '%") + search.text +
                       QStringLiteral("%' ESCAPE '\\' ORDER BY sid, _id") + firstPage(),
                   true);
            // The walk of every name the search made before, right after a save.
            dbQuery walk;
            walk.equals("isLeave", false)
                .where("\"chiName\" LIKE ? ESCAPE '\\'", {dbQuery::containsPattern(search.text)})
                .orderBy("sid");
            results.back().walkMs =
                measureStep(
                    runs, [&] { saveADrug(*db); }, [&] { (void)selectIds<Patient>(walk); })
                    .first;
            dbQuery narrowed;
            narrowed.equals("isLeave", false).contains("chiName", search.text).orderBy("sid");
            results.back().piecesMs =
                measureStep(
                    runs, [&] { saveADrug(*db); }, [&] { (void)selectIds<Patient>(narrowed); })
                    .first;
        }
        form->chiName->clear();
        form->close();
    }
    runToIdle();
    malloc_trim(0); // as the main window does when a window closes

    // F3: the drug list opens with the drugs in use by name.
    {
        std::unique_ptr<TDrugListForm> form;
        const auto [t, cold] = measureBoth([&] { form.reset(); }, [&] { stepOpenDrugs(form); });
        record("F3 opens the drug list", shownRows(form.get()), t, cold,
               drugColumns + QStringLiteral(" ORDER BY name, _id") + firstPage(), false);
        // BENCH_LISTS_GRAB=FILE.png: a picture of the list as drawn, to look at.
        if (const QString grab = qEnvironmentVariable("BENCH_LISTS_GRAB"); !grab.isEmpty())
            form->grab().save(grab);

        const auto [first, firstCold] = measureBoth(
            [&] {
                form->name->clear();
                form->refreshList();
                runToIdle();
            },
            [&] { benchStepKey(form->name, Qt::Key_P, QStringLiteral("p")); });
        record("first letter after F3", shownRows(form.get()), first, firstCold,
               drugColumns + QStringLiteral(" AND name LIKE 'P%' ESCAPE '\\' ORDER BY name, _id") +
                   firstPage(),
               true);

        const auto [empty, emptyCold] = measureBoth(
            [&] {
                form->name->setText(QStringLiteral("P"));
                form->name->end(false);
                form->refreshList();
                runToIdle();
            },
            [&] { benchStepKey(form->name, Qt::Key_Backspace, QString()); });
        record("BackSpace to an empty box", shownRows(form.get()), empty, emptyCold,
               drugColumns + QStringLiteral(" ORDER BY name, _id") + firstPage(), true);
        form->close();
    }
    runToIdle();
    malloc_trim(0);

    // The resident form, made, loaded and shown as F3 on a row of the resident list makes it
    // (without the list behind it): for a resident without medication lines (what the empty
    // catalogue is compared with) and for one with ten.
    {
        const ResidentFormTimes bare = measureResidentForm(withoutLines, runs);
        record("form opens, no lines", ListModel::pageRows, bare.open, bare.openCold,
               quickAddSql(QString()), false);
        const ResidentFormTimes full = measureResidentForm(withLines, runs);
        record("form opens, 10 lines", ListModel::pageRows, full.open, full.openCold,
               quickAddSql(QString()), false);
        record("form: letter P, quick-add", full.rowsAfterLetter, full.letter, full.letterCold,
               quickAddSql(QStringLiteral("P")), true);
        record("form: BackSpace, quick-add", full.rowsAfterBackspace, full.backspace,
               full.backspaceCold, quickAddSql(QString()), true);
    }
    runToIdle();
    malloc_trim(0);
    run.memoryMb = statusMb("VmRSS:");

    for (Result& r : results) {
        if (once)
            break;
        r.shellRowsMs = shellMs(run.dataFile, r.sql + ';', 11);
        QString idsOnly = r.sql;
        idsOnly.replace(QRegularExpression(QStringLiteral("^SELECT .* FROM")),
                        QStringLiteral("SELECT _id FROM"));
        r.shellIdsMs = shellMs(run.dataFile, idsOnly + ';', 11);
    }
    return run;
}

double ratio(double ms, double shellMs) {
    return shellMs > 0 ? ms / shellMs : -1;
}

void printScale(const ScaleRun& run, int runs) {
    std::printf("\n== %dx a home's data: %d residents (and one new, without lines), %d drugs "
                "(%d in use), %d medication lines\n"
                "windows shown (%s), event loop run until idle; median of %d runs after one "
                "warm-up; bar 16 ms;\nshell: the sqlite3 shell's time for the same rows; x shell = "
                "wall / shell rows.\n\n",
                run.scale * 100, run.residents, run.drugs, run.drugs - run.drugs / 50, run.lines,
                qPrintable(QGuiApplication::platformName()), runs);
    std::printf("%-28s %7s %9s %9s %11s %10s %8s\n", "step", "rows", "wall ms", "cpu ms",
                "shell rows", "shell ids", "x shell");
    for (const Result& r : run.results)
        std::printf("%-28s %7d %9.2f %9.2f %11.2f %10.2f %8.1f%s\n", r.step, r.rows, r.warm.first,
                    r.warm.second, r.shellRowsMs, r.shellIdsMs, ratio(r.warm.first, r.shellRowsMs),
                    r.warm.first < 16 ? "" : "  over 16 ms");
    std::printf("\ncold: the same steps right after a write (every search walks its index):\n\n");
    std::printf("%-28s %7s %9s %9s %11s %10s %8s %11s %10s\n", "step", "rows", "wall ms", "cpu ms",
                "shell rows", "shell ids", "x shell", "walk before", "ids after");
    for (const Result& r : run.results) {
        std::printf("%-28s %7d %9.2f %9.2f %11.2f %10.2f %8.1f", r.step, r.rows, r.cold.first,
                    r.cold.second, r.shellRowsMs, r.shellIdsMs, ratio(r.cold.first, r.shellRowsMs));
        if (r.walkMs >= 0)
            std::printf(" %11.2f %10.2f", r.walkMs, r.piecesMs);
        std::printf("%s\n", r.cold.first < 16 ? "" : "  over 16 ms");
    }
    std::printf("\nresident memory after every window was closed: %.0f MB (data file %.0f MB)\n",
                run.memoryMb, QFileInfo(run.dataFile).size() / 1048576.0);
}

const char* met(bool yes) {
    return yes ? "met" : "NOT met";
}

// A step may grow by this much from 100x to 1,000x whatever its ratio: below it the timer's and
// the shared machine's noise decide, not the data.
constexpr double growthFloorMs = 1.0;

void printTargets(const std::optional<ScaleRun>& x100, const std::optional<ScaleRun>& x1000,
                  const std::optional<ResidentFormTimes>& empty) {
    std::printf("\n== targets\n\n");
    std::printf("%-58s %-44s %s\n", "target", "figures", "");
    bool all = true;
    const auto line = [&](const char* target, const QString& figures, std::optional<bool> ok) {
        std::printf("%-58s %-44s %s\n", target, qPrintable(figures),
                    ok ? met(*ok) : "not measured");
        all = all && ok.value_or(false);
    };
    if (x100) {
        const Result* slowest = nullptr;
        double worst = 0;
        for (const Result& r : x100->results)
            if (r.key && std::max(r.warm.first, r.cold.first) >= worst) {
                worst = std::max(r.warm.first, r.cold.first);
                slowest = &r;
            }
        line("every key < 16 ms at 100x (warm and cold)",
             QStringLiteral("slowest %1 ms: %2").arg(worst, 0, 'f', 2).arg(slowest->step),
             worst < 16);
    } else
        line("every key < 16 ms at 100x (warm and cold)", QString(), std::nullopt);
    if (x100 && empty) {
        const auto& opens = x100->results;
        const auto bare = std::find_if(opens.begin(), opens.end(), [](const Result& r) {
            return QByteArray(r.step) == "form opens, no lines";
        });
        const double more = bare->warm.first - empty->open.first;
        line("resident form opens at 100x within 5 ms of empty catalogue",
             QStringLiteral("%1 ms against %2 ms: %3 ms (cpu %4)")
                 .arg(bare->warm.first, 0, 'f', 2)
                 .arg(empty->open.first, 0, 'f', 2)
                 .arg(more, 0, 'f', 2)
                 .arg(bare->warm.second - empty->open.second, 0, 'f', 2),
             more <= 5);
    } else
        line("resident form opens at 100x within 5 ms of empty catalogue", QString(), std::nullopt);
    if (x100 && x1000) {
        bool grew = false;
        double worstRatio = 0;
        QString worstStep;
        std::printf("%-58s\n", "at 1,000x no step over twice its 100x time:");
        std::printf("  %-32s %9s %9s %7s %9s\n", "step (warm / cold)", "100x ms", "1000x ms",
                    "ratio", "limit ms");
        for (std::size_t i = 0; i < x100->results.size() && i < x1000->results.size(); ++i) {
            const Result& a = x100->results[i];
            const Result& b = x1000->results[i];
            for (const auto& [kind, ta, tb] : {std::tuple{"warm", a.warm.first, b.warm.first},
                                               std::tuple{"cold", a.cold.first, b.cold.first}}) {
                const double limit = std::max(2 * ta, ta + growthFloorMs);
                std::printf("  %-27s %4s %9.2f %9.2f %7.2f %9.2f %s\n", a.step, kind, ta, tb,
                            tb / ta, limit, tb <= limit ? "" : "NOT met");
                grew = grew || tb > limit;
                if (tb / ta > worstRatio && tb > ta + growthFloorMs) {
                    worstRatio = tb / ta;
                    worstStep = QStringLiteral("%1 (%2)").arg(a.step, kind);
                }
            }
        }
        line("at 1,000x no step over twice its 100x time (or +1 ms)",
             worstStep.isEmpty()
                 ? QStringLiteral("none grew by more than 1 ms")
                 : QStringLiteral("worst %1x: %2").arg(worstRatio, 0, 'f', 2).arg(worstStep),
             !grew);
    } else
        line("at 1,000x no step over twice its 100x time (or +1 ms)", QString(), std::nullopt);
    if (x1000)
        line("memory at 1,000x, every window opened and closed < 200 MB",
             QStringLiteral("%1 MB resident (VmRSS)").arg(x1000->memoryMb, 0, 'f', 0),
             x1000->memoryMb < 200);
    else
        line("memory at 1,000x, every window opened and closed < 200 MB", QString(), std::nullopt);
    std::printf("\nkeys: every step that is one key in an open window (a letter, BackSpace, Enter "
                "in a search box, the order chosen); opening a window is judged by the other "
                "targets.\nA step may grow from 100x to 1,000x by %.0f ms whatever its ratio: "
                "below that the timer's and the shared machine's noise decide, not the data.\n"
                "all targets: %s\n",
                growthFloorMs, all ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool once = arguments.contains(QStringLiteral("--once"));
    const int runs = once ? 1 : 21;
    std::vector<int> scales;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--scales"));
        at >= 0 && at + 1 < arguments.size()) {
        for (const QString& scale : arguments[at + 1].split(','))
            scales.push_back(std::max(1, scale.toInt()));
    } else
        scales.push_back(std::max(1, qEnvironmentVariableIntValue("BENCH_LISTS_SCALE")));
    printLoad("at start");

    QTemporaryDir temporary;
    const QString kept = qEnvironmentVariable("BENCH_LISTS_DATA");
    const QString folder = kept.isEmpty() ? temporary.path() : kept;

    // The resident form with an empty catalogue, what the catalogue's cost is measured against.
    std::optional<ResidentFormTimes> empty;
    {
        auto db = openBenchData(folder + QStringLiteral("/empty"), [] { makeFormCatalogue(0); });
        dbCursor<Patient> resident;
        resident.select();
        empty = measureResidentForm(*resident, runs);
    }
    std::printf("\nempty catalogue: the resident form opens in %.2f ms (cpu %.2f), cold %.2f ms\n",
                empty->open.first, empty->open.second, empty->openCold.first);

    std::optional<ScaleRun> x100, x1000;
    for (int scale : scales) {
        ScaleRun run = runScale(folder + '/' + QString::number(scale), scale, runs, once);
        printScale(run, runs);
        if (scale == 1)
            x100 = std::move(run);
        else if (scale == 10)
            x1000 = std::move(run);
    }
    if (!once)
        std::printf("\nshell: sqlite3 %s, rows to /dev/null; queries at 100x:\n",
                    sqlite3_libversion());
    if (x100 && !once)
        for (const Result& r : x100->results)
            std::printf("  %s: %s\n", r.step, r.sql.toUtf8().constData());
    printTargets(x100, x1000, empty);
    printLoad("at end");
    return 0;
}

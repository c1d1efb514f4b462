// How long the two list windows take at a hundred times a home's data (10,000 residents,
// 50,000 drugs of which 49,000 in use, 100,000 medication lines), with the windows shown
// (offscreen): opening each list, the first letter typed into the drug box, the refill when
// the box is emptied again, the resident list in bed and in name order, a name search. Each
// step is timed from the event that starts it until the repaint after it is done; the same
// query run by the sqlite3 shell on the same data file is shown beside it. Each step is timed
// twice: as repeated on unchanged data (the database gives the identifiers of its last walk
// again) and cold, right after a drug was saved, when every search walks its index again.
//
//   bench_lists            medians of repeated runs, and the sqlite3 shell's times
//   bench_lists --once     every step once, no shell: for valgrind --tool=callgrind
//                          --collect-atstart=no '--toggle-collect=*namespace)::step*'
//   BENCH_LISTS_GRAB=FILE  saves a picture of the drug list as it was drawn
//   BENCH_LISTS_DATA=DIR   keeps the data file in DIR and uses it again on the next run
//                          (a run under valgrind then skips making 160,000 records)
//   BENCH_LISTS_SCALE=10   ten times the data: 100,000 residents, 500,000 drugs (1,000 times
//                          a home's)
//
// The name searches are timed as the user waits for them (Enter in the name box, the list
// redrawn, or the message that nothing was found shown and closed), and beside them the walk the
// same search needed before the pieces' index (every resident's name compared), cold, in the
// program; the shell runs that walk too.
#include "benchutil.h"
#include "benchwindows.h"
#include "drugs/druglistform.h"
#include "residents/patientlistform.h"
#include "storage/storage.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

const char16_t surnames[] = u"陳李張黃何林王吳劉蔡楊許鄭謝郭梁";
const char16_t given[] = u"大小文明志美玉華國英";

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

struct Result {
    const char* step;
    int rows;
    double wallMs;
    double cpuMs;
    double coldWallMs; // right after a change to the data
    double coldCpuMs;
    QString sql;          // what the list asks the data file, for the shell
    double walkMs = -1;   // the same search walking every row, as before the pieces' index
    double piecesMs = -1; // the search's identifiers alone, narrowed by the pieces' index
};

// The sqlite3 shell's median "real" time for sql on the data file (rows written to /dev/null).
double shellMs(const QString& file, const QString& sql, int runs) {
    QString script = QStringLiteral("PRAGMA case_sensitive_like=ON;\n.output /dev/null\n"
                                    "%1\n.timer on\n")
                         .arg(sql);
    for (int i = 0; i < runs; ++i)
        script += sql + '\n';
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {file});
    if (!shell.waitForStarted(5000))
        return -1;
    shell.write(script.toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(120000);
    std::vector<double> times;
    static const QRegularExpression real(QStringLiteral("Run Time: real ([0-9.]+)"));
    auto it = real.globalMatch(QString::fromUtf8(shell.readAllStandardOutput()));
    while (it.hasNext())
        times.push_back(it.next().captured(1).toDouble() * 1000);
    if (times.empty())
        return -1;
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

// The steps, each a function of its own so that callgrind can count them apart.
__attribute__((noinline)) void stepOpenResidents(QApplication& app,
                                                 std::unique_ptr<TBenchPatientList>& form) {
    form = std::make_unique<TBenchPatientList>(nullptr);
    form->show();
    app.processEvents();
}
__attribute__((noinline)) void stepOpenDrugs(QApplication& app,
                                             std::unique_ptr<TDrugListForm>& form) {
    form = std::make_unique<TDrugListForm>(nullptr);
    form->show();
    app.processEvents();
}
__attribute__((noinline)) void stepTypeKey(QApplication& app, QLineEdit* box, int code,
                                           const QString& text) {
    benchKey(box, code, text);
    app.processEvents();
}
__attribute__((noinline)) void stepResidentSearch(QApplication& app, TBenchPatientList& form) {
    form.refreshList();
    app.processEvents();
}
__attribute__((noinline)) void stepNameSearch(QApplication& app, QLineEdit* box) {
    // A search that finds nothing says so in a message box: closed as soon as it is up.
    QTimer::singleShot(0, [] {
        if (QWidget* message = QApplication::activeModalWidget())
            message->close();
    });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(box, &enter);
    app.processEvents();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool once = app.arguments().contains(QStringLiteral("--once"));
    const int runs = once ? 1 : 21;
    printLoad("at start");

    QTemporaryDir temporary;
    const QString kept = qEnvironmentVariable("BENCH_LISTS_DATA");
    const QString folder = kept.isEmpty() ? temporary.path() : kept;
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    const bool made = QFile::exists(QStringLiteral("Dosarix.tvr"));
    auto db = std::make_unique<tavroDatabase>();
    if (!db->open())
        return 1;

    const int scale = std::max(1, qEnvironmentVariableIntValue("BENCH_LISTS_SCALE"));
    const int drugs = 50000 * scale, residents = 10000 * scale, linesEach = 10;
    dbWrite([&] {
        for (int i = 0; i < drugs && !made; ++i) {
            insert(benchCatalogueDrug(i, benchDrugName(i)));
        }
        for (int i = 0; i < residents && !made; ++i) {
            Patient p;
            for (int l = 0; l < linesEach; ++l) {
                DrugTake line;
                line.drug = dbReference<Drug>((i * 37 + l * 101) % drugs + 1);
                line.quantity = "1";
                line.day = "3";
                line.m1 = "7";
                p.takes.append(insert(line));
            }
            const QString name = QString(QChar(surnames[i % 16])) + QChar(given[(i / 10) % 10]) +
                                 QChar(given[i % 10]);
            p.id = i + 1;
            p.sid = QByteArray::number(i + 1).constData();
            p.chiName = name.toUtf8().constData();
            p.hkid = QStringLiteral("A%1(3)").arg(100000 + i).toUtf8().constData();
            p.tel = QByteArray::number(23000000 + i).constData();
            insert(p);
        }
    });
    // Opened afresh, as the program finds the file at start.
    db.reset();
    db = std::make_unique<tavroDatabase>();
    if (!db->open())
        return 1;
    const bool strokeKey = hasColumn(*db, "Patient", "chiNameStrokeKey");

    std::vector<Result> results;
    const auto record = [&](const char* step, int rows, std::pair<double, double> t,
                            std::pair<double, double> cold, const QString& sql) {
        results.push_back({step, rows, t.first, t.second, cold.first, cold.second, sql});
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
        const auto [t, cold] =
            measureBoth([&] { form.reset(); }, [&] { stepOpenResidents(app, form); });
        record("F2 opens the resident list", shownRows(form.get()), t, cold,
               patientColumns + QStringLiteral(" ORDER BY sid, _id"));

        for (int sort : {0, 1}) {
            form->sortBy->blockSignals(true);
            form->sortBy->setCurrentIndex(sort);
            form->sortBy->blockSignals(false);
            const auto [s, sortCold] = measureBoth([] {}, [&] { stepResidentSearch(app, *form); });
            record(sort == 0 ? "resident list, all, by bed" : "resident list, all, by name",
                   shownRows(form.get()), s, sortCold,
                   patientColumns + (sort == 0   ? QStringLiteral(" ORDER BY sid, _id")
                                     : strokeKey ? QStringLiteral(" ORDER BY chiNameStrokeKey, _id")
                                                 : QStringLiteral(" ORDER BY chiName, _id")));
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
                                                     [&] { stepNameSearch(app, form->chiName); });
            record(search.step, shownRows(form.get()), s, searchCold,
                   patientColumns + QStringLiteral(" AND chiName LIKE '%") + search.text +
                       QStringLiteral("%' ESCAPE '\\' ORDER BY sid, _id"));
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
    }

    // F3: the drug list opens with the 49,000 drugs in use by name.
    {
        std::unique_ptr<TDrugListForm> form;
        const auto [t, cold] =
            measureBoth([&] { form.reset(); }, [&] { stepOpenDrugs(app, form); });
        record("F3 opens the drug list", shownRows(form.get()), t, cold,
               drugColumns + QStringLiteral(" ORDER BY name, _id"));
        // BENCH_LISTS_GRAB=FILE.png: a picture of the list as drawn, to look at.
        if (const QString grab = qEnvironmentVariable("BENCH_LISTS_GRAB"); !grab.isEmpty())
            form->grab().save(grab);

        const auto [first, firstCold] = measureBoth(
            [&] {
                form->name->clear();
                form->refreshList();
                app.processEvents();
            },
            [&] { stepTypeKey(app, form->name, Qt::Key_P, QStringLiteral("p")); });
        record("first letter after F3", shownRows(form.get()), first, firstCold,
               drugColumns + QStringLiteral(" AND name LIKE 'P%' ESCAPE '\\' ORDER BY name, _id"));

        const auto [empty, emptyCold] = measureBoth(
            [&] {
                form->name->setText(QStringLiteral("P"));
                form->name->end(false);
                form->refreshList();
                app.processEvents();
            },
            [&] { stepTypeKey(app, form->name, Qt::Key_Backspace, QString()); });
        record("BackSpace to an empty box", shownRows(form.get()), empty, emptyCold,
               drugColumns + QStringLiteral(" ORDER BY name, _id"));
    }

    std::printf("\n%d residents, %d drugs (%d in use), %d medication lines;\n"
                "windows shown offscreen; median of %d runs after one warm-up; bar 16 ms.\n\n",
                residents, drugs, drugs - drugs / 50, residents * linesEach, runs);
    std::printf("%-30s %7s %10s %10s %12s %12s\n", "step", "rows", "wall ms", "cpu ms",
                "shell rows", "shell ids");
    const QString file = QString::fromStdString(db->dataFile());
    std::vector<std::pair<double, double>> shell;
    for (const Result& r : results) {
        double full = -1, ids = -1;
        if (!once) {
            full = shellMs(file, r.sql + ';', 11);
            QString idsOnly = r.sql;
            idsOnly.replace(QRegularExpression(QStringLiteral("^SELECT .* FROM")),
                            QStringLiteral("SELECT _id FROM"));
            ids = shellMs(file, idsOnly + ';', 11);
        }
        shell.emplace_back(full, ids);
        std::printf("%-30s %7d %10.2f %10.2f %12.2f %12.2f %s\n", r.step, r.rows, r.wallMs, r.cpuMs,
                    full, ids, r.wallMs < 16 ? "" : "  over 16 ms");
    }
    std::printf("\ncold: the same steps right after a drug was saved (every search walks its "
                "index):\n\n");
    std::printf("%-30s %7s %10s %10s %12s %12s %12s %12s\n", "step", "rows", "wall ms", "cpu ms",
                "shell rows", "shell ids", "walk before", "ids after");
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        std::printf("%-30s %7d %10.2f %10.2f %12.2f %12.2f %12.2f %12.2f %s\n", r.step, r.rows,
                    r.coldWallMs, r.coldCpuMs, shell[i].first, shell[i].second, r.walkMs,
                    r.piecesMs, r.coldWallMs < 16 ? "" : "  over 16 ms");
    }
    std::printf("\nwalk before: the search's identifiers found by comparing every resident's "
                "name,\nas before the pieces' index (cold, in the program; the shell runs "
                "that walk too);\nids after: the same identifiers narrowed by the pieces' "
                "index (cold).\n");
    std::printf("\nshell queries (sqlite3 %s, rows to /dev/null):\n", sqlite3_libversion());
    for (const Result& r : results)
        std::printf("  %s: %s\n", r.step, r.sql.toUtf8().constData());
    printLoad("at end");
    return 0;
}

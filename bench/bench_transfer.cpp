// Residents exported to an .xls file and imported back, with the real LibreOffice started for
// each (as each F5 or F6 does), the progress counting included; beside the export, the office's
// own command-line conversion of the same rows (a CSV file to .xls, a whole soffice process,
// its start included) on the same machine at the same time.
//
// Usage: bench_transfer [SIZES] [RUNS]
//   SIZES  residents, comma-separated (default 5000,50000)
//   RUNS   timed runs per step after one warm-up, medians printed (default 3)
//   BENCH_TRANSFER_KEEP=DIR  keeps each size's export as DIR/residents-N.xls (to compare the
//                            files two versions of the program write)
//
// The office converts the CSV file twice: read as UTF-8 with every quoted field kept as text
// (the cells our export writes), and with its defaults, which read the UTF-8 file in another
// character set (the texts come out garbled) and turn dates into numbers. The target: our
// export in at most half the office's own time.

#include "benchutil.h"
#include "office/tavroexcel.h"
#include "residents/patient_transfer.h"
#include "storage/storage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Processor time of the program and the processes it started and waited for (the office):
// on a busy machine this says more about the work than the wall clock.
double cpuMs() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The same texts the export writes, one resident a line, every field quoted.
void writeCsv(const QString& path, const std::vector<oid_t>& ids) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    auto line = [&](const QStringList& cells) {
        QStringList quoted;
        for (QString cell : cells)
            quoted << QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                          QLatin1Char('"');
        file.write(quoted.join(QLatin1Char(',')).toUtf8() + "\n");
    };
    line(residentSheetHeaders());
    dbCursor<Patient> cursor;
    for (oid_t id : ids) {
        cursor.at(dbReference<Patient>(id));
        line(residentSheetRow(*cursor));
    }
}

// One whole office process converting csv to .xls in outDir, with a private profile.
void officeConvert(const QString& csv, const QString& outDir, const QString& profile,
                   const QString& inFilter) {
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                     QStringLiteral("-env:UserInstallation=") +
                         QUrl::fromLocalFile(profile).toString()};
    if (!inFilter.isEmpty())
        args << QStringLiteral("--infilter=") + inFilter;
    args << QStringLiteral("--convert-to") << QStringLiteral("xls") << QStringLiteral("--outdir")
         << outDir << csv;
    QProcess office;
    office.start(QStringLiteral("soffice"), args);
    if (!office.waitForFinished(-1) || office.exitCode() != 0)
        std::fprintf(stderr, "soffice failed: %s\n", office.readAllStandardError().constData());
}

struct Timed {
    double wallMs = 0;
    double cpuMs = 0;
};

Timed timed(int runs, const std::function<void()>& fn) {
    std::vector<double> cpu;
    const double wall = medianMicros(runs, [&] {
        const double before = cpuMs();
        fn();
        cpu.push_back(cpuMs() - before);
    });
    return {wall / 1000, median(cpu)};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> sizes;
    for (const QString& n : QString::fromLocal8Bit(argc > 1 ? argv[1] : "5000,50000")
                                .split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes.push_back(std::max(1, n.toInt()));
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    // What the progress window is told; the window itself shows only past a second.
    int reports = 0;
    const TransferProgress progress = [&](int, int) {
        ++reports;
        return true;
    };
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString profile = dir.filePath(QStringLiteral("office-profile"));
    tavroDatabase db;
    if (!db.open())
        return 1;
    std::vector<oid_t> ids;
    std::printf("wall ms (processor ms of program + office), medians of %d; target: export <= "
                "0.5 x the office's conversion\n",
                runs);
    for (const int residents : sizes) {
        dbWrite([&] {
            for (int i = int(ids.size()) + 1; i <= residents; ++i) {
                Patient p;
                p.id = i;
                p.sid = QString::number(i).toUtf8().constData();
                p.chiName = QStringLiteral("院友%1").arg(i).toUtf8().constData();
                p.engName = "盤尼西林";
                p.hkid = "A123456(7)";
                p.address = "九龍彌敦道 1 號\r\n3 樓";
                p.tel = "23456789";
                p.regDate = dbDateTime(2020, 1, 1 + i % 28);
                p.birthDate = tavroTDateTime(
                    toCalendarReal(QDateTime(QDate(1930 + i % 40, 1 + i % 12, 1), QTime())));
                p.sex = i % 2;
                ids.push_back(insert(p).oid);
            }
        });
        const std::vector<oid_t> some(ids.begin(), ids.begin() + residents);
        const QString file = dir.filePath(QStringLiteral("residents.xls"));
        const Timed exported = timed(runs, [&] {
            QFile::remove(file);
            TTavroExcel excel(file);
            excel.setVisible(false);
            writeResidents(excel, some, progress);
            excel.save(file);
            excel.close();
        });
        if (qEnvironmentVariableIsSet("BENCH_TRANSFER_KEEP")) {
            const QString kept = QDir(qEnvironmentVariable("BENCH_TRANSFER_KEEP"))
                                     .filePath(QStringLiteral("residents-%1.xls").arg(residents));
            QFile::remove(kept);
            QFile::copy(file, kept);
        }
        int imported = 0;
        const Timed import = timed(runs, [&] {
            // In an edit, as the import runs, undone so that every run imports the same rows.
            dbEdit edit(db);
            TTavroExcel excel(file, TTavroExcel::OpenMode::Existing);
            excel.setVisible(false);
            imported = readResidents(excel, progress);
            edit.cancel();
        });
        const QString csv = dir.filePath(QStringLiteral("residents.csv"));
        writeCsv(csv, some);
        const QString converted = dir.filePath(QStringLiteral("converted"));
        const Timed asText = timed(runs, [&] {
            officeConvert(csv, converted, profile, QStringLiteral("CSV:44,34,76,1,,0,true"));
        });
        const Timed asDefault =
            timed(runs, [&] { officeConvert(csv, converted, profile, QString()); });
        std::printf("%d residents: export %.0f (%.0f), import %.0f (%.0f) of %d rows\n", residents,
                    exported.wallMs, exported.cpuMs, import.wallMs, import.cpuMs, imported);
        auto compare = [&](const char* how, const Timed& office) {
            const double ratio = exported.wallMs / office.wallMs;
            std::printf("  office's conversion, %s: %.0f (%.0f); export / office %.2f: target "
                        "%s\n",
                        how, office.wallMs, office.cpuMs, ratio, ratio <= 0.5 ? "met" : "NOT met");
        };
        compare("CSV read as UTF-8 texts (the same cells)", asText);
        compare("its defaults (texts garbled, dates made numbers)", asDefault);
        std::fflush(stdout);
    }
    return 0;
}

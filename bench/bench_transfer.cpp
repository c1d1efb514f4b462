// 5,000 residents exported to an .xls file and imported back, with the real LibreOffice
// started for each (as each F5 or F6 does), the progress counting included.
//
// Usage: bench_transfer [RUNS]   (default 3)

#include "benchutil.h"
#include "office/tavroexcel.h"
#include "residents/patient_transfer.h"
#include "storage/storage.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int residents = 5000;
    // What the progress window is told; the window itself shows only past a second.
    int reports = 0;
    const TransferProgress progress = [&](int, int) {
        ++reports;
        return true;
    };
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    tavroDatabase db;
    if (!db.open())
        return 1;
    std::vector<oid_t> ids;
    dbWrite([&] {
        for (int i = 1; i <= residents; ++i) {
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
    const QString file = dir.filePath(QStringLiteral("residents.xls"));
    // Processor time of the program and the office it started (a child, counted once it
    // ended): on a busy machine this says more about the work than the wall clock.
    std::vector<double> exportCpu, importCpu;
    auto cpuMs = [] {
        rusage self{}, children{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
        return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) +
               ms(children.ru_stime);
    };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double exportTime = medianMicros(runs, [&] {
        const double cpu = cpuMs();
        QFile::remove(file);
        TTavroExcel excel(file);
        excel.setVisible(false);
        writeResidents(excel, ids, progress);
        excel.save(file);
        excel.close();
        exportCpu.push_back(cpuMs() - cpu);
    });
    int imported = 0;
    const double importTime = medianMicros(runs, [&] {
        const double cpu = cpuMs();
        {
            // In an edit, as the import runs, undone so that every run imports the same rows.
            dbEdit edit(db);
            TTavroExcel excel(file, TTavroExcel::OpenMode::Existing);
            excel.setVisible(false);
            imported = readResidents(excel, progress);
            edit.cancel();
        }
        importCpu.push_back(cpuMs() - cpu);
    });
    std::printf("%d residents: export %.0f ms, import %.0f ms (%d rows), office start included, "
                "medians of %d\n",
                residents, exportTime / 1000, importTime / 1000, imported, runs);
    std::printf("processor time (program + office): export %.0f ms, import %.0f ms, medians\n",
                median(exportCpu), median(importCpu));
    return 0;
}

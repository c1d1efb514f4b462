#pragma once

// What the window benchmarks share: the drug names of the large catalogues, keys sent to a
// window, the event loop run until idle, a step timed in wall and main-thread processor time,
// the resident form's steps, and the process's resident memory.
#include "benchutil.h"
#include "residents/patientform.h"
#include "storage/storage.h"
#include "ui/listmodel.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QString>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A key pressed and released in target.
inline void benchKey(QWidget* target, int code, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Counts every event delivered in the main thread, whatever its receiver: a pass of the event
// loop that delivered none found nothing left to do.
class EventCounter : public QObject {
public:
    explicit EventCounter(QObject* application) : QObject(application) {
        application->installEventFilter(this);
    }
    long count = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
};

// A window shown but not exposed yet: on an X server the window manager frames and maps it
// before the server says it can be drawn, and the first paint waits for that.
inline bool windowWaitingForExpose() {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && !window->isExposed())
            return true;
    return false;
}

// Runs the event loop until it is idle, as the user sees a window once it stops changing:
// posted events (the deferred paints and layouts), zero timers and what they post in turn,
// and deletions deferred to the loop, until a whole pass delivers no event and every window
// shown has been exposed (and so painted). Returns false if it never came to rest (something
// keeps posting, or a window is not exposed within 2 s); the step's time then says so.
inline bool runToIdle() {
    static EventCounter* counter = new EventCounter(QCoreApplication::instance());
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 10000; ++pass) {
        const long before = counter->count;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (counter->count != before)
            continue;
        if (!windowWaitingForExpose())
            return true;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2))
            return false;
        // Nothing to do until the server answers: wait for its events (a timer wakes the wait).
        QTimer::singleShot(1, [] {});
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return false;
}

// Times `step` (prepare runs before each, untimed): median wall time and main-thread
// processor time in milliseconds, after one warm-up when runs > 1.
template <class Prepare, class Step>
std::pair<double, double> measureStep(int runs, Prepare prepare, Step step) {
    std::vector<double> wall, cpu;
    const int warmUp = runs > 1 ? 1 : 0;
    for (int i = 0; i < runs + warmUp; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        step();
        const double cpuEnd = threadCpuMs();
        const auto end = std::chrono::steady_clock::now();
        if (i < warmUp)
            continue;
        wall.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        cpu.push_back(cpuEnd - cpuStart);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

inline void printLoad(const char* when) {
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average %s: %s", when, load.readLine().constData());
}

// A figure of /proc/self/status (VmRSS, VmHWM) in MB.
inline double statusMb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field)) + 1).trimmed().split(' ').first().toDouble() /
                   1024.0;
    return -1;
}

// The resident form's data file: `drugs` catalogue drugs and one resident without medication
// lines, so that the catalogue alone makes the difference between sizes.
inline void makeFormCatalogue(int drugs) {
    for (int i = 0; i < drugs; ++i)
        insert(benchCatalogueDrug(i, benchDrugName(i)));
    Patient p;
    p.id = 1;
    p.sid = "1";
    p.chiName = "陳大文";
    insert(p);
}

// A write the resident form's edit joins: the next search cannot reuse an earlier walk.
inline void benchWriteResident() {
    dbWrite([] {
        dbCursor<Patient> resident(dbCursorForUpdate);
        resident.select();
        resident.update();
    });
}

// The resident form's steps (median wall and main-thread processor ms): opened for a resident
// (shown, painted, the event loop run until idle), a letter typed into its quick-add box and
// BackSpace back to the empty box, each repeated on unchanged data and right after a write.
struct ResidentFormTimes {
    std::pair<double, double> open, openCold, letter, letterCold, backspace, backspaceCold;
    // What the list showed, to see that the keys reached it: rows read, and the first drug.
    int rowsAfterLetter = 0, rowsAfterBackspace = 0;
    QString firstAfterLetter;
};

// The steps apart, so that callgrind can count them.
__attribute__((noinline)) inline void benchStepOpenResidentForm(std::unique_ptr<TPatientForm>& form,
                                                                const Patient& resident) {
    form = std::make_unique<TPatientForm>(nullptr);
    form->loadResident(resident);
    form->show();
    runToIdle();
}

__attribute__((noinline)) inline void benchStepKey(QWidget* target, int code, const QString& text) {
    benchKey(target, code, text);
    runToIdle();
}

inline ResidentFormTimes measureResidentForm(const Patient& resident, int runs) {
    ResidentFormTimes r;
    std::unique_ptr<TPatientForm> form;
    r.open = measureStep(
        runs, [&] { form.reset(); }, [&] { benchStepOpenResidentForm(form, resident); });
    r.openCold = measureStep(
        runs,
        [&] {
            form.reset();
            benchWriteResident();
        },
        [&] { benchStepOpenResidentForm(form, resident); });
    QLineEdit* box = form->drug;
    const auto emptyBox = [&] {
        box->clear();
        form->lookupDrugs();
        runToIdle();
    };
    const auto typedP = [&] {
        box->setText(QStringLiteral("P"));
        box->end(false);
        form->lookupDrugs();
        runToIdle();
    };
    const auto letter = [&] { benchStepKey(box, Qt::Key_P, QStringLiteral("p")); };
    const auto backspace = [&] { benchStepKey(box, Qt::Key_Backspace, QString()); };
    r.letter = measureStep(runs, emptyBox, letter);
    r.letterCold = measureStep(
        runs,
        [&] {
            emptyBox();
            benchWriteResident();
        },
        letter);
    r.rowsAfterLetter = rowCount(*form->drugs);
    r.firstAfterLetter = form->drugs->model()->index(0, 1).data().toString();
    r.backspace = measureStep(runs, typedP, backspace);
    r.rowsAfterBackspace = rowCount(*form->drugs);
    r.backspaceCold = measureStep(
        runs,
        [&] {
            typedP();
            benchWriteResident();
        },
        backspace);
    form.reset();
    runToIdle();
    return r;
}

#pragma once

// What the window benchmarks share: the drug names of the large catalogues, keys sent to a
// window, and a step timed in wall and main-thread processor time.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

// Drug i: one name in a hundred begins with "PA", the rest with letter pairs spread over the
// alphabet.
inline QByteArray benchDrugName(int i) {
    static const char* const syllables[] = {"RA", "CE",  "TA",  "MOL", "AM",  "OX",  "IL",
                                            "IN", "AS",  "PI",  "RIN", "MET", "FOR", "MIN",
                                            "LO", "SAR", "TAN", "ZO",  "LE",  "DO"};
    QByteArray name;
    if (i % 100 == 0)
        name = "PA";
    else {
        name = QByteArray(1, char('A' + i % 26)) + char('A' + (i / 26) % 26);
        if (name == "PA")
            name[1] = 'B';
    }
    name += syllables[i % 20];
    name += syllables[(i / 20) % 20];
    name += ' ' + QByteArray::number(i);
    return name;
}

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

#pragma once

#include "storage/records.h"
#include "storage/storage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

// Runs fn `runs` times (after one warm-up) and returns the median in microseconds.
inline double medianMicros(int runs, const std::function<void()>& fn) {
    fn();
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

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

// Catalogue drug number i of the list benchmarks: three doses a day, one drug in fifty stopped.
inline Drug benchCatalogueDrug(int i, const QByteArray& name) {
    Drug d;
    d.name = name;
    d.function = "醫院";
    d.day = "3";
    d.quantity = "1";
    d.unit = "粒";
    d.m1 = "7";
    d.m2 = "77";
    d.a1 = "5";
    d.stopUse = i % 50 == 49;
    return d;
}

// The data file Dosarix.tvr in folder (made there by `make`, inside one write, when it is not
// there yet), opened afresh as the program finds it at start. Exits when it cannot be opened.
template <class Make>
std::unique_ptr<tavroDatabase> openBenchData(const QString& folder, Make make) {
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    const bool made = QFile::exists(QStringLiteral("Dosarix.tvr"));
    auto db = std::make_unique<tavroDatabase>();
    if (!db->open())
        std::exit(1);
    if (!made)
        dbWrite(make);
    db.reset();
    db = std::make_unique<tavroDatabase>();
    if (!db->open())
        std::exit(1);
    return db;
}

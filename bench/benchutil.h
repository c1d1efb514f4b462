#pragma once

#include "storage/records.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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

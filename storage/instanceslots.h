#pragma once

#include <functional>
#include <optional>
#include <string>

// This program's place among the programs that have one data file open. Each running program
// holds one byte of the lock file beside the data file; counting held bytes counts the
// programs, and the kernel gives a dead program's byte back.
class dbInstanceSlots {
public:
    dbInstanceSlots() = default;
    ~dbInstanceSlots() { release(); }
    dbInstanceSlots(const dbInstanceSlots&) = delete;
    dbInstanceSlots& operator=(const dbInstanceSlots&) = delete;

    // Takes a place in lockFile and returns how many programs hold one then, this one
    // included; nothing when no place could be taken (errno tells why). placeTaken runs
    // between taking the place and counting the others.
    std::optional<int> acquire(const std::string& lockFile,
                               const std::function<void()>& placeTaken);
    void release();
    // Programs holding a place, this one included; 0 when this one holds none.
    int count() const;

private:
    int fd_ = -1;
    int slot_ = -1;
};

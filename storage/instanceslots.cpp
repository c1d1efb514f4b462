#include "storage/instanceslots.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int maxInstanceSlots = 64;

// Takes (or, with F_UNLCK, gives up) one byte of the lock file; wait blocks until it is free.
bool lockByte(int fd, int byte, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// The byte after the slots: held by a program while it takes its slot and counts the others,
// for a moment only.
constexpr int attachGate = maxInstanceSlots;

} // namespace

std::optional<int> dbInstanceSlots::acquire(const std::string& lockFile,
                                            const std::function<void()>& placeTaken) {
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return std::nullopt;
    // Two copies started together would each take a slot and then each count the other: both
    // would turn away. Taking the slot and counting happen under the gate, one copy after the
    // other, so the second one alone finds the first.
    const bool gated = lockByte(fd_, attachGate, F_WRLCK, true);
    // Each running program holds one byte of the lock file; counting held bytes counts
    // the programs. The kernel drops the lock when a program dies.
    for (int slot = 0; slot < maxInstanceSlots && slot_ < 0; ++slot)
        if (lockByte(fd_, slot, F_WRLCK, false))
            slot_ = slot;
    if (slot_ >= 0 && placeTaken)
        placeTaken();
    int users = 0;
    if (slot_ >= 0)
        users = count();
    if (gated)
        lockByte(fd_, attachGate, F_UNLCK, false);
    if (slot_ < 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        errno = error;
        return std::nullopt;
    }
    return users;
}

void dbInstanceSlots::release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    slot_ = -1;
}

int dbInstanceSlots::count() const {
    if (fd_ < 0)
        return 0;
    int count = 1;
    for (int slot = 0; slot < maxInstanceSlots; ++slot) {
        if (slot == slot_)
            continue;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = slot;
        fl.l_len = 1;
        if (fcntl(fd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
            ++count;
    }
    return count;
}

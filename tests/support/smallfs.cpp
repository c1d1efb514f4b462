/*
 * Mounts a size-limited tmpfs over a temporary folder, measures its free space and can use it up
 * with a filler file, then free it again. The constructor mounts and records any failure, fill
 * appends blocks until free space reaches the limit, release deletes the filler, and the
 * destructor detaches the mount.
 */
#include "tests/support/smallfs.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

const char* fillerName = "filler";

} // namespace

SmallFileSystem::SmallFileSystem(qint64 bytes) {
    const QByteArray target = QFile::encodeName(dir_.path());
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    // On failure mounted_ stays false and error_ keeps the folder and the errno text.
    if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) ==
        0)
        mounted_ = true;
    else
        error_ = QStringLiteral("mount tmpfs on %1: %2")
                     .arg(dir_.path(), QString::fromLocal8Bit(std::strerror(errno)));
}

SmallFileSystem::~SmallFileSystem() {
    // MNT_DETACH unmounts even if files inside are still open.
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

qint64 SmallFileSystem::freeBytes() const {
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(dir_.path()).constData(), &vfs) != 0)
        return -1;
    // f_bavail counts the blocks an unprivileged write may use, in f_frsize units.
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

bool SmallFileSystem::fill(qint64 leave) {
    const int fd = ::open(QFile::encodeName(filePath(QString::fromLatin1(fillerName))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::vector<char> block(4096, '\x55');
    while (freeBytes() > leave) {
        // The last write asks only for the rest: with 5000 bytes free and leave 0, it writes 4096
        // and then 904. A failing or zero-byte write ends the loop.
        const qint64 n = std::min<qint64>(qint64(block.size()), freeBytes() - leave);
        if (::write(fd, block.data(), std::size_t(std::max<qint64>(n, 1))) <= 0)
            break;
    }
    ::fsync(fd);
    ::close(fd);
    // Free space is checked again, so a write that failed early still reports success if the
    // target was reached.
    return freeBytes() <= leave;
}

void SmallFileSystem::release() {
    ::unlink(QFile::encodeName(filePath(QString::fromLatin1(fillerName))).constData());
}

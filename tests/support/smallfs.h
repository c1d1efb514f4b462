#pragma once

#include <QString>
#include <QTemporaryDir>

// A file system of its own (tmpfs) of `bytes`, mounted on a temporary folder for the
// fixture's lifetime, so that a test can run the program out of disk space for real. Mounting
// needs root, as the tests run in CI; without it isMounted() is false and the test fails.
class SmallFileSystem {
public:
    explicit SmallFileSystem(qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isMounted() const { return mounted_; }
    // Why mounting failed.
    const QString& error() const { return error_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    // Bytes an ordinary write can still use.
    qint64 freeBytes() const;

    // Writes a filler file until at most `leave` bytes are free (0: the disk is full).
    bool fill(qint64 leave = 0);
    // Removes the filler: the space is free again.
    void release();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString error_;
};

/*
 * Builds the folder choice's list by walking from dir up to the root, listing those folders from
 * the root down with a growing indent, and then listing dir's sub-folders one level further in.
 */
#include "backup/folderlist.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

std::vector<FolderLine> folderLines(const QString& dir) {
    const QString directory = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    QStringList ancestors;
    for (QDir d(directory);;) {
        ancestors.prepend(d.absolutePath());
        if (d.isRoot() || !d.cdUp())
            break;
    }
    std::vector<FolderLine> lines;
    int depth = 0;
    for (const QString& a : ancestors) {
        const QString name = QDir(a).isRoot() ? a : QFileInfo(a).fileName();
        // Example for /home/a: "/" has no indent, "  home" has two blanks, "    a" has four and is
        // current, and a's sub-folders get six blanks, since depth ends at 3.
        lines.push_back({QString(depth * 2, QLatin1Char(' ')) + name, a, false});
        ++depth;
    }
    if (!lines.empty())
        lines.back().current = true;
    const QFileInfoList children =
        QDir(directory).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& child : children)
        lines.push_back({QString(depth * 2, QLatin1Char(' ')) + child.fileName(),
                         child.absoluteFilePath(), false});
    return lines;
}

#pragma once

#include <QString>
#include <vector>

// One line of the folder choice's directory list.
struct FolderLine {
    QString label; // the folder's name, indented two blanks a level
    QString path;
    bool current = false; // the folder shown as chosen
};

// The directory list for dir (made absolute and clean): the way from the root down to dir,
// one level further in each line, dir marked current, then dir's sub-folders by name, one
// level further in again. Files and hidden folders are not listed.
std::vector<FolderLine> folderLines(const QString& dir);

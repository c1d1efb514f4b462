#pragma once

#include <QString>

class QWidget;
class tavroDatabase;

// Opens the data file of the current directory for the program, before any window is shown:
// a folder on a local disk that this user may write, no other copy of the program using it,
// room on the disk, and a data file that is sound, not empty, and not written by a newer
// version of the program (such a file is left exactly as it is). Returns what to tell the
// user when the program cannot run: the program's "資料庫開啟錯誤." or "資料庫不能同時開啟.",
// then a line saying which file or folder and what to do. Empty when the data file is open.
QString openProgramDatabase(tavroDatabase& db);

// What the user is told when another program holds the data file locked past the start-up's
// wait.
QString dataFileBusyText(const QString& dataFile);

// Shows a refusal in the message box (owner may be null: no window is shown yet) and writes
// it to standard error, for whoever started the program from a shell.
void showStartupRefusal(const QString& text, QWidget* owner);

// Below this many free bytes on the data file's disk the program does not start: the first
// save would fail.
inline constexpr qint64 startupFreeBytes = 256 * 1024;

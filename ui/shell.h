#pragma once

#include <QString>
#include <functional>

class QWidget;

// Every document the program hands to the desktop (manual, help pages, exported files)
// goes through openWithShell, so tests can see what would have been opened.
// A handler answers true when the desktop took the file, false when it has no viewer for it.
using ShellOpenHandler = std::function<bool(const QString& path)>;

// Hands a file to the desktop's viewer (xdg-open). false, with the reason in the log, when
// the desktop has no opener or its opener gave up; nothing is shown to the user.
bool openWithShell(const QString& path);
// Replaces the desktop opener; returns the previous one. An empty handler restores the default.
ShellOpenHandler setShellOpenHandler(ShellOpenHandler handler);

// Opens a file the program wrote (an export) with the desktop's viewer; tells the user in
// Chinese when the desktop cannot.
bool openDocument(const QString& path, QWidget* owner);

// The path of a file in the database directory ("help/patient.htm").
QString databaseFilePath(const QString& relative);

// F1: a help document of the database directory ("manual.doc", "help/patient.htm") with the
// desktop's viewer; when the desktop cannot show it (or the document is missing), the
// program's own viewer shows its HTML copy (the manual's manual.html, a help page itself);
// when neither can, the user is told.
void openHelp(const QString& relative, QWidget* owner);
// The HTML the program's own viewer shows for a help document, or empty: the copy in the
// database directory, else the one installed with the program.
QString helpHtmlFor(const QString& relative, const QString& programDir);

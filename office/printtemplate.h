#pragma once

// The medication sheet template print.xls. The program's own template carries its version in
// a cell outside the printed area; the copy in a data folder is brought up to date at start
// when it is one of ours, and kept when the home made it its own.

#include <QByteArray>
#include <QString>

// The version of the template this program builds and fills. 2: the home's name, the date of
// birth with the age, the sex, and the days a line is not given marked.
inline constexpr int printTemplateVersion = 2;

// The text of the version cell, and where the cell is (column, row from 1): right of the
// printed area, so it never prints.
QString printTemplateMark(int version);
inline constexpr int printTemplateMarkColumn = 45;
inline constexpr int printTemplateMarkRow = 1;

// The version a template file says it is; 0 for a file without the mark (a template from
// before marks, or a home's own). Read from the file's bytes, without the office.
int printTemplateVersionOf(const QByteArray& contents);
int printTemplateVersionOf(const QString& path);

// Templates this program once shipped without a mark, by their SHA-256.
bool isShippedUnmarkedTemplate(const QByteArray& contents);

enum class TemplateUpdate {
    Missing, // no print.xls in the data folder: left to the user (printing says so)
    Current, // the current version or newer
    Replace, // ours, older: replaced by the current one
    Own,     // not ours, or changed by the home: kept
};
// What to do with the data folder's print.xls, given its bytes.
TemplateUpdate templateUpdateFor(const QByteArray& contents);

// Where the program finds its current template: beside the built program (../templates) or
// the installed one (../share/dosarix/templates). Empty when neither has it.
QString currentPrintTemplate(const QString& programDir);

// Brings the data folder's template up to date with `current`: an older one of ours is
// replaced (its bytes kept beside it as "print.xls.old"). Returns what was found; Replace only
// when the new template is in place.
TemplateUpdate refreshPrintTemplate(const QString& dataTemplate, const QString& current);

// What the user is told, once, when the home's own template was kept: where the current one is
// and how to take it.
QString ownTemplateNotice(const QString& dataTemplate, const QString& current);

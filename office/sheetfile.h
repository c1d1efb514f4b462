#pragma once

// What a file chosen for an import holds, told from its bytes rather than its name: homes
// save comma-separated text under ".xls", and any file can be renamed. Text files are read
// here, cell by cell as text; workbooks go to the office suite.

#include "office/officeplugin.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

enum class SheetFileKind {
    Empty,    // no bytes at all
    Workbook, // a binary or XML workbook (xls, xlsx, ods, flat ODF, HTML table) for the office
    Text,     // plain text: comma-, semicolon- or tab-separated values
    Unknown,  // anything else (a PDF, PostScript or RTF document too): not a spreadsheet
};

// Decides from the first bytes and, for text, from the whole file.
SheetFileKind sheetFileKind(const QByteArray& bytes);

// The characters of a text file: UTF-8 with or without a byte order mark, UTF-16 with one,
// else Big5-HKSCS (what Hong Kong Excel writes). nullopt when the bytes are none of these
// or hold control characters a text never has: the text is never guessed.
std::optional<QString> decodeSheetText(const QByteArray& bytes);

// The rows of a text list, split at the separator found most often in its header line:
// comma, semicolon or tab (comma when there is none). Quoted fields may hold separators,
// doubled quotes and line breaks.
std::vector<QStringList> parseSeparatedText(const QString& text);

// A workbook of one sheet holding rows of texts, read like any other workbook. It can only
// be read: writing, saving and printing throw.
std::unique_ptr<office::Document> textSheet(std::vector<QStringList> rows);

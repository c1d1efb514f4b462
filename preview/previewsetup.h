#pragma once

#include <QString>
#include <optional>

// The paper the print preview keeps between runs: the index of its paper choice and the size
// in millimetres that the size boxes showed.
struct PreviewPaper {
    int pageSize = 1;
    double height = 0;
    double width = 0;
};

// The stored paper (its choice held within paperChoiceCount); none when no data file is open
// or nothing was stored.
std::optional<PreviewPaper> storedPreviewPaper();
// Replaces the stored paper with the one shown. A size box that does not hold a number keeps
// the stored paper as it was (false); so does a closed data file.
bool storePreviewPaper(int pageSize, const QString& height, const QString& width);

// The custom paper typed in the size boxes, height then width in millimetres; none unless
// both are numbers above 0.
struct PaperSizeMm {
    double height = 0;
    double width = 0;
};
std::optional<PaperSizeMm> typedPaperSize(const QString& height, const QString& width);

// What Enter in the "頁數由" box does with its text when the pages number pageCount.
struct PageJump {
    enum Kind { Ignore, BelowOne, BeyondLast, Show } kind = Ignore;
    int page = 0; // the page to show, for Show
};
PageJump pageJump(const QString& text, int pageCount);

// The pages a print takes from the "頁數由" and "至" boxes when the pages number pageCount: the
// last page no further than the last there is. A box that holds no whole number is named (the
// "至" box first, as the user is asked about it first) and nothing is printed.
struct PrintRange {
    enum Fault { None, LastPage, FirstPage } fault = None;
    int first = 0;
    int last = 0;
};
PrintRange printRange(const QString& fromText, const QString& toText, int pageCount);

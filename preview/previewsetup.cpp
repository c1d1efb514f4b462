#include "preview/previewsetup.h"

#include "preview/pagemodel.h"
#include "storage/storage.h"
#include "ui/numbers.h"

#include <algorithm>
#include <stdexcept>

namespace {

bool databaseOpen() {
    try {
        return tavroDatabase::current().isOpen();
    } catch (const dbException&) {
        return false;
    }
}

} // namespace

std::optional<PreviewPaper> storedPreviewPaper() {
    if (!databaseOpen())
        return std::nullopt;
    dbCursor<PrintPreviewSetup> setup;
    if (setup.select() == 0)
        return std::nullopt;
    return PreviewPaper{std::clamp<int>(setup->pageSize, 0, paperChoiceCount - 1),
                        setup->pageHeight, setup->pageWidth};
}

bool storePreviewPaper(int pageSize, const QString& height, const QString& width) {
    if (!databaseOpen())
        return false;
    PrintPreviewSetup record;
    record.pageSize = static_cast<std::int8_t>(pageSize);
    try {
        record.pageHeight = parseNumberText(height);
        record.pageWidth = parseNumberText(width);
    } catch (const std::invalid_argument&) {
        return false;
    }
    dbWrite([&] {
        dbCursor<PrintPreviewSetup> old(dbCursorForUpdate);
        old.select();
        while (!old.isEmpty())
            old.remove();
        insert(record);
    });
    return true;
}

std::optional<PaperSizeMm> typedPaperSize(const QString& height, const QString& width) {
    PaperSizeMm size;
    try {
        size.width = parseNumberText(width);
        size.height = parseNumberText(height);
    } catch (const std::invalid_argument&) {
    }
    if (!(size.width > 0) || !(size.height > 0))
        return std::nullopt;
    return size;
}

PageJump pageJump(const QString& text, int pageCount) {
    bool ok = false;
    const int page = text.trimmed().toInt(&ok);
    if (!ok)
        return {};
    if (page < 1)
        return {PageJump::BelowOne};
    if (page > pageCount)
        return {PageJump::BeyondLast};
    return {PageJump::Show, page};
}

PrintRange printRange(const QString& fromText, const QString& toText, int pageCount) {
    bool ok = false;
    const int last = toText.trimmed().toInt(&ok);
    if (!ok)
        return {PrintRange::LastPage};
    const int first = fromText.trimmed().toInt(&ok);
    if (!ok)
        return {PrintRange::FirstPage};
    return {PrintRange::None, first, std::min(last, pageCount)};
}

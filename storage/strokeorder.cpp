#include "storage/strokeorder.h"

#include "storage/exception.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int strokeCompare(void* collator, int len1, const void* a, int len2, const void* b) {
    const QString left = QString::fromUtf8(static_cast<const char*>(a), len1);
    const QString right = QString::fromUtf8(static_cast<const char*>(b), len2);
    int result = static_cast<QCollator*>(collator)->compare(left, right);
    if (result == 0) {
        // Distinct texts never compare equal, so the order is total.
        const int n = std::memcmp(a, b, static_cast<std::size_t>(std::min(len1, len2)));
        result = n != 0 ? n : len1 - len2;
    }
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void deleteCollator(void* collator) {
    delete static_cast<QCollator*>(collator);
}

// strokekey(text): the bytes that order names as the stroke collation does, by plain byte
// comparison: the collator's sort key (it ends in its only zero byte), then the text itself,
// so that distinct names never share a key.
void strokeKeyFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    auto* collator = static_cast<UCollator*>(sqlite3_user_data(context));
    const char* utf8 = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int utf8Length = sqlite3_value_bytes(argv[0]);
    const QString text = QString::fromUtf8(utf8, utf8Length);
    const auto* chars = reinterpret_cast<const UChar*>(text.utf16());
    uint8_t small[256];
    std::vector<uint8_t> large;
    uint8_t* key = small;
    int32_t length = ucol_getSortKey(collator, chars, int32_t(text.size()), key, sizeof small);
    if (length > int32_t(sizeof small)) {
        large.resize(std::size_t(length));
        key = large.data();
        length = ucol_getSortKey(collator, chars, int32_t(text.size()), key, length);
    }
    if (length <= 0) {
        sqlite3_result_error(context, "no sort key", -1);
        return;
    }
    std::vector<uint8_t> result(key, key + length);
    result.insert(result.end(), utf8, utf8 + utf8Length);
    sqlite3_result_blob(context, result.data(), int(result.size()), SQLITE_TRANSIENT);
}

void closeCollator(void* collator) {
    ucol_close(static_cast<UCollator*>(collator));
}

} // namespace

int registerStrokeOrder(sqlite3* db) {
    auto qtCollator = std::make_unique<QCollator>(
        QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::HongKong));
    if (sqlite3_create_collation_v2(db, "stroke", SQLITE_UTF8, qtCollator.get(), strokeCompare,
                                    deleteCollator) != SQLITE_OK)
        throw dbException(dbException::DatabaseError, "collation");
    qtCollator.release(); // the connection frees it with deleteCollator

    // The Hong Kong collation orders Han characters by stroke count, as the QCollator above.
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("zh_HK", &status);
    if (U_FAILURE(status) || !collator)
        throw dbException(dbException::DatabaseError, "stroke order collator");
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    UVersionInfo version{};
    ucol_getVersion(collator, version);
    if (sqlite3_create_function_v2(db, "strokekey", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, collator,
                                   strokeKeyFunction, nullptr, nullptr, closeCollator) != SQLITE_OK)
        throw dbException(dbException::DatabaseError, "strokekey");
    // Never 0, the number of a file that never recorded one.
    return (version[0] << 24 | version[1] << 16 | version[2] << 8 | version[3]) | 1 << 30;
}

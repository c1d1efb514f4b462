#pragma once

#include <sqlite3.h>

// Orders people's names by stroke count, as Hong Kong readers expect: the collation "stroke"
// and the function strokekey(text), whose bytes order as the collation does (the key columns
// of names hold it, so an index walks names in stroke order). Raises dbException when the
// connection refuses them. Returns the version of the collation's rules (ICU's, which come
// with the system) as one number: the stored keys of names are right as long as it stays.
int registerStrokeOrder(sqlite3* db);

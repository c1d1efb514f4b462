#pragma once

// Everything a window needs to read and write the data file.
#include "storage/cursor.h"
#include "storage/database.h"
#include "storage/datetime.h"
#include "storage/edit.h"
#include "storage/exception.h"
#include "storage/listrows.h"
#include "storage/query.h"
#include "storage/records.h"
#include "storage/text.h"

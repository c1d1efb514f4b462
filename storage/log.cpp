/*
 * Defines the three logging categories that log.h declares, one per area.
 */
#include "storage/log.h"

Q_LOGGING_CATEGORY(lcStorage, "dosarix.storage")
Q_LOGGING_CATEGORY(lcBackup, "dosarix.backup")
Q_LOGGING_CATEGORY(lcProgram, "dosarix.program")

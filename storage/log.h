#pragma once

#include <QLoggingCategory>

// Diagnostics for whoever runs the program from a terminal or reads its log; the user sees
// message boxes. Enable or silence them with QT_LOGGING_RULES ("dosarix.*=false").
Q_DECLARE_LOGGING_CATEGORY(lcStorage)
Q_DECLARE_LOGGING_CATEGORY(lcBackup)
Q_DECLARE_LOGGING_CATEGORY(lcProgram)

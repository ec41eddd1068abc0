#pragma once

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

#include "datafile/DataFileCheck.h"

// For a test's child process that loads files: the loads are checked by the program's own
// file checker, as the program runs it (it starts in milliseconds, where a test executable,
// with every library of the tree behind it, takes a third of a second). The test executable
// itself checks, with the program's check option, when `programs` is false (a test plants
// something in the checker) or when the checker was not built.
inline void useProgramChecker(bool programs = true)
{
    const QString checker = qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/OrvexFileCheck");
    dataFileCheck::setCheckerProgram(programs && QFileInfo(checker).isExecutable()
                                         ? checker
                                         : QCoreApplication::applicationFilePath());
}

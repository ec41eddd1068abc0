#pragma once

#include <QTemporaryDir>

// The temporary folder a benchmark writes its inputs and results in, for the whole run (removed
// at exit).
inline QTemporaryDir& scratchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

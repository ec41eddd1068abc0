#pragma once

// The saving record a recording is started with, as the saving menu fills it in.
#include <QSharedPointer>
#include <QString>

#include "datafile/SavingProperties.h"

// A recording to <folder>/<name>: file index `index` (-1: none in the name) and extension
// `extension` (0 data file, 1 CSV).
inline QSharedPointer<SavingProperties> savingTo(const QString& folder, const QString& name, int index = -1,
                                                 int extension = 0)
{
    auto p = QSharedPointer<SavingProperties>::create();
    p->folder = folder;
    p->fileName = name;
    p->fileIndex = index;
    p->extension = extension;
    return p;
}

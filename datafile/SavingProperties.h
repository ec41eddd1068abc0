#pragma once

#include <QMetaType>
#include <QSharedPointer>
#include <QString>

// The settings of a recording file, edited in the saving settings dialog.
//
// Owners share one record with their dialog; when a record is handed to the saver on its
// thread it is copied first (copyOf), so the saver never reads a record the GUI edits.
struct SavingProperties
{
    QString fileName;          // base name of the recording file
    QString folder;            // without a trailing separator
    int fileIndex = 0;         // negative: the file name carries no number
    int extension = 0;         // key into savingFileExtensions: 0 ".orvex", 1 ".csv"
    bool decimationEnabled = false;
    bool auxFlag = false;
    int decimationFactor = 2;
    int auxValue = 2;
    bool saveRoiData = true;
    bool saveVideo = false;
    bool saveDriverIoA = true;
    bool saveDriverIoB = true;
    bool saveEvents = true;
    // The user confirmed that the file at the final name is to be replaced: the finished file
    // takes its place (only once it is complete) instead of a free name beside it.
    bool replaceExisting = false;

    SavingProperties();

    // A new record holding the values of source (a default record for null).
    static QSharedPointer<SavingProperties> copyOf(const QSharedPointer<SavingProperties>& source);
};

Q_DECLARE_METATYPE(QSharedPointer<SavingProperties>)

// The user's desktop folder, taken once per run.
QString defaultSavingFolder();

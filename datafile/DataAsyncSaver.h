#pragma once

#include <QFile>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <hdf5.h>
#include <opencv2/core.hpp>

#include "datafile/CvMatMetaType.h"
#include "datafile/SavingProperties.h"

class Hdf5Writer;

// Writes acquired sample blocks to a recording file on the saving thread: CSV text or the
// data file. Blocks go to a temporary file during the recording; the last block finishes
// it, and it is moved to its final name.
//
// Nothing recorded is thrown away silently: a block that cannot be written is reported
// (statusChanged) and kept to be written again with the next block; a file already at the
// final name is never replaced (the recording takes a free name instead); when a recording
// cannot be completed, its temporary file stays where it is and its path is reported.
// "Saving done" (saveDone) is only sent for a complete file under its final name.
class DataAsyncSaver : public QObject
{
    Q_OBJECT

public:
    // The header rows that travel with every block.
    struct savingHeaders
    {
        QStringList labelRow;  // "---" for time, then one label per channel column
        QStringList nameRow;   // "Time(s)", then one name per channel column
        QStringList sourceRow; // the source of the columns; the data file uses its first entry
    };

    explicit DataAsyncSaver(QObject* parent = nullptr);
    ~DataAsyncSaver() override;

    // Registers every type that crosses threads with the saver's slots and signals.
    static void registerMetaTypes();

    // The path a recording is finished under; baseName replaces the record's file name.
    static QString finalPathFor(const SavingProperties& properties, const QString& baseName);
    // A name beside path that no file has yet: "name (1).ext", "name (2).ext", ...
    static QString freePathFor(const QString& path);

    // Blocks kept in memory because they could not be written yet.
    int pendingBlockCount() const { return mPending.size(); }

    // Above this many bytes of kept blocks, further failing blocks cannot be kept.
    static constexpr qint64 maxPendingBytes = qint64(512) * 1024 * 1024;

signals:
    void statusChanged(const QString& message, int timeout = 0);
    void saveDone(const QString& done, double fileSize, const QString& newName, bool shouldUpdateFileIdx);
    void saveConfig(const QString& fileToSave);
    void reactivateAcquisition();
    void warnFileExist(const QString& filepath, const QString& tempFile);

public slots:
    void saveData(cv::Mat data, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                  QSharedPointer<SavingProperties> savingProperties);
    void saveOrvexData(cv::Mat data, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                       QSharedPointer<SavingProperties> savingProperties, bool last, QString consoleType);
    void saveDataOverflowed(cv::Mat data, DataAsyncSaver::savingHeaders headers, QString tempfilename,
                            QString consoleType);
    void resetForNewAcquisition();

private:
    enum class Kind
    {
        Csv,
        DataFile
    };
    struct Block
    {
        Kind kind;
        cv::Mat data;
        savingHeaders headers;
        QString tempFile;
        QString consoleType;
    };

    void takeProperties(const QSharedPointer<SavingProperties>& savingProperties);
    // Writes the blocks kept from earlier failures of this file, then this one. Returns
    // whether everything of the file is now on disk.
    bool writeInOrder(const Block& block);
    bool writeBlock(const Block& block);
    bool appendCsvBlock(const cv::Mat& data, const savingHeaders& headers, const QString& tempfilename);
    bool appendDataFileBlock(const cv::Mat& data, const savingHeaders& headers, const QString& tempfilename,
                             const QString& consoleType);
    void keep(const Block& block);
    void finishFile(const QString& tempFile, bool complete, bool shouldUpdateFileIdx);
    bool moveToFinalPath(const QString& tempFile, QString* movedTo);

    bool mIsFinalBlock = true;
    QString mFinalPath;
    bool mFinalSaveStarted = false;
    bool mIndexUpdateSent = false;
    QSharedPointer<SavingProperties> mSavingProperties;
    bool mIsLastDataBlock = false;
    QFile mCsvFile;
    QFile mDataFile;
    hid_t mDataFileId = -1;
    bool mHeaderPending = true;

    Hdf5Writer* mWriter = nullptr;
    QList<Block> mPending;
    qint64 mPendingBytes = 0;
    QString mLastError;
    int mLastPercent = -1;
};

Q_DECLARE_METATYPE(DataAsyncSaver::savingHeaders)

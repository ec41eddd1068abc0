#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <hdf5.h>
#include <opencv2/core.hpp>

#include "datafile/CvMatMetaType.h"
#include "plots/PlotMetaTypes.h"

#include <memory>

class Hdf5Writer;
class SavingBacklog;

// Writes what the scope input of a light-source box records, and exports of the points its
// plot shows. Lives on the controller's saving thread; every slot is reached through queued
// connections, so a block is written before the next one is taken.
//
// A recording collects its rows (time in s, voltage in V) and appends them to its temporary
// file twice a second (or whenever it holds more than 100,000); the final name arrives queued
// after the last block: the rest is written, then the file is moved to that name, or to the
// first free name beside it when a file is there. The recording is registered for recovery
// from its start until it is under its final name. Recordings are CSV files
// (a final name without ".csv" gets it), exports CSV or data files by their name.
//
// Nothing is lost or reported saved when it was not:
// - rows that could not be written stay in memory and go out with the next slice (the CSV is
//   cut back to its last whole line first); the status bar says so;
// - "Saving done" and "Save Completed" follow only a complete file under its final name; a
//   failed move says where the data are and keeps the temporary file;
// - an export writes a new file beside the target and replaces an existing one only when the
//   caller's save dialog approved it.
class ScopeAsyncSaver : public QObject
{
    Q_OBJECT

public:
    explicit ScopeAsyncSaver(QObject* parent = nullptr);
    ~ScopeAsyncSaver() override;

    static void registerMetaTypes();

    // Rows a recording holds before a slice is written (one more triggers the write).
    static constexpr int sliceRows = 100000;
    // Rows kept after failed writes at most (about 320 MB); beyond it they are counted lost.
    static constexpr qint64 maxKeptRows = qint64(20) * 1000 * 1000;
    // A recording's rows go to its file at least this often (ms).
    static constexpr int diskIntervalMs = 500;

    // Read on the saver's thread (or while it does not run).
    int bufferedRows() const { return mBuffer.rows; }
    QString recordFile() const { return mRecordFile; }

    // Creates a new, empty recording file in folder, named by the time of day; never one that
    // is there already. Empty (with the reason) when none can be created.
    static QString createRecordFile(const QString& folder, QString* reason);
    // The final name a recording of recordFile gets for the name the user chose.
    static QString finalNameFor(const QString& chosen, const QString& recordFile);

signals:
    void statusChanged(QString message, int timeout = 0);
    void saveDone(QString done, double fileSize, QString newName);
    void reactivateAcquisition();
    void sendEndMessage(QString msg, int size);

public slots:
    // With finalSave, tempfilename is the final name of the recording: the rest of its rows are
    // written, then its file is moved there. Without, the rows go to the named file.
    void saveDataOverflowed(QString tempfilename, bool finalSave);
    void resetForNewAcquisition();
    // The same for a recording into recordFile (the file already exists, created empty).
    void resetForNewAcquisition(QString recordFile);
    void addData(cv::Mat data, QString recordFile);
    // replaceExisting: the user's save dialog approved replacing an existing file.
    void exportData(QCPGraphDataContainer data, QString filepath, bool replaceExisting = true);
    // The data come from a demo device: data files written from now on are marked so.
    void setDemoDevice(bool demo) { mDemoDevice = demo; }
    // The controller's count of the rows it handed to addData: each block is given back as
    // this thread takes it (set before the first block).
    void setBacklog(std::shared_ptr<SavingBacklog> backlog) { mBacklog = std::move(backlog); }

private:
    // Appends rows to the CSV file; false (file cut back to its former size) when it could not.
    bool appendCsv(const cv::Mat& rows, const QString& path, QString* reason);
    // Appends both columns to the data file's scope columns; false when it could not.
    bool writeDataFile(const cv::Mat& rows, const QString& path, bool create, QString* reason);
    bool mDemoDevice = false;
    std::shared_ptr<SavingBacklog> mBacklog;
    // Writes the buffer to the recording's file; on failure it stays buffered and is reported.
    bool writeBuffer(bool finalSave);
    void reportProgress(double done);
    // Writes the whole file beside path and moves it there.
    bool writeExport(const QCPGraphDataContainer& data, const QString& path, bool replaceExisting, QString* reason);
    static bool moveInto(const QString& from, const QString& to, bool replace, QString* reason);

    cv::Mat mBuffer;
    QString mRecordFile;
    bool mFinalSave = true;
    // A failed slice is tried again once this many rows are buffered (or at the end).
    int mNextAttemptRows = sliceRows + 1;
    bool mFailing = false;
    // Since the recording's rows last reached its file.
    QElapsedTimer mSinceWrite;
    qint64 mLostRows = 0;
    double mProgressTotal = 0;
    int mLastPercent = -1;
    Hdf5Writer* mWriter = nullptr;
};

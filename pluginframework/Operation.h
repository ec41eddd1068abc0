#pragma once

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

#include "pluginframework/DataSeries.h"
#include "pluginframework/OperationData.h"

class QDialog;
class QWidget;

// Base of every processing step a processing plug-in offers. An operation is made for one
// analyzer, shared between the analyzer, the operation queue and the batch dialog, and run
// by the queue either on one data set (run) or once per file of a batch (process).
//
// Threads: process and run execute on worker threads (several files at once when
// mRunsConcurrently allows it) while the GUI thread may call cancel; the canceled and busy
// flags are atomic. In a concurrent batch, process keeps its per-file state in locals and
// only reads the flags and the file map.
class Operation : public QObject
{
    Q_OBJECT

public:
    using FileMap = QMap<QString, QString>;

    explicit Operation(QObject* parent = nullptr);
    ~Operation() override;

    // Processes one file; when a new file is written its path is assigned to file, so the
    // next step of a workflow reads it. Runs on the queue's thread or on the global pool.
    virtual void process(QString& file) = 0;
    // Processes one data set on the global pool. Implementations take frames when there
    // are some, else process filePath when it is set; results go into the own record,
    // which is then copied over data.
    virtual void run(operationData& data) = 0;
    // Options of a direct run; null without options. The analyzer shows it modally first.
    virtual QWidget* optionsWidget() = 0;
    // Options shown in the batch dialog; asked for only when optionsWidget is not null.
    virtual QWidget* batchOptionsWidget() = 0;
    // Takes the options widget's choices into the operation.
    virtual void readOptions() = 0;

    // The dialog an options widget is shown in: the widget itself when it is a dialog, else a
    // new parentless dialog holding it above an "OK" and a "Cancel" button.
    static QDialog* optionsDialog(QWidget* options);

    bool isCanceled() const { return mCanceled.load(); }
    void clearCanceled() { mCanceled.store(false); }
    bool isBusy() const { return mBusy.load(); }

    // Busy on, canceled off, then reportProgress(msg, 0).
    void reportStarted(const QString& msg);
    // Busy off, then reportProgress(msg, 100).
    void reportFinished(const QString& msg);
    // Canceled on, busy off, then reportProgress("Canceling...", 100).
    void reportCanceled();
    // reportProgress(msg, progress) only for multiples of 10 from 0 to 100.
    void reportProgressStep(const QString& msg, int progress);

    // Whether requiredMiB is below the machine's available physical memory in whole MiB;
    // true when the figure cannot be read.
    static bool isMemoryAvailable(double requiredMiB);

    // Keeps intermediate files exactly when choice is "Yes".
    void setSaveIntermediateFiles(const QString& choice);
    bool keepsIntermediateFiles() const { return mKeepIntermediateFiles.load(); }
    // Deletes a file an earlier step produced, unless it is an input of the run (a key of
    // the file map) or intermediate files are kept. Without a file map nothing is deleted.
    void removeIntermediateFile(const QString& file);
    void setFileMap(const QSharedPointer<FileMap>& map) { mFileMap = map; }
    QSharedPointer<FileMap> fileMap() const { return mFileMap; }

    void setSingleDataSet(bool single) { mSingleDataSet.store(single); }
    bool isSingleDataSet() const { return mSingleDataSet.load(); }
    bool isLastInWorkflow() const { return mLastInWorkflow; }
    bool runsConcurrently() const { return mRunsConcurrently; }
    bool isBatchCapable() const { return mBatchCapable; }

    void setSourcePath(const QString& path) { mSourcePath = path; }
    QString sourcePath() const { return mSourcePath; }
    QString suffix() const { return mSuffix; }
    void setSuffix(const QString& suffix) { mSuffix = suffix; }

    // The operation's own record, as its last run left it.
    const operationData& data() const { return mData; }
    // Replaces the own record by an empty one; the queue calls it after each run.
    void clearData() { mData = operationData(); }

    // The names other parts of the suite use for the same things.
    bool singleRun() const { return isSingleDataSet(); }
    bool isUsableInBatch() const { return isBatchCapable(); }
    bool mayRunFilesConcurrently() const { return runsConcurrently(); }
    bool endsWorkflow() const { return isLastInWorkflow(); }

signals:
    void reportProgress(QString msg, int progress);
    void memoryUnavailable(bool askForPartitionLoad);
    void concurrentProgress(QString msg, int progress);
    void nbImages(int nr);
    void sendErrorFile(QString filenames, QString tag);
    void finishedProcessing(QVector<DataSeries> result, QStringList processedHeaders, QString tag);

public:
    Q_INVOKABLE void cancel() { mCanceled.store(true); }

protected:
    operationData mData;
    QSharedPointer<FileMap> mFileMap;
    std::atomic_bool mCanceled{false};
    std::atomic_bool mSingleDataSet{false};
    bool mLastInWorkflow = false;
    bool mRunsConcurrently = true;
    std::atomic_bool mKeepIntermediateFiles{false};
    bool mBatchCapable = true;
    QString mSourcePath;
    QString mSuffix;
    std::atomic_bool mBusy{false};
};

Q_DECLARE_METATYPE(QSharedPointer<Operation>)

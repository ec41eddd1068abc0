#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <atomic>

#include "datafile/HDF5MicroscopeManager.h"
#include "image/Image.h"

class TiffStackWriter;

// Writes batches of image frames on a worker thread: as pages of a multi-page 16-bit TIFF stack
// or as frames of a data file. Each batch says where it stands in its file
// (HDF5MicroscopeManager::ImageReference).
//
// The file name's suffix picks the writer: ".tif" or ".tiff" (any letter case) goes to the TIFF
// stack, every other name to the data file, so one name is never written twice. Both savers'
// slots may be connected to one signal.
//
// An existing file is never replaced or truncated. A batch that starts a recording (FirstImages,
// AllImages, or a MiddleImages or LastImages batch of a name with no recording under way, such
// as a recording shorter than one block) starts a new file; under a taken name it goes to the
// first free name "<name>_<n>.<suffix>", which savedUnderFreeName reports. Only the later
// batches of the same recording (MiddleImages, LastImages) continue its file, reopening it when
// it was closed meanwhile. A recording ends with its last batch (LastImages, AllImages; for a
// data file also a one-frame FirstImages such as a snapshot): the same name then starts a new
// recording, never the end of the last one.
// Every failure to open or write is reported by saveFailed; the batches of that recording that
// follow are dropped until it ends, so the user gets one message per failure.
class AsyncSaver : public QObject
{
    Q_OBJECT

public:
    explicit AsyncSaver(QObject* parent = nullptr);
    ~AsyncSaver() override;

    static void registerMetaTypes();
    // Whether the name goes to the TIFF writer (else to the data file).
    static bool isTiffName(const QString& filename);
    // The name itself when free, else "<name>_<n>.<suffix>" with the first free n.
    static QString freeNameFor(const QString& filename);

    bool isFileOpen() const { return mFileOpen; }
    // The frames come from a demo device: the files started from now on say so (the data
    // file's root attribute "Demo", the TIFF stack's "Make"). Safe from any thread.
    void setDemo(bool demo) { mDemo = demo; }

signals:
    // A grouped recording was closed, but its final name was taken: the data stay in tempFile.
    void warnFileExist(QString filepath, QString tempFile);
    // The file asked for existed already; the recording was written to actualName instead.
    void savedUnderFreeName(QString requestedName, QString actualName);
    // A batch could not be written: message says which file and why.
    void saveFailed(QString message);

public slots:
    void initialize();
    void saveStack(QVector<QSharedPointer<Image>> imageList, QString filename,
                   HDF5MicroscopeManager::ImageReference imageReference);
    void saveStackHDF5(QVector<QSharedPointer<Image>> imageList, QString filename,
                       HDF5MicroscopeManager::ImageReference imageReference);
    void saveMultipleStackHDF5(QVector<QSharedPointer<Image>> imageList, QString filename,
                               HDF5MicroscopeManager::ImageReference imageReference, QString groupName,
                               int multiplicator, QString finalFilename, bool changeFilename);
    void clear();
    void cancel();

private:
    static bool startsFile(HDF5MicroscopeManager::ImageReference reference);
    static bool closesFile(HDF5MicroscopeManager::ImageReference reference, int batchSize);
    // The batch is the last of its data-file recording (LastImages, AllImages, a one-frame
    // FirstImages).
    static bool endsRecording(HDF5MicroscopeManager::ImageReference reference, int batchSize);
    // Makes the data file of the batch the open one; false (reported) when it cannot be.
    bool openDataFileFor(const QString& filename, HDF5MicroscopeManager::ImageReference reference);
    void closeDataFile();
    // The recording asked for under this name has ended: its name starts a new one.
    void endRecording(const QString& requested);
    void fail(const QString& requested, const QString& message);
    // A batch that could not be written ends the file; the reason, where there is one, is told.
    void failWrite(const QString& written, const QString& reason);
    // One batch of frames into its recording's data file: the file is opened for a first batch
    // and closed after a last one (`closed` then gets the file written and the recording), the
    // recording ends after its last batch whatever happened. `write` fills in a reason it has.
    template<typename Write, typename Closed>
    void saveBatch(const QString& filename, HDF5MicroscopeManager::ImageReference reference, int batchSize,
                   Write write, Closed closed);

    // Marks the data file just started as made by a demo device, when it is.
    bool markDemoFile(QString* error);
    // A file started for a recording is registered until its recording ends, so that the next
    // start finds it when the program was killed meanwhile.
    void registerFile(const QString& requested, const QString& file);
    bool mFileOpen = false;
    std::atomic<bool> mDemo{false};
    QSharedPointer<TiffStackWriter> mTiffWriter;
    QSharedPointer<HDF5MicroscopeManager> mDataFile;
    QString mFinalFilename;
    // Requested data-file name -> the file its recording under way writes to.
    QHash<QString, QString> mDataFiles;
    // The requested name whose file is open.
    QString mOpenRequested;
    // Recordings that failed: their later batches are dropped until they end.
    QSet<QString> mFailed;
    // Requested name -> the file registered for its recording under way.
    QHash<QString, QString> mRegistered;
};

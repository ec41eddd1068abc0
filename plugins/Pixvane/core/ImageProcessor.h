#pragma once

#include <QList>
#include <QPointF>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <hdf5.h>

#include <atomic>
#include <mutex>

#include "image/Contour.h"
#include "image/Image.h"
#include "pluginframework/AbstractProcessor.h"
#include "pluginframework/RoiItem.h"

class HDF5MicroscopeManager;
typedef struct tiff TIFF;

// The image analyzer's worker: one per display tab, living on the analyzer's image thread.
// Reads and writes image stacks, computes the traces of regions of interest and reads and
// writes the analyzer's CSV files; answers with signals.
//
// Two kinds of stack. A TIFF stack is read whole into memory, one Image per 16-bit grey page
// with the page's metadata. A data-file stack (suffix holding "orvex") is opened virtually:
// the frame group stays open (keptGroup) and only the frames asked for are read, so stacks
// larger than memory can be shown, measured and saved frame by frame.
//
// Calls: the invokables are queued by name from the display tab model; openDataFile,
// markStarted and setSingleRoiMode are called directly from the GUI thread while the
// worker is idle (or, for markStarted, just before a request is queued); cancel directly.
//
// Progress. The worker has its own reportProgress signal beside the base class's one with
// the same signature: the base one carries the start, finish and cancel reports of
// AbstractProcessor, the own one everything else. The display tab model connects the own
// one only.
//
// Ownership: RoiItems and spike points sent out belong to the receiver; the spike points
// handed to saveSpikes belong to the worker, which deletes them. The RoiItems handed to the
// writers stay the caller's and must live until the job has run.
class ImageProcessor : public AbstractProcessor
{
    Q_OBJECT

public:
    explicit ImageProcessor(QObject* parent = nullptr);
    ~ImageProcessor() override;

    // Whether path opens (read-only, kept open) as a two-colour microscope data file.
    Q_INVOKABLE bool openDataFile(const QString& path);
    // The start report of a batch region request (busy, (msg, 0) on the base signal).
    Q_INVOKABLE void markStarted(const QString& msg);
    Q_INVOKABLE void setSingleRoiMode(bool single);
    // The receiver of the region items is going (called directly from its thread, before it
    // takes what is already on its way): items made from now on are deleted, not sent, as
    // nobody would own them.
    Q_INVOKABLE void closeHandOver();

    // A path whose suffix holds "orvex" (case-sensitive); anything else takes the TIFF route.
    static bool isDataFile(const QString& path);
    // Metadata of the current TIFF directory: from its description, or from the private
    // tags when the description holds no ",".
    static void readPageMetadata(TIFF* tif, Image& frame);
    // Takes the metadata of a page description ("SensorId: 1, Exposure: 20 ms, ...") into
    // frame; keys are case-sensitive except "Timestamp" and "system".
    static void parseDescription(const QString& description, Image& frame);

signals:
    void finishedLoading(QList<Image> imageList);
    void finishedVirtualLoading(QList<Image> imageList, int numberOfImages);
    void finishedProcessing(QVector<Contour> contours);
    void finishedImageVirtualLoading(Image image);
    void sendRoiItem(RoiItem* newItem);
    void sendRoiItems(RoiList leList);
    void reportProgress(QString msg, int progress);
    void finishedLoadingSpikes(QList<QPointF*> spikes);
    // Pages of a TIFF stack that were not read (another sample layout, unreadable rows),
    // one reason per page, emitted before finishedLoading; for a data file that gives no
    // frame, why, emitted before finishedVirtualLoading.
    void pagesSkipped(QString path, QStringList reasons);

public slots:
    void sendCurrentProgress(int numberOfImagesProcessed, int numberOfImagesToProcess);
    void accessFrameAtIndex(int index);

public:
    Q_INVOKABLE void loadImages(QString path);
    Q_INVOKABLE void loadMultiImages(QString path, bool isFirst);
    Q_INVOKABLE void saveImages(QList<Image> imageList, QString filename);
    Q_INVOKABLE void saveImagesVirtuallyLoaded(QString filename);
    Q_INVOKABLE void exportTraces(RoiList roiList, QString filename);
    Q_INVOKABLE void saveRois(RoiList roiList, QString filename);
    Q_INVOKABLE void loadImagesAsVirtual(QString path);
    Q_INVOKABLE RoiItem* createSingleRoiItemVirtual(Contour roi, int idx, int length, QString filepath);
    Q_INVOKABLE void createRoiItemsVirtual(QVector<Contour> roiList, int length, QString filepath);
    Q_INVOKABLE RoiItem* createSingleRoiItem(Contour roi, int idx, QList<Image> imageList);
    Q_INVOKABLE void createRoiItems(QVector<Contour> roiList, QList<Image> imageList);
    Q_INVOKABLE void saveSpikes(RoiList roiList, QList<QPointF*> spikes, QString filename);
    Q_INVOKABLE void loadCsvFile(QString filename);

    // The single-item requests with their mode: the mode is set when the request runs, so a
    // batch still running is never switched by a single request queued behind it.
    Q_INVOKABLE RoiItem* createSingleRoiItemVirtual(Contour roi, int idx, int length, QString filepath,
                                                    bool singleRoiMode);
    Q_INVOKABLE RoiItem* createSingleRoiItem(Contour roi, int idx, QList<Image> imageList, bool singleRoiMode);

    // Frame i of the virtually opened stack; empty outside 0 .. count - 1.
    Image frameAt(int index);
    // Frames of the virtually opened stack (0 when none).
    int virtualFrameCount() const;

private:
    // Sends region items, or deletes them once the hand-over is closed. Returns whether sent.
    bool handOver(RoiItem* item);
    bool handOver(const RoiList& items);
    std::recursive_mutex mHandOverMutex;
    bool mHandOverClosed = false;

    class FrameSource;
    class MemoryFrames;
    class KeptFrames;

    void loadTiffImages(const QString& path);
    void loadRois(const QString& filename);
    void loadSpikes(const QString& filename);
    void ensureFrameManager();
    void keepGroup(hid_t group);
    // Emits the first frame and the count; a file that gives no frame says why (pagesSkipped).
    void finishVirtualOpening(const QString& path);
    // The trace of one region over the frames of source; null when canceled.
    RoiItem* traceOf(const Contour& roi, int idx, FrameSource& source, bool single, bool virtualRun);
    void endCanceledTraceJob(bool batch);
    bool writeTiffStack(FrameSource& frames, const QString& filename);

    QSharedPointer<HDF5MicroscopeManager> frameManager;
    hid_t keptGroup = -1;
    std::atomic_bool singleRoiMode{false};
};

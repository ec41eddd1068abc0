#pragma once

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "datafile/HDF5Manager.h"
#include "image/Image.h"

class IImage;

// Microscope image stacks in the data file: the root group "Images" holds one 16-bit
// dataset "Frame_NNNNNN" per frame (dimensions Width, Height; Height rows of Width pixels)
// with the frame's timestamps and settings as attributes. Shared by the program's image
// saver and the plug-ins' stack loaders and savers. One manager per file job and thread.
//
// Frames read from a file are sized from the dataset itself: a dataset whose element
// count differs from Width x Height gives an empty frame, never a read past a buffer.
class HDF5MicroscopeManager : public HDF5Manager
{
    Q_OBJECT

public:
    // Where a batch of frames stands in its file: the saver starts a file for the first batch
    // (and for a whole stack), appends the others and closes the file after the last one.
    enum ImageReference { FirstImages = 0, MiddleImages = 1, LastImages = 2, AllImages = 3 };

    explicit HDF5MicroscopeManager(QObject* parent = nullptr);

    // Frame count 0; creates the file (Data, Microscope). False with the reason shown when
    // it cannot be created (an empty path is plain failure).
    bool createFile(const QString& path);
    // For savers off the GUI thread: these never show anything; on failure the reason is in
    // *error. startFile creates a new file (the caller chooses a name that is free).
    // appendToFile opens an existing microscope data file for writing and continues its frame
    // numbering after its last frame; a missing file is started.
    bool startFile(const QString& path, QString* error);
    bool appendToFile(const QString& path, QString* error);
    // Writes one frame as "Frame_<count>" under the group; the caller counts.
    bool writeImage(const QSharedPointer<IImage>& frame, hid_t group);
    // Appends the frames after those already written to the open file's "Images" group.
    bool saveImages(const QList<Image>& frames);
    bool saveImage(const QSharedPointer<Image>& frame);
    bool saveImages(const QVector<QSharedPointer<Image>>& frames);
    // Writes the frames as 8-bit datasets into the sub-group groupName of "Images" ("/" in the
    // name becomes "--"), numbered from multiplicator x 100; the file's frame count is untouched.
    bool saveImagesInGroup(const QVector<QSharedPointer<Image>>& frames, const QString& groupName,
                           int multiplicator);
    // The frame whose link is the index-th of the group in name order; empty when absent.
    Image readImage(hid_t group, int index);
    Image readFrame(hid_t dataset);
    // Frames of "Images"; -1 unless an open Data (or Combined) file of a (single-colour)
    // microscope.
    int getImageCount();
    // Frame count 0, closes the file and forgets its path.
    void closeFile();

    int frameCount() const { return mFrameCount; }

    static QString frameName(int number);

signals:
    // Progress of long image jobs; the plain saves do not report.
    void sendNumberOfImagesProcessed(int nbOfImagesProcessed, int nbOfImageToProcess);

private:
    // One frame as dataset "Frame_<number>", 16- or 8-bit, with its eight attributes.
    bool writeFrame(const IImage& frame, hid_t group, int number, bool eightBit);
    int mFrameCount = 0;
};

Q_DECLARE_METATYPE(HDF5MicroscopeManager::ImageReference)

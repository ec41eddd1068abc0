#pragma once

#include "image/ImageExport.h"
#include "image/Image.h"

#include <QByteArray>
#include <QHash>
#include <QSharedPointer>
#include <QString>

typedef struct tiff TIFF;

// Writes microscope frames as the 16-bit pages of one multi-page TIFF file, each page carrying
// the frame's acquisition data as its description text.
//
// A saver keeps one writer per recording: the constructor starts the recording's stack, and
// every later batch reopens it with open(), writes its frames and closes it again. Page numbers
// continue across the writer's batches.
//
// Stacks are written as BigTIFF (64-bit offsets), so a recording may grow past 4 GiB without
// the file being corrupted; libtiff and the image analyzer read both variants.
//
// A writer appends only to stacks it created itself, and only until the stack's recording ends
// (forget()). When a new stack is asked for under a name that is already taken (an earlier
// recording, also one of this writer), the old file is left untouched and the stack is written
// to the first free name "<name>_<n>.<suffix>" instead; fileName() tells which. Page numbers
// count from 0 in every stack.
//
// Every operation reports failure through its result and errorString(); libtiff's own
// messages for this file are collected there instead of going to a process-wide handler.
//
// Reopening a long stack stays cheap: the writer remembers where its last page directory lies,
// so libtiff does not walk every earlier page to find the end of the chain on each batch.
class ORVEX_IMAGE_EXPORT TiffStackWriter
{
public:
    // `make`, when not empty, is written as every page's Make tag (the demo mark of a stack a
    // demo device made).
    TiffStackWriter(const QString& fileName, bool multiPage, const QString& make = QString());
    ~TiffStackWriter();

    TiffStackWriter(const TiffStackWriter&) = delete;
    TiffStackWriter& operator=(const TiffStackWriter&) = delete;

    bool open(const QString& fileName);
    void setMake(const QString& make) { mMake = make.toUtf8(); }
    bool writeImage(QSharedPointer<Image> image);
    bool close();

    // Whether open(fileName) continues a stack of this writer (else it starts a new one).
    bool hasStack(const QString& fileName) const;
    // The recording of the stack asked for under fileName has ended: the next open() of that
    // name starts a new stack. Closes the stack first when it is the open one.
    void forget(const QString& fileName);

    bool isOpen() const;
    int pageCount() const;
    // The file the current (or last) stack is written to.
    QString fileName() const;
    // What went wrong in the last open, writeImage or close; empty after a success.
    QString errorString() const;

    // The page description text of a frame (exposed for readers that check stacks).
    static QString pageDescription(const Image& image);

private:
    static int onLibTiffError(TIFF* tif, void* userData, const char* module, const char* format, va_list args);
    static int onLibTiffWarning(TIFF* tif, void* userData, const char* module, const char* format, va_list args);

    // A stack this writer created, and where its chain of page directories ends.
    struct Stack
    {
        QString file;
        // The end of the chain is known: lastDirectory is the offset of the last page's
        // directory with lastEntries entries, or 0 when the file holds no page yet.
        bool chainKnown = false;
        quint64 lastDirectory = 0;
        quint64 lastEntries = 0;
        int pages = 0;
    };
    struct ClientFile;

    bool fail(const QString& message);
    bool openClientFile(const QString& target, bool append, Stack& stack);
    void closeHandle();
    void followChain(Stack& stack);
    // ": <the system's reason>" for a write the system refused, else empty.
    QString systemReason() const;

    TIFF* mHandle = nullptr;
    bool mMultiPage;
    QByteArray mMake;
    int mPageCount = 0;
    // Requested stack name (absolute) -> the stack this writer created for it.
    QHash<QString, Stack> mStacks;
    QString mCurrentStack;
    ClientFile* mClientFile = nullptr;
    QString mFileName;
    QString mError;
};

#pragma once

// A small shared library standing in for the microscope driver library: it makes frames,
// hands them over through IImage and destroys frames that other deliverables made.
#include "image/Image.h"

#include <QObject>

class PeerDriver : public QObject
{
    Q_OBJECT
public slots:
    void emitFrames(int count);
signals:
    void frameAvailable(QSharedPointer<IImage> image);
};

extern "C" {
Q_DECL_EXPORT IImage* peerCreateFrame(int size, int seed);
Q_DECL_EXPORT void peerDestroyFrame(IImage* frame);
Q_DECL_EXPORT long long peerPixelSum(const IImage* frame);
Q_DECL_EXPORT void peerMakeSharedFrame(QSharedPointer<IImage>* out, int size, int seed);
Q_DECL_EXPORT QObject* peerCreateDriver();
}

/*
 * Makes square 16-bit frames whose pixels, timestamp and LED power follow from a seed, and hands
 * them over raw, shared or by signal, so the receiver can check what arrived.
 */
#include "tests/image/peer/ImagePeer.h"

IImage* peerCreateFrame(int size, int seed)
{
    auto* frame = new Image();
    cv::Mat pixels(size, size, CV_16UC1, cv::Scalar(seed));
    frame->setMat(pixels);
    frame->setTimestamp(QString::number(seed));
    frame->setSystemTimestamp(QStringLiteral("10:00:00.000"));
    frame->setSensorId(seed % 2);
    frame->setLedPower(seed);
    return frame;
}

void peerDestroyFrame(IImage* frame)
{
    // Needs a frame allocated with new; deleting null does nothing.
    delete frame;
}

long long peerPixelSum(const IImage* frame)
{
    return static_cast<long long>(cv::sum(frame->getMat())[0]);
}

void peerMakeSharedFrame(QSharedPointer<IImage>* out, int size, int seed)
{
    *out = QSharedPointer<IImage>(peerCreateFrame(size, seed));
}

QObject* peerCreateDriver()
{
    return new PeerDriver();
}

void PeerDriver::emitFrames(int count)
{
    for (int i = 0; i < count; ++i)
        emit frameAvailable(QSharedPointer<IImage>(peerCreateFrame(64, i)));
}

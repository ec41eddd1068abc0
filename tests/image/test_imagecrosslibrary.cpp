// A frame made in one shared library is used and destroyed in another, and the other way
// round, as between the driver library, the program and the plug-ins. Run under
// AddressSanitizer to catch a mismatched allocator or layout.
#include "image/Image.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QThread>
#include <QtTest>

namespace {

using CreateFrame = IImage* (*)(int, int);
using DestroyFrame = void (*)(IImage*);
using PixelSum = long long (*)(const IImage*);
using MakeShared = void (*)(QSharedPointer<IImage>*, int, int);
using CreateDriver = QObject* (*)();

class FrameSink : public QObject
{
    Q_OBJECT
public:
    QVector<QSharedPointer<Image>> frames;
public slots:
    void tryGetFrame(QSharedPointer<IImage> image)
    {
        // The microscope control keeps the same object as an Image, without a copy.
        frames.append(qSharedPointerDynamicCast<Image>(image));
    }
};

} // namespace

class TestImageCrossLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void frameFromPeerDestroyedHere();
    void frameFromHereDestroyedInPeer();
    void sharedFrameFromPeerOutlivesItsMaker();
    void framesFromPeerThreadBySignatureText();
    void cleanupTestCase();

private:
    QLibrary mPeer;
    CreateFrame mCreate = nullptr;
    DestroyFrame mDestroy = nullptr;
    PixelSum mSum = nullptr;
    MakeShared mMakeShared = nullptr;
    CreateDriver mCreateDriver = nullptr;
};

void TestImageCrossLibrary::initTestCase()
{
    mPeer.setFileName(QCoreApplication::applicationDirPath() + QStringLiteral("/liborvex_image_testpeer.so"));
    QVERIFY2(mPeer.load(), qPrintable(mPeer.errorString()));
    mCreate = reinterpret_cast<CreateFrame>(mPeer.resolve("peerCreateFrame"));
    mDestroy = reinterpret_cast<DestroyFrame>(mPeer.resolve("peerDestroyFrame"));
    mSum = reinterpret_cast<PixelSum>(mPeer.resolve("peerPixelSum"));
    mMakeShared = reinterpret_cast<MakeShared>(mPeer.resolve("peerMakeSharedFrame"));
    mCreateDriver = reinterpret_cast<CreateDriver>(mPeer.resolve("peerCreateDriver"));
    QVERIFY(mCreate && mDestroy && mSum && mMakeShared && mCreateDriver);
}

void TestImageCrossLibrary::frameFromPeerDestroyedHere()
{
    IImage* frame = mCreate(32, 7);
    QVERIFY(frame->isValid());
    QCOMPARE(frame->getWidth(), 32);
    QCOMPARE(frame->getTimestamp(), QStringLiteral("7"));
    QCOMPARE(frame->getSystemTimestamp(), QStringLiteral("10:00:00.000"));
    QCOMPARE(frame->getLedPower(), 7);
    QCOMPARE(frame->getMat().at<quint16>(31, 31), quint16(7));

    // Changed here through the interface, seen by the maker.
    frame->setTimestamp(QStringLiteral("a longer text than the one the peer stored"));
    frame->getMat().setTo(cv::Scalar(2));
    QCOMPARE(mSum(frame), 2LL * 32 * 32);

    // A deep copy made here owns its pixels.
    Image copy(*frame);
    delete frame;
    QCOMPARE(copy.getMat().at<quint16>(0, 0), quint16(2));
    QCOMPARE(copy.getTimestamp(), QStringLiteral("a longer text than the one the peer stored"));
}

void TestImageCrossLibrary::frameFromHereDestroyedInPeer()
{
    auto* frame = new Image();
    frame->setMat(cv::Mat(16, 16, CV_16UC1, cv::Scalar(3)));
    frame->setSystemTimestamp(QStringLiteral("made in the test"));
    QCOMPARE(mSum(frame), 3LL * 16 * 16);
    mDestroy(frame);

    // Assignment shares the pixel buffer across the boundary; the last owner frees it.
    IImage* peerFrame = mCreate(8, 5);
    Image shared;
    shared = *dynamic_cast<Image*>(peerFrame);
    mDestroy(peerFrame);
    QCOMPARE(shared.getMat().at<quint16>(7, 7), quint16(5));
}

void TestImageCrossLibrary::sharedFrameFromPeerOutlivesItsMaker()
{
    QSharedPointer<IImage> frame;
    mMakeShared(&frame, 24, 9);
    QVERIFY(frame);
    QSharedPointer<Image> asImage = qSharedPointerDynamicCast<Image>(frame);
    QVERIFY(asImage);
    frame.reset();
    QCOMPARE(asImage->getWidth(), 24);
    QCOMPARE(asImage->getMat().at<quint16>(0, 0), quint16(9));
    asImage.reset(); // deleted here through the virtual destructor
}

void TestImageCrossLibrary::framesFromPeerThreadBySignatureText()
{
    QThread driverThread;
    QObject* driver = mCreateDriver();
    driver->moveToThread(&driverThread);
    connect(&driverThread, &QThread::finished, driver, &QObject::deleteLater);
    driverThread.start();

    FrameSink sink;
    QVERIFY(connect(driver, SIGNAL(frameAvailable(QSharedPointer<IImage>)), &sink,
                    SLOT(tryGetFrame(QSharedPointer<IImage>))));
    QVERIFY(QMetaObject::invokeMethod(driver, "emitFrames", Qt::QueuedConnection, Q_ARG(int, 20)));
    QTRY_COMPARE(sink.frames.size(), 20);
    for (int i = 0; i < 20; ++i) {
        QVERIFY(sink.frames.at(i));
        QCOMPARE(sink.frames.at(i)->getLedPower(), i);
    }
    driverThread.quit();
    driverThread.wait();
    sink.frames.clear();
}

void TestImageCrossLibrary::cleanupTestCase()
{
    // The peer stays loaded: objects it made may still be released by Qt's event machinery.
}

QTEST_GUILESS_MAIN(TestImageCrossLibrary)
#include "test_imagecrosslibrary.moc"

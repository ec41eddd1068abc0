#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QSharedPointer>
#include <QVector>

// The batching store inside a stream receiver. Decoded points are appended per channel to the
// current buffer of a ring of three; when one channel holds enough points the whole buffer
// leaves with sendCurrentBuffer and the ring advances. Used on its receiver's thread only.
class USBDataBuffer : public QObject
{
    Q_OBJECT

public:
    struct Buffer : public QObject
    {
        bool isFree = true;
        QVector<QVector<QPointF>> channels;
        QSharedPointer<Buffer> next;
    };

    explicit USBDataBuffer(QObject *parent = nullptr);
    ~USBDataBuffer() override;

    int setChannelCount(int count);
    int getChannelCount() const;
    void appendToChannel(QVector<QPointF> points, int channel);
    // Appends without copying the vector (the hot path of the receiver).
    void appendToChannel(const QPointF *points, int count, int channel);

    Q_INVOKABLE bool needToFlush();
    Q_INVOKABLE void flush();
    Q_INVOKABLE void cleanAll();

    void updateFlushSize(double samplingRate);
    int getFlushSize() const;

signals:
    void sendCurrentBuffer(QVector<QVector<QPointF>> currentBuffer);

private:
    static void emptyBuffer(Buffer &buffer);

    int mFlushSize = 500;
    QList<QSharedPointer<Buffer>> mBuffers;
    QSharedPointer<Buffer> mCurrentBuffer;
    QSharedPointer<Buffer> mPreviousBuffer;
};

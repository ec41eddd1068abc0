#pragma once

#include <QObject>
#include <QVector>

// Turns light-source settings into command messages for the box.
class LightSourceUSBEncoder : public QObject
{
    Q_OBJECT

public:
    explicit LightSourceUSBEncoder(QObject* parent = nullptr) : QObject(parent) {}
    ~LightSourceUSBEncoder() override = default;

    // True for the encoder of boxes with firmware before 4.7.
    virtual bool isDeprecated() const { return false; }

signals:
    void sendEncodedUSBMessageSignal(QVector<quint8> msg);
};

// The command set of boxes with firmware before 4.7.
class LightSourceUSBEncoderDeprecated : public LightSourceUSBEncoder
{
    Q_OBJECT

public:
    explicit LightSourceUSBEncoderDeprecated(QObject* parent = nullptr) : LightSourceUSBEncoder(parent) {}
    bool isDeprecated() const override { return true; }
};

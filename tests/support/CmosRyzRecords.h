#pragma once

#include <QPoint>
#include <QSharedPointer>
#include <QString>

#include "cmosryz/CmosRyzSettings.h"

// A camera-photometry set-up of two cameras, three excitations and two cycles, every setting
// away from its default: what a configuration file of that tab holds at its fullest.
inline QSharedPointer<CmosRyzSettings> twoCameraSettings()
{
    QSharedPointer<CmosRyzSettings> s(new CmosRyzSettings(2, 3, 2));
    s->setFormat(QStringLiteral("Y16 (640x640)"));
    s->setSamplingRate(20);
    s->setBinFactor(2);
    s->setCameraOneSerial(QStringLiteral("41710123"));
    s->setExposures({0.0045, 0.00625});
    s->setGains({12.5, 3.0});
    s->setTriggerMode(1);
    s->setTriggerSource(7);
    s->setIsCameraOffset(true);
    s->setCameraOffsetId(QStringLiteral("41710123"));
    s->setOffset(QPoint(64, 128));
    return s;
}

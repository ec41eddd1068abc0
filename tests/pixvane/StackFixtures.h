#pragma once

// Frames and data-file stacks for the image analyzer's tests.
#include <QList>
#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>

#include "common/constants/DataFileConstants.h"
#include "datafile/HDF5MicroscopeManager.h"
#include "image/Image.h"

// A frame of width x height whose pixel i holds first + i, with the given metadata.
inline Image stackFrame(int width, int height, int first, const QString& stamp = QString(), int sensor = 0,
                        int exposure = 0, int gain = 0, int led = 0, const QString& system = QString())
{
    cv::Mat m(height, width, CV_16UC1);
    for (int i = 0; i < width * height; ++i)
        m.at<ushort>(i / width, i % width) = ushort(first + i);
    Image image;
    image.setMat(m);
    image.setTimestamp(stamp);
    image.setSensorId(sensor);
    image.setExposure(exposure);
    image.setGain(gain);
    image.setLedPower(led);
    image.setSystemTimestamp(system);
    return image;
}

// A frame filled with one value.
inline Image flatFrame(int width, int height, int value, const QString& stamp = QString())
{
    Image image;
    image.setMat(cv::Mat(height, width, CV_16UC1, cv::Scalar(value)));
    image.setTimestamp(stamp);
    return image;
}

inline bool writeDataFileStack(const QString& path, const QList<Image>& frames)
{
    HDF5MicroscopeManager manager;
    const bool ok = manager.createFile(path) && manager.saveImages(frames);
    manager.closeFile();
    return ok;
}

// A two-colour recording: one group per colour inside "Images" (given in this order).
inline bool writeTwoColourStack(const QString& path, const QStringList& colours, const QList<QList<Image>>& frames)
{
    HDF5MicroscopeManager manager;
    if (!manager.createTypedFile(path, nsHDF5::TwoColorMicroscope, nsHDF5::Data))
        return false;
    const hid_t images = manager.createGroup(QStringLiteral("Images"));
    bool ok = images >= 0;
    for (int c = 0; ok && c < colours.size(); ++c) {
        const hid_t group = manager.createSubGroup(colours.at(c), images);
        ok = group >= 0;
        for (int i = 0; ok && i < frames.at(c).size(); ++i) {
            // writeImage names every frame by the file's count (0 here): renamed after.
            ok = manager.writeImage(QSharedPointer<IImage>(new Image(frames.at(c).at(i))), group);
            const QByteArray name = HDF5MicroscopeManager::frameName(i + 1).toUtf8();
            ok = ok && H5Lmove(group, "Frame_000000", group, name.constData(), H5P_DEFAULT, H5P_DEFAULT) >= 0;
        }
        if (group >= 0)
            H5Gclose(group);
    }
    if (images >= 0)
        H5Gclose(images);
    manager.closeFile();
    return ok;
}

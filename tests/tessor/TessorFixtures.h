#pragma once

// Stacks, memory seams and file checks for the image processing plug-in's tests.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <opencv2/core.hpp>

#include "common/constants/ShellConstants.h"
#include "image/Image.h"
#include "pluginframework/ImageStackFiles.h"
#include "common/SystemMemory.h"
#include "tests/pixvane/StackFixtures.h"

namespace tessor
{

// count frames of side x side from a table stored frame after frame, row by row.
inline QList<Image> framesFromTable(const unsigned short* values, int count, int side)
{
    QList<Image> frames;
    for (int f = 0; f < count; ++f) {
        cv::Mat pixels(side, side, CV_16UC1);
        for (int i = 0; i < side * side; ++i)
            pixels.at<ushort>(i / side, i % side) = values[f * side * side + i];
        Image frame;
        frame.setMat(pixels);
        frame.setTimestamp(QString::number(f * 50));
        frame.setExposure(20 + f);
        frame.setSensorId(7);
        frames.append(frame);
    }
    return frames;
}

// A frame from rows of values.
inline Image frameOf(const QList<QList<int>>& rows)
{
    cv::Mat pixels(rows.size(), rows.first().size(), CV_16UC1);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c)
            pixels.at<ushort>(r, c) = ushort(rows.at(r).at(c));
    Image frame;
    frame.setMat(pixels);
    return frame;
}

inline QList<QList<int>> rowsOf(const Image& frame)
{
    QList<QList<int>> rows;
    const cv::Mat pixels = frame.getMat();
    for (int r = 0; r < pixels.rows; ++r) {
        QList<int> row;
        for (int c = 0; c < pixels.cols; ++c)
            row.append(pixels.at<ushort>(r, c));
        rows.append(row);
    }
    return rows;
}

inline QList<Image> readStack(const QString& path)
{
    QList<Image> frames;
    ImageStackReader reader(path);
    for (int i = 0; i < reader.count(); ++i)
        frames.append(reader.frame(i));
    return frames;
}

inline bool samePixels(const Image& a, const Image& b)
{
    const cv::Mat ma = a.getMat();
    const cv::Mat mb = b.getMat();
    return ma.size == mb.size && ma.type() == mb.type() && cv::countNonZero(ma != mb) == 0;
}

inline QByteArray hashOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// Forces the memory check's answer while it lives: plenty (an unreadable figure counts as
// enough) or none (the file paths are taken).
class MemoryAnswer
{
public:
    explicit MemoryAnswer(bool plenty)
    {
        if (plenty) {
            SystemMemory::setMeminfoPath(mDir.filePath(QStringLiteral("absent")));
            return;
        }
        const QString path = mDir.filePath(QStringLiteral("meminfo"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("MemTotal: 1000 kB\nMemAvailable: 0 kB\n");
        SystemMemory::setMeminfoPath(path);
    }
    ~MemoryAnswer() { SystemMemory::setMeminfoPath(QString()); }

private:
    QTemporaryDir mDir;
};

// The files in the system's temporary stack folder.
inline QStringList temporaryFolderEntries()
{
    return QDir(QDir::tempPath() + tempFolderName).entryList(QDir::Files);
}

} // namespace tessor

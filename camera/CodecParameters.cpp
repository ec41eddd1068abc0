/*
 * Fills in the default folder and builds a video's path by joining folder, name, number and
 * extension, without looking at the disk.
 */
#include "camera/CodecParameters.h"

#include <QStandardPaths>
#include <QStringList>

CodecParameters::CodecParameters() : filepath(defaultFolder())
{
}

QString CodecParameters::defaultFolder()
{
    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    return desktops.isEmpty() ? QString() : desktops.first();
}

QStringList CodecParameters::fileExtensions()
{
    return {QStringLiteral(".mp4"), QStringLiteral(".mkv"), QStringLiteral(".avi")};
}

QString CodecParameters::composeTargetFile(const CodecParameters& params)
{
    return composeTargetFile(params, params.fileIndex);
}

QString CodecParameters::composeTargetFile(const CodecParameters& params, int fileIndex)
{
    // Index 7 with folder "D:/v", name "mouse_" and ".avi" gives "D:/v/mouse_0007.avi"; index
    // 12345 keeps its five digits.
    return params.filepath + QLatin1Char('/') + params.filename +
           QStringLiteral("%1").arg(fileIndex, 4, 10, QLatin1Char('0')) + params.fileExtension;
}

#pragma once

#include <QMetaType>
#include <QSize>
#include <QString>
#include <QStringList>

// Where the next video of a behaviour camera goes and how it is encoded. A plain value:
// the view owns the current record and sends copies to the video writer; the saving dialog
// edits a copy; the camera configuration stores it.
struct CodecParameters
{
    CodecParameters();

    int bitrateKbps = 8000;
    int crf = 23;
    int quantizerMax = 15;
    int quantizerMin = 1;
    int quantizerDiff = 1;
    int threadCount = 0;  // 0: as many encoder threads as cores
    QString speedPreset = QStringLiteral("veryfast");
    QString fileExtension = QStringLiteral(".avi");
    int fileIndex = 0;
    double fps = 30.0;
    QSize frameSize = QSize(620, 480);
    QString filename = QStringLiteral("defaultVideo_");
    QString filepath;
    QString targetFile;
    // The video's "comment" metadata; empty: none. A demo device's recordings say so there.
    QString comment;

    // filepath + "/" + filename + fileIndex (at least four digits, never cut) + fileExtension.
    static QString composeTargetFile(const CodecParameters& params);
    // The same name with another file number.
    static QString composeTargetFile(const CodecParameters& params, int fileIndex);
    // The containers a video is recorded in (".mp4", ".mkv", ".avi"), as the saving menu offers them.
    static QStringList fileExtensions();
    // The user's first desktop folder, where videos go by default.
    static QString defaultFolder();
};

Q_DECLARE_METATYPE(CodecParameters)

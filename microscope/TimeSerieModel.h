#pragma once

#include <QObject>
#include <QString>
#include <QTime>

// Settings of a time series (points, images per point, interval and its unit) and the figures
// the window shows from them: total images, estimated memory, durations. Counts are at least 1
// and totals are computed in 64 bits, so a long series never shows a wrapped figure.
class TimeSerieModel : public QObject
{
    Q_OBJECT

public:
    // Estimated size of one stored frame.
    static constexpr int kKilobytesPerImage = 776;
    // Time left to the microscope between the last image of a point and the next point.
    static constexpr int kIntervalMarginMs = 500;

    explicit TimeSerieModel(QObject* parent = nullptr);

    void setNbTimePoints(int value);
    void setImagesPerTimePoint(int value);
    void setInterval(double value);
    void setUnit(int unit);
    void setProgress(int value) { mProgress = value; }
    void setSaveBasePath(const QString& path);

    int getNbTimePoints() const { return mNbTimePoints; }
    int getImagesPerTimePoint() const { return mImagesPerTimePoint; }
    int getMinimumIntervalMs() const { return mMinimumIntervalMs; }
    double getInterval() const { return mInterval; }
    int getUnit() const { return mUnit; }
    qint64 getTotalImages() const { return mTotalImages; }
    double getTotalMemoryKb() const { return mTotalMemoryKb; }
    QString getTotalDurationText() const { return mTotalDurationText; }
    QTime getTimePointDuration() const { return mTimePointDuration; }
    QTime getTotalDuration() const { return mTotalDuration; }
    int getProgress() const { return mProgress; }
    int getExposure() const { return mExposure; }
    bool getAutosave() const { return mAutosave; }
    bool getDisplayAlbum() const { return mDisplayAlbum; }
    QString getSaveBasePath() const { return mSaveBasePath; }

    // The interval in milliseconds (unit 0 ms, 1 s, 2 min; any other as ms), truncated toward
    // zero and kept within 32 bits.
    int getIntervalMs() const;
    // The whole series in milliseconds: points × interval, in 64 bits.
    qint64 getTotalDurationMs() const;
    // "days:hh:mm:ss:zzz", days without leading zeros: 90061050 gives "1:01:01:01:050".
    static QString formatDuration(qint64 ms);
    // Kilobytes as "776.00 KB", "38.80 MB", "1.55 GB" or "… TB".
    static QString formatMemory(double kilobytes);
    QString getTotalMemoryText() const { return formatMemory(mTotalMemoryKb); }

signals:
    void launchClicked();
    void saveBasePathChanged(QString filename);

public slots:
    void setAutosave(bool autosave) { mAutosave = autosave; }
    void setExposure(int value);
    void setDisplayAlbum(bool displayAlbum) { mDisplayAlbum = displayAlbum; }

private:
    void updateMinimumInterval();
    void updateDerivedValues();

    int mNbTimePoints = 5;
    int mImagesPerTimePoint = 10;
    int mMinimumIntervalMs = 1500;
    double mInterval = 0.5;
    int mUnit = 1;
    qint64 mTotalImages = 0;
    double mTotalMemoryKb = 0.0;
    QString mTotalDurationText;
    QTime mTimePointDuration;
    QTime mTotalDuration;
    int mProgress = 0;
    int mExposure = 100;
    bool mAutosave = false;
    bool mDisplayAlbum = true;
    QString mSaveBasePath;
};

#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;
class QWidget;

// How long the disks being recorded to will last. Each recording tab names its folder when
// its saving options change and says when a recording starts and stops. While any records,
// two rates are measured per disk: what the recordings wrote (the growth of the files in their
// folders since the start: files and journals) and how fast the disk's free space falls (which
// counts every other writer too). The hours left are the free space at the faster of the two;
// a warning names both when the disk falls faster than the recordings write. A tab's own
// measured rate is kept (also across runs) for its set-up (the instrument kind and the rate
// its set-up computes), so that Record and Start All can warn before a recording that the disk
// would not hold for the set time. Until a set-up has a measured rate, the rate it computes
// stands in (its estimator: channels x rate x bytes, frames x bytes, journals included), so
// that a first recording is warned too.
// GUI thread.
class DiskForecast : public QObject
{
    Q_OBJECT

public:
    static DiskForecast& instance();

    // The hours of recording the free space must last before a start is let through without
    // a warning ("Recording/DiskWarningHours", 2 by default).
    static double warningHours();
    static void setWarningHours(double hours);

    // A tab's recording folder (its key names the tab: the device and tab names).
    void setFolder(const QString& key, const QString& folder);
    // The tab's bytes an hour as last measured, files and journals; else what its estimator
    // computes from its set-up; 0 when neither is known.
    qint64 estimatedBytesPerHour(const QString& key) const;
    void setEstimatedBytesPerHour(const QString& key, qint64 bytesPerHour);
    // The bytes an hour the tab's recording would write with its set-up now (0: it would not
    // record). Asked while owner lives; a tab's folder set to none forgets it.
    using Estimator = std::function<qint64()>;
    void setEstimator(const QString& key, QObject* owner, Estimator estimator);
    qint64 computedBytesPerHour(const QString& key) const;
    // A tab whose folder is asked when needed (before a start, at a recording's start), with
    // its estimator; forgotten when owner goes.
    using FolderSource = std::function<QString()>;
    void track(const QString& key, QObject* owner, FolderSource folder, Estimator estimator);

    // Where the free space of a folder comes from (tests simulate a filling disk); none: the
    // file system's.
    using FreeSpaceSource = std::function<qint64(const QString& folder)>;
    void setFreeSpaceSource(FreeSpaceSource source) { mFreeSpace = std::move(source); }
    FreeSpaceSource freeSpaceSource() const { return mFreeSpace; }
    qint64 freeBytes(const QString& folder) const;

    // Before Record of the tabs named: true when the recording may start (the disks last the
    // set time at the rates known, or the user chose to record anyway).
    bool confirmStart(QWidget* parent, const QStringList& keys);
    // Before Start All: every tab with a folder.
    bool confirmStartAll(QWidget* parent);

    void recordingStarted(const QString& key);
    void recordingStopped(const QString& key);

    // The warning a start of these bytes an hour into folder gets; empty when the free space
    // lasts the set time (or nothing is known). With the disk's own decline faster than the
    // recording writes, the text names both and the hours follow the decline.
    static QString shortfallText(const QString& folder, qint64 freeSpace, qint64 bytesPerHour, double hours,
                                 qint64 diskLossPerHour = 0);
    // The settings key of a tab's learned rate: its kind (the tab's name without the device
    // number the window gives it) and the rate its set-up computes.
    QString setUpKey(const QString& key) const;
    // The status bar's text: hours left at the rate measured, empty while nothing records.
    QString statusText() const { return mStatus; }
    // Samples the disks now (the timer does it every sampleMs).
    void sample();
    static constexpr int sampleMs = 10000;
    // Another sampling interval (tests); the rate is measured once a recording ran this long.
    void setSampleInterval(int ms);
    // A recording that ran this long alone on its disk leaves its rate for its set-up.
    static constexpr int learnAfterMs = 30000;
    // Another time (tests); 0 or less: learnAfterMs again.
    void setLearnAfter(int ms) { mLearnAfterMs = ms > 0 ? ms : learnAfterMs; }
    // The milliseconds the rates are measured in: a monotonic clock, or the tests' own (so that
    // a rate they check does not depend on how the machine scheduled them); none: the monotonic.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock) { mClock = std::move(clock); }

signals:
    void statusChanged(QString text);
    // Once per disk and recording: at the rate measured, the disk would not last the set
    // hours (a first recording has no estimate before it starts). For a notice that does not
    // wait for an answer: the recording goes on whatever the user does with it.
    void shortfall(QString text);

private:
    DiskForecast();
    struct Disk
    {
        qint64 firstFree = -1;
        qint64 lastFree = -1;
        qint64 sinceMs = 0; // nowMs() at the start of the measurement
        QStringList keys;
        bool warned = false;
        // The recording folders' files at the start (path -> bytes), and their growth since.
        QHash<QString, qint64> filesAtStart;
        qint64 written = 0;
    };
    // The bytes the recordings' folders on a disk hold now beyond what they held at its start.
    qint64 writtenSinceStart(const QString& root, const Disk& disk) const;
    QHash<QString, qint64> filesIn(const QString& root, const QStringList& keys) const;
    QString rootOf(const QString& folder) const;
    void updateStatus();

    QHash<QString, QString> mFolders;
    QHash<QString, qint64> mEstimates;
    struct OwnedEstimator
    {
        QPointer<QObject> owner;
        Estimator estimate;
    };
    QHash<QString, OwnedEstimator> mEstimators;
    struct OwnedFolder
    {
        QPointer<QObject> owner;
        FolderSource folder;
    };
    QHash<QString, OwnedFolder> mFolderSources;
    // The tracked tabs' folders as they are now; tabs whose owner went are forgotten.
    void refreshFolders();
    FreeSpaceSource mFreeSpace;
    int mSampleMs = sampleMs;
    int mLearnAfterMs = learnAfterMs;
    QHash<QString, Disk> mDisks; // by disk root, while something records there
    QHash<QString, qint64> mRecording; // key -> nowMs() at its start
    QTimer* mTimer = nullptr;
    Clock mClock;
    qint64 nowMs() const;
    QString mStatus;
};

#pragma once

#include <QSharedPointer>
#include <QWidget>

#include "common/HasAccessToQtAwesome.h"
#include "microscope/MicroscopeModel.h"

class QCloseEvent;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QTimer;
class TimeSerieModel;

// "Time Serie Settings": points, images per point and the interval with its unit, a summary of
// what the series will take, and Launch/Stop with the series' progress. The interval is kept at
// or above exposure x images + 500 ms: a count or unit change raises it at once, a typed value
// is left 1.5 s for the user to finish typing.
class TimeSerieView : public QWidget, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    explicit TimeSerieView(QWidget* parent = nullptr);
    ~TimeSerieView() override;

    // The stored settings; the interval is read in seconds.
    void applySettings(MicroscopeModel::TimeSerieSettings settings);
    int getNbTimePoints() const;
    int getImagesPerTimePoint() const;
    int getIntervalMs() const;
    void resetLaunchButton();

    TimeSerieModel* model() const { return mModel; }
    QSpinBox* pointsBox() const { return mPoints; }
    QSpinBox* imagesBox() const { return mImages; }
    QDoubleSpinBox* intervalBox() const { return mInterval; }
    QComboBox* unitBox() const { return mUnit; }
    QPushButton* launchButton() const { return mLaunch; }
    QProgressBar* progressBar() const { return mStatus; }
    QString totalImagesText() const;
    QString totalMemoryText() const;
    QString totalTimeText() const;

signals:
    void launchTimeSerie();
    void stopTimeSerie();
    void closing();
    void updateControllerModel(int nbPts, int imagesPts, double time);

public slots:
    void nbPointChanged(int value);
    void nbImageChanged(int value);
    void intervalChanged(double value);
    void unitChanged(int value);
    void updateAutosaveView(bool toggled) { Q_UNUSED(toggled) }
    void selectSaveBasePath();
    void verifyInterval();
    void activateLunch();
    void reportProgress(int progress);
    void launchToggled(bool value);
    void setExposure(int exposure);
    bool shouldDisplayAlbum();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildForm();
    void updateViewFromModel();
    void updateSummary();
    void setIntervalToMinimum();
    bool intervalBelowMinimum() const;
    void setLaunchText(int glyph, const QString& text);

    TimeSerieModel* mModel = nullptr;
    QSharedPointer<QTimer> mTimer;
    QSpinBox* mPoints = nullptr;
    QSpinBox* mImages = nullptr;
    QDoubleSpinBox* mInterval = nullptr;
    QComboBox* mUnit = nullptr;
    QLabel* mTotalImages = nullptr;
    QLabel* mTotalMemory = nullptr;
    QTimeEdit* mTimePoint = nullptr;
    QLabel* mTotalTimeLabel = nullptr;
    QTimeEdit* mTotalTime = nullptr;
    QLineEdit* mTotalTimeText = nullptr;
    QProgressBar* mStatus = nullptr;
    QPushButton* mLaunch = nullptr;
};

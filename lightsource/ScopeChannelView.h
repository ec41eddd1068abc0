#pragma once

#include <QElapsedTimer>
#include <QString>

#include <functional>

#include "common/HasAccessToQtAwesome.h"
#include "lightsource/AbstractLightSourceDriverChannelView.h"
#include "plots/PlotMetaTypes.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class ScopePlot;

// The dock of a scope input in a light-source tab: the scope channel and sampling rate, Start
// (display only), Record (display and a recording to a new temporary file) and Export of the
// points on screen, with the live voltage plot. It emits its requests; the controller talks to
// the box and the saver.
class ScopeChannelView : public AbstractLightSourceDriverChannelView, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // Asked when Record is pressed with the folder the recording would go to, before anything
    // starts (the disk forecast's question): false leaves the recording unstarted.
    using RecordStartCheck = std::function<bool(const QString& folder)>;
    void setRecordStartCheck(RecordStartCheck check) { mRecordStartCheck = std::move(check); }
    enum class State
    {
        Stopped,
        Running,
        Recording
    };

    explicit ScopeChannelView(QWidget* parent = nullptr);
    ~ScopeChannelView() override;

    void setMaximumChannel(int n);
    // One averaged scope sample: time in s, voltage in V.
    void receiveScopeData(double x, double y);

    void resetZoom() override;
    void setSettings(const nsLightSources::Settings& settings) override;
    void startChannel() override;
    int getChannelIndex() const override { return mSettings.channelIndex; }
    void stopChannel() override;

    // The file of the running (or last) recording.
    QString recordFile() const { return mRecordFile; }
    State state() const;
    // Creates a new, empty recording file in folder, named by the time of day; never one that
    // is there already. Empty (with the reason) when none can be created.
    static QString createRecordFile(const QString& folder, QString* reason);

    ScopePlot* plot() const { return mPlot; }
    QSpinBox* channelBox() const { return mChannel; }
    QComboBox* samplingRateBox() const { return mSamplingRate; }
    QPushButton* startStopButton() const { return mStartStop; }
    QPushButton* recordButton() const { return mRecord; }
    QPushButton* exportButton() const { return mExport; }
    QLineEdit* statusField() const { return mStatus; }
    QStackedWidget* previewStack() const { return mPreview; }

signals:
    void exportData(QCPGraphDataContainer data);
    void recordToggled(QString file);
    void sendSamplingRate(double rate);
    // Declared for the tab; this dock never emits it.
    void sendFinalPath(QString filepath);

public slots:
    void onAutoscrollToggled(bool isChecked) override;
    void onAutoscrollingWindowSizeChanged(double value) override;

protected slots:
    void onStartToggled(bool isStarted) override;
    void exportClicked();
    void RecordClicked(bool isStarted);
    void channelChanged(int value);
    void receivedSamplingRate(const QString& index);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    RecordStartCheck mRecordStartCheck;
    void buildForm();
    void setControlsEnabled(bool enabled);
    void showStatus(bool running);

    QElapsedTimer mClock;
    QString mRecordFile;
    int mMaximumChannel = 0;

    QWidget* mContent = nullptr;
    QGroupBox* mControls = nullptr;
    QSpinBox* mChannel = nullptr;
    QComboBox* mSamplingRate = nullptr;
    QPushButton* mStartStop = nullptr;
    QPushButton* mRecord = nullptr;
    QPushButton* mExport = nullptr;
    QLineEdit* mStatus = nullptr;
    QStackedWidget* mPreview = nullptr;
    ScopePlot* mPlot = nullptr;
    QLabel* mNoPreview = nullptr;
    QLabel* mNoPreviewMode = nullptr;
};

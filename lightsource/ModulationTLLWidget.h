#pragma once

#include <QList>
#include <QSharedPointer>
#include <QTime>
#include <QWidget>

#include "lightsource/LightSourceSettings.h"
#include "lightsource/LightSourceTexts.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QDoubleSpinBoxWithError;
class QLabel;
class QLineEditWithError;
class QPushButton;
class QStackedWidget;
class QTimeEdit;
class SmoothingEdgeDialog;

// The square pulse train of a light channel: starting delay, frequency or period, time ON or
// duty cycle, pulses per sequence, sequences, the delay between them and, where offered,
// smoothed edges. Keeps the linked inputs consistent, marks an on-time that does not fit in
// the period, shows the train's total duration, and asks its host for a new preview after
// every change.
class ModulationTLLWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ModulationTLLWidget(bool isSmoothingAvailable, QWidget* parent = nullptr);
    ~ModulationTLLWidget() override;

    nsLightSources::PulseSettings getPulse() const { return mPulse; }
    void setPulse(const nsLightSources::PulseSettings& pulse);
    // Stored only; no refresh and no signal.
    void setPulseType(int pulseType) { mPulse.pulseType = pulseType; }
    // In overdrive the duty cycle may not pass 50 %.
    void setOverdriveLimit(bool isOverdrive);
    // A gated train plays while the gate is open: one endless sequence without delays.
    void applyGatedTrigger(bool isGated);

    QSharedPointer<SmoothingEdgeDialog> smoothingDialog() const { return mSmoothingDialog; }

    // The form's inputs, for the host's layout and for tests.
    QTimeEdit* startingDelayEdit() const { return mStartingDelay; }
    QComboBox* frequencyPeriodChoice() const { return mFreqPeriod; }
    QDoubleSpinBoxWithError* frequencyBox() const { return mFreq; }
    QDoubleSpinBoxWithError* periodBox() const { return mPeriod; }
    QComboBox* timeDutyChoice() const { return mTimeDuty; }
    QDoubleSpinBoxWithError* timeOnBox() const { return mTimeOn; }
    QDoubleSpinBoxWithError* dutyCycleBox() const { return mDutyCycle; }
    QCheckBox* smoothingBox() const { return mSmoothing; }
    QPushButton* editEdgesButton() const { return mEditEdges; }
    QDoubleSpinBox* pulsesPerSequenceBox() const { return mNbPulse; }
    QDoubleSpinBox* sequencesBox() const { return mNbSeq; }
    QTimeEdit* delayBetweenSequencesEdit() const { return mDelayBetSeq; }
    QLineEditWithError* totalDurationField() const { return mTotal; }

signals:
    void requestForPreviewUpdate();

public slots:
    void onCurrentChanged(int value);

private slots:
    void onNumberOfSequenceChanged(double value);
    void onDelayBetweenSequenceChanged(QTime delay);
    void onNumberOfPulsePerSequenceChanged(double value);
    void onStartingDelayChanged(QTime delay);
    void onTimeONChanged(double value);
    void onFrequencyChanged(double value);
    void onPeriodChanged(double value);
    void onDutyCyleChanged(double value);
    void onFrequencyPeriodChoiceChanged(int index);
    void onTimeONDutyCycleChoiceChanged(int index);
    void onSmoothingToggled(bool isChecked);
    void onEditEdgesClicked(bool invalidClick);

private:
    void buildForm();
    void setDefaults();
    void connectInputs();
    void updateFromInputs();
    void deriveFromPage();
    void deriveDutyCycle();
    void deriveTimeOn();
    void validatePulse();
    void updateTotalDuration();

    nsLightSources::PulseSettings mPulse;
    QList<QDoubleSpinBoxWithError*> mErrorInputs;
    QSharedPointer<SmoothingEdgeDialog> mSmoothingDialog;
    bool mIsSmoothingAvailable = false;

    QTimeEdit* mStartingDelay = nullptr;
    QComboBox* mFreqPeriod = nullptr;
    QStackedWidget* mFreqPeriodStack = nullptr;
    QDoubleSpinBoxWithError* mFreq = nullptr;
    QDoubleSpinBoxWithError* mPeriod = nullptr;
    QComboBox* mTimeDuty = nullptr;
    QStackedWidget* mTimeDutyStack = nullptr;
    QDoubleSpinBoxWithError* mTimeOn = nullptr;
    QDoubleSpinBoxWithError* mDutyCycle = nullptr;
    QCheckBox* mSmoothing = nullptr;
    QPushButton* mEditEdges = nullptr;
    QDoubleSpinBox* mNbPulse = nullptr;
    QDoubleSpinBox* mNbSeq = nullptr;
    QTimeEdit* mDelayBetSeq = nullptr;
    QLineEditWithError* mTotal = nullptr;
};

/*
 * Declares the editor that turns field edits into a TtlSignal. An owner loads a train with
 * setSignal and listens to configurationChanged for the edited result. The smoothing edges are
 * edited elsewhere: the widget asks for that dialog and exchanges only the on/off state with its
 * surroundings.
 */
#pragma once

#include <QList>
#include <QSharedPointer>

#include "signals/AbstractSignalWidget.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/ModulationSignals.h"
#include "signals/SignalEditorFields.h"
#include "pulsesettings/ZEKASettings.h"

class QCheckBox;
class QPushButton;

// The fields of the TTL editor: a pulse train's and the edge smoothing.
struct TtlSignalFields : SignalEditorFields::PulseTrainUi
{
    // Null until the TtlSignalWidget constructor creates them with the widget as parent, which
    // then deletes them.
    QCheckBox* cb_smoothing = nullptr;
    QPushButton* pb_edges = nullptr;
};

// Editor of a TTL pulse train (digital lines, wireless headstage LED, pulse generator).
class TtlSignalWidget : public SignalEditor<TtlSignal, TtlSignalFields>
{
    Q_OBJECT

public:
    explicit TtlSignalWidget(QWidget* parent = nullptr);

    void setSnapToTenMicroseconds(bool snap);
    void setSmoothingEdgesVisible(bool visible);

signals:
    // Carries a copy, so a receiver can keep or change it without touching the editor's own
    // signal.
    void configurationChanged(TtlSignal signal);
    void sendOpenSmoothingEdgesDialog();
    void sendSmoothingEnabled(bool enable);

public slots:
    void setSignal(TtlSignal signal);
    void setIsZEKAGated(bool isGated, nsZEKA::Mode mode);
    void onUpdateSmoothingEdgesReceived(bool enable);

private slots:
    void setFrequencyAndUpdatePeriod();
    void setPeriodAndUpdateFrequency();
    void setTimeOnAndUpdateDutyCycle(double value);
    void setDutyCycleAndUpdateTimeOn(double value);
    void onConfigurationChanged() override;
    void onSmoothingEdgesChecked(bool isChecked);
    void onSmoothingEdgesClicked(bool isClicked);

private:
    void gate(bool isGated) override;
    void setupConnections();
    bool setReciprocalValue(QDoubleSpinBox* field, double value);
    // If the partner field could not hold the reciprocal, the partner's value wins: true moves the
    // frequency to fit the period, false moves the period to fit the frequency.
    void keepReciprocal(bool frequencyWasCommitted);
    void updateTimeOnOrDutyCycle();
    void updateDutyCycle();
    void updateTimeOn();
    void validateTimeOn();
    void updateTotalTime();
    void updateView();

    // Pointers to fields owned by the form, listed once so that validateTimeOn marks them
    // together.
    QList<QDoubleSpinBoxWithError*> mTimeOnEditors;
};

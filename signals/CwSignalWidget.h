#pragma once

#include <QSharedPointer>

#include "signals/AbstractSignalWidget.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/ModulationSignals.h"
#include "pulsesettings/ZEKASettings.h"

class QTimeEdit;
class QDoubleSpinBox;
class QLineEditWithError;

// The fields of the digital line's CW editor.
struct CwSignalFields
{
    QTimeEdit* dsb_startingDelay = nullptr;
    QTimeEdit* dsb_timeOn = nullptr;
    QLineEditWithError* le_time = nullptr;
};

// Editors of a continuous-wave output: starting delay and on-time (0: no end), and on an
// analog output also the level.
class CwSignalWidget : public SignalEditor<CwSignal, CwSignalFields>
{
    Q_OBJECT

public:
    explicit CwSignalWidget(QWidget* parent = nullptr);

signals:
    void configurationChanged(CwSignal signal);

private slots:
    void onConfigurationChanged() override;

public slots:
    void setSignal(CwSignal signal);
    void setIsZEKAGated(bool isGated, nsZEKA::Mode mode);

private:
    void gate(bool isGated) override;
    void updateView();

};

// The fields of the analog output's CW editor: the digital line's and the level.
struct CwAdvancedSignalFields : CwSignalFields
{
    QDoubleSpinBox* dsb_volt = nullptr;
};

class CWAdvancedSignalWidget : public SignalEditor<CwSignal, CwAdvancedSignalFields>
{
    Q_OBJECT

public:
    explicit CWAdvancedSignalWidget(QWidget* parent = nullptr);

signals:
    void configurationChanged(CwSignal signal);

public slots:
    void setSignal(CwSignal signal);
    void updateConfiguration(QString modeName) override;

private slots:
    void onConfigurationChanged() override;

private:
    void gate(bool isGated) override;
    void updateView();

};

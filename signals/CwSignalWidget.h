#pragma once

#include <QSharedPointer>

#include "signals/AbstractSignalWidget.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/ModulationSignals.h"
#include "pulsesettings/ZEKASettings.h"

class QTimeEdit;
class QDoubleSpinBox;
class QLineEditWithError;

// Editors of a continuous-wave output: starting delay and on-time (0: no end), and on an
// analog output also the level.
class CwSignalWidget : public AbstractSignalWidget
{
    Q_OBJECT

public:
    struct Ui
    {
        QTimeEdit* dsb_startingDelay = nullptr;
        QTimeEdit* dsb_timeOn = nullptr;
        QLineEditWithError* le_time = nullptr;
    };

    explicit CwSignalWidget(QWidget* parent = nullptr);
    ~CwSignalWidget() override;

    AbstractSignal* getSignal() override { return mSignal.data(); }
    const Ui& ui() const { return *mUi; }

signals:
    void configurationChanged(CwSignal signal);

private slots:
    void onConfigurationChanged();

public slots:
    void setSignal(CwSignal signal);
    void updateConfiguration(QString modeName);
    void setIsGated(bool isGated, nsConsoleDevices::ChannelModes mode);
    void setIsZEKAGated(bool isGated, nsZEKA::Mode mode);

private:
    void updateView();

    Ui* mUi;
    QSharedPointer<CwSignal> mSignal;
};

class CWAdvancedSignalWidget : public AbstractSignalWidget
{
    Q_OBJECT

public:
    struct Ui
    {
        QTimeEdit* dsb_startingDelay = nullptr;
        QTimeEdit* dsb_timeOn = nullptr;
        QDoubleSpinBox* dsb_volt = nullptr;
        QLineEditWithError* le_time = nullptr;
    };

    explicit CWAdvancedSignalWidget(QWidget* parent = nullptr);
    ~CWAdvancedSignalWidget() override;

    AbstractSignal* getSignal() override { return mSignal.data(); }
    const Ui& ui() const { return *mUi; }

signals:
    void configurationChanged(CwSignal signal);

public slots:
    void setSignal(CwSignal signal);
    void updateConfiguration(QString modeName);
    void setIsGated(bool isGated, nsConsoleDevices::ChannelModes mode);

private slots:
    void onConfigurationChanged();

private:
    void updateView();

    Ui* mUi;
    QSharedPointer<CwSignal> mSignal;
};

#pragma once

#include <QScopedPointer>
#include <QSharedPointer>
#include <QTimer>
#include <QWidget>

class LockinSettings;

namespace Ui {
class LockInWidget;
}

// One carrier column of a lock-in carrier form: an analog output used as the lock-in carrier of
// the analog-input channel being edited. Edits its own copy of the carrier's record: the
// reference frequency is kept on the instrument's frequency grid, a maximum voltage not above the
// minimum is an error (reported by updateIsError, which the owning form turns into its own error
// flag), and one input channel at a time owns the carrier.
class LockInWidget : public QWidget
{
    Q_OBJECT

public:
    // The grid of reference frequencies the instrument can produce.
    static constexpr double lockInFrequencyStep = 390625.0 / 65536.0;

    explicit LockInWidget(QSharedPointer<LockinSettings> settings, QWidget* parent = nullptr);
    ~LockInWidget() override;

    bool isLockInEnabled() const { return mEnabled; }
    void setLockInEnabled(bool enabled);
    void setCurrentChannelIndex(int index);
    void setLockInSettings(QSharedPointer<LockinSettings> settings);
    QSharedPointer<LockinSettings> getLockInSettings() const { return mSettings; }
    // The result of the last voltage check.
    bool isError() const { return mIsError; }

    // The same operations under the names the analog-input carrier form uses.
    bool isEnabledChecked() const { return isLockInEnabled(); }
    void setEnabledChecked(bool enabled) { setLockInEnabled(enabled); }
    void setChannelIndex(int index) { setCurrentChannelIndex(index); }
    void setSettings(QSharedPointer<LockinSettings> settings) { setLockInSettings(settings); }
    QSharedPointer<LockinSettings> getSettings() const { return getLockInSettings(); }

    // The grid value nearest to a frequency (a tie goes up).
    static double nearestGridFrequency(double value);

signals:
    void updateIsError(bool isError);

private slots:
    void setLockInFrequencyDebounced(double value);
    void setLockInFrequency();
    void resetStyleSheet();
    void onMaxVoltageChanged(double value);
    void onMinVoltageChanged(double value);
    void onEnabledToggled(bool checked);

private:
    bool validateVoltages();
    void applyEnablingRule();
    void loadBoxes();

    QScopedPointer<Ui::LockInWidget> mUi;
    QSharedPointer<LockinSettings> mSettings;
    QSharedPointer<QTimer> mDebounceTimer;
    bool mEnabled = false;
    bool mIsError = false;
    int mCurrentChannelIndex = 0;
};

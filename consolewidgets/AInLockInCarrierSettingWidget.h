#pragma once

#include <QList>
#include <QMap>
#include <QScopedPointer>
#include <QSharedPointer>

#include "widgets/AbstractSettingsWidget.h"

class AInSettings;
class LockInWidget;
class LockinSettings;

namespace Ui {
class AInLockInCarrierSettingWidget;
}

// The "Carrier" tab of the analog input's lock-in page: one row per analog output (carrier 0-3)
// with its reference frequency and voltage range; the checked rows become the input's lock-ins.
// A checked row whose maximum is not above its minimum is reported (updateIsError), so an
// inverted carrier cannot be accepted.
class AInLockInCarrierSettingWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    // Reference frequency of each carrier when the input has no lock-in on it.
    static double defaultReferenceFrequency(int carrier);

    AInLockInCarrierSettingWidget(int nbOfChannels, QWidget* parent = nullptr);
    ~AInLockInCarrierSettingWidget() override;

    QSharedPointer<SignalSettings> getSettings() override;
    void updateSettingsFromView() override;
    // Keeps the record (shared with the lock-in page) and builds the four rows.
    void setSettings(QSharedPointer<AInSettings> settings);
    void setChannelIndex(int index);
    void setUsedLockins(QMap<int, QSharedPointer<LockinSettings>> lockins);

    QList<LockInWidget*> rows() const { return mRows; }
    // Whether a checked row has its maximum voltage not above its minimum.
    bool hasRowInError() const;

signals:
    void requestUpdateFilter();
    void updateIsError(bool isError);

private slots:
    void reportRowErrors();

private:
    QScopedPointer<Ui::AInLockInCarrierSettingWidget> mUi;
    QSharedPointer<AInSettings> mSettings;
    QList<LockInWidget*> mRows;
};

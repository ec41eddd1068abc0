#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QVector>

class AInSettings;
class AbstractConsoleDevice;
class AbstractSettingsWidget;
class QListWidgetItem;
class SignalSettings;

namespace Ui {
class ChannelConfigurationView;
}

// The dialog in which the user adds channels to a console: the console's connector blocks on
// the left, on the right the setting page of a new channel of the selected block. "Add" hands a
// copy of the page's record to the console (sendApplySettings) and keeps the dialog open, "OK"
// does the same and closes it. A page in error, a channel that cannot be used, or outputs an
// analog input would overwrite (unless the user agrees) stop the channel from being added.
class ChannelConfigurationView : public QDialog
{
    Q_OBJECT

public:
    explicit ChannelConfigurationView(QWidget* parent = nullptr);
    ~ChannelConfigurationView() override;

    // Lists the devices not yet listed (HDMI-port blocks are not added here), each with a page
    // for a new channel that offers the given trigger sources.
    void setConsoleDevices(QList<QSharedPointer<AbstractConsoleDevice>> devices, QMap<int, bool> triggerSources);

    // "A", "A and B", "A, B and C": each name once, in order of first appearance.
    static QString joinChannelNames(QVector<QString> names);

    // The page shown now (null when none).
    AbstractSettingsWidget* currentPage() const;
    AbstractSettingsWidget* pageOf(const QSharedPointer<AbstractConsoleDevice>& device) const;

public slots:
    int exec() override;
    // Every page offers only the channels still free on its device.
    void onUpdateConfigReceived();

signals:
    void sendApplySettings(QSharedPointer<SignalSettings> settings);

private slots:
    void onAcceptClicked();
    void onApplyClicked();
    void onDeviceButtonClicked(QListWidgetItem* current, QListWidgetItem* previous);
    bool verifyIfChannelAlreadyExist(QSharedPointer<AInSettings> aInSettings,
                                     QSharedPointer<SignalSettings> channelsettings);
    bool showChannelAlreadyUsedMessage(QVector<QString> objectsname);
    void showChannelError();

protected:
    // Lists each device not yet listed, with a page for a new channel offering the trigger
    // sources; the HDMI port only when asked to.
    void addDevices(const QList<QSharedPointer<AbstractConsoleDevice>>& devices, const QMap<int, bool>& triggerSources,
                    bool withHdmiPort);

    QScopedPointer<Ui::ChannelConfigurationView> mUi;
    QMap<QSharedPointer<AbstractConsoleDevice>, QListWidgetItem*> mDeviceItems;
    QMap<QListWidgetItem*, QSharedPointer<AbstractSettingsWidget>> mSettingWidgets;
    QString mExistingChannelName;
    // The listed devices in the order they were listed; conflicts are looked for in this order.
    QList<QSharedPointer<AbstractConsoleDevice>> mDeviceOrder;
    bool mOpenedOnce = false;

private:
    // Takes the shown widget out of the scroll area. A page stays with mSettingWidgets (null
    // is returned); the start page, the scroll area's own, is returned for the caller to delete.
    QWidget* takeShownWidget();
    bool verifyIfOutputAlreadyUsed(QSharedPointer<SignalSettings> required, QSharedPointer<SignalSettings> existing);
    bool verifyInterleavedReferences(QSharedPointer<AInSettings> settings, QSharedPointer<SignalSettings> existing);
    void showInterleavedReferencesError(QSharedPointer<AInSettings> existing);
    QSharedPointer<SignalSettings> copyEditedSettings();
};

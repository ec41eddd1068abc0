#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QStringList>

#include "common/HasAccessToQtAwesome.h"

class DeviceInfo;
class QComboBox;
class QPushButton;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class HardwareInfoDialog;
}

// The "Device Manager": the instrument kinds the program knows, the connected devices
// under their kind with their channels, and the versions and id of the selected device.
class HardwareInfoDialog : public QDialog, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // The device kinds the demo launcher offers, and the settings of a kind, in the order shown.
    static QStringList demoKinds();
    static QStringList demoOptionsOf(const QString& deviceSelected);
    explicit HardwareInfoDialog(QWidget* parent = nullptr);
    ~HardwareInfoDialog() override;

    // The device information of every device controller, in the hardware server's order.
    // The records stay the caller's.
    void updateDevices(QList<DeviceInfo*> devices);

signals:
    void sendDemoConfig(QString demoDeviceName, QString demoOptionName);

private slots:
    void modifyDemoSettings(QString deviceSelected);
    void onLaunchDemoPressed(bool isClicked);
    void modifyItemStatus(QTreeWidgetItem* item, bool isConnected, bool isDemo);
    void modifyInfoBox(QTreeWidgetItem* item, int column);
    bool eventFilter(QObject* obj, QEvent* event) override;
    void setSoftwareInfo();

private:
    // What the dialog keeps of one shown device; the caller's records may go at any time.
    struct ShownDevice
    {
        QString name;
        QString firmwareVersion;
    };

    void clearDevices();
    void addDeviceInfo(const DeviceInfo* info);
    QString formatDeviceInfo(QString type, QString hardwareVersion, QString firmwareVersion, QString id);

    Ui::HardwareInfoDialog* ui = nullptr;
    QComboBox* mDeviceCombo = nullptr;
    QComboBox* mSettingsCombo = nullptr;
    QTreeWidget* mTree = nullptr;
    QPushButton* mLaunchButton = nullptr;
    QTextBrowser* mInfoBrowser = nullptr;

    QList<QTreeWidgetItem*> mTopLevelItems;
    QList<ShownDevice> mCurrentDevices;
    QStringList mUsedNames;
    QMap<QTreeWidgetItem*, QString> mInfoTexts;
    bool mCleared = false;
};

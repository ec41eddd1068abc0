#pragma once

#include <QDialog>
#include <QList>
#include <QSharedPointer>

#include "pulsegen/ZEKADeviceDescription.h"
#include "pulsesettings/ZEKASettings.h"

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QTabWidget;
class ZEKASettingsWidget;

// The add-channel dialog of the pulse-generator view. "Add" hands the form's record on
// (applyClicked) and keeps the dialog open; "OK" does the same and closes. The dialog validates
// nothing itself: it asks the form whether a channel is free and the programme valid.
class ZEKAChannelConfigurationView : public QDialog
{
    Q_OBJECT

public:
    struct Ui
    {
        QListWidget* lw_content = nullptr;
        QTabWidget* tabWidget = nullptr;
        QScrollArea* scrollArea = nullptr;
        QWidget* scrollAreaWidgetContents = nullptr;
        QLabel* statusIcon = nullptr;
        QLabel* statusBar = nullptr;
        QPushButton* pb_ok = nullptr;
        QPushButton* pb_cancel = nullptr;
        QPushButton* pb_apply = nullptr;
    };

    explicit ZEKAChannelConfigurationView(ZEKADeviceDescription description, QWidget* parent = nullptr);
    ~ZEKAChannelConfigurationView() override;

    void setGlobalSettings(QSharedPointer<ZEKAGlobalSettings> settings) { globalSettings = settings; }
    void setChannelStates(QList<nsZEKA::ZEKAChannelState> states);
    void setAvailableChannels(QList<nsZEKA::ZEKAChannelState> states);
    void updateAfterApply(QList<nsZEKA::ZEKAChannelState> states, bool isEditing);
    QSharedPointer<ZEKASettings> getSettings() const;
    QSharedPointer<ZEKASettingsWidget> getSettingsWidget() const { return settingsWidget; }
    const Ui& ui() const { return *form; }

signals:
    void applyClicked();

private slots:
    void onAcceptClicked();
    void onApplyClicked();

private:
    void newForm(const QList<nsZEKA::ZEKAChannelState>& states, bool digitalIO);
    // Sends the form's configuration on, or says what is wrong with it; false when refused.
    bool apply();

    Ui* form = nullptr;
    QSharedPointer<ZEKASettingsWidget> settingsWidget;
    QSharedPointer<ZEKAGlobalSettings> globalSettings;
    ZEKADeviceDescription deviceDescription;
};

// The dialog in which a channel dock edits its channel; OK refuses an invalid programme.
class ZEKAChannelEditingView : public QDialog
{
    Q_OBJECT

public:
    struct Ui
    {
        QScrollArea* scrollArea = nullptr;
        QWidget* scrollAreaWidgetContents = nullptr;
        QPushButton* pb_ok = nullptr;
        QPushButton* pb_cancel = nullptr;
    };

    explicit ZEKAChannelEditingView(QWidget* parent = nullptr);
    ~ZEKAChannelEditingView() override;

    void setSettingsWidget(QSharedPointer<ZEKASettingsWidget> widget);
    QSharedPointer<ZEKASettings> getSettings() const;
    const Ui& ui() const { return *form; }

private slots:
    void onAcceptedClicked(bool invalidClick);
    void onCancelClicked(bool invalidClick);

private:
    Ui* form = nullptr;
    QSharedPointer<ZEKASettingsWidget> settingsWidget;
};

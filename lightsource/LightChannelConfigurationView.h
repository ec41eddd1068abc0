#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QSharedPointer>

#include "common/HasAccessToQtAwesome.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceSettings.h"

class LightSourceSettingWidget;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QTabWidget;

// The modal "Channel Configuration" dialog: one entry per kind of channel the box has, the
// setting form of the selected kind, and Apply / OK to hand the built setting to the tab.
class LightChannelConfigurationView : public QDialog, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    explicit LightChannelConfigurationView(QWidget* parent = nullptr);
    ~LightChannelConfigurationView() override;

    void setLightChannels(QList<QSharedPointer<LightSourceChannel>> channels, bool flag);
    // The form shown, or none.
    LightSourceSettingWidget* currentForm() const;
    QListWidget* list() const { return mList; }

signals:
    void applyClicked(nsLightSources::Settings settings);
    void askForLightChannels();

public slots:
    void onAcceptClicked();
    void onApplyClicked();
    void onLightSourceSelected(QListWidgetItem* current, QListWidgetItem* previous);

private:
    QListWidget* mList = nullptr;
    QTabWidget* mTabs = nullptr;
    QScrollArea* mScroll = nullptr;
    QLabel* mStatusIcon = nullptr;
    QLabel* mStatusBar = nullptr;
    QPushButton* mOk = nullptr;
    QPushButton* mCancel = nullptr;
    QPushButton* mApply = nullptr;
    QMap<QListWidgetItem*, QSharedPointer<LightSourceSettingWidget>> mForms;
};

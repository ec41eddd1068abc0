#pragma once

#include <QDialog>
#include <QList>
#include <QSharedPointer>

#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceSettings.h"

class LightSourceSettingWidget;
class QPushButton;

// The modal dialog in which the whole setting of one light channel is edited. It refuses
// OK while the form offers no channel or its setting is not valid.
class LightSourceChannelEditDialog : public QDialog
{
    Q_OBJECT

public:
    LightSourceChannelEditDialog(const nsLightSources::Settings& settings, bool isSmoothingAvailable,
                                 QWidget* parent = nullptr);
    ~LightSourceChannelEditDialog() override;

    // Replaces the dialog's setting; the form takes it at updateForm.
    void setSettings(const nsLightSources::Settings& settings) { mSettings = settings; }
    nsLightSources::Settings getSettings() const { return mSettings; }
    // Offers only the edited channel (the one of the setting's index).
    void setAvailableChannels(const QList<QSharedPointer<LightSourceChannel>>& lightChannels);
    void updateForm();
    void setCurrent(int current);
    bool isChannelAvailable() const;

    LightSourceSettingWidget* settingForm() const { return mForm.data(); }
    QPushButton* okButton() const { return mOk; }
    QPushButton* cancelButton() const { return mCancel; }

private slots:
    void onAcceptClicked(bool invalidClick);
    void onRejectClicked(bool invalidClick);

private:
    void showConfigurationError();

    nsLightSources::Settings mSettings;
    QSharedPointer<LightSourceSettingWidget> mForm;
    bool mIsSmoothingAvailable = false;
    QPushButton* mOk = nullptr;
    QPushButton* mCancel = nullptr;
};

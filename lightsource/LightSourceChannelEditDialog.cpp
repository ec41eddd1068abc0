/*
 * Lets the user edit a copy of one channel's setting in an embedded form and gives it back through
 * getSettings. The form is built in the constructor but gets its channels from
 * setAvailableChannels and its values from updateForm, so the caller has to make both calls. Edits
 * stay in the form until OK finds a channel and a valid setting; after Cancel, getSettings still
 * returns what the dialog held before.
 */
#include "lightsource/LightSourceChannelEditDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "common/WarningBox.h"
#include "common/constants/WidgetConstants.h"
#include "widgets/FormWidgets.h"
#include "lightsource/LightSourceSettingWidget.h"

LightSourceChannelEditDialog::LightSourceChannelEditDialog(const nsLightSources::Settings& settings,
                                                           bool isSmoothingAvailable, QWidget* parent)
    : QDialog(parent), mSettings(settings), mIsSmoothingAvailable(isSmoothingAvailable)
{
    setObjectName(QStringLiteral("LightSourceChannelEditDialog"));
    resize(327, 43);
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    mOk = formWidgets::button("pb_ok", QStringLiteral("OK"), confirmButtonStyle, this);
    mCancel = formWidgets::button("pb_cancel", QStringLiteral("Cancel"), cancelButtonStyle, this);
    buttons->addWidget(mOk);
    buttons->addWidget(mCancel);
    layout->addLayout(buttons);

    // The general and EEPROM types are fixed here for the form's life; a later setSettings changes
    // the values but does not rebuild it.
    mForm = QSharedPointer<LightSourceSettingWidget>(
        new LightSourceSettingWidget(mSettings.generalType, mSettings.eepromLightType, mIsSmoothingAvailable, nullptr));
    // Index 0 puts the form above the button row, which is already in the layout.
    layout->insertWidget(0, mForm.data());
    mForm->setFocus();
    setWindowTitle(lightSourceFormTexts::editDialogTitle);

    connect(mOk, &QPushButton::clicked, this, &LightSourceChannelEditDialog::onAcceptClicked);
    connect(mCancel, &QPushButton::clicked, this, &LightSourceChannelEditDialog::onRejectClicked);
}

LightSourceChannelEditDialog::~LightSourceChannelEditDialog()
{
    // The form belongs to its shared pointer, not to the layout's widget.
    if (mForm)
        mForm->setParent(nullptr);
}

// Channels are matched by index alone and null entries dropped. Without a match the form is given
// an empty list.
void LightSourceChannelEditDialog::setAvailableChannels(const QList<QSharedPointer<LightSourceChannel>>& lightChannels)
{
    QList<QSharedPointer<LightSourceChannel>> edited;
    for (const QSharedPointer<LightSourceChannel>& channel : lightChannels) {
        if (channel && channel->getSettings().channelIndex == mSettings.channelIndex)
            edited.append(channel);
    }
    mForm->setAvailableChannels(edited);
}

void LightSourceChannelEditDialog::updateForm()
{
    mForm->setSettings(mSettings);
}

// Reaches the form alone; mSettings keeps its old current until OK.
void LightSourceChannelEditDialog::setCurrent(int current)
{
    mForm->setCurrent(current);
}

bool LightSourceChannelEditDialog::isChannelAvailable() const
{
    return mForm && mForm->isChannelAvailable();
}

void LightSourceChannelEditDialog::showConfigurationError()
{
    beepAndWarn(lightSourceFormTexts::configurationErrorTitle, lightSourceFormTexts::configurationErrorText,
                lightSourceFormTexts::configurationErrorInformativeText, this);
}

void LightSourceChannelEditDialog::onAcceptClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick)
    // Without a channel the form has nothing to configure: there is no setting to take.
    if (!isChannelAvailable()) {
        showConfigurationError();
        return;
    }
    // The form is read once, so the setting checked is the very one stored. A refusal leaves the
    // dialog open and mSettings unchanged.
    const nsLightSources::Settings edited = mForm->getSettings();
    if (!edited.isValid) {
        showConfigurationError();
        return;
    }
    // Stored before accept(), which emits the dialog's signals: a slot reading getSettings then
    // must find the edited values.
    mSettings = edited;
    accept();
}

void LightSourceChannelEditDialog::onRejectClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick)
    reject();
}

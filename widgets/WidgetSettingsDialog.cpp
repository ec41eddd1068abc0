/*
 * Hosts one settings page and gates its acceptance. Setting the page puts it in the scroll area
 * and prepares it with its own record; OK then asks the page for its error flag and either warns
 * and stays open or accepts, while Cancel rejects without asking.
 */
#include "widgets/WidgetSettingsDialog.h"

#include <QApplication>

#include "common/constants/WidgetConstants.h"
#include "common/Prompt.h"
#include "widgets/AbstractSettingsWidget.h"

#include "ui_WidgetSettingsDialog.h"

WidgetSettingsDialog::WidgetSettingsDialog(QWidget* parent) : QDialog(parent), mUi(new Ui::WidgetSettingsDialog)
{
    mUi->setupUi(this);
    mUi->pb_ok->setStyleSheet(confirmButtonStyle);
    mUi->pb_cancel->setStyleSheet(cancelButtonStyle);
    connect(mUi->pb_ok, &QPushButton::clicked, this, &WidgetSettingsDialog::onAcceptClicked);
    connect(mUi->pb_cancel, &QPushButton::clicked, this, &WidgetSettingsDialog::onRejectClicked);
}

// Defined here because the scoped pointer needs the complete Ui type to delete it.
WidgetSettingsDialog::~WidgetSettingsDialog() = default;

void WidgetSettingsDialog::setSettingWidget(AbstractSettingsWidget* settingWidget)
{
    mSettingWidget = settingWidget;
    if (!settingWidget)
        return;
    // The scroll area takes ownership of the page and deletes a page set earlier.
    mUi->scrollArea->setWidget(settingWidget);
    settingWidget->prepareForDialog(settingWidget->getSettings());
    settingWidget->setFocus();
}

QPushButton* WidgetSettingsDialog::okButton() const
{
    return mUi->pb_ok;
}

QPushButton* WidgetSettingsDialog::cancelButton() const
{
    return mUi->pb_cancel;
}

QScrollArea* WidgetSettingsDialog::scrollArea() const
{
    return mUi->scrollArea;
}

void WidgetSettingsDialog::onAcceptClicked(bool)
{
    // Without a page there is nothing to check, and OK accepts.
    if (mSettingWidget && mSettingWidget->isError()) {
        QApplication::beep();
        Prompt::Box box;
        box.icon = QMessageBox::Warning;
        box.title = channelConfigurationErrorTitle;
        box.text = channelConfigurationErrorText;
        box.informativeText = channelConfigurationErrorInformativeText;
        box.buttons = QMessageBox::Ok;
        Prompt::instance().box(nullptr, box);
        // Returning before accept keeps the dialog open, so the user can correct the entries.
        return;
    }
    accept();
}

void WidgetSettingsDialog::onRejectClicked(bool)
{
    reject();
}

#pragma once

#include <QDialog>
#include <QScopedPointer>

class AbstractSettingsWidget;
class QPushButton;
class QScrollArea;

namespace Ui {
class WidgetSettingsDialog;
}

// The modal dialog in which the user edits one channel's configuration. It hosts one setting
// page in a scroll area and refuses OK while the page reports an error. It hands back only its
// result: the caller reads the edited record from the page after an accepted run, before the
// dialog (which owns the page) is destroyed.
class WidgetSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WidgetSettingsDialog(QWidget* parent = nullptr);
    ~WidgetSettingsDialog() override;

    // Takes the page over (it is destroyed with the dialog) and gives it the focus.
    void setSettingWidget(AbstractSettingsWidget* settingWidget);
    AbstractSettingsWidget* getSettingWidget() const { return mSettingWidget; }

    QPushButton* okButton() const;
    QPushButton* cancelButton() const;
    QScrollArea* scrollArea() const;

private slots:
    void onAcceptClicked(bool invalidClick);
    void onRejectClicked(bool invalidClick);

private:
    QScopedPointer<Ui::WidgetSettingsDialog> mUi;
    AbstractSettingsWidget* mSettingWidget = nullptr;
};

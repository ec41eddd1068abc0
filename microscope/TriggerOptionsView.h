#pragma once

#include <QDialog>
#include <QMetaType>

#include "common/HasAccessToQtAwesome.h"

namespace Ui {
class TriggerOptionsView;
}

// "Triggering Options": the triggered acquisition (target file, gated mode, images per
// trigger, start and progress) and the trigger output mode. It only edits and reports; the
// tab controller runs the acquisition.
class TriggerOptionsView : public QDialog, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    struct TriggerSettings
    {
        bool isGated = false;
        qint32 framesPerTrigger = 1;
        qint32 triggerOutMode = 0; // 1 "Normal (Follower)", 2 "Triggered w/ each frame"
    };

    struct TriggerCapabilities
    {
        qint32 trigInSupport = 0;  // 0 none, 1 without gated mode, 2 or 3 full
        qint32 trigOutSupport = 0; // 0 none, 1 follower only, 2 each frame only, 3 both
        bool isDualSensor = false;
    };

    // What a firmware major.minor supports (a major version of 2 or more means two sensors).
    static TriggerCapabilities capabilitiesForFirmware(int major, int minor);

    explicit TriggerOptionsView(QWidget* parent = nullptr);
    ~TriggerOptionsView() override;

    void setTriggerCapabilities(const TriggerCapabilities& capabilities);
    TriggerSettings getTriggerSettings() const { return mSettings; }
    void setTriggerSettings(TriggerSettings settings);
    void setProgressValue(int value);
    void setProgressRange(int minimum, int maximum);

signals:
    void selectSavingFilename();
    void startTrigger(bool isStarted);
    void sendTriggerSettings(TriggerOptionsView::TriggerSettings settings);

public slots:
    void onFilenameChanged(QString filename);
    void onBrowseClicked(bool isClicked);
    void onNumberOfFramerPerTrigChanged(int value);
    void onTriggerOutModeChanged(int index);
    void onGatedModeToggled(bool toggled);
    void onStartToggled(bool toggled);
    void blockView(bool blocked);
    void activateStartButton();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QIcon glyphIcon(int glyph) const;

    Ui::TriggerOptionsView* ui;
    TriggerSettings mSettings;
    bool mGatedSupported = true;
};

Q_DECLARE_METATYPE(TriggerOptionsView::TriggerSettings)

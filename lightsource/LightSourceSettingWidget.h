#pragma once

#include <QIcon>
#include <QList>
#include <QSharedPointer>
#include <QWidget>

#include "common/HasAccessToQtAwesome.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourcePlotGenerator.h"
#include "lightsource/LightSourceSettings.h"

class LightSourcePreviewPlot;
class ModulationComplexWidget;
class ModulationTLLWidget;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class CurrentEntry;
class QStackedWidget;

// The form in which the user sets one light channel of one kind (LED, laser, Ce:YAG or LED
// with EEPROM): which channel, mode, current, the overdrive, low-power and TTL-output
// options, the trigger and the pulse programme, with a preview of the current against time.
// It sends nothing itself: its owner takes the setting and passes it on.
class LightSourceSettingWidget : public QWidget, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // For general kind 4 (scope) the form builds nothing; the scope form builds its own.
    LightSourceSettingWidget(int generalType, int eepromLightType, bool isSmoothingAvailable,
                             QWidget* parent = nullptr);
    ~LightSourceSettingWidget() override;

    virtual QString getName() const { return mName; }
    virtual int getGeneralType() const { return mGeneralType; }
    // Offers the channels of the form's kind; without one the form says so.
    virtual void setAvailableChannels(const QList<QSharedPointer<LightSourceChannel>>& channels);
    // The form's setting; its isValid tells whether the entries are consistent.
    virtual nsLightSources::Settings getSettings();
    virtual void setSettings(const nsLightSources::Settings& settings);
    // True while the form offers a channel; owners ask before getSettings.
    virtual bool isChannelAvailable() const;
    virtual void setCurrent(int current);
    virtual QIcon getIcon() const { return mIcon; }
    virtual void setIcon(const QIcon& icon) { mIcon = icon; }
    virtual void resetOptions();

    // The channel currently selected; null when none is offered.
    QSharedPointer<LightSourceChannel> selectedChannel() const;
    // The current limit of the selected channel under the form's options.
    int currentLimit() const;

    ModulationTLLWidget* squareForm() const { return mSquareForm.data(); }
    ModulationComplexWidget* complexTable() const { return mComplexTable.data(); }
    LightSourcePreviewPlot* previewPlot() const { return mPreviewPlot; }
    QStackedWidget* mainStack() const { return mMainStack; }
    QStackedWidget* modeStack() const { return mModeStack; }
    QStackedWidget* previewStack() const { return mPreviewStack; }
    QComboBox* channelBox() const { return mChannel; }
    QComboBox* modeBox() const { return mChannelMode; }
    QComboBox* triggerBox() const { return mTriggerMode; }
    QSlider* currentSlider() const { return mCurrentSlider; }
    QSpinBox* currentBox() const;
    QLabel* currentLimitLabel() const;
    // Says when ticking Overdrive changed the mode (empty otherwise).
    QLabel* overdriveNotice() const { return mOverdriveNotice; }
    QCheckBox* overdriveBox() const { return mOverdrive; }
    QCheckBox* lowPowerBox() const { return mLowPower; }
    QCheckBox* ttlOutputBox() const { return mTtlOutput; }
    QGroupBox* currentOptions() const { return mCurrentOptions; }
    QLineEdit* nameField() const { return mNameField; }

signals:
    // Declared for the scope form; this form never emits it.
    void sendSamplingRate(double rate);

private slots:
    void onModeChanged(int index);
    void onCurrentSliderValueChanged(int value);
    void onOverdriveToggled(bool isChecked);
    void onChannelChanged(int index);
    void onCurrentValueChanged(int value);
    void onLowPowerToggled(bool isChecked);
    void onTriggerModeChanged(int index);
    void updatePreview();

private:
    void buildForm();
    void applyOptionVisibility();
    void fillModeEntries();
    void fillTriggerEntries();
    void showOverdriveFor(int eepromLightType);
    void applyCurrentLimit(int limit);
    int limitFor(int maxCurrent) const;
    QString limitReasonFor(int maxCurrent) const;
    int selectedMode() const;
    int selectedTrigger() const;
    int modeRow(int mode) const;

    bool mIsBuilt = false;
    int mGeneralType = 0;
    int mEepromLightType = 0;
    bool mIsSmoothingAvailable = false;
    QString mName;
    QIcon mIcon;
    LightSourcePlotGenerator mGenerator;
    nsLightSources::Settings mSettings;
    QSharedPointer<ModulationTLLWidget> mSquareForm;
    QSharedPointer<ModulationComplexWidget> mComplexTable;

    QStackedWidget* mMainStack = nullptr;
    QLineEdit* mNameField = nullptr;
    QComboBox* mChannel = nullptr;
    QComboBox* mChannelMode = nullptr;
    QGroupBox* mCurrentOptions = nullptr;
    QSlider* mCurrentSlider = nullptr;
    CurrentEntry* mCurrentBox = nullptr;
    QLabel* mOverdriveNotice = nullptr;
    QCheckBox* mOverdrive = nullptr;
    QCheckBox* mLowPower = nullptr;
    QComboBox* mTriggerMode = nullptr;
    QCheckBox* mTtlOutput = nullptr;
    QStackedWidget* mModeStack = nullptr;
    QStackedWidget* mPreviewStack = nullptr;
    LightSourcePreviewPlot* mPreviewPlot = nullptr;
};


#pragma once

#include <QMap>
#include <QSharedPointer>
#include <QWidget>

// Only named here: the records and the preview plot belong to higher layers. Keeping this base
// free of them lets the setting dialog, and every instrument's forms, sit on it.
class SignalSettings;
class PreviewPlot;

// Base of every page that edits one channel's settings record. A page keeps its own copy of the
// record and writes the user's changes into it; the caller reads it with getSettings after the
// dialog holding the page was accepted. A page in error (isError) cannot be accepted.
class AbstractSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    AbstractSettingsWidget(int nbOfChannels, QWidget* parent = nullptr);
    ~AbstractSettingsWidget() override;

    // The record the page edits (its own copy).
    virtual QSharedPointer<SignalSettings> getSettings() = 0;
    // Called with the page's own record when the page is put in a dialog; empty by default.
    virtual void prepareForDialog(QSharedPointer<SignalSettings> settings);
    // Writes the controls into the record before it is read.
    virtual void updateSettingsFromView() = 0;
    // Trigger sources the page may offer (value true). The base ignores them.
    virtual void setTriggerSources(QMap<int, bool> triggerSources);
    // Channels whose value is true are free. The base ignores them.
    virtual void setAvailableChannels(QMap<int, bool> channels, bool editMode);
    // An existing channel is edited. Empty in the base.
    virtual void setEditMode(bool editMode);
    virtual bool isError() const;

    int getNbOfChannels() const { return mNbOfChannels; }
    // Whether n (for example the number of taken channels) is below the device's channel count.
    bool isBelowChannelCount(int n) const { return n < mNbOfChannels; }

public slots:
    // Stores the flag and nothing more.
    virtual void setIsError(bool isError);
    // Disables the page when no channel is free. Empty in the base.
    virtual void checkChannelAvailable(int takenCount);

protected:
    QMap<int, bool> mChannelMap;
    QSharedPointer<PreviewPlot> mPreviewPlot;
    int mNbOfChannels = 0;
    bool mIsError = false;
};

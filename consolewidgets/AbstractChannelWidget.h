#pragma once

#include <QDockWidget>
#include <QIcon>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <optional>

#include "common/HasAccessToQtAwesome.h"
#include "widgets/AbstractSettingsWidget.h"
#include "plots/ChannelPlot.h"
#include "plots/GraphProperties.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/ConsoleGlobalSettings.h"
#include "signals/SignalSettings.h"

class OutputSettings;
class QCPGraph;
struct TraceProperties;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QGroupBox;
class QLabel;
class QVBoxLayout;

// The dock of one console channel: its status, the trigger that starts it, its "Edit" and
// "Graph(s) " buttons and its live plot. The kinds of channel build their own form and plot;
// the console window owns the docks, tells them the acquisition state and whether an output
// serves as the reference of an analog input, and removes them when they are closed.
class AbstractChannelWidget : public QDockWidget, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    explicit AbstractChannelWidget(int channelIndex, QWidget* parent = nullptr);
    ~AbstractChannelWidget() override;

    // The dock of the settings' device kind (digital 0, HDMI/Intan 1, analog out 2, analog in 3,
    // antennas 4 and 5) for their channel, given a copy of the settings; null for any other kind.
    // The caller owns the dock. The analog-input and Intan docks show the trigger of their
    // console's records, `globals`.
    static AbstractChannelWidget* createForSettings(QSharedPointer<SignalSettings> settings,
                                                    const ConsoleGlobalSettings& globals);

    void setTitle(const QString& title);
    QString getTitle() const { return mTitle; }
    QString getTriggerModeName() const { return mTriggerModeName; }
    QString getTriggerSourceName() const { return mTriggerSourceName; }
    int getChannelIndex() const { return mChannelIndex; }
    nsConsoleDevices::ConsoleDeviceIdentifier getDeviceIdentifier() const
    {
        return static_cast<nsConsoleDevices::ConsoleDeviceIdentifier>(mDeviceIdentifier);
    }
    int getChannelMode() const { return mChannelMode; }
    int getTriggerSource() const { return mTriggerSource; }
    int getAcquisitionStatus() const { return mAcquisitionStatus; }
    bool isInterleavedReference() const { return mIsInterleavedReference; }
    bool isLockInReference() const { return mIsLockInReference; }

    // Shown in the trigger field when the dock has one.
    void setTriggerSourceName(const QString& name);
    void setTriggerModeName(const QString& name);
    void setTriggerSource(const int& source);
    void setChannelIndex(int channelIndex);
    void setDeviceIdentifier(const int& identifier);
    // Mode 4 (a digital line used as an input) hides the status box.
    void setChannelMode(const int& mode);
    // 0 "STARTED" in green, 2 "WAITING..." in orange, any other value "STOPPED" in red.
    void setAcquisitionStatus(int status);

    QSharedPointer<ChannelPlot> getChannelPlot() const { return mPlot; }
    QSharedPointer<ChannelPlot> getPlot() const { return mPlot; }
    QList<QSharedPointer<GraphProperties>> getGraphsProperties() const;
    QSharedPointer<SignalSettings> getSettings() const { return mSettings; }

    // Copies the settings into the dock and refreshes title, trigger fields, status and plot.
    virtual void setSettings(QSharedPointer<SignalSettings> settings);
    // The channel is no longer the reference of an input channel.
    virtual void setAsNormal();
    virtual void setAsInterleavedFor(int inputChannelIndex);
    virtual void setAsLockInFor(int inputChannelIndex);
    // Shows the form in the setting dialog and applies what the user accepts. The dialog
    // owns the form and deletes it.
    virtual void editSettings(AbstractSettingsWidget* settingWidget);
    // The channel's trigger back to "Manual" and "Triggered (Normal)".
    virtual void resetTrigger() = 0;
    // Builds the channel plot and its axis rect.
    virtual void createAxisRect() = 0;

    // The shared look of the docks' icons: the glyph in the accent colour in every state.
    static QIcon dockIcon(int glyph);

public slots:
    // Locks the controls that must not change while acquiring: the two buttons, and closing
    // the dock. Unlike an analog output's, the other docks are closable again after every
    // acquisition, reference or not.
    virtual void blockForAcquisitionReceived(bool block);
    void onEditChannelClicked(bool invalidClick = false);
    // Runs the graph options dialog on the plot's traces; on acceptance renames the dock,
    // applies the trace pages to the plot, announces the change and replots.
    virtual void onGraphOptionsClicked(bool invalidClick = false);

signals:
    void askForSettingWidget(AbstractChannelWidget* channelWidgetSender);
    void sendDeleteChannelWidget(AbstractChannelWidget* channelWidgetToDelete);
    void sendSettings(QSharedPointer<SignalSettings> settings);
    void sendEditedSettings(QSharedPointer<SignalSettings> settings);
    void sendInvalidateSetting(int chIdx, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier);
    void sendGraphConfigHasChanged(AbstractChannelWidget* channelWidgetSender);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Gives the controls every dock has their What's-This texts where the dock gave none: the
    // plots are made when the first settings come, so it runs when the dock shows.
    void showEvent(QShowEvent* event) override;

    // Runs the setting dialog with the form; on acceptance writes the controls into the form's
    // settings and returns them, else returns null.
    QSharedPointer<SignalSettings> runSettingsDialog(AbstractSettingsWidget* settingWidget);
    // Runs the graph options dialog on `plot`'s traces under the dock's name; on acceptance
    // renames the dock and returns each page's trace (null where the page is gone), else nothing.
    std::optional<QList<QSharedPointer<TraceProperties>>> askGraphOptions(ChannelPlot* plot);
    // For the docks whose traces stand on axis rects of their own: runs askGraphOptions and, on
    // acceptance, walks pages, graphs and the plot's records together only as far as all of them
    // go. Each trace gives `labelAxis` the graph of its data model (null when there is none) to
    // name its axis, then styles that graph and is kept in its record; then announces the change
    // and replots.
    void applyGraphOptions(ChannelPlot* plot, const std::function<void(const TraceProperties&, QCPGraph*)>& labelAxis);
    // After the traces were applied to `plot`: announces the change and replots.
    void graphOptionsApplied(ChannelPlot* plot);
    // The dock's title and object name.
    void showTitle(const QString& title);
    // Accepts or refuses closing, and whether the dock may float and move.
    void setClosable(bool closable);

    // The dock's size policy, `minimum` and first `size`, and its content widget `contentName` at
    // `geometry` with the row layout `rowName` the columns go in; returns the row (its parent
    // widget is the content, which the caller sets as the dock's widget when it is filled).
    QHBoxLayout* buildContentRow(const QSize& minimum, const QSize& size, const QRect& geometry,
                                 const QString& contentName, const QString& rowName);
    // The left column every dock shares: an optional reference box, the two buttons and the
    // status box. The pointers land in the members below.
    QVBoxLayout* buildControlColumn(QWidget* parent, const QString& editText, bool withTypeBox, int editMinWidth,
                                    int graphMinWidth, const QString& columnName, const QString& typeLayoutName,
                                    const QString& statusLayoutName);
    // A field `name` the dock only shows (status, trigger): centred, read-only and disabled.
    static QLineEdit* shownField(QWidget* parent, const QString& name);
    // The sunken vertical line between a dock's columns, named `name`, added to `row`.
    static void addSeparator(QHBoxLayout* row, QWidget* parent, const QString& name);
    // The shared text of the input channel an output serves ("Analog In. | Ch.%1").
    static QString inputChannelName(int inputChannelIndex);
    // An output's channel, mode and trigger, as the dock shows them.
    void takeOutputFields(const OutputSettings& settings);
    // Puts an output back on the manual source and the normal mode, shows it and sends the
    // dock's settings.
    void resetOutputTrigger(OutputSettings& settings);
    // The trigger a console's inputs share (`global`, none when null), as the dock shows it.
    void takeGlobalTrigger(const QSharedPointer<AInGlobalSettings>& global);
    // Puts that shared trigger back on the manual source and the normal mode, and shows it.
    void resetGlobalTrigger(const QSharedPointer<AInGlobalSettings>& global);
    // Runs the setting dialog on a channel's form. On acceptance the edited record replaces the
    // dock's (`typed` and the base's) and the channel it moved away from is given up as a `kind`
    // channel; returns it, else null.
    template <class Record>
    QSharedPointer<Record> takeEditedRecord(AbstractSettingsWidget* settingWidget, QSharedPointer<Record>& typed,
                                            nsConsoleDevices::ConsoleDeviceIdentifier kind)
    {
        const auto edited = qSharedPointerDynamicCast<Record>(runSettingsDialog(settingWidget));
        if (!edited)
            return {};
        const int oldIndex = typed ? typed->getChannelIndex() : mChannelIndex;
        typed = edited;
        mSettings = edited;
        if (edited->getChannelIndex() != oldIndex)
            emit sendInvalidateSetting(oldIndex, kind);
        return edited;
    }
    // takeEditedRecord for an output's form; the dock also takes the output's channel, mode and
    // trigger.
    template <class Record>
    QSharedPointer<Record> takeEditedOutput(AbstractSettingsWidget* settingWidget, QSharedPointer<Record>& typed,
                                            nsConsoleDevices::ConsoleDeviceIdentifier kind)
    {
        const auto edited = takeEditedRecord(settingWidget, typed, kind);
        if (edited)
            takeOutputFields(*edited);
        return edited;
    }
    // takeEditedRecord for a form of the inputs that share the console's `global` trigger; the
    // dock also takes the record's channel and that trigger.
    template <class Record>
    QSharedPointer<Record> takeEditedInput(AbstractSettingsWidget* settingWidget, QSharedPointer<Record>& typed,
                                           nsConsoleDevices::ConsoleDeviceIdentifier kind,
                                           const QSharedPointer<AInGlobalSettings>& global)
    {
        const auto edited = takeEditedRecord(settingWidget, typed, kind);
        if (!edited)
            return {};
        setChannelIndex(edited->getChannelIndex());
        takeGlobalTrigger(global);
        return edited;
    }

    QSharedPointer<ChannelPlot> mPlot;
    QString mTitle;
    QIcon mEditIcon;
    QIcon mGraphIcon;
    QIcon mLightIcon;
    QSharedPointer<SignalSettings> mSettings;
    bool mIsInterleavedReference = false;
    bool mIsLockInReference = false;
    int mAcquisitionStatus = 1;
    int mChannelIndex = 0;
    QString mTriggerSourceName;
    QString mTriggerModeName;
    int mTriggerSource = 0;
    int mChannelMode = 0;
    int mDeviceIdentifier = -1;
    QLineEdit* mStatusField = nullptr;
    QLineEdit* mTriggerField = nullptr;
    QWidget* mModeDependentBox = nullptr;

    // The shared controls, set by buildControlColumn.
    QGroupBox* gb_type = nullptr;
    QLabel* lb_type = nullptr;
    QPushButton* pb_config = nullptr;
    QPushButton* pb_graphOptions = nullptr;
    QGroupBox* gb_status = nullptr;
    QLineEdit* le_status = nullptr;
    QLineEdit* le_trigger = nullptr;
};

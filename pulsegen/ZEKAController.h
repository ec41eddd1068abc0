#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QThread>
#include <QVector>

#include <memory>

#include <qcustomplot.h>

#include "devices/AbstractChannelController.h"
#include "datafile/SavingProperties.h"
#include "pulsegen/ZEKADeviceDescription.h"
#include "pulsesettings/ZEKASettings.h"

class SavingBacklog;
class SavingMenu;
class ZEKADecoder;
class ZEKAModel;
class ZEKASaver;
class ZEKAUSBEncoder;
class ZEKAView;

// The tab controller of one pulse-generator box: owns the model, the view, the command encoder
// of the box's kind, the input decoder, the recording saver on its own thread and the saving
// dialog; turns the user's requests into command frames and runs acquisition and recording.
//
// Everything handed to the saver's thread goes as a queued invocation whose result is checked:
// a hand-over that cannot be queued is logged (orvex.pulsegen.controller) and counted.
class ZEKAController : public AbstractChannelController
{
    Q_OBJECT

public:
    explicit ZEKAController(ZEKADeviceDescription description, QObject* parent = nullptr);
    ~ZEKAController() override;

    int getChannelCount() override { return 0; }
    QWidget* getView(QString tabTitle) override;
    QWidget* getSummaryView(QString) override { return nullptr; }
    QIcon getTabIcon() override;
    QString getTabName() override { return tabName; }
    bool hasSummaryView() override { return false; }

    void synchronizeDevice();
    // The frames of Stop All (every output stopped, every trigger released), without touching
    // the view or a recording: what the box must get before its tab goes away.
    void sendStopAllToBox();
    // Message 18 of the box: a block of input samples.
    void onInputSamplesReceived(QVector<quint8> msg);

    QSharedPointer<ZEKAView> getZEKAView() const { return view; }
    QSharedPointer<ZEKAModel> getModel() const { return model; }
    QSharedPointer<ZEKAUSBEncoder> getEncoder() const { return encoder; }
    QSharedPointer<ZEKADecoder> getDecoder() const { return decoder; }
    ZEKASaver* getSaver() const { return saver; }
    QThread* getSaverThread() const { return saverThread.data(); }
    SavingMenu* getSavingMenu() const { return savingMenu; }
    int channelCountOfEncoder() const { return channelCount; }
    bool recording() const { return isRecording; }
    bool isRecordingToFile() const override { return isRecording && !isStopped; }
    bool hasRecordingInProgress() const override { return isRecordingToFile() || finishingRecording; }
    bool stopped() const { return isStopped; }
    // Hand-overs to the saver that could not be queued (always 0 in a sound program).
    int failedHandOvers() const { return failedInvocations; }
    // The input samples handed to the saver and not yet taken by it. While it holds the bound,
    // new samples wait here (held) and go in one larger hand-over once it caught up: a slow
    // disk holds up the file, never a queue's memory, and no sample is dropped.
    SavingBacklog& getSavingBacklog() const { return *savingBacklog; }
    // At least this many samples may wait (two seconds of every channel when more).
    static constexpr qint64 savingBacklogFloorSamples = qint64(1) << 16;
    // Samples held back because the saver was behind, not handed over yet.
    qint64 heldSampleCount() const;
    // The bytes an hour a recording with the settings now writes (for the disk forecast).
    qint64 estimatedRecordingBytesPerHour() const;

signals:
    void sendNewSettingsToModel(QSharedPointer<ZEKASettings> settings, bool isEditing);
    void sendNewGlobalSettingsToModel(QSharedPointer<ZEKAGlobalSettings> globalSettings, bool isEditing);
    void sendEncodedUSBMessageSignal(QVector<quint8> encodedMessage);
    void sendStatusChanged(QString message, int timeout);

public slots:
    void saveHDF5Configuration() override;
    void loadHDF5Configuration() override;
    void start(bool synchro) override;
    void stop(bool isClosing) override;
    bool isStarted() override;
    void onStartChannelReceived(QSharedPointer<ZEKASettings> settings, bool isStarted);
    void onStartAllReceived(bool isStarted);
    void onStartAllReceivedFromSummary(bool isStarted);
    void onSendNewSettingsToEncoderReceived(QSharedPointer<ZEKASettings> settings);
    void onTriggeringSignalReceived(QVector<quint8> msg);
    void loadHDF5ConfigurationFromFile(QString filename);
    void onStartRecording(bool isStarted);
    void onNewInputSamplesDataAvailable(QVector<QCPGraphDataContainer> newDataVector);
    void onSetNewChannelForDataModelReceived(int channelIndex, nsZEKA::Mode mode, QString name);
    void onStatusChanged(QString message, int timeout);
    void onStatusChanged(QString message);
    void onSavedAllDataReceived();
    void onWarnFileExistReceived(QString filePath, QString tempFilePath);
    void onSavingPropertiesReceived(QSharedPointer<SavingProperties> savingProps);
    void onSendClearGraphReceived(double key);
    void onFlushReceived();
    void onSavingMenuClicked();
    void onGraphNameChanged(int channelIndex, QString name);

private:
    // The device named in recordings; a demo device's name carries the demo mark.
    QString savingDeviceText() const;
    void createSaver();
    void connectComponents();
    void createSavingMenu();
    void startOrStopAll(bool isStarted);
    void handSettingsToSaver();
    void applyLoadedConfiguration(const QList<QSharedPointer<ZEKASettings>>& settings,
                                  const QSharedPointer<ZEKAGlobalSettings>& global);
    // Hands the samples (and any held back) to the saver, unless it is behind and force is off.
    void handInputsToSaver(const QVector<QCPGraphDataContainer>& samples, bool force);
    // Keeps in heldInputs the samples of *handed that would take the saver's backlog past its
    // bound (split at a time, every channel alike).
    void holdWhatDoesNotFit(QVector<QCPGraphDataContainer>* handed);
    // Queued call of a saver slot; a call that cannot be queued is logged and counted.
    bool invokeSaver(const char* method, QGenericArgument a = QGenericArgument(nullptr),
                     QGenericArgument b = QGenericArgument(nullptr), QGenericArgument c = QGenericArgument(nullptr));

    QSharedPointer<ZEKAView> view;
    QSharedPointer<ZEKAModel> model;
    QSharedPointer<ZEKAUSBEncoder> encoder;
    QSharedPointer<ZEKADecoder> decoder;
    SavingMenu* savingMenu = nullptr;
    bool isRecording = false;
    QString tabName;
    int channelCount = 0;
    ZEKADeviceDescription deviceDescription;
    bool isStopped = true;
    // The end of a recording was handed to the saver and its file is not finished yet.
    bool finishingRecording = false;
    ZEKASaver* saver = nullptr;
    QSharedPointer<QThread> saverThread;
    int failedInvocations = 0;
    std::shared_ptr<SavingBacklog> savingBacklog;
    QVector<QCPGraphDataContainer> heldInputs;
    // This tab in the disk forecast (its title).
    QString forecastKey;
    // The recording's temporary file as the saver registered it, touched in the register while
    // samples come in (empty until the saver registered it, and once it is finished).
    QString recordingEntry;
    QElapsedTimer sinceEntryTouched;
    // Says (each second) how far saving is behind, and ends the recording past the backlog's bound.
    void checkSavingLag();
    QElapsedTimer saverClock;
    QElapsedTimer sinceLagChecked;
    // The recording is being ended because saving stayed behind.
    bool endingForLag = false;
    void registerWithForecast();
};

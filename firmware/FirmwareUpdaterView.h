#pragma once

#include "firmware/nsFirmware.h"

#include <QDialog>

class QGroupBox;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QVBoxLayout;

// The parts every updater dialog shows: the read-only message area and the progress bar.
struct FirmwareMessagesForm
{
    // Adds the message area to `row`, then the progress bar under everything in `layout`.
    void addMessagesAndProgress(QDialog *dialog, QHBoxLayout *row, QVBoxLayout *layout);

    QTextEdit *textEdit = nullptr;
    QProgressBar *progressBar = nullptr;
};

// The dialog of a firmware updater: connect, load the file and update, per board kind, with
// every message of the communicator in a read-only text area and a progress bar under it.
class FirmwareUpdaterView : public QDialog
{
    Q_OBJECT

public:
    explicit FirmwareUpdaterView(QWidget *parent = nullptr);

    int currentStep() const { return mCurrentStep; }
    // The start-up wait: the buttons stay disabled for a few seconds.
    void showGettingStarted();

signals:
    void sendTryToConnectToDevice(bool tryConnect, nsFirmware::FirmwareTypes type);
    void sendLoadFirmwareFile(nsFirmware::FirmwareTypes type);
    void sendUpdateFirmware(nsFirmware::FirmwareTypes type);

public slots:
    virtual void addInformationToView(QString message);
    void updateProgression(int currentProgress, int maxProgress);
    virtual void setButtonsAccessibility(nsFirmware::UpdateSteps currentStep) = 0;
    virtual void setAsConnected(bool isConnected, nsFirmware::FirmwareTypes type) = 0;
    void onWaitingTimeAtStartReceived();

protected:
    virtual void setupView();
    virtual void resetView();
    virtual void setViewTitle() = 0;
    virtual void connectButtons() = 0;
    // Shows `button` as Connect or Disconnect and checks it, without it emitting toggled.
    static void showConnected(QPushButton *button, bool isConnected);

    int mCurrentStep = 0;
    // The form of the product's dialog, set by the dialog kinds below.
    FirmwareMessagesForm *mMessages = nullptr;
};

// The form of the two-tab dialogs (motherboard and channel boards), built with the object names
// the updaters and their tests look for.
struct TwoBoardFirmwareForm : FirmwareMessagesForm
{
    struct Texts
    {
        QString objectName;
        QSize size;
        QString motherPage;   // object name of the first page
        QString channelPage;  // of the second
        QString channelTitle; // tab title of the second page
        QString motherStep1, motherStep2, channelStep1, channelStep2;
        // The third steps' titles; empty: "Step 3. Update Motherboard" and "… Channel(s)".
        QString motherStep3, channelStep3;
        QString motherGroup1, motherGroup2, motherGroup3, channelGroup1, channelGroup2, channelGroup3;
        int textMinimumWidth = 0;
    };

    void setupUi(QDialog *dialog, const Texts &texts);

    QTabWidget *tabWidget = nullptr;
    QPushButton *pb_connect_mother = nullptr;
    QPushButton *pb_load_mother = nullptr;
    QPushButton *pb_update_mother = nullptr;
    QPushButton *pb_connect_channels = nullptr;
    QPushButton *pb_load_channels = nullptr;
    QPushButton *pb_update_channels = nullptr;
};

// The shared parts of the two-tab dialogs: messages, progress, connect buttons and the button
// wiring. Products give the step table and the title.
class TwoBoardFirmwareUpdaterView : public FirmwareUpdaterView
{
    Q_OBJECT

public:
    explicit TwoBoardFirmwareUpdaterView(QWidget *parent = nullptr);
    ~TwoBoardFirmwareUpdaterView() override;

    const TwoBoardFirmwareForm &form() const { return *mUi; }

public slots:
    void setAsConnected(bool isConnected, nsFirmware::FirmwareTypes type) override;
    void onConnectMotherToggled(bool isChecked);
    void onConnectChannelToggled(bool isChecked);
    void onLoadHEXMotherClicked(bool invalidClick);
    void onLoadChannelClicked(bool invalidClick);
    void onUpdateMotherClicked(bool invalidClick);
    void onUpdateChannelClicked(bool invalidClick);

protected:
    void connectButtons() override;
    // The step table of the dialogs whose motherboard update restarts the board before the
    // channel boards can be reached (consoles, two-colour microscope).
    void applyMotherboardFirstSteps(nsFirmware::UpdateSteps currentStep);
    // The buttons of the steps that name their board (connected, file loaded, updating);
    // false, with nothing changed, for the other steps.
    bool enableForBoardStep(nsFirmware::UpdateSteps currentStep);
    // Enables the six buttons: motherboard Connect, Load, Update, channel Connect, Load, Update.
    void enableButtons(bool cm, bool lm, bool um, bool cc, bool lc, bool uc);

    TwoBoardFirmwareForm *mUi = nullptr;
};

// The fiber-photometry (isQXE 0) and electrophysiology (isQXE 1) consoles' dialog.
class ConsoleFirmwareUpdaterView : public TwoBoardFirmwareUpdaterView
{
    Q_OBJECT

public:
    explicit ConsoleFirmwareUpdaterView(int isQXE, QWidget *parent = nullptr);

public slots:
    void setButtonsAccessibility(nsFirmware::UpdateSteps currentStep) override;
    void onLoadMCSChannelClicked(bool invalidClick) { onLoadChannelClicked(invalidClick); }

protected:
    void setViewTitle() override;

private:
    int mIsQXE = 0;
};

class LightSourceFirmwareUpdaterView : public TwoBoardFirmwareUpdaterView
{
    Q_OBJECT

public:
    explicit LightSourceFirmwareUpdaterView(QWidget *parent = nullptr);

public slots:
    void setButtonsAccessibility(nsFirmware::UpdateSteps currentStep) override;
    void onLoadHEXChannelClicked(bool invalidClick) { onLoadChannelClicked(invalidClick); }

protected:
    void setViewTitle() override;
};

// The two-colour microscope: its motherboard over USB, then its light-source boards over the
// Ethernet link.
class Microscope2ColorFirmwareUpdaterView : public TwoBoardFirmwareUpdaterView
{
    Q_OBJECT

public:
    explicit Microscope2ColorFirmwareUpdaterView(QWidget *parent = nullptr);

public slots:
    void setButtonsAccessibility(nsFirmware::UpdateSteps currentStep) override;
    void onLoadMCSMotherClicked(bool invalidClick) { onLoadHEXMotherClicked(invalidClick); }
    void onLoadHEXChannelClicked(bool invalidClick) { onLoadChannelClicked(invalidClick); }

protected:
    void setViewTitle() override;
};

// The form of the one-board dialogs: connect, load and update buttons in three group boxes
// (on a tab of their own when `tabTitle` is set), the messages beside them, progress below.
struct SingleBoardFirmwareForm : FirmwareMessagesForm
{
    struct Texts
    {
        QString objectName;
        QSize size;
        QString tabTitle; // empty: no tab widget
        QString connectName, loadName, updateName;
        QString step1, step2, step3;
    };

    void setupUi(QDialog *dialog, const Texts &texts);

    QTabWidget *tabWidget = nullptr;
    QPushButton *connectButton = nullptr;
    QPushButton *loadButton = nullptr;
    QPushButton *updateButton = nullptr;
};

// The shared parts of the one-board dialogs. Their three buttons ask for the one board the
// dialog updates (`board`).
class SingleBoardFirmwareUpdaterView : public FirmwareUpdaterView
{
    Q_OBJECT

public:
    explicit SingleBoardFirmwareUpdaterView(nsFirmware::FirmwareTypes board, QWidget *parent = nullptr);
    ~SingleBoardFirmwareUpdaterView() override;

    const SingleBoardFirmwareForm &form() const { return *mUi; }

public slots:
    void setAsConnected(bool isConnected, nsFirmware::FirmwareTypes type) override;
    void onConnectToggled(bool isChecked);
    void onLoadClicked(bool invalidClick);
    void onUpdateClicked(bool invalidClick);

protected:
    void connectButtons() override;
    void enableButtons(bool connect, bool load, bool update);

    SingleBoardFirmwareForm *mUi = nullptr;

private:
    nsFirmware::FirmwareTypes mBoard;
};

// The pulse generator's dialog (four and eight channels, and the photometry driver's box).
class ZEKAFirmwareUpdaterView : public SingleBoardFirmwareUpdaterView
{
    Q_OBJECT

public:
    explicit ZEKAFirmwareUpdaterView(QWidget *parent = nullptr);
    bool isNotUpdatable() const { return mNotUpdatable; }

public slots:
    void addInformationToView(QString message) override;
    void setButtonsAccessibility(nsFirmware::UpdateSteps currentStep) override;

protected:
    void resetView() override;
    void setViewTitle() override;

private:
    bool mNotUpdatable = false;
};

// The single-colour microscope's dialog.
class MicroscopeFirmwareUpdaterView : public SingleBoardFirmwareUpdaterView
{
    Q_OBJECT

public:
    explicit MicroscopeFirmwareUpdaterView(QWidget *parent = nullptr);

public slots:
    void setButtonsAccessibility(nsFirmware::UpdateSteps currentStep) override;

protected:
    void setViewTitle() override;
};


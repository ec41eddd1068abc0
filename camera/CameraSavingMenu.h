#pragma once

#include "camera/CodecParameters.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTabWidget;

// Where and how a behaviour camera's recordings are saved: folder, file-name prefix, file
// number, container (by extension) and encoder settings. Edits a copy of the codec
// parameters and composes the next file's full name on every change; writes nothing.
// Also used unshown to recompose the name and hold values to its controls' limits.
class CameraSavingMenu : public QDialog
{
    Q_OBJECT

public:
    explicit CameraSavingMenu(QWidget* parent = nullptr);

    void setCodecParameters(CodecParameters params);
    CodecParameters getCodecParameters() const { return mCodecParameters; }

private slots:
    void onAcceptClicked(bool isClicked);
    void onCancelClicked(bool isClicked);
    void onBrowseClicked(bool isClicked);
    void onFilenameChanged(QString filename);
    void onExtensionChanged(int index);
    void onFileIndexChanged(int index);
    void onSpeedChanged(int index);
    void onQualityCRFChanged(int value);
    void onBitrateChanged(int value);
    void onQualityBestChanged(int value);
    void onQualityWorstChanged(int value);
    void onQualityDifferenceChanged(int value);
    void onThreadCountChanged(int value);

private:
    void buildForm();
    void composeTargetFile();
    void showPageOfExtension(int index);

    CodecParameters mCodecParameters;
    QStringList mExtensions;
    QStringList mSpeedNames;
    QStringList mSpeedPresets;

    QTabWidget* tabWidget = nullptr;
    QPushButton* pb_ok = nullptr;
    QPushButton* pb_cancel = nullptr;
    QGroupBox* gb_fileSettings = nullptr;
    QLineEdit* le_filename = nullptr;
    QPushButton* pb_browse = nullptr;
    QComboBox* cb_extension = nullptr;
    QSpinBox* sb_fileIndex = nullptr;
    QLineEdit* le_targetFile = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QGroupBox* gb_mp4 = nullptr;
    QGroupBox* gb_mpeg = nullptr;
    QComboBox* cb_encodeSpeed = nullptr;
    QSpinBox* sb_qualityCRF = nullptr;
    QSlider* slider_qualityCRF = nullptr;
    QSpinBox* sb_bitrate = nullptr;
    QSlider* slider_bitrate = nullptr;
    QSpinBox* sb_qualityBest = nullptr;
    QSlider* slider_qualityBest = nullptr;
    QSpinBox* sb_qualityWorst = nullptr;
    QSlider* slider_qualityWorst = nullptr;
    QSpinBox* sb_qualityDiff = nullptr;
    QSpinBox* sb_threadCount = nullptr;
};

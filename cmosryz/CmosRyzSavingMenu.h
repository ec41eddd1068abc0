#pragma once

#include <QDialog>
#include <QSharedPointer>

#include "datafile/SavingProperties.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

// The saving options of the photometry tab: where a recording goes (base name, folder, file
// index; CSV data beside one TIFF stack per video tab) and what it records (region values, the
// box's inputs and outputs, the F1 to F4 events, the video).
//
// Two records: the current one, which the name, folder, index and extension controls write at
// once and which the view and controller hold, and the edited one, published on OK and copied
// back on Cancel. The check boxes are read on OK only.
class CmosRyzSavingMenu : public QDialog
{
    Q_OBJECT

public:
    explicit CmosRyzSavingMenu(QWidget* parent = nullptr);

    QSharedPointer<SavingProperties> getSavingProperties() const { return current; }
    // Emits sendSavingProperties with the current record.
    void sendCurrentProperties();

public slots:
    void incrementFileIndex();

signals:
    void sendSavingProperties(QSharedPointer<SavingProperties> savingProperties);

private slots:
    void onAcceptClicked(bool isClicked);
    void onCancelClicked(bool isClicked);
    void onDirectoryChooserClicked(bool isClicked);
    void onFileNameChanged();
    void onFileIndexChanged(int index);
    void onDataExtensionChanged(QString fileExt);
    void onVideoExtenstionChanged(QString fileExt);

private:
    void buildForm();
    void updateTargetFile();
    void applyEdits();
    void resetEdits();
    static void copyFields(const SavingProperties& from, SavingProperties& to);
    void setSplitFiles(bool split);

    QSharedPointer<SavingProperties> current;
    QSharedPointer<SavingProperties> edited;
    QString targetText;

    QTabWidget* tabWidget = nullptr;
    QGroupBox* gb_settings = nullptr;
    QGroupBox* gb_saveOptions = nullptr;
    QLabel* lb_filename = nullptr;
    QLineEdit* le_filename = nullptr;
    QPushButton* pb_directory = nullptr;
    QLabel* lb_fileIndex = nullptr;
    QSpinBox* sb_fileIndex = nullptr;
    QLabel* lb_targetFile = nullptr;
    QLineEdit* le_targetFile = nullptr;
    QCheckBox* cb_data = nullptr;
    QComboBox* cb_extensionData = nullptr;
    QCheckBox* cb_DIO = nullptr;
    QCheckBox* cb_saveEvents = nullptr;
    QCheckBox* cb_video = nullptr;
    QComboBox* cb_extensionVideo = nullptr;
    QPushButton* pb_ok = nullptr;
    QPushButton* pb_cancel = nullptr;
};

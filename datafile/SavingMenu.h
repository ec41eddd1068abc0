#pragma once

#include <QDialog>
#include <QSharedPointer>
#include <QString>

#include "datafile/SavingProperties.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

// The "Saving Menu" dialog: folder, base name, file index, file kind and decimation of the
// next recording. The widgets edit one record; OK accepts it into a second record, which
// is handed to the owner with sendSavingProperties; Cancel and closing throw the edits away.
class SavingMenu : public QDialog
{
    Q_OBJECT

public:
    explicit SavingMenu(QWidget* parent = nullptr);
    ~SavingMenu() override;

    int exec() override;

    // The index as at least four digits with leading zeros; longer numbers are not cut.
    static QString formatFileIndex(int index);

    QString getTargetFile() const { return mTargetFile; }
    // The accepted record, shared with the owner.
    QSharedPointer<SavingProperties> getSavingProperties() const { return mAcceptedProperties; }
    QSharedPointer<SavingProperties> getEditedProperties() const { return mEditedProperties; }

signals:
    void sendSavingProperties(QSharedPointer<SavingProperties> savingProperties);

public slots:
    void onAcceptClicked(bool isClicked = false);
    void onCancelClicked(bool isClicked = false);
    void onDirectoryChooserClicked(bool isClicked = false);
    void onFileNameChanged();
    void onFileIndexChanged(int index);
    void onFileExtensionChanged(const QString& fileExt);
    void onDecimationFactorChanged();
    void onEnableDecimationClicked(bool isChecked);
    void incrementFileIndex();
    // Takes this index for the next recording, as an accepted dialog would.
    void setFileIndex(int index);
    // Moves the index on to the first one, from the current, whose file does not exist yet (up
    // to the dialog's highest index): a new recording never lands on an earlier one.
    void takeFirstFreeIndex();
    void updateProperties();
    void setFileNameField(const QString& name);
    void setFilePath(const QString& path);
    // Another folder for the recordings, taken at once (as an accepted dialog would).
    void setFolder(const QString& folder);
    void setFileName(const QString& name);
    void setDecimationFactor(int factor);
    void setDecimationEnabled(bool enabled);
    void hideDecimationSettings();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildForm();
    void updateTargetFile();
    void restoreProperties();
    static void copyEditable(const SavingProperties& from, SavingProperties& to);
    static int extensionCode(const QString& text);

    struct Form
    {
        QTabWidget* tabWidget = nullptr;
        QWidget* tab = nullptr;
        QGroupBox* gb_settings = nullptr;
        QLabel* lb_filename = nullptr;
        QLineEdit* le_filename = nullptr;
        QPushButton* pb_directory = nullptr;
        QComboBox* cb_extension = nullptr;
        QLabel* lb_fileIndex = nullptr;
        QSpinBox* sb_fileIndex = nullptr;
        QLabel* lb_targetFile = nullptr;
        QLineEdit* le_targetFile = nullptr;
        QGroupBox* gb_decimation = nullptr;
        QCheckBox* cb_enable = nullptr;
        QLabel* lb_factor = nullptr;
        QComboBox* cb_factor = nullptr;
        QLabel* label_2 = nullptr;
        QPushButton* pb_ok = nullptr;
        QPushButton* pb_cancel = nullptr;
    };

    Form* ui = nullptr;
    QString mTargetFile;
    QSharedPointer<SavingProperties> mEditedProperties;
    QSharedPointer<SavingProperties> mAcceptedProperties;
};

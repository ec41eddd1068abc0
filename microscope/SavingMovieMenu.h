#pragma once

#include <QDialog>
#include <QSharedPointer>

#include "microscope/MicroscopeSaveProperties.h"

namespace Ui {
class SavingMovieMenu;
}

// Where and how the microscope's recordings are saved. The controls edit working properties;
// OK commits them, Cancel or closing the window goes back to the last committed values.
class SavingMovieMenu : public QDialog
{
    Q_OBJECT

public:
    explicit SavingMovieMenu(QWidget* parent = nullptr);
    ~SavingMovieMenu() override;

    void setSavingProperties(QSharedPointer<MicroscopeSaveProperties> properties);
    QSharedPointer<MicroscopeSaveProperties> getSavingProperties() const { return mWorking; }

public slots:
    int exec() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onAcceptClicked(bool isClicked);
    void onCancelClicked(bool isClicked);
    void onDirectoryChooserClicked(bool isClicked);
    void onFileExtensionChanged(int index);
    void onFileNameChanged(QString filename);

private:
    void resetFromCommitted();
    void setFileName(const QString& text);
    void setExtension(int key);
    void setFileIndex(int value);
    void updateTarget();

    Ui::SavingMovieMenu* ui;
    QSharedPointer<MicroscopeSaveProperties> mWorking;
    QSharedPointer<MicroscopeSaveProperties> mCommitted;
};

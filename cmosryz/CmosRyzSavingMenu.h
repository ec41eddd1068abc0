#pragma once

#include <QDialog>
#include <QSharedPointer>

#include "datafile/SavingProperties.h"

class QLabel;

// The saving options of the photometry tab. For now it holds the recording's record (base name,
// folder, index and data extension, CSV by default) and publishes it; its form comes with the
// recording work.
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

private:
    void updateTargetFile();

    QSharedPointer<SavingProperties> current;
    QLabel* target = nullptr;
};

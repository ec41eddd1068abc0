#include "cmosryz/CmosRyzSavingMenu.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/Constants.h"
#include "datafile/SavingMenu.h"

CmosRyzSavingMenu::CmosRyzSavingMenu(QWidget* parent)
    : QDialog(parent), current(QSharedPointer<SavingProperties>::create())
{
    qRegisterMetaType<QSharedPointer<SavingProperties>>("QSharedPointer<SavingProperties>");
    setWindowTitle(tr("Saving Options"));
    // The data of this tab is written as CSV beside one TIFF stack per video channel.
    current->extension = 1;
    auto* layout = new QVBoxLayout(this);
    target = new QLabel(this);
    target->setObjectName(QStringLiteral("le_targetFile"));
    layout->addWidget(target);
    updateTargetFile();
}

void CmosRyzSavingMenu::sendCurrentProperties()
{
    emit sendSavingProperties(current);
}

void CmosRyzSavingMenu::incrementFileIndex()
{
    current->fileIndex += 1;
    updateTargetFile();
    emit sendSavingProperties(current);
}

void CmosRyzSavingMenu::updateTargetFile()
{
    target->setText(QStringLiteral("%1/%2_%3%4")
                        .arg(current->folder, current->fileName, SavingMenu::formatFileIndex(current->fileIndex),
                             savingConstants::savingFileExtensions.value(current->extension)));
}

/*
 * Lets the user edit file name, extension, index and folder in a dialog, with a live preview of
 * the resulting path. An edit runs from the control's signal through a setter into the working
 * properties and then to updateTarget. OK copies the working properties to the committed ones;
 * cancelling, closing or reopening copies them back. Both objects last as long as the dialog and
 * only their contents are exchanged, so a pointer from getSavingProperties keeps following the
 * edits.
 */
#include "microscope/SavingMovieMenu.h"

#include <QApplication>
#include <QCloseEvent>

#include "common/Prompt.h"
#include "common/constants/DataFileConstants.h"
#include "common/constants/WidgetConstants.h"
#include "widgets/ComboBoxUtils.h"
#include "widgets/InputErrorStyle.h"

#include "ui_SavingMovieMenu.h"

SavingMovieMenu::SavingMovieMenu(QWidget* parent)
    : QDialog(parent), ui(new Ui::SavingMovieMenu), mWorking(QSharedPointer<MicroscopeSaveProperties>::create()),
      mCommitted(QSharedPointer<MicroscopeSaveProperties>::create())
{
    ui->setupUi(this);
    setWindowTitle(savingConstants::savingMenuTitle);
    setWindowModality(Qt::ApplicationModal);
    setComboBoxCentered(ui->cb_extension);
    ui->pb_ok->setDefault(true);
    ui->pb_ok->setStyleSheet(confirmButtonStyle);
    ui->pb_cancel->setStyleSheet(cancelButtonStyle);
    // Filled before the signals are connected, because the first item added changes the current
    // index and would already call the slot. The key is stored as item data, which setExtension
    // and onFileExtensionChanged use to translate between key and row.
    for (auto it = microscopeSaving::imageFileExtensions.constBegin();
         it != microscopeSaving::imageFileExtensions.constEnd(); ++it)
        ui->cb_extension->addItem(it.value(), it.key());

    connect(ui->pb_ok, &QPushButton::clicked, this, &SavingMovieMenu::onAcceptClicked);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &SavingMovieMenu::onCancelClicked);
    connect(ui->pb_directory, &QPushButton::clicked, this, &SavingMovieMenu::onDirectoryChooserClicked);
    connect(ui->le_filename, &QLineEdit::textChanged, this, &SavingMovieMenu::onFileNameChanged);
    connect(ui->cb_extension, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SavingMovieMenu::onFileExtensionChanged);
    connect(ui->sb_fileIndex, qOverload<int>(&QSpinBox::valueChanged), this, &SavingMovieMenu::setFileIndex);
    resetFromCommitted();
}

SavingMovieMenu::~SavingMovieMenu()
{
    delete ui;
}

void SavingMovieMenu::setSavingProperties(QSharedPointer<MicroscopeSaveProperties> properties)
{
    // The caller's pointer is not kept, only handed to copyFrom. Any unconfirmed edits are
    // discarded by the reset that follows.
    mCommitted->copyFrom(properties);
    resetFromCommitted();
}

int SavingMovieMenu::exec()
{
    resetFromCommitted();
    return QDialog::exec();
}

void SavingMovieMenu::closeEvent(QCloseEvent* event)
{
    resetFromCommitted();
    QDialog::closeEvent(event);
}

void SavingMovieMenu::resetFromCommitted()
{
    mWorking->copyFrom(mCommitted);
    // The controls echo back into the working properties: take the values first.
    const QString baseName = mWorking->getBaseName();
    const int key = mWorking->getExtensionKey();
    const int index = mWorking->getIndex();
    setFileName(baseName);
    updateTarget();
    setExtension(key);
    setFileIndex(index);
}

void SavingMovieMenu::setFileName(const QString& text)
{
    ui->le_filename->setStyleSheet(errorStyleSheet(text.isEmpty()));
    // setText emits textChanged, which leads back here through onFileNameChanged; the second pass
    // finds equal text and the recursion ends. While the user types, the check also avoids a
    // setText that would move the cursor to the end.
    if (ui->le_filename->text() != text)
        ui->le_filename->setText(text);
    mWorking->setBaseName(text);
    updateTarget();
}

void SavingMovieMenu::setExtension(int key)
{
    mWorking->setExtensionKey(key);
    // An unknown key makes findData return -1, which clears the selection. Without the blocker the
    // slot would then read an invalid item as 0 and overwrite the key just stored.
    const QSignalBlocker blocker(ui->cb_extension);
    ui->cb_extension->setCurrentIndex(ui->cb_extension->findData(key));
    updateTarget();
}

void SavingMovieMenu::setFileIndex(int value)
{
    mWorking->setIndex(value);
    // A spin box limits a value to its own range. With its signals blocked, the limited value is
    // not written back, so the working index stays as given.
    if (ui->sb_fileIndex->value() != value) {
        const QSignalBlocker blocker(ui->sb_fileIndex);
        ui->sb_fileIndex->setValue(value);
    }
    updateTarget();
}

void SavingMovieMenu::updateTarget()
{
    ui->le_targetFile->setText(mWorking->getCompleteFilename(-1));
    // Shows a long path from its beginning rather than its end.
    ui->le_targetFile->setCursorPosition(0);
}

void SavingMovieMenu::onFileExtensionChanged(int index)
{
    setExtension(ui->cb_extension->itemData(index).toInt());
}

void SavingMovieMenu::onFileNameChanged(QString filename)
{
    setFileName(filename);
}

void SavingMovieMenu::onDirectoryChooserClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    const QString folder =
        Prompt::instance().existingDirectory(this, savingConstants::chooseDirectoryCaption, mWorking->getFolder());
    // An empty result leaves the folder unchanged.
    if (folder.isEmpty())
        return;
    mWorking->setFolder(folder);
    updateTarget();
}

void SavingMovieMenu::onAcceptClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    if (ui->le_filename->text().isEmpty()) {
        QApplication::beep();
        Prompt::Box box;
        box.icon = QMessageBox::Critical;
        box.title = savingConstants::emptyFileNameTitle;
        box.text = savingConstants::emptyFileNameText;
        box.informativeText = QString(savingConstants::emptyFileNameInfo).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        box.buttons = QMessageBox::Ok;
        Prompt::instance().box(this, box);
        // Leaves the dialog open with nothing committed, so the name can be corrected.
        return;
    }
    // Commits before accept(), so any later reset restores the values just confirmed.
    mCommitted->copyFrom(mWorking);
    updateTarget();
    accept();
}

void SavingMovieMenu::onCancelClicked(bool isClicked)
{
    // Resets before reject(), so the working properties hold the committed values again by the
    // time exec() returns.
    Q_UNUSED(isClicked)
    resetFromCommitted();
    reject();
}

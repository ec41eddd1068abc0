/*
 * Runs the dialog that chooses where and how a recording is saved. It works on two records: the
 * widgets' slots change the edited one, and OK copies it into the accepted one and sends that out,
 * while Cancel or closing the window copies the accepted one back. The target path shown is built
 * from the edited record and must be refreshed after a change to folder, name, index or extension.
 * Setters called from code write one or both records, which decides whether a later Cancel undoes
 * them, and they block widget signals so that showing a value does not run the slots.
 */
#include "datafile/SavingMenu.h"

#include "widgets/ComboBoxUtils.h"
#include "widgets/FormWidgets.h"
#include "common/Constants.h"
#include "datafile/FileConstants.h"
#include "common/FreeNames.h"
#include "common/Prompt.h"
#include "datafile/DataAsyncSaver.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{
const QString groupTitleStyle = QStringLiteral("QGroupBox::title {subcontrol-position: top center;}");
const QString emptyNameStyle = QStringLiteral("background-color: red;");
const QString okStyle = QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;");
const QString cancelStyle = QStringLiteral("background-color:rgb(192, 57, 43);\ncolor:#302F2F;");
const QString decimationNoteStyle = QStringLiteral("color: #3d8ec9");

// The title of a settings group is bold, italic and underlined; its content is not.
void styleGroup(QGroupBox* group, const QFont& contentFont)
{
    // A group's font passes down to its children, so the content font has to be set on each child
    // again. The children must therefore exist before this is called.
    group->setFont(formWidgets::titleFont(contentFont));
    group->setStyleSheet(groupTitleStyle);
    for (QWidget* child : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setFont(contentFont);
}
} // namespace

// The order matters: the widgets must exist before they are connected, the boxes are filled before
// that so that filling runs no slot, and the records must exist before restoreProperties reads
// them.
SavingMenu::SavingMenu(QWidget* parent) : QDialog(parent), ui(new Form)
{
    buildForm();
    setWindowTitle(savingConstants::savingMenuTitle);
    setWindowModality(Qt::ApplicationModal);

    for (int factor : savingConstants::decimationFactors)
        ui->cb_factor->addItem(QString::number(factor), factor);
    // Only a starting choice: restoreProperties below selects the factor held in the record.
    ui->cb_factor->setCurrentIndex(5);
    setComboBoxCentered(ui->cb_extension);
    setComboBoxCentered(ui->cb_factor);

    connect(ui->pb_ok, &QPushButton::clicked, this, &SavingMenu::onAcceptClicked);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &SavingMenu::onCancelClicked);
    connect(ui->pb_directory, &QPushButton::clicked, this, &SavingMenu::onDirectoryChooserClicked);
    connect(ui->le_filename, &QLineEdit::editingFinished, this, &SavingMenu::onFileNameChanged);
    connect(ui->sb_fileIndex, QOverload<int>::of(&QSpinBox::valueChanged), this, &SavingMenu::onFileIndexChanged);
    connect(ui->cb_extension, &QComboBox::currentTextChanged, this, &SavingMenu::onFileExtensionChanged);
    connect(ui->cb_factor, &QComboBox::currentTextChanged, this, &SavingMenu::onDecimationFactorChanged);
    connect(ui->cb_enable, &QCheckBox::clicked, this, &SavingMenu::onEnableDecimationClicked);

    mEditedProperties = QSharedPointer<SavingProperties>::create();
    mAcceptedProperties = QSharedPointer<SavingProperties>::create();
    restoreProperties();
}

// Frees only the struct of pointers; the widgets are deleted as children of the dialog.
SavingMenu::~SavingMenu()
{
    delete ui;
}

void SavingMenu::buildForm()
{
    resize(540, 337);
    setMaximumHeight(389);
    // Taken before the groups are styled, so it is the plain font that styleGroup gives back to
    // their content.
    const QFont contentFont = font();

    auto* layout = new QVBoxLayout(this);
    ui->tabWidget = new QTabWidget(this);
    ui->tabWidget->setObjectName(QStringLiteral("tabWidget"));
    // Created without a parent; addTab hands it to the tab widget.
    ui->tab = new QWidget;
    ui->tab->setObjectName(QStringLiteral("tab"));
    ui->tabWidget->addTab(ui->tab, QStringLiteral("General"));
    layout->addWidget(ui->tabWidget);
    auto* tabLayout = new QVBoxLayout(ui->tab);

    ui->gb_settings = new QGroupBox(QStringLiteral("Saving File Settings"), ui->tab);
    ui->gb_settings->setObjectName(QStringLiteral("gb_settings"));
    auto* settings = new QGridLayout(ui->gb_settings);
    ui->lb_filename = new QLabel(QStringLiteral("Filename : "), ui->gb_settings);
    ui->lb_filename->setObjectName(QStringLiteral("lb_filename"));
    ui->le_filename = new QLineEdit(ui->gb_settings);
    ui->le_filename->setObjectName(QStringLiteral("le_filename"));
    ui->pb_directory = new QPushButton(QStringLiteral("..."), ui->gb_settings);
    ui->pb_directory->setObjectName(QStringLiteral("pb_directory"));
    ui->pb_directory->setMaximumWidth(40);
    ui->cb_extension = new QComboBox(ui->gb_settings);
    ui->cb_extension->setObjectName(QStringLiteral("cb_extension"));
    ui->cb_extension->setMinimumWidth(90);
    ui->cb_extension->addItems(savingConstants::savingFileExtensions.values());
    ui->cb_extension->setCurrentIndex(0);
    ui->lb_fileIndex = new QLabel(QStringLiteral("File Index :"), ui->gb_settings);
    ui->lb_fileIndex->setObjectName(QStringLiteral("lb_fileIndex"));
    ui->sb_fileIndex = new QSpinBox(ui->gb_settings);
    ui->sb_fileIndex->setObjectName(QStringLiteral("sb_fileIndex"));
    // The upper limit is also the last index that takeFirstFreeIndex tries.
    ui->sb_fileIndex->setRange(0, 10000);
    ui->sb_fileIndex->setAlignment(Qt::AlignCenter);
    ui->lb_targetFile = new QLabel(QStringLiteral("Target File :"), ui->gb_settings);
    ui->lb_targetFile->setObjectName(QStringLiteral("lb_targetFile"));
    ui->le_targetFile = new QLineEdit(ui->gb_settings);
    ui->le_targetFile->setObjectName(QStringLiteral("le_targetFile"));
    // Display only: the path is derived from the other fields by updateTargetFile.
    ui->le_targetFile->setEnabled(false);
    ui->le_targetFile->setReadOnly(true);
    settings->addWidget(ui->lb_filename, 0, 0);
    settings->addWidget(ui->le_filename, 0, 1);
    settings->addWidget(ui->pb_directory, 0, 2);
    settings->addWidget(ui->cb_extension, 0, 3);
    settings->addWidget(ui->lb_fileIndex, 1, 0);
    settings->addWidget(ui->sb_fileIndex, 1, 1);
    settings->addWidget(ui->lb_targetFile, 2, 0);
    settings->addWidget(ui->le_targetFile, 3, 0, 1, 4);
    settings->setColumnStretch(1, 1);
    tabLayout->addWidget(ui->gb_settings);

    ui->gb_decimation = new QGroupBox(QStringLiteral("Decimation Settings"), ui->tab);
    ui->gb_decimation->setObjectName(QStringLiteral("gb_decimation"));
    auto* decimation = new QGridLayout(ui->gb_decimation);
    ui->cb_enable = new QCheckBox(QStringLiteral("Enable decimation"), ui->gb_decimation);
    ui->cb_enable->setObjectName(QStringLiteral("cb_enable"));
    ui->lb_factor = new QLabel(QStringLiteral("Decimation factor :"), ui->gb_decimation);
    ui->lb_factor->setObjectName(QStringLiteral("lb_factor"));
    ui->cb_factor = new QComboBox(ui->gb_decimation);
    ui->cb_factor->setObjectName(QStringLiteral("cb_factor"));
    ui->cb_factor->setFixedWidth(150);
    ui->label_2 = new QLabel(QStringLiteral("* Using decimation reduce sampling rate of the saved file"), ui->gb_decimation);
    ui->label_2->setObjectName(QStringLiteral("label_2"));
    ui->label_2->setWordWrap(true);
    ui->label_2->setStyleSheet(decimationNoteStyle);
    decimation->addWidget(ui->cb_enable, 0, 0);
    decimation->addWidget(ui->lb_factor, 0, 1, Qt::AlignRight);
    decimation->addWidget(ui->cb_factor, 0, 2);
    decimation->addWidget(ui->label_2, 1, 0, 1, 3);
    decimation->setColumnStretch(1, 1);
    tabLayout->addWidget(ui->gb_decimation);
    tabLayout->addStretch(1);

    styleGroup(ui->gb_settings, contentFont);
    styleGroup(ui->gb_decimation, contentFont);
    // Must come after styleGroup, which would set the check box back to the plain font.
    QFont bold = contentFont;
    bold.setBold(true);
    ui->cb_enable->setFont(bold);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ui->pb_ok = new QPushButton(QStringLiteral("OK"), this);
    ui->pb_ok->setObjectName(QStringLiteral("pb_ok"));
    ui->pb_ok->setDefault(true);
    ui->pb_ok->setStyleSheet(okStyle);
    ui->pb_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui->pb_cancel->setObjectName(QStringLiteral("pb_cancel"));
    ui->pb_cancel->setStyleSheet(cancelStyle);
    buttons->addWidget(ui->pb_ok);
    buttons->addWidget(ui->pb_cancel);
    layout->addLayout(buttons);
}

// Pads to four digits and does not cut longer numbers: 7 becomes "0007", 10000 stays "10000".
QString SavingMenu::formatFileIndex(int index)
{
    return QString::number(index).rightJustified(4, QLatin1Char('0'));
}

// Searches the extension table backwards, from text to code. The text must match exactly,
// including the dot if the table has one; text that is not found gives code 0.
int SavingMenu::extensionCode(const QString& text)
{
    for (auto it = savingConstants::savingFileExtensions.cbegin(); it != savingConstants::savingFileExtensions.cend();
         ++it)
        if (it.value() == text)
            return it.key();
    return 0;
}

// Copies just the fields this dialog edits and leaves the rest of the target alone. A new editable
// field has to be added here, or Cancel will not restore it, and in onAcceptClicked, or OK will
// not keep it.
void SavingMenu::copyEditable(const SavingProperties& from, SavingProperties& to)
{
    to.fileName = from.fileName;
    to.folder = from.folder;
    to.fileIndex = from.fileIndex;
    to.extension = from.extension;
    to.decimationEnabled = from.decimationEnabled;
    to.decimationFactor = from.decimationFactor;
}

int SavingMenu::exec()
{
    // Brings the record, the red mark for an empty name and the target path in line with the text
    // before the dialog appears.
    setFileNameField(ui->le_filename->text());
    return QDialog::exec();
}

// Closing the window counts as Cancel: unconfirmed edits are dropped before the base class handles
// the event.
void SavingMenu::closeEvent(QCloseEvent* event)
{
    restoreProperties();
    QDialog::closeEvent(event);
}

void SavingMenu::updateTargetFile()
{
    // One substitution pass, so a "%1" in a folder or name is kept as text.
    mTargetFile = savingConstants::savingFileNamePattern.arg(
        mEditedProperties->folder, mEditedProperties->fileName, formatFileIndex(mEditedProperties->fileIndex),
        savingConstants::savingFileExtensions.value(mEditedProperties->extension));
    ui->le_targetFile->setText(mTargetFile);
    // Shows the start of a path that is longer than the field.
    ui->le_targetFile->setCursorPosition(0);
}

// Goes from the accepted record to the edited one and then to the widgets, so edits that were not
// confirmed are lost.
void SavingMenu::restoreProperties()
{
    copyEditable(*mAcceptedProperties, *mEditedProperties);
    setFileNameField(mEditedProperties->fileName);
    {
        // The widgets show the record; they must not edit it back while doing so.
        const QSignalBlocker index(ui->sb_fileIndex);
        const QSignalBlocker extension(ui->cb_extension);
        const QSignalBlocker factor(ui->cb_factor);
        const QSignalBlocker enable(ui->cb_enable);
        ui->sb_fileIndex->setValue(mEditedProperties->fileIndex);
        // findText and findData return -1 for a value the box does not offer, which leaves it
        // without a selection while the record keeps the value.
        ui->cb_extension->setCurrentIndex(
            ui->cb_extension->findText(savingConstants::savingFileExtensions.value(mEditedProperties->extension)));
        ui->cb_factor->setCurrentIndex(ui->cb_factor->findData(mEditedProperties->decimationFactor));
        ui->cb_enable->setChecked(mEditedProperties->decimationEnabled);
        // Set here because setChecked does not emit clicked, so onEnableDecimationClicked does not
        // run.
        ui->cb_factor->setEnabled(mEditedProperties->decimationEnabled);
    }
    copyEditable(*mEditedProperties, *mAcceptedProperties);
    updateTargetFile();
}

// Copies the edits into the accepted record, sends it and closes the dialog. The signal comes
// before accept(), so directly connected receivers have the properties by the time exec() returns.
void SavingMenu::onAcceptClicked(bool)
{
    // An empty name keeps the dialog open and leaves the accepted record as it was.
    if (ui->le_filename->text().isEmpty()) {
        QApplication::beep();
        Prompt::critical(nullptr, savingConstants::emptyFileNameTitle,
                         savingConstants::emptyFileNameText + QStringLiteral("<br><br>")
                             + savingConstants::emptyFileNameInfo);
        return;
    }
    mAcceptedProperties->folder = mEditedProperties->folder;
    mAcceptedProperties->fileName = ui->le_filename->text();
    bool ok = false;
    // Read from the text shown in the box; text that is not a decimal number gives index 0.
    const int index = ui->sb_fileIndex->text().toInt(&ok, 10);
    mAcceptedProperties->fileIndex = ok ? index : 0;
    mAcceptedProperties->extension = mEditedProperties->extension;
    mAcceptedProperties->decimationEnabled = mEditedProperties->decimationEnabled;
    mAcceptedProperties->decimationFactor = mEditedProperties->decimationFactor;
    updateTargetFile();
    emit sendSavingProperties(mAcceptedProperties);
    accept();
}

void SavingMenu::onCancelClicked(bool)
{
    restoreProperties();
    reject();
}

void SavingMenu::onDirectoryChooserClicked(bool)
{
    const QString folder = Prompt::instance().existingDirectory(this, savingConstants::chooseDirectoryCaption,
                                                                mEditedProperties->folder);
    // An empty folder means that nothing was chosen, and the previous one stays.
    if (folder.isEmpty())
        return;
    mEditedProperties->folder = folder;
    updateTargetFile();
}

// Runs on Enter or when the field loses focus, not on each key, so the target path follows only
// then.
void SavingMenu::onFileNameChanged()
{
    setFileNameField(ui->le_filename->text());
}

void SavingMenu::onFileIndexChanged(int index)
{
    mEditedProperties->fileIndex = index;
    // The signal is blocked so that writing the value back cannot call this slot again.
    const QSignalBlocker blocker(ui->sb_fileIndex);
    ui->sb_fileIndex->setValue(index);
    updateTargetFile();
}

void SavingMenu::onFileExtensionChanged(const QString& fileExt)
{
    mEditedProperties->extension = extensionCode(fileExt);
    {
        const QSignalBlocker blocker(ui->cb_extension);
        // Shows the extension that was actually stored: text that is not in the table became code
        // 0, and the box then follows the record.
        ui->cb_extension->setCurrentIndex(
            ui->cb_extension->findText(savingConstants::savingFileExtensions.value(mEditedProperties->extension)));
    }
    updateTargetFile();
}

void SavingMenu::onDecimationFactorChanged()
{
    const QVariant factor = ui->cb_factor->currentData();
    // With no entry selected the data is invalid, and the record keeps its last factor instead of
    // falling to 0.
    if (factor.isValid())
        mEditedProperties->decimationFactor = factor.toInt();
}

// Connected to clicked, so only the user's clicks come here. Code that sets the check box must
// enable or disable the factor box itself, as setDecimationEnabled does.
void SavingMenu::onEnableDecimationClicked(bool isChecked)
{
    mEditedProperties->decimationEnabled = isChecked;
    ui->cb_factor->setEnabled(isChecked);
}

// Counts from the edited record, so an index changed but not yet confirmed is the one raised.
void SavingMenu::incrementFileIndex()
{
    setFileIndex(mEditedProperties->fileIndex + 1);
}

void SavingMenu::takeFirstFreeIndex()
{
    // A negative index is left alone: there is no search and no signal.
    if (mAcceptedProperties->fileIndex < 0)
        return;
    // The name the saver gives the finished file. None free: the last index, and its question.
    SavingProperties candidate = *mAcceptedProperties;
    // The search works on a copy, so trying an index does not touch the accepted record. The
    // lambda puts each index into the copy and returns the full path the finished file would get.
    const int last = ui->sb_fileIndex->maximum();
    const int free = freeNames::firstUnusedIndex(candidate.fileIndex, last, [&candidate](int index) {
        candidate.fileIndex = index;
        return DataAsyncSaver::finalPathFor(candidate, candidate.fileName);
    });
    const int index = free < 0 ? last : free;
    // An index that is already free changes nothing and sends nothing.
    if (index != mAcceptedProperties->fileIndex)
        setFileIndex(index);
}

// Takes effect without OK. It accepts the whole edited record, not just the index, so other
// pending edits, such as a path from setFilePath, become accepted with it.
void SavingMenu::setFileIndex(int index)
{
    mEditedProperties->fileIndex = index;
    {
        const QSignalBlocker blocker(ui->sb_fileIndex);
        ui->sb_fileIndex->setValue(mEditedProperties->fileIndex);
    }
    updateTargetFile();
    copyEditable(*mEditedProperties, *mAcceptedProperties);
    updateTargetFile();
    // Both records hold the same editable fields at this point, so sending the edited one
    // announces the accepted values.
    emit sendSavingProperties(mEditedProperties);
}

// Sends the edited record as it stands, including changes that were not confirmed with OK.
void SavingMenu::updateProperties()
{
    emit sendSavingProperties(mEditedProperties);
}

// Keeps the field, its colour, the edited record and the target path together. setText does not
// emit editingFinished, so onFileNameChanged is not called back.
void SavingMenu::setFileNameField(const QString& name)
{
    ui->le_filename->setStyleSheet(name.isEmpty() ? emptyNameStyle : QString());
    mEditedProperties->fileName = name;
    ui->le_filename->setText(name);
    updateTargetFile();
}

// Changes the edited record only; the accepted one follows on OK or setFileIndex, and
// restoreProperties discards the change.
void SavingMenu::setFilePath(const QString& path)
{
    // Split as a path: dots in folder names belong to the folder.
    const QFileInfo info(path);
    mEditedProperties->folder = info.path();
    // suffix() comes without its dot, so the dot is put back before the table is searched.
    // "/data/run.1/test.v2.csv" gives folder "/data/run.1", extension ".csv" and, through
    // completeBaseName, the name "test.v2".
    const QString extension = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    mEditedProperties->extension = extensionCode(extension);
    {
        const QSignalBlocker blocker(ui->cb_extension);
        ui->cb_extension->setCurrentIndex(
            ui->cb_extension->findText(savingConstants::savingFileExtensions.value(mEditedProperties->extension)));
    }
    mEditedProperties->fileName = info.completeBaseName();
    updateTargetFile();
}

// Written to both records, so a later Cancel does not bring the old folder back. The accepted
// record is sent, without other edits still pending.
void SavingMenu::setFolder(const QString& folder)
{
    mEditedProperties->folder = folder;
    mAcceptedProperties->folder = folder;
    updateTargetFile();
    emit sendSavingProperties(mAcceptedProperties);
}

// The name goes into both records before restoreProperties, which would otherwise bring the old
// one back. That call also drops any other unconfirmed edit. No signal is sent.
void SavingMenu::setFileName(const QString& name)
{
    ui->le_filename->setText(name);
    mEditedProperties->fileName = ui->le_filename->text();
    mAcceptedProperties->fileName = ui->le_filename->text();
    restoreProperties();
}

// Both records take the factor, so Cancel keeps it. A factor that is not in the list leaves the
// box without a selection, but the records still hold it.
void SavingMenu::setDecimationFactor(int factor)
{
    mEditedProperties->decimationFactor = factor;
    mAcceptedProperties->decimationFactor = factor;
    const QSignalBlocker blocker(ui->cb_factor);
    ui->cb_factor->setCurrentIndex(ui->cb_factor->findData(factor));
}

// Both records take the setting, and the factor box is switched by hand because setChecked does
// not reach the click slot.
void SavingMenu::setDecimationEnabled(bool enabled)
{
    mEditedProperties->decimationEnabled = enabled;
    mAcceptedProperties->decimationEnabled = enabled;
    ui->cb_factor->setEnabled(enabled);
    const QSignalBlocker blocker(ui->cb_enable);
    ui->cb_enable->setChecked(enabled);
}

// Hides the controls only: the decimation fields keep their values and are still sent with the
// rest of the record.
void SavingMenu::hideDecimationSettings()
{
    ui->gb_decimation->hide();
}

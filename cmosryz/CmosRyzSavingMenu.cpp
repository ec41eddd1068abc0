/*
 * Lets the user choose where a recording goes and what it holds, and hands the result out as
 * shared property records. The constructor builds the form, then loads it from the records. From
 * there the name, folder, index and extension slots write into the current record and refresh the
 * target path. OK gathers the widgets into the edited record, copies that over current and emits
 * it; Cancel copies the untouched edited record back over current. Whatever loads values into the
 * index and extension controls blocks their signals, so that loading a record does not count as a
 * user edit.
 */
#include "cmosryz/CmosRyzSavingMenu.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/Constants.h"
#include "common/Prompt.h"
#include "datafile/SavingMenu.h"
#include "widgets/FormWidgets.h"

namespace
{
// These two texts serve both as combo box entries and as the values the extension slots compare
// with, so an entry and its comparison cannot drift apart.
const QString csvText = QStringLiteral(".csv");
const QString tifText = QStringLiteral(".tif");
const QString splitToolTip = QStringLiteral("Video and Data will be split on different files");
const QString sameFileToolTip = QStringLiteral("Video and Data will be saved in same file");
const QString invalidStyle = QStringLiteral("background-color: red;");
const QString groupTitleStyle = QStringLiteral("QGroupBox::title {subcontrol-position: top center;}");
} // namespace

CmosRyzSavingMenu::CmosRyzSavingMenu(QWidget* parent)
    : QDialog(parent), current(QSharedPointer<SavingProperties>::create()),
      edited(QSharedPointer<SavingProperties>::create())
{
    // A queued connection stores its arguments through the meta-type system, so the pointer type
    // is registered under the name used in the signal before a receiver on another thread can need
    // it.
    qRegisterMetaType<QSharedPointer<SavingProperties>>("QSharedPointer<SavingProperties>");
    // This tab writes its data as CSV beside one TIFF stack per video tab.
    current->extension = 1;
    // Needed as well as the line above: applyEdits below copies edited over current, and would
    // otherwise replace the extension just set there.
    edited->extension = 1;
    // Must come before applyEdits, which writes into the widgets created here.
    buildForm();
    setWindowTitle(QStringLiteral("Saving Menu"));
    applyEdits();
}

// Creates the widgets with their initial states and connects them last. Ownership follows Qt's
// parent rule: most widgets get their parent when created, the tab page gets it from addTab and
// the nested layouts from the layout they are added to, so nothing is deleted by hand.
void CmosRyzSavingMenu::buildForm()
{
    setObjectName(QStringLiteral("CmosRyzSavingMenu"));
    resize(478, 398);
    setWindowModality(Qt::ApplicationModal);

    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->addItem(new QSpacerItem(20, 23, QSizePolicy::Minimum, QSizePolicy::Fixed));

    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    auto* tab = new QWidget();
    tab->setObjectName(QStringLiteral("tab"));
    auto* verticalLayout_2 = new QVBoxLayout(tab);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

    gb_settings = new QGroupBox(QStringLiteral("Saving File Settings"), tab);
    gb_settings->setObjectName(QStringLiteral("gb_settings"));
    gb_settings->setFont(formWidgets::titleFont(QFont()));
    gb_settings->setStyleSheet(groupTitleStyle);
    auto* gridLayout = new QGridLayout(gb_settings);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    // The group's title font is for the title only.
    const QFont plain = font();

    lb_filename = new QLabel(QStringLiteral("Base name : "), gb_settings);
    lb_filename->setObjectName(QStringLiteral("lb_filename"));
    lb_filename->setToolTip(splitToolTip);
    le_filename = new QLineEdit(gb_settings);
    le_filename->setObjectName(QStringLiteral("le_filename"));
    pb_directory = new QPushButton(QStringLiteral("..."), gb_settings);
    pb_directory->setObjectName(QStringLiteral("pb_directory"));
    lb_fileIndex = new QLabel(QStringLiteral("File Index :"), gb_settings);
    lb_fileIndex->setObjectName(QStringLiteral("lb_fileIndex"));
    auto* horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    sb_fileIndex = new QSpinBox(gb_settings);
    sb_fileIndex->setObjectName(QStringLiteral("sb_fileIndex"));
    // The spin box clamps to this range, so a value set from code outside 0 to 10000 is shown as
    // the nearer limit.
    sb_fileIndex->setRange(0, 10000);
    sb_fileIndex->setAlignment(Qt::AlignCenter);
    horizontalLayout_2->addWidget(sb_fileIndex);
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    lb_targetFile = new QLabel(QStringLiteral("Target File :"), gb_settings);
    lb_targetFile->setObjectName(QStringLiteral("lb_targetFile"));
    le_targetFile = new QLineEdit(gb_settings);
    le_targetFile->setObjectName(QStringLiteral("le_targetFile"));
    // The target path is derived from the other fields by updateTargetFile, so this field is for
    // display and takes no input.
    le_targetFile->setEnabled(false);
    le_targetFile->setReadOnly(true);
    // A line edit cuts text beyond its maximum length, 32767 by default; the higher limit leaves
    // room for a longer path.
    le_targetFile->setMaxLength(32840);
    le_targetFile->setDragEnabled(false);
    // Child widgets inherit the group box's font, so a widget added to this group must join the
    // list or it appears in the title font. The casts give the braced list one element type,
    // without which the loop does not compile.
    for (QWidget* w : {static_cast<QWidget*>(lb_filename), static_cast<QWidget*>(le_filename),
                       static_cast<QWidget*>(pb_directory), static_cast<QWidget*>(lb_fileIndex),
                       static_cast<QWidget*>(sb_fileIndex), static_cast<QWidget*>(lb_targetFile),
                       static_cast<QWidget*>(le_targetFile)})
        w->setFont(plain);
    gridLayout->addWidget(lb_filename, 0, 0);
    gridLayout->addWidget(le_filename, 0, 1);
    gridLayout->addWidget(pb_directory, 0, 2);
    gridLayout->addWidget(lb_fileIndex, 1, 0);
    gridLayout->addLayout(horizontalLayout_2, 1, 1);
    gridLayout->addWidget(lb_targetFile, 2, 0);
    gridLayout->addWidget(le_targetFile, 3, 0, 1, 5);

    gb_saveOptions = new QGroupBox(QStringLiteral("Save Options"), tab);
    gb_saveOptions->setObjectName(QStringLiteral("gb_saveOptions"));
    gb_saveOptions->setFont(formWidgets::titleFont(QFont()));
    gb_saveOptions->setStyleSheet(groupTitleStyle);
    auto* formLayout = new QFormLayout(gb_saveOptions);
    formLayout->setObjectName(QStringLiteral("formLayout"));
    cb_data = new QCheckBox(QStringLiteral("Save ROI Data"), gb_saveOptions);
    cb_data->setObjectName(QStringLiteral("cb_data"));
    cb_data->setChecked(true);
    cb_extensionData = new QComboBox(gb_saveOptions);
    cb_extensionData->setObjectName(QStringLiteral("cb_extensionData"));
    cb_extensionData->addItem(csvText);
    cb_extensionData->setMaxVisibleItems(9);
    cb_extensionData->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cb_DIO = new QCheckBox(QStringLiteral("Save NQLX I/O"), gb_saveOptions);
    cb_DIO->setObjectName(QStringLiteral("cb_DIO"));
    cb_DIO->setChecked(true);
    cb_saveEvents = new QCheckBox(QStringLiteral("Save F1-F4 Event "), gb_saveOptions);
    cb_saveEvents->setObjectName(QStringLiteral("cb_saveEvents"));
    cb_saveEvents->setChecked(true);
    cb_video = new QCheckBox(QStringLiteral("Save Video"), gb_saveOptions);
    cb_video->setObjectName(QStringLiteral("cb_video"));
    cb_video->setChecked(false);
    cb_extensionVideo = new QComboBox(gb_saveOptions);
    cb_extensionVideo->setObjectName(QStringLiteral("cb_extensionVideo"));
    cb_extensionVideo->addItem(tifText);
    cb_extensionVideo->setEditable(false);
    cb_extensionVideo->setMaxVisibleItems(9);
    cb_extensionVideo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The same font reset for the second group; its widgets inherit the title font too.
    for (QWidget* w : {static_cast<QWidget*>(cb_data), static_cast<QWidget*>(cb_extensionData),
                       static_cast<QWidget*>(cb_DIO), static_cast<QWidget*>(cb_saveEvents),
                       static_cast<QWidget*>(cb_video), static_cast<QWidget*>(cb_extensionVideo)})
        w->setFont(plain);
    formLayout->setWidget(0, QFormLayout::LabelRole, cb_data);
    formLayout->setWidget(0, QFormLayout::FieldRole, cb_extensionData);
    formLayout->setWidget(1, QFormLayout::LabelRole, cb_DIO);
    formLayout->setWidget(3, QFormLayout::LabelRole, cb_saveEvents);
    formLayout->setWidget(5, QFormLayout::LabelRole, cb_video);
    formLayout->setWidget(5, QFormLayout::FieldRole, cb_extensionVideo);

    verticalLayout_2->addWidget(gb_settings);
    verticalLayout_2->addWidget(gb_saveOptions);
    tabWidget->addTab(tab, QStringLiteral("General"));
    verticalLayout->addWidget(tabWidget);

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pb_ok = new QPushButton(QStringLiteral("OK"), this);
    pb_ok->setObjectName(QStringLiteral("pb_ok"));
    pb_ok->setDefault(true);
    pb_ok->setStyleSheet(QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;"));
    pb_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    pb_cancel->setObjectName(QStringLiteral("pb_cancel"));
    pb_cancel->setStyleSheet(QStringLiteral("background-color:rgb(192, 57, 43);\ncolor:#302F2F;"));
    horizontalLayout->addWidget(pb_ok);
    horizontalLayout->addWidget(pb_cancel);
    verticalLayout->addLayout(horizontalLayout);

    // The connections come after the boxes are filled: adding the first entry to an empty combo
    // box changes its current text, and onDataExtensionChanged would then use cb_extensionVideo
    // before it exists.
    connect(le_filename, &QLineEdit::editingFinished, this, &CmosRyzSavingMenu::onFileNameChanged);
    connect(pb_directory, &QPushButton::clicked, this, &CmosRyzSavingMenu::onDirectoryChooserClicked);
    connect(sb_fileIndex, QOverload<int>::of(&QSpinBox::valueChanged), this, &CmosRyzSavingMenu::onFileIndexChanged);
    connect(cb_extensionData, &QComboBox::currentTextChanged, this, &CmosRyzSavingMenu::onDataExtensionChanged);
    // This connection matches the slot by its text at run time. Renaming the slot or changing its
    // parameter still compiles, but the connection then fails with no more than a runtime warning,
    // so the string has to change with it.
    connect(cb_extensionVideo, SIGNAL(currentTextChanged(QString)), this, SLOT(onVideoExtenstionChanged(QString)));
    connect(pb_ok, &QPushButton::clicked, this, &CmosRyzSavingMenu::onAcceptClicked);
    connect(pb_cancel, &QPushButton::clicked, this, &CmosRyzSavingMenu::onCancelClicked);
}

// Hands out the current record itself, not a snapshot: a receiver that keeps the pointer sees
// later edits of the name, folder, index and extension as they are made, before OK.
void CmosRyzSavingMenu::sendCurrentProperties()
{
    emit sendSavingProperties(current);
}

// Moves on to the next file index and publishes it without the dialog being confirmed. The new
// index goes into both records, the spin box and the target path before the signal is emitted, so
// receivers find them in step.
void CmosRyzSavingMenu::incrementFileIndex()
{
    current->fileIndex += 1;
    {
        // The record already holds the new index; blocking keeps onFileIndexChanged from handling
        // it a second time.
        const QSignalBlocker blocker(sb_fileIndex);
        sb_fileIndex->setValue(current->fileIndex);
    }
    updateTargetFile();
    // Makes the new index the state that Cancel returns to. Going from 4 to 5, edited would
    // otherwise stay at 4 and a later Cancel would set current back to 4.
    resetEdits();
    emit sendSavingProperties(current);
}

// Composes the path from the current record, not from the widgets, so callers update the record
// first. Folder D:/rec, name mouse and extension .csv give D:/rec/mouse_, then the formatted
// index, then .csv. An extension code missing from the table adds nothing after the index.
void CmosRyzSavingMenu::updateTargetFile()
{
    // One substitution pass: a "%1" in a folder or name stays text.
    targetText = QStringLiteral("%1/%2_%3%4")
                     .arg(current->folder, current->fileName, SavingMenu::formatFileIndex(current->fileIndex),
                          savingConstants::savingFileExtensions.value(current->extension));
    le_targetFile->setText(targetText);
    // Setting the text leaves the cursor at the end; moving it back shows a long path from its
    // beginning.
    le_targetFile->setCursorPosition(0);
}

// Runs when editing ends (Return or loss of focus), not on each key. An empty name is stored too
// and turns the field red; onAcceptClicked is what refuses it. An empty style sheet removes the
// red again.
void CmosRyzSavingMenu::onFileNameChanged()
{
    const QString name = le_filename->text();
    le_filename->setStyleSheet(name.isEmpty() ? invalidStyle : QString());
    current->fileName = name;
    updateTargetFile();
}

void CmosRyzSavingMenu::onFileIndexChanged(int index)
{
    current->fileIndex = index;
    // When the spin box itself sent the change the values already agree and this is skipped. It
    // serves a call with another index, and the blocker keeps that from entering this slot again.
    if (sb_fileIndex->value() != index) {
        const QSignalBlocker blocker(sb_fileIndex);
        sb_fileIndex->setValue(index);
    }
    updateTargetFile();
}

void CmosRyzSavingMenu::onDirectoryChooserClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    const QString folder = Prompt::instance().existingDirectory(this, QStringLiteral("Choose File Directory"), current->folder);
    // An empty result means that no folder was chosen; the previous one stays.
    if (folder.isEmpty())
        return;
    current->folder = folder;
    updateTargetFile();
}

// Changes the wording of the name label and its tooltip; neither record is touched.
void CmosRyzSavingMenu::setSplitFiles(bool split)
{
    lb_filename->setText(split ? QStringLiteral("Base name") : QStringLiteral("File name"));
    lb_filename->setToolTip(split ? splitToolTip : sameFileToolTip);
}

void CmosRyzSavingMenu::onDataExtensionChanged(QString fileExt)
{
    // A text missing from the table gives code 0. The text is then looked up again from the code,
    // so that the box is set to what the record holds.
    const int code = savingConstants::savingFileExtensions.key(fileExt, 0);
    current->extension = code;
    const QString text = savingConstants::savingFileExtensions.value(code);
    {
        const QSignalBlocker blocker(cb_extensionData);
        if (cb_extensionData->findText(text) >= 0)
            cb_extensionData->setCurrentText(text);
    }
    updateTargetFile();
    // The two formats go in pairs: .csv data with .tif video, and any other data format with the
    // same single-file extension in both boxes. The blocker below keeps the video box from
    // answering by setting this one in turn.
    const bool split = fileExt == csvText;
    {
        const QSignalBlocker blocker(cb_extensionVideo);
        const QString video = split ? tifText : savingConstants::orvexExtension;
        if (cb_extensionVideo->findText(video) >= 0)
            cb_extensionVideo->setCurrentText(video);
    }
    setSplitFiles(split);
}

// The counterpart of onDataExtensionChanged: a .tif video selects .csv data, anything else the
// single-file extension. A text that is not among the other box's entries leaves its selection as
// it is.
void CmosRyzSavingMenu::onVideoExtenstionChanged(QString fileExt)
{
    const bool split = fileExt == tifText;
    {
        const QSignalBlocker blocker(cb_extensionData);
        const QString data = split ? csvText : savingConstants::orvexExtension;
        if (cb_extensionData->findText(data) >= 0)
            cb_extensionData->setCurrentText(data);
    }
    setSplitFiles(split);
    updateTargetFile();
}

void CmosRyzSavingMenu::onAcceptClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    if (le_filename->text().isEmpty()) {
        // An empty name stops here: the dialog stays open, edited is unchanged and nothing is
        // emitted.
        QApplication::beep();
        Prompt::Box box;
        box.title = QStringLiteral("Error");
        box.icon = QMessageBox::Critical;
        box.text = QStringLiteral("<b>Configuration error : The filename is invalid/empty !</b>");
        box.informativeText = QStringLiteral(
            "<nobr>Please, change the parameter(s) marked as <font color=red><b><u>invalid.</u></b></font></nobr>\n\n"
            " You'll then be able to confirm");
        box.buttons = QMessageBox::Ok;
        Prompt::instance().box(this, box);
        return;
    }
    // Folder and extension come from current, where their slots have already stored them; the
    // remaining values are read from the widgets. The decimation fields have no control in this
    // form, so edited keeps the values it had.
    edited->folder = current->folder;
    edited->extension = current->extension;
    edited->fileName = le_filename->text();
    // The spin box has no prefix or suffix, so its text is the bare number; a text that does not
    // convert gives 0.
    edited->fileIndex = sb_fileIndex->text().toInt(nullptr, 10);
    edited->saveRoiData = cb_data->isChecked();
    edited->saveVideo = cb_video->isChecked();
    // One check box drives both input and output flags, so this dialog sets them alike.
    edited->saveDriverIoA = cb_DIO->isChecked();
    edited->saveDriverIoB = cb_DIO->isChecked();
    edited->saveEvents = cb_saveEvents->isChecked();
    applyEdits();
    updateTargetFile();
    // Both records hold the same values by now, but they remain separate objects. Receivers get
    // edited, which further typing in the form does not alter until the next OK or index
    // increment, whereas current follows the controls at once.
    emit sendSavingProperties(edited);
    accept();
}

void CmosRyzSavingMenu::onCancelClicked(bool isClicked)
{
    // Takes back what the slots wrote into current. Opened at index 3 and turned to 7, current
    // holds 7 and edited still 3; this sets current and the spin box to 3 again. Holders of
    // current see it without a signal, since the record is changed in place.
    Q_UNUSED(isClicked)
    applyEdits();
    reject();
}

// Copies values and leaves the pointers alone, because others hold these same records and must see
// the change. A field that is not listed here does not pass between the two, so a new setting
// needs a line of its own.
void CmosRyzSavingMenu::copyFields(const SavingProperties& from, SavingProperties& to)
{
    to.folder = from.folder;
    to.fileName = from.fileName;
    to.fileIndex = from.fileIndex;
    to.extension = from.extension;
    to.saveRoiData = from.saveRoiData;
    to.saveVideo = from.saveVideo;
    to.saveDriverIoA = from.saveDriverIoA;
    to.saveDriverIoB = from.saveDriverIoB;
    to.saveEvents = from.saveEvents;
    to.decimationEnabled = from.decimationEnabled;
    to.decimationFactor = from.decimationFactor;
}

// Makes edited the valid state: copies it over current, then loads the name, index and extension
// controls from current. It serves construction, OK and Cancel alike.
void CmosRyzSavingMenu::applyEdits()
{
    copyFields(*edited, *current);
    le_filename->setStyleSheet(current->fileName.isEmpty() ? invalidStyle : QString());
    // Needs no blocker: setText does not emit editingFinished, the one signal of this field that
    // is connected.
    le_filename->setText(current->fileName);
    {
        const QSignalBlocker blocker(sb_fileIndex);
        sb_fileIndex->setValue(current->fileIndex);
    }
    {
        const QSignalBlocker blocker(cb_extensionData);
        const QString text = savingConstants::savingFileExtensions.value(current->extension);
        if (cb_extensionData->findText(text) >= 0)
            cb_extensionData->setCurrentText(text);
    }
    updateTargetFile();
    resetEdits();
}

// The opposite direction to applyEdits: takes current as the new baseline, so that a following
// Cancel has nothing to undo.
void CmosRyzSavingMenu::resetEdits()
{
    copyFields(*current, *edited);
    updateTargetFile();
}

/*
 * Builds the frame of the dialog at once and the settings form later, when createSettingsWidget is
 * called. Camera serials and settings that arrive before then are kept and handed to the form when
 * it is made; afterwards the setters store them and pass them straight on. Channel states and
 * preview data are not kept, so they have an effect just when the form exists. The form is held by
 * a shared pointer while the scroll area shows it, which sets the order of the teardown. OK and
 * Apply emit the same signal, and OK closes the dialog as well.
 */
#include "cmosryz/CmosRyzChannelConfigurationView.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
QIcon experimentIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/images/images/difitalio-normal_Bleu.png"), QSize(), QIcon::Active, QIcon::Off);
    icon.addFile(QStringLiteral(":/images/images/difitalio-normal_Blanc.png"), QSize(), QIcon::Selected, QIcon::Off);
    return icon;
}
} // namespace

CmosRyzChannelConfigurationView::CmosRyzChannelConfigurationView(QWidget* parent) : QDialog(parent), form(new Ui)
{
    buildForm();
    connect(form->pb_ok, &QPushButton::clicked, this, &CmosRyzChannelConfigurationView::onAcceptClicked);
    connect(form->pb_apply, &QPushButton::clicked, this, &CmosRyzChannelConfigurationView::onApplyClicked);
    connect(form->pb_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CmosRyzChannelConfigurationView::~CmosRyzChannelConfigurationView()
{
    // The form is the scroll area's widget; it is shared, so the scroll area must not delete it.
    if (settingsWidget)
        form->scrollArea->takeWidget();
    // Ui is a plain struct of pointers, so deleting it frees no widget. The widgets are part of
    // the dialog's Qt tree and go with the base class, after this body.
    delete form;
}

void CmosRyzChannelConfigurationView::buildForm()
{
    setObjectName(QStringLiteral("CmosRyzChannelConfigurationView"));
    resize(977, 628);
    setWindowTitle(tr("Channel(s) Configuration"));
    Ui& u = *form;
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();

    u.lw_content = new QListWidget(this);
    u.lw_content->setObjectName(QStringLiteral("lw_content"));
    u.lw_content->setViewMode(QListView::IconMode);
    u.lw_content->setMovement(QListView::Static);
    u.lw_content->setSpacing(12);
    u.lw_content->setIconSize(QSize(96, 84));
    u.lw_content->setFixedWidth(135);
    auto* item = new QListWidgetItem(experimentIcon(), tr("Experiment"), u.lw_content);
    item->setTextAlignment(Qt::AlignHCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setSelected(true);
    top->addWidget(u.lw_content);

    u.tabWidget = new QTabWidget(this);
    u.tabWidget->setObjectName(QStringLiteral("tabWidget"));
    u.tab = new QWidget();
    u.tab->setObjectName(QStringLiteral("tab"));
    auto* tabLayout = new QVBoxLayout(u.tab);
    u.scrollArea = new QScrollArea(u.tab);
    u.scrollArea->setObjectName(QStringLiteral("scrollArea"));
    u.scrollArea->setWidgetResizable(true);
    u.scrollAreaWidgetContents = new QWidget();
    u.scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    u.scrollAreaWidgetContents->setGeometry(0, 0, 790, 519);
    // The scroll area owns this placeholder until createSettingsWidget puts the real form in its
    // place.
    u.scrollArea->setWidget(u.scrollAreaWidgetContents);
    tabLayout->addWidget(u.scrollArea);
    u.tabWidget->addTab(u.tab, experimentIcon(), tr("Experiment"));
    u.tabWidget->setCurrentIndex(0);
    top->addWidget(u.tabWidget, 1);
    outer->addLayout(top, 1);

    auto* buttons = new QHBoxLayout();
    u.statusIcon = new QLabel(this);
    u.statusIcon->setObjectName(QStringLiteral("statusIcon"));
    u.statusIcon->setMinimumHeight(35);
    u.statusBar = new QLabel(this);
    u.statusBar->setObjectName(QStringLiteral("statusBar"));
    u.statusBar->setMinimumHeight(35);
    buttons->addWidget(u.statusIcon);
    buttons->addWidget(u.statusBar);
    buttons->addStretch();
    u.pb_ok = new QPushButton(tr("OK"), this);
    u.pb_ok->setObjectName(QStringLiteral("pb_ok"));
    // With autoDefault off on all three buttons, Enter pressed in a field of the form does not
    // click one of them.
    u.pb_ok->setAutoDefault(false);
    u.pb_ok->setStyleSheet(QStringLiteral("background-color: rgb(39, 174, 96); color:#302F2F;"));
    u.pb_cancel = new QPushButton(tr("Cancel"), this);
    u.pb_cancel->setObjectName(QStringLiteral("pb_cancel"));
    u.pb_cancel->setAutoDefault(false);
    u.pb_cancel->setStyleSheet(QStringLiteral("background-color:rgb(192, 57, 43); color:#302F2F;"));
    u.pb_apply = new QPushButton(tr("Apply"), this);
    u.pb_apply->setObjectName(QStringLiteral("pb_apply"));
    u.pb_apply->setAutoDefault(false);
    buttons->addWidget(u.pb_ok);
    buttons->addWidget(u.pb_cancel);
    buttons->addWidget(u.pb_apply);
    outer->addLayout(buttons);
}

void CmosRyzChannelConfigurationView::createSettingsWidget()
{
    if (settingsWidget)
        return;
    settingsWidget = QSharedPointer<CmosRyzSettingsWidget>(new CmosRyzSettingsWidget());
    form->scrollArea->setWidget(settingsWidget.data());
    form->scrollAreaWidgetContents = nullptr; // deleted by the scroll area when replaced
    settingsWidget->setCameraSerials(cameraSerials);
    if (settings)
        settingsWidget->applySettings(settings);
    // Connected after the form has been filled, so a poll it emits during the calls above is not
    // relayed.
    connect(settingsWidget.data(), &CmosRyzSettingsWidget::sendPollForPreview, this,
            &CmosRyzChannelConfigurationView::pollForPreview);
}

void CmosRyzChannelConfigurationView::setCameraSerials(QStringList serials)
{
    cameraSerials = serials;
    if (settingsWidget)
        settingsWidget->setCameraSerials(cameraSerials);
}

// The stored list is emptied too, so a form made later starts without serials. The stored settings
// stay.
void CmosRyzChannelConfigurationView::clearSerials()
{
    cameraSerials.clear();
    if (settingsWidget)
        settingsWidget->setCameraSerials(QStringList());
}

// Keeps the pointer, not a copy of the object, so changes made to the object before the form
// exists are in what the form is given.
void CmosRyzChannelConfigurationView::setSettings(QSharedPointer<CmosRyzSettings> value)
{
    settings = value;
    if (settingsWidget)
        settingsWidget->applySettings(settings);
}

// The position in the list is the channel number. A list of 8 states passes on channels 5, 6 and
// 7; a list of 5 or fewer just refills the sources.
void CmosRyzChannelConfigurationView::setChannelStates(QList<nsZEKA::ZEKAChannelState> states)
{
    if (!settingsWidget)
        return;
    settingsWidget->fillTriggerSources();
    // Only the digital lines (channels 5 and up) can trigger the cameras.
    for (int i = 5; i < states.size(); ++i)
        settingsWidget->disableTriggerSource(i, states.at(i).isActive);
}

// Null until the form exists, even when setSettings has already stored an object: the answer comes
// from the form, not from the stored pointer.
QSharedPointer<CmosRyzSettings> CmosRyzChannelConfigurationView::getSettings() const
{
    return settingsWidget ? settingsWidget->getSettings() : QSharedPointer<CmosRyzSettings>();
}

// Without a form the value is dropped; it is not kept for later as the settings are.
void CmosRyzChannelConfigurationView::updatePreview(QSharedPointer<ZEKASettings> value)
{
    if (settingsWidget)
        settingsWidget->updatePreview(value);
}

// The signal goes out before accept, so directly connected receivers can read the form while the
// dialog is still open.
void CmosRyzChannelConfigurationView::onAcceptClicked()
{
    emit applyClicked();
    accept();
}

void CmosRyzChannelConfigurationView::onApplyClicked()
{
    emit applyClicked();
}

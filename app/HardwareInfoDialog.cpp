/*
 * Shows the instruments found in a tree grouped by kind, with details for the clicked row, and
 * lets the user launch a demo instrument. The tree is fed by repeated calls of updateDevices,
 * which compares the new list with a remembered one and clears or rebuilds the rows on a change. A
 * change is often shown in two steps: one call empties the tree and the next fills it. Detail
 * texts are kept in a map keyed by tree item, so rows and map entries must be dropped together.
 */
#include "app/HardwareInfoDialog.h"
#include "ui_HardwareInfoDialog.h"

#include <QEvent>
#include <QTreeWidgetItem>

#include "common/Constants.h"
#include "devices/DeviceInfo.h"
#include "platform/qtawesome/QtAwesome.h"
#include "app/DeviceConstants.h"

namespace {
QStringList sorted(QStringList list)
{
    list.sort(Qt::CaseSensitive);
    return list;
}

// Which category of the tree a device belongs to, from its tab name; empty when it
// belongs to none and is not shown.
QString categoryOf(const QString& name)
{
    // The first match wins, so the order of the tests counts for a name with several of these
    // words. The result is not a full row title but a word that addDeviceInfo() looks for in the
    // titles, as "Light" is found in "Light Sources Driver".
    if (name.contains(QLatin1String("DAReruzoz")))
        return QStringLiteral("Electrophysiology");
    if (name.contains(QLatin1String("LED")) || name.contains(QLatin1String("Laser")) ||
        name.contains(QLatin1String("Yag")) || name.contains(QLatin1String("YAG")))
        return QStringLiteral("Light");
    if (name.contains(QLatin1String("VORuzuroz")))
        return QStringLiteral("Photo");
    if (name.contains(QLatin1String("ZEKA")) || name.contains(QLatin1String("NQL")))
        return QStringLiteral("ZEKA");
    if (name.contains(QLatin1String("Microscope")) && !name.contains(QLatin1String("Invalid")))
        return QStringLiteral("Microscope");
    if (name.contains(QLatin1String("Camera")))
        return QStringLiteral("Camera");
    return QString();
}
} // namespace

HardwareInfoDialog::HardwareInfoDialog(QWidget* parent) : QDialog(parent), ui(new Ui::HardwareInfoDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    mDeviceCombo = ui->comboBox_DemoDevice;
    mSettingsCombo = ui->comboBox_DemoSetting;
    mTree = ui->treeWidgetDevice;
    mLaunchButton = ui->pushButtonDemo;
    mInfoBrowser = ui->textBrowserInfo;
    // Lines too long for the box scroll or wrap between words, never inside one.
    mInfoBrowser->setWordWrapMode(QTextOption::WordWrap);
    // Shift+F1 on a control says what it does.
    mDeviceCombo->setWhatsThis(tr("The kind of demo instrument to make inside the program."));
    mSettingsCombo->setWhatsThis(tr("The demo's model or heads, where the kind has several."));
    mLaunchButton->setWhatsThis(tr("Makes the demo instrument: its tab says \"(Demo)\" and its files say that a demo "
                                   "made them."));
    mTree->setWhatsThis(tr("The instruments found, and whether each is connected or a demo; click one for its "
                           "firmware and identity."));

    const QStringList kinds = sorted(deviceKindList);
    mDeviceCombo->addItems(kinds);
    // Filling an empty combo box selects its first entry; this undoes that, so the user has to
    // pick a kind. The signal is connected afterwards, so neither change reaches
    // modifyDemoSettings.
    mDeviceCombo->setCurrentIndex(-1);
    connect(mDeviceCombo, &QComboBox::currentTextChanged, this, &HardwareInfoDialog::modifyDemoSettings);
    connect(mLaunchButton, &QPushButton::clicked, this, &HardwareInfoDialog::onLaunchDemoPressed);

    mTree->setColumnCount(2);
    mTree->setHeaderLabels(deviceTreeHeader);
    for (const QString& kind : kinds) {
        auto* item = new QTreeWidgetItem(mTree);
        item->setText(0, kind);
        item->setSizeHint(0, QSize(100, 20));
        // The items are kept by pointer because sorting below may move their rows.
        mTopLevelItems.append(item);
        modifyItemStatus(item, false, false);
    }
    mTree->sortByColumn(0, Qt::AscendingOrder);
    mTree->setSortingEnabled(true);
    mTree->resizeColumnToContents(0);
    connect(mTree, &QTreeWidget::itemClicked, this, &HardwareInfoDialog::modifyInfoBox);

    mInfoBrowser->setAcceptRichText(true);
    mInfoBrowser->setOpenExternalLinks(true);
    setSoftwareInfo();
    // Mouse events of a scrolling widget arrive at its viewport, so a filter on the browser itself
    // would miss the double click.
    mInfoBrowser->viewport()->installEventFilter(this);
}

HardwareInfoDialog::~HardwareInfoDialog()
{
    delete ui;
}

void HardwareInfoDialog::modifyDemoSettings(QString deviceSelected)
{
    mSettingsCombo->clear();
    mSettingsCombo->addItems(demoOptionsOf(deviceSelected));
    mSettingsCombo->setCurrentIndex(0);
}

// Matches by contained word and always returns at least one entry; a kind that matches none, such
// as "Scope", gets "None". The result is sorted, so for "ZEKA/NQLX" the preselected setting is
// "NQL".
QStringList HardwareInfoDialog::demoOptionsOf(const QString& deviceSelected)
{
    QStringList list;
    if (deviceSelected.contains(QLatin1String("Microscope")))
        list = demoSettingsMicroscope;
    else if (deviceSelected.contains(QLatin1String("ZEKA/NQLX")))
        list = demoSettingsPulseGenerator;
    else if (deviceSelected.contains(QLatin1String("LED")))
        list = demoSettingsLed;
    else if (deviceSelected.contains(QLatin1String("YAG")))
        list = demoSettingsYag;
    else if (deviceSelected.contains(QLatin1String("Laser")))
        list = demoSettingsLaser;
    else
        list = QStringList{demoSettingNone};
    return sorted(list);
}

QStringList HardwareInfoDialog::demoKinds()
{
    return sorted(deviceKindList);
}

void HardwareInfoDialog::onLaunchDemoPressed(bool isClicked)
{
    Q_UNUSED(isClicked)
    if (mDeviceCombo->currentIndex() < 0 || mSettingsCombo->currentIndex() < 0)
        return;
    emit sendDemoConfig(mDeviceCombo->currentText(), mSettingsCombo->currentText());
    close();
}

void HardwareInfoDialog::modifyItemStatus(QTreeWidgetItem* item, bool isConnected, bool isDemo)
{
    if (!item)
        return;
    QtAwesome* awesome = getQtAwesome();
    // The icon depends on the icon font being available, while the text is set in any case; the
    // scan of the children below relies on the text.
    auto setStatus = [&](int codePoint, const QString& text) {
        if (awesome)
            item->setIcon(1, awesome->icon(codePoint));
        item->setText(1, text);
    };
    // Demo is tested first because a demo row is passed in as connected too.
    if (isDemo)
        setStatus(0xF10C, deviceStatusDemo);
    else if (isConnected)
        setStatus(0xF058, deviceStatusConnected);
    else
        setStatus(0xF111, deviceStatusNotConnected);

    // With several children, one connected instrument is enough to mark the parent connected. If a
    // demo joins a real device, the parent is first set to demo mode, then this loop finds the
    // real one and corrects it. Channel rows have no status text and never match.
    if (item->childCount() > 1) {
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->text(1).contains(deviceStatusConnected, Qt::CaseSensitive)) {
                setStatus(0xF058, deviceStatusConnected);
                break;
            }
        }
    }
    mTree->viewport()->update();
}

// Rows without a stored text, such as channels or the kind row of real devices, show the "No
// information" text.
void HardwareInfoDialog::modifyInfoBox(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column)
    mInfoBrowser->setHtml(mInfoTexts.value(item, deviceInfoNone));
}

bool HardwareInfoDialog::eventFilter(QObject* obj, QEvent* event)
{
    if (obj == mInfoBrowser->viewport() && event->type() == QEvent::MouseButtonDblClick)
        setSoftwareInfo();
    // The event is passed on, so the double click keeps its usual effect as well.
    return QDialog::eventFilter(obj, event);
}

void HardwareInfoDialog::setSoftwareInfo()
{
    mInfoBrowser->setHtml(deviceManagerSoftwareInfo);
}

// Reacts to a changed device count or, with equal counts, to new firmware under the same name.
// Going from one shown device to two, the first call only removes the old row and returns; the
// second finds nothing remembered and builds both. The caller must therefore keep calling. Names
// and texts are copied, so the DeviceInfo objects need not outlive the call.
void HardwareInfoDialog::updateDevices(QList<DeviceInfo*> devices)
{
    if (mCurrentDevices.isEmpty() || mCurrentDevices.size() != devices.size()) {
        clearDevices();
        if (mCleared) {
            // The tree shows no device until the next refresh rebuilds it.
            mCleared = false;
            return;
        }
        // Numbering starts again at #1 with each rebuild.
        mUsedNames.clear();
        for (const DeviceInfo* info : devices) {
            if (!info)
                continue;
            // Remembered even if the device has no category and gets no row, so that the counts
            // agree at the next call and the tree is left alone.
            mCurrentDevices.append({info->mName, info->mFirmwareVersion});
            addDeviceInfo(info);
        }
        return;
    }
    for (int i = 0; i < devices.size(); ++i) {
        const DeviceInfo* info = devices.at(i);
        if (info && info->mName == mCurrentDevices.at(i).name &&
            info->mFirmwareVersion != mCurrentDevices.at(i).firmwareVersion) {
            // This forgets the remembered devices too, so the next call takes the rebuilding path
            // and shows the new version.
            clearDevices();
            return;
        }
    }
}

void HardwareInfoDialog::clearDevices()
{
    // The flag tells whether this clearing removed entries.
    mCleared = false;
    for (QTreeWidgetItem* top : qAsConst(mTopLevelItems)) {
        while (top->childCount() > 0) {
            // Deleting the row also deletes its channel rows. The info box is reset because it may
            // be showing the removed device.
            delete top->takeChild(0);
            mCleared = true;
            mInfoBrowser->setHtml(deviceInfoNone);
        }
        modifyItemStatus(top, false, false);
    }
    // The keys point to items just deleted. A later item could be given the same address and would
    // then show a stale text.
    mInfoTexts.clear();
    mCurrentDevices.clear();
}

void HardwareInfoDialog::addDeviceInfo(const DeviceInfo* info)
{
    const QString category = categoryOf(info->mName);
    if (category.isEmpty())
        return;
    for (QTreeWidgetItem* top : qAsConst(mTopLevelItems)) {
        if (!top->text(0).contains(category))
            continue;
        // Devices of the same name are told apart by the first free number: two called "LED"
        // become "LED (#1)" and "LED (#2)".
        int number = 1;
        QString name = QStringLiteral("%1 (#%2)").arg(info->mName, QString::number(number));
        while (mUsedNames.contains(name))
            name = QStringLiteral("%1 (#%2)").arg(info->mName, QString::number(++number));
        mUsedNames.append(name);

        auto* child = new QTreeWidgetItem(top);
        child->setText(0, name);
        for (int k = 1; k <= info->mChannelCount; ++k) {
            auto* channel = new QTreeWidgetItem(child);
            channel->setText(0, QStringLiteral("Channel #%1").arg(k));
        }
        // The child comes first because the parent's update reads the status texts of its
        // children.
        modifyItemStatus(child, true, info->mIsDemo);
        modifyItemStatus(top, true, info->mIsDemo);
        // A demo also gives its kind row the demo text, whereas a real device describes only its
        // own row.
        if (info->mIsDemo) {
            mInfoTexts.insert(child, deviceInfoDemo);
            mInfoTexts.insert(top, deviceInfoDemo);
        } else {
            mInfoTexts.insert(child, formatDeviceInfo(info->mName, info->mHardwareVersion, info->mFirmwareVersion,
                                                      info->mId));
        }
    }
}

QString HardwareInfoDialog::formatDeviceInfo(QString type, QString hardwareVersion, QString firmwareVersion,
                                             QString id)
{
    // Only these exact texts count as no identity; "0F", for example, is shown as it is.
    if (id == QLatin1String("0") || id == QLatin1String("FF"))
        id = QStringLiteral("N / A");
    // Every field comes from the device: text, never markup (a name could carry a link).
    return deviceInfoTemplate.arg(type.toHtmlEscaped(), hardwareVersion.toHtmlEscaped(),
                                  firmwareVersion.toHtmlEscaped(), id.toHtmlEscaped());
}

/*
 * Runs a dialog in which the user picks a console device from a list, fills in its settings page
 * and applies it as a channel. addDevices asks each device for a page, and choosing a list item
 * puts that page in the scroll area while mSettingWidgets stays its owner. Applying writes the
 * form into the page's settings, checks an analog input against the records of the listed devices
 * for clashing reference outputs, and emits an independent copy with sendApplySettings. The
 * devices have to be set before exec, which picks the first page to show.
 */
#include "consolewidgets/ChannelConfigurationView.h"

#include <QApplication>
#include <QListWidgetItem>
#include <QScrollArea>

#include "common/Constants.h"
#include "consolewidgets/ConsoleFormConstants.h"
#include "common/Prompt.h"
#include "common/WarningBox.h"
#include "common/constants/ConsoleConstants.h"
#include "common/constants/WidgetConstants.h"
#include "consoledevices/AbstractConsoleDevice.h"
#include "widgets/AbstractSettingsWidget.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/HdmiSettings.h"
#include "signals/IntanSettings.h"
#include "signals/LockinSettings.h"
#include "signals/ReferenceOutputs.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"

#include "ui_ChannelConfigurationView.h"

namespace
{
// Reference keys 0-3 are the digital lines 1-4, 4-7 the analog outputs 1-4.
constexpr int lastDigitalKey = 3;
constexpr int firstAnalogKey = 4;

const QString alreadyExistsText = QStringLiteral("<b>Channel already exists!</b>");
const QString replaceQuestion = QStringLiteral("Do you want to replace <b>%1?</b>");

// The first key alone decides the wording for both, so the two keys must be of the same kind.
// Channel numbers shown start at 1 in either range: key 0 gives digital Ch.1, and key 4 gives
// analog Ch.1 (4 - 3).
QString referencePairText(int first, int second)
{
    if (first > lastDigitalKey)
        return QStringLiteral("Analog Out. | Ch.") + QString::number(first - 3) + QStringLiteral(" and Analog Out. | Ch.")
               + QString::number(second - 3);
    return QStringLiteral("Digital I/O | Ch.") + QString::number(first + 1) + QStringLiteral(" and Digital I/O | Ch.")
           + QString::number(second + 1);
}
} // namespace

ChannelConfigurationView::ChannelConfigurationView(QWidget* parent)
    : QDialog(parent), mUi(new Ui::ChannelConfigurationView)
{
    mUi->setupUi(this);
    setWindowTitle(channelConfigurationTitle);
    mUi->statusIcon->setText(QString());
    mUi->statusBar->setText(QString());
    connect(mUi->pb_ok, &QPushButton::clicked, this, &ChannelConfigurationView::onAcceptClicked);
    connect(mUi->pb_cancel, &QPushButton::clicked, this, &ChannelConfigurationView::reject);
    connect(mUi->pb_apply, &QPushButton::clicked, this, &ChannelConfigurationView::onApplyClicked);
    connect(mUi->lw_content, &QListWidget::currentItemChanged, this, &ChannelConfigurationView::onDeviceButtonClicked);
}

ChannelConfigurationView::~ChannelConfigurationView()
{
    // Cut before anything is torn down, so that a change of the current item during destruction
    // cannot reach a slot that works on members already going away.
    mUi->lw_content->disconnect(this);
    // The pages live in mSettingWidgets; the scroll area must not delete the one it shows.
    // takeWidget leaves the shown widget without a parent: the empty start page, the scroll
    // area's own, goes with the dialog.
    delete takeShownWidget();
}

// Empties the scroll area and sorts out who owns what was in it. A page held in mSettingWidgets
// gives null, as does an empty area; any other widget is returned and the caller must delete it.
QWidget* ChannelConfigurationView::takeShownWidget()
{
    QWidget* shown = mUi->scrollArea->takeWidget();
    for (const auto& kept : qAsConst(mSettingWidgets))
        if (kept.data() == shown)
            return nullptr;
    return shown;
}

void ChannelConfigurationView::setConsoleDevices(QList<QSharedPointer<AbstractConsoleDevice>> devices,
                                                 QMap<int, bool> triggerSources)
{
    // HDMI-port blocks (a sensor or an Intan headstage) are not added through this dialog.
    addDevices(devices, triggerSources, false);
}

void ChannelConfigurationView::addDevices(const QList<QSharedPointer<AbstractConsoleDevice>>& devices,
                                          const QMap<int, bool>& triggerSources, bool withHdmiPort)
{
    for (const QSharedPointer<AbstractConsoleDevice>& device : devices) {
        // Devices already listed are skipped, so a second call with a longer list adds just the
        // new ones and keeps the pages already filled in.
        if (!device || mDeviceItems.contains(device))
            continue;
        if (!withHdmiPort && device->getDeviceIdentifier() == nsConsoleDevices::Hdmi)
            continue;
        const QSharedPointer<AbstractSettingsWidget> page = device->createNewSettingWidget();
        if (page)
            page->setTriggerSources(triggerSources);
        // Giving the list as parent appends the item at once, before the maps below know it. A
        // slot run at that moment finds no page for the item and returns.
        auto* item = new QListWidgetItem(device->getIcon(), device->getName(), mUi->lw_content);
        item->setTextAlignment(Qt::AlignHCenter);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        mDeviceItems.insert(device, item);
        // The keyed container does not iterate in the order of insertion. This list keeps that
        // order for exec's search and for the checks in onApplyClicked.
        mDeviceOrder.append(device);
        // A device without a page is listed but shows nothing and adds nothing.
        if (page)
            mSettingWidgets.insert(item, page);
    }
}

int ChannelConfigurationView::exec()
{
    // The first opening shows the page a user most often starts with, one that can be added
    // as it stands: an analog input, else the first block's page. (The list made its first
    // block current as it was filled.) A dialog opened again keeps the block last shown.
    if (!mOpenedOnce && mUi->lw_content->count() > 0) {
        // Set only once there is something to show, so opening an empty dialog does not use up the
        // choice of the first page.
        mOpenedOnce = true;
        QListWidgetItem* first = mUi->lw_content->item(0);
        for (const QSharedPointer<AbstractConsoleDevice>& device : qAsConst(mDeviceOrder)) {
            QListWidgetItem* item = mDeviceItems.value(device);
            if (device->getDeviceIdentifier() == nsConsoleDevices::AnalogIn && mSettingWidgets.contains(item)) {
                first = item;
                break;
            }
        }
        mUi->lw_content->setCurrentItem(first);
    }
    return QDialog::exec();
}

AbstractSettingsWidget* ChannelConfigurationView::currentPage() const
{
    // Gives null while the start page is shown, because that widget is no settings page; callers
    // have to test for it.
    return qobject_cast<AbstractSettingsWidget*>(mUi->scrollArea->widget());
}

// An unknown device leads to a null item, which has no page, so the result is null instead of a
// failed lookup. The page still belongs to mSettingWidgets.
AbstractSettingsWidget* ChannelConfigurationView::pageOf(const QSharedPointer<AbstractConsoleDevice>& device) const
{
    return mSettingWidgets.value(mDeviceItems.value(device)).data();
}

void ChannelConfigurationView::onDeviceButtonClicked(QListWidgetItem* current, QListWidgetItem* previous)
{
    // A null current item and a device without a page both end here, leaving the former page and
    // tab title in place.
    const QSharedPointer<AbstractSettingsWidget> page = mSettingWidgets.value(current);
    if (!page)
        return;
    const QSharedPointer<AbstractConsoleDevice> device = mDeviceItems.key(current);
    if (device) {
        mUi->tabWidget->setTabText(0, device->getName());
        mUi->tabWidget->setTabIcon(0, device->getIcon());
    }
    // The page shown before stays with its owner (mSettingWidgets); only the empty start page
    // is the scroll area's own.
    if (QWidget* startPage = takeShownWidget())
        startPage->deleteLater();
    Q_UNUSED(previous)
    mUi->scrollArea->setWidget(page.data());
    // A widget is hidden when it gets a new parent, so a page placed in an area that is already
    // visible stays invisible without this call.
    page->show();
}

// Passes each device's current channel availability to its page. The false marks a new channel: a
// page built on ChannelChoicePage then moves off a taken channel or disables itself when none is
// free, and onApplyClicked relies on that disabled state.
void ChannelConfigurationView::onUpdateConfigReceived()
{
    for (auto it = mDeviceItems.cbegin(); it != mDeviceItems.cend(); ++it) {
        if (const QSharedPointer<AbstractSettingsWidget> page = mSettingWidgets.value(it.value()))
            page->setAvailableChannels(it.key()->getAvailableChannels(), false);
    }
}

void ChannelConfigurationView::onAcceptClicked()
{
    onApplyClicked();
    accept();
}

void ChannelConfigurationView::onApplyClicked()
{
    AbstractSettingsWidget* page = currentPage();
    if (!page)
        return;
    // The form has to be written into the settings first, because the error test and the checks
    // below read the settings and not the controls.
    page->updateSettingsFromView();
    if (page->isError()) {
        showChannelError();
        return;
    }

    QVector<QString> names;
    // Only an analog input needs outputs as references, so other kinds of channel skip these
    // checks and go straight on to the copy.
    if (const auto input = qSharedPointerObjectCast<AInSettings>(page->getSettings())) {
        for (const QSharedPointer<AbstractConsoleDevice>& device : qAsConst(mDeviceOrder)) {
            for (const QSharedPointer<SignalSettings>& record : device->getSettingsList()) {
                if (!record || !record->isValid())
                    continue;
                // Sharing just one reference with another interleaved input cannot be settled by
                // replacing a channel, so it ends the apply with its own message. Outputs that
                // would be replaced are collected instead, and one question covers them all.
                if (!verifyInterleavedReferences(input, record))
                    return;
                if (verifyIfChannelAlreadyExist(input, record))
                    names.append(mExistingChannelName);
            }
        }
    }
    if (!names.isEmpty() && !showChannelAlreadyUsedMessage(names))
        return;
    // A page that found no free channel disabled itself.
    if (!page->isEnabled())
        return;
    if (const QSharedPointer<SignalSettings> copy = copyEditedSettings())
        emit sendApplySettings(copy);
}

// Builds the output records the input would need as references and compares them with one existing
// record. Lock-in mode needs a carrier for each lock-in that yields one, interleaved mode a pair
// of outputs; in other modes the list stays empty and the answer is false.
bool ChannelConfigurationView::verifyIfChannelAlreadyExist(QSharedPointer<AInSettings> aInSettings,
                                                           QSharedPointer<SignalSettings> channelsettings)
{
    if (!aInSettings || !channelsettings)
        return false;
    QList<QSharedPointer<SignalSettings>> required;
    if (aInSettings->getAcquisitionMode() == nsConsoleDevices::LockInAcquisition) {
        for (int i = 0; i < aInSettings->getLockinSettings().size(); ++i) {
            if (const QSharedPointer<AOutSettings> carrier = createLockInCarrierSettings(aInSettings, i))
                required.append(carrier);
        }
    } else if (aInSettings->getAcquisitionMode() == nsConsoleDevices::InterleavedAcquisition) {
        const int first = aInSettings->getInterleavedChannel1();
        const int second = aInSettings->getInterleavedChannel2();
        const int code = aInSettings->getInterleavedPreconfiguration();
        if (first > lastDigitalKey) {
            required = createInterleavedAnalogOutReferences(code);
            // The channels are set only on a complete pair. Keys become indexes from 0 by taking
            // off 4, so keys 5 and 6 give indexes 1 and 2, shown to the user as Ch.2 and Ch.3.
            if (required.size() == 2) {
                required.at(0)->setChannelIndex(first - firstAnalogKey);
                required.at(1)->setChannelIndex(second - firstAnalogKey);
            }
        } else {
            required = createInterleavedDigitalReferences(code, first, second);
        }
    }
    for (const QSharedPointer<SignalSettings>& output : qAsConst(required)) {
        // Indexes start again for each kind of device, so a digital line and an analog output with
        // the same index must not be taken for one channel.
        if (output->getDeviceIdentifier() == channelsettings->getDeviceIdentifier()
            && verifyIfOutputAlreadyUsed(output, channelsettings))
            return true;
    }
    return false;
}

bool ChannelConfigurationView::verifyIfOutputAlreadyUsed(QSharedPointer<SignalSettings> required,
                                                         QSharedPointer<SignalSettings> existing)
{
    const auto* wanted = qobject_cast<const OutputSettings*>(required.data());
    const auto* present = qobject_cast<const OutputSettings*>(existing.data());
    // An existing output clashes only if it sits on the wanted channel with different settings.
    // One that equals the wanted record already does the job, so there is nothing to replace.
    if (!wanted || !present || present->getChannelIndex() != wanted->getChannelIndex() || *present == *wanted)
        return false;
    // The name goes back through this member, which is meaningful only directly after a true
    // result; the next clash overwrites it.
    mExistingChannelName = existing->objectName();
    return true;
}

bool ChannelConfigurationView::verifyInterleavedReferences(QSharedPointer<AInSettings> settings,
                                                           QSharedPointer<SignalSettings> existing)
{
    const auto other = qSharedPointerObjectCast<AInSettings>(existing);
    if (!settings || !other || settings->getAcquisitionMode() != nsConsoleDevices::InterleavedAcquisition
        || other->getAcquisitionMode() != nsConsoleDevices::InterleavedAcquisition)
        return true;
    const QList<int> wanted = {settings->getInterleavedChannel1(), settings->getInterleavedChannel2()};
    // Two interleaved inputs may share both references or none. With 4 and 5 wanted, an input on 4
    // and 5 counts 2 and one on 6 and 7 counts 0, and both pass; one on 5 and 6 counts 1 and is
    // refused.
    const int shared = int(wanted.contains(other->getInterleavedChannel1()))
                       + int(wanted.contains(other->getInterleavedChannel2()));
    if (shared != 1)
        return true;
    showInterleavedReferencesError(other);
    return false;
}

QString ChannelConfigurationView::joinChannelNames(QVector<QString> names)
{
    // Repeated names keep their first place.
    for (int i = names.size() - 1; i >= 1; --i) {
        // Going backwards keeps the indexes still to be visited valid, since a removal shifts only
        // names already checked. "A", "B", "A" becomes "A and B", and three different names give
        // "A, B and C".
        if (names.indexOf(names.at(i)) < i)
            names.remove(i);
    }
    if (names.isEmpty())
        return QString();
    if (names.size() == 1)
        return names.first();
    QString joined;
    for (int i = 0; i < names.size(); ++i) {
        if (i > 0)
            joined += (i == names.size() - 1) ? QStringLiteral(" and ") : QStringLiteral(", ");
        joined += names.at(i);
    }
    return joined;
}

// Only Ok returns true; with any other answer onApplyClicked stops before sending the channel.
bool ChannelConfigurationView::showChannelAlreadyUsedMessage(QVector<QString> objectsname)
{
    QApplication::beep();
    Prompt::Box box;
    box.icon = QMessageBox::Warning;
    box.title = QStringLiteral("Warning");
    box.text = alreadyExistsText;
    box.informativeText = replaceQuestion.arg(joinChannelNames(objectsname));
    box.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    box.buttonStyleSheets.insert(QMessageBox::Ok, confirmButtonStyle);
    box.buttonStyleSheets.insert(QMessageBox::Cancel, cancelButtonStyle);
    return Prompt::instance().box(nullptr, box) == QMessageBox::Ok;
}

void ChannelConfigurationView::showChannelError()
{
    beepAndWarn(channelConfigurationErrorTitle, channelConfigurationErrorText,
                channelConfigurationErrorInformativeText);
}

void ChannelConfigurationView::showInterleavedReferencesError(QSharedPointer<AInSettings> existing)
{
    Prompt::Box box;
    box.icon = QMessageBox::Warning;
    box.title = QStringLiteral("Warning");
    box.text = QStringLiteral("<b>Analog In. | Ch.") + QString::number(existing->getChannelIndex() + 1)
               + QStringLiteral(" already uses one of these channels.</b>");
    // The pair offered is the one the other input uses, because sharing both of its channels
    // passes verifyInterleavedReferences.
    box.informativeText = QStringLiteral("<nobr> Please, choose ")
                          + referencePairText(existing->getInterleavedChannel1(), existing->getInterleavedChannel2())
                          + QStringLiteral("  or completely different channels.</b></nobr>");
    box.buttons = QMessageBox::Ok;
    Prompt::instance().box(nullptr, box);
}

// Copies the page's settings as their concrete type, so that later edits on the page do not change
// a channel already sent. The result is null without a page or for a type not tried here, and then
// nothing is emitted.
QSharedPointer<SignalSettings> ChannelConfigurationView::copyEditedSettings()
{
    AbstractSettingsWidget* page = currentPage();
    const QSharedPointer<SignalSettings> edited = page ? page->getSettings() : QSharedPointer<SignalSettings>();
    SignalSettings* copy = nullptr;
    if (const auto* ain = qobject_cast<const AInSettings*>(edited.data())) {
        auto* input = new AInSettings(*ain);
        // The page keeps editing its lock-ins; the emitted channel gets lock-ins of its own.
        QList<QSharedPointer<LockinSettings>> lockins;
        // A null lock-in is carried over as null, so the others keep their positions in the list.
        for (const QSharedPointer<LockinSettings>& lockin : ain->getLockinSettings())
            lockins.append(lockin ? QSharedPointer<LockinSettings>::create(*lockin) : lockin);
        input->setLockinSettings(lockins);
        copy = input;
    } else if (const auto* aout = qobject_cast<const AOutSettings*>(edited.data())) {
        copy = new AOutSettings(*aout);
    } else if (const auto* ttl = qobject_cast<const TTLSettings*>(edited.data())) {
        copy = new TTLSettings(*ttl);
    } else if (const auto* tavo = qobject_cast<const TavoSettings*>(edited.data())) {
        copy = new TavoSettings(*tavo);
    } else if (const auto* hdmi = qobject_cast<const HdmiSettings*>(edited.data())) {
        copy = new HdmiSettings(*hdmi);
    } else if (const auto* intan = qobject_cast<const IntanSettings*>(edited.data())) {
        copy = new IntanSettings(*intan);
    }
    if (!copy)
        return {};
    // The shared pointer becomes the sole owner, so no QObject parent may delete the copy as well.
    copy->setParent(nullptr);
    // onApplyClicked skips records that are not valid, so without this mark the new channel would
    // be ignored in later clash checks.
    copy->setIsValid(true);
    return QSharedPointer<SignalSettings>(copy);
}

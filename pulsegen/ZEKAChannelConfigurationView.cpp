/*
 * Two dialogs that host a channel settings form inside a scroll area. The first adds channels:
 * setting the channel states builds a fresh form, and OK or Add checks its sequence and emits
 * applyClicked(), after which updateAfterApply() gives the form its own copy of the record so that
 * editing can go on. The second edits one existing channel in a form handed in from outside, and
 * reports through the dialog result. In both, the form is held by a shared pointer and also sits
 * in the scroll area's widget tree, so replacement and teardown must follow a set order.
 */
#include "pulsegen/ZEKAChannelConfigurationView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/constants/WidgetConstants.h"
#include "pulsegen/ZEKASettingsWidget.h"
#include "pulsegen/ZEKATexts.h"

namespace
{
const QString blueIcon = QStringLiteral(":/images/images/difitalio-normal_Bleu.png");
const QString whiteIcon = QStringLiteral(":/images/images/difitalio-normal_Blanc.png");
const QString okStyle = QStringLiteral("background-color: rgb(39, 174, 96); color:#302F2F;");
const QString cancelStyle = QStringLiteral("background-color:rgb(192, 57, 43); color:#302F2F;");

// The area owns the empty widget returned through *contents. It is only a placeholder until a real
// settings form takes its place.
QScrollArea* makeScrollArea(QWidget* parent, QWidget** contents)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(QStringLiteral("scrollArea"));
    // Lets the form stretch with the dialog; otherwise the area would keep it at its own size.
    area->setWidgetResizable(true);
    *contents = new QWidget;
    (*contents)->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    area->setWidget(*contents);
    return area;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text, const QString& style)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setStyleSheet(style);
    // Push buttons in a QDialog are auto-default, so Enter pressed while typing a value could
    // otherwise click one of them.
    button->setAutoDefault(false);
    return button;
}
} // namespace

// Builds the frame with an empty scroll area. The form arrives later through setChannelStates() or
// setAvailableChannels(); until then getSettings() returns null and OK simply closes the dialog.
ZEKAChannelConfigurationView::ZEKAChannelConfigurationView(ZEKADeviceDescription description, QWidget* parent)
    : QDialog(parent), form(new Ui), deviceDescription(description)
{
    setObjectName(QStringLiteral("ZEKAChannelConfigurationView"));
    resize(900, 700);
    setMinimumWidth(900);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    form->lw_content = new QListWidget(this);
    form->lw_content->setObjectName(QStringLiteral("lw_content"));
    form->lw_content->setFixedWidth(135);
    // A 96-pixel icon with a spacing of 12 on each side takes 120 pixels, so the fixed width of
    // 135 holds one column.
    form->lw_content->setIconSize(QSize(96, 84));
    // Icon mode lets entries be dragged about by default; static movement pins them.
    form->lw_content->setMovement(QListView::Static);
    form->lw_content->setSpacing(12);
    form->lw_content->setViewMode(QListView::IconMode);
    top->addWidget(form->lw_content);
    form->tabWidget = new QTabWidget(this);
    form->tabWidget->setObjectName(QStringLiteral("tabWidget"));
    auto* tab = new QWidget;
    auto* tabLayout = new QVBoxLayout(tab);
    form->scrollArea = makeScrollArea(tab, &form->scrollAreaWidgetContents);
    tabLayout->addWidget(form->scrollArea);
    form->tabWidget->addTab(tab, QStringLiteral("Channel Options"));
    top->addWidget(form->tabWidget);
    layout->addLayout(top);

    auto* bottom = new QHBoxLayout;
    form->statusIcon = new QLabel(this);
    form->statusIcon->setObjectName(QStringLiteral("statusIcon"));
    form->statusIcon->setMinimumHeight(35);
    form->statusBar = new QLabel(this);
    form->statusBar->setObjectName(QStringLiteral("statusBar"));
    form->statusBar->setMinimumHeight(35);
    bottom->addWidget(form->statusIcon);
    bottom->addWidget(form->statusBar);
    bottom->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    form->pb_ok = makeButton(this, QStringLiteral("pb_ok"), QStringLiteral("OK"), okStyle);
    form->pb_cancel = makeButton(this, QStringLiteral("pb_cancel"), QStringLiteral("Cancel"), cancelStyle);
    form->pb_apply = makeButton(this, QStringLiteral("pb_apply"), QStringLiteral("Add"), QString());
    bottom->addWidget(form->pb_ok);
    bottom->addWidget(form->pb_cancel);
    bottom->addWidget(form->pb_apply);
    layout->addLayout(bottom);

    setWindowTitle(QStringLiteral("Channel(s) Configuration"));
    form->statusIcon->clear();
    form->statusBar->clear();

    QIcon icon;
    // No pixmap is given for the normal mode, so Qt falls back to the active, blue one for an
    // unselected entry; the selected entry turns white.
    icon.addPixmap(QPixmap(blueIcon), QIcon::Active, QIcon::Off);
    icon.addPixmap(QPixmap(whiteIcon), QIcon::Selected, QIcon::Off);
    // Every device kind other than NQLXPulseChannels gets the second name.
    const QString name = deviceDescription.deviceKind == NQLXPulseChannels ? QStringLiteral("NQLX")
                                                                            : QStringLiteral("ZEKA");
    // Passing the list as parent both inserts the item and makes the list its owner.
    auto* item = new QListWidgetItem(icon, name, form->lw_content);
    item->setTextAlignment(Qt::AlignHCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setSelected(true);
    form->tabWidget->setTabText(0, name);
    form->tabWidget->setTabIcon(0, icon);

    connect(form->pb_ok, &QPushButton::clicked, this, &ZEKAChannelConfigurationView::onAcceptClicked);
    connect(form->pb_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(form->pb_apply, &QPushButton::clicked, this, &ZEKAChannelConfigurationView::onApplyClicked);
}

ZEKAChannelConfigurationView::~ZEKAChannelConfigurationView()
{
    // Dropped while the scroll area still exists, because the QDialog base destructor deletes the
    // child widgets, and a form still sitting in the area would be among them.
    settingsWidget.clear();
    delete form;
}

// Replaces the whole form instead of resetting it, so entries made in the previous one are not
// carried over. digitalIO selects the digital channels before the states are applied.
void ZEKAChannelConfigurationView::newForm(const QList<nsZEKA::ZEKAChannelState>& states, bool digitalIO)
{
    auto widget = nsZEKA::widgetHandle(new ZEKASettingsWidget(deviceDescription, globalSettings, nullptr));
    if (digitalIO)
        widget->showDigitalIOChannels();
    widget->setAvailableChannels(states, false);
    // The scroll area takes the new form; the previous form goes with its last handle, the
    // empty placeholder of the form at once.
    QWidget* previous = form->scrollArea->takeWidget();
    // On the first call settingsWidget is null and the placeholder is deleted. On later calls the
    // widget taken out is the current form, which its shared pointer must release, so deleting it
    // here as well would destroy it twice.
    if (previous && (!settingsWidget || previous != settingsWidget.data()))
        previous->deleteLater();
    form->scrollArea->setWidget(widget.data());
    // Assigned last, since the comparison above needs the old handle; this assignment releases the
    // previous form.
    settingsWidget = widget;
}

void ZEKAChannelConfigurationView::setChannelStates(QList<nsZEKA::ZEKAChannelState> states)
{
    newForm(states, false);
}

void ZEKAChannelConfigurationView::setAvailableChannels(QList<nsZEKA::ZEKAChannelState> states)
{
    newForm(states, true);
}

void ZEKAChannelConfigurationView::updateAfterApply(QList<nsZEKA::ZEKAChannelState> states, bool isEditing)
{
    if (!settingsWidget)
        return;
    // The record that went to the model is not changed by later edits.
    QSharedPointer<ZEKASettings> copy(new ZEKASettings(*settingsWidget->getSettings()));
    // The shared pointer must be the sole owner; a QObject parent would delete the record too.
    copy->setParent(nullptr);
    settingsWidget->setSettings(copy);
    settingsWidget->setAvailableChannels(states, isEditing);
}

QSharedPointer<ZEKASettings> ZEKAChannelConfigurationView::getSettings() const
{
    return settingsWidget ? settingsWidget->getSettings() : QSharedPointer<ZEKASettings>();
}

// Returns whether the dialog may close, which only onAcceptClicked() uses; Add ignores the result
// and stays open.
bool ZEKAChannelConfigurationView::apply()
{
    // With no form or no channel left to add there is nothing to emit, yet the result is true, so
    // OK still closes the dialog.
    if (!settingsWidget || !settingsWidget->hasAvailableChannel())
        return true;
    if (settingsWidget->isSequenceInvalid()) {
        ZEKASettingsWidget::showConfigurationError(settingsWidget->configurationProblem());
        return false;
    }
    // The signal carries no record; a receiver can fetch it with getSettings().
    emit applyClicked();
    return true;
}

void ZEKAChannelConfigurationView::onApplyClicked()
{
    apply();
}

void ZEKAChannelConfigurationView::onAcceptClicked()
{
    // A refused configuration keeps the dialog open with every entry, to be corrected.
    if (apply())
        accept();
}

ZEKAChannelEditingView::ZEKAChannelEditingView(QWidget* parent) : QDialog(parent), form(new Ui)
{
    setObjectName(QStringLiteral("ZEKAChannelEditingView"));
    resize(780, 700);
    setWindowTitle(QStringLiteral("Dialog"));
    auto* layout = new QVBoxLayout(this);
    form->scrollArea = makeScrollArea(this, &form->scrollAreaWidgetContents);
    layout->addWidget(form->scrollArea);
    auto* bottom = new QHBoxLayout;
    bottom->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    form->pb_ok = makeButton(this, QStringLiteral("pb_ok"), QStringLiteral("OK"), confirmButtonStyle);
    form->pb_cancel = makeButton(this, QStringLiteral("pb_cancel"), QStringLiteral("Cancel"), cancelButtonStyle);
    bottom->addWidget(form->pb_ok);
    bottom->addWidget(form->pb_cancel);
    layout->addLayout(bottom);
    connect(form->pb_ok, &QPushButton::clicked, this, &ZEKAChannelEditingView::onAcceptedClicked);
    connect(form->pb_cancel, &QPushButton::clicked, this, &ZEKAChannelEditingView::onCancelClicked);
}

// Unlike the other dialog, this one is given its form and may share it with other holders.
ZEKAChannelEditingView::~ZEKAChannelEditingView()
{
    // The form may be owned elsewhere as well: hand it back before the scroll area goes.
    if (settingsWidget && form->scrollArea->widget() == settingsWidget.data())
        form->scrollArea->takeWidget();
    // The form is out of the widget tree by now, so it survives if another handle still holds it.
    settingsWidget.clear();
    delete form;
}

// A null widget is ignored and the current content stays.
void ZEKAChannelEditingView::setSettingsWidget(QSharedPointer<ZEKASettingsWidget> widget)
{
    if (!widget)
        return;
    settingsWidget = widget;
    QWidget* previous = form->scrollArea->takeWidget();
    // Only the placeholder is deleted here. An earlier form is just taken out, because its
    // lifetime belongs to its shared pointers.
    if (previous == form->scrollAreaWidgetContents)
        previous->deleteLater();
    form->scrollArea->setWidget(widget.data());
    // The form must already hold a record, as the title is made from its channel index.
    setWindowTitle(QStringLiteral("Edit %1").arg(nsZEKA::channelTitle(widget->getSettings()->getChannelIndex())));
}

QSharedPointer<ZEKASettings> ZEKAChannelEditingView::getSettings() const
{
    return settingsWidget ? settingsWidget->getSettings() : QSharedPointer<ZEKASettings>();
}

// The parameter receives the checked state from clicked(bool), which is false for these
// non-checkable buttons. An invalid sequence shows its problem and leaves the dialog open for
// correction.
void ZEKAChannelEditingView::onAcceptedClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick)
    if (settingsWidget && settingsWidget->isSequenceInvalid()) {
        ZEKASettingsWidget::showConfigurationError(settingsWidget->configurationProblem());
        return;
    }
    accept();
}

// Skips the sequence check, so a dialog with an invalid sequence can still be closed.
void ZEKAChannelEditingView::onCancelClicked(bool invalidClick)
{
    Q_UNUSED(invalidClick)
    reject();
}

/*
 * Runs a dialog with one list entry per general type of light-source channel and that type's
 * settings form beside it. setLightChannels builds the forms and keeps them in mForms, keyed by
 * list item; selecting an item puts its form into the scroll area of the single tab. The map owns
 * the forms and the scroll area only borrows one, so a form has to be taken out before the area
 * replaces or deletes its content. Apply sends the shown form's settings through applyClicked and
 * then asks for the channels again; OK runs the same steps and closes.
 */
#include "lightsource/LightChannelConfigurationView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/Prompt.h"
#include "common/WarningBox.h"
#include "lightsource/LightSourceSettingWidget.h"
#include "lightsource/ScopeSettingsWidget.h"

LightChannelConfigurationView::LightChannelConfigurationView(QWidget* parent) : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("LightChannelConfigurationView"));
    resize(1100, 700);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    mList = new QListWidget(this);
    mList->setObjectName(QStringLiteral("lw_content"));
    // Equal minimum and maximum widths pin the list at 135 pixels.
    mList->setMinimumSize(135, 0);
    mList->setMaximumSize(135, 16777215);
    mList->setIconSize(QSize(96, 84));
    mList->setViewMode(QListView::IconMode);
    mList->setMovement(QListView::Static);
    mList->setSpacing(12);
    mTabs = new QTabWidget(this);
    mTabs->setObjectName(QStringLiteral("tabWidget"));
    auto* tab = new QWidget(mTabs);
    tab->setObjectName(QStringLiteral("tab"));
    auto* tabLayout = new QVBoxLayout(tab);
    mScroll = new QScrollArea(tab);
    mScroll->setObjectName(QStringLiteral("scrollArea"));
    mScroll->setWidgetResizable(true);
    // A plain page fills the area until a form is selected. The scroll area owns it and deletes it
    // at the first setWidget.
    auto* contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setGeometry(0, 0, 856, 704);
    mScroll->setWidget(contents);
    tabLayout->addWidget(mScroll);
    mTabs->addTab(tab, QStringLiteral("Channel Options"));
    top->addWidget(mList);
    top->addWidget(mTabs);
    layout->addLayout(top);

    auto* bottom = new QHBoxLayout;
    mStatusIcon = new QLabel(this);
    mStatusIcon->setObjectName(QStringLiteral("statusIcon"));
    mStatusIcon->setMinimumHeight(35);
    mStatusBar = new QLabel(this);
    mStatusBar->setObjectName(QStringLiteral("statusBar"));
    mStatusBar->setMinimumHeight(35);
    mOk = new QPushButton(QStringLiteral("OK"), this);
    mOk->setObjectName(QStringLiteral("pb_ok"));
    mOk->setStyleSheet(QStringLiteral("background-color: rgb(39, 174, 96); color:#302F2F;"));
    mCancel = new QPushButton(QStringLiteral("Cancel"), this);
    mCancel->setObjectName(QStringLiteral("pb_cancel"));
    mCancel->setStyleSheet(QStringLiteral("background-color:rgb(192, 57, 43); color:#302F2F;"));
    mApply = new QPushButton(QStringLiteral("Apply"), this);
    mApply->setObjectName(QStringLiteral("pb_apply"));
    // Push buttons in a QDialog are auto-default, so without this Enter pressed in a form field
    // could click one of them.
    for (auto* b : {mOk, mCancel, mApply}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    bottom->addWidget(mStatusIcon);
    bottom->addWidget(mStatusBar);
    bottom->addStretch();
    bottom->addWidget(mOk);
    bottom->addWidget(mCancel);
    bottom->addWidget(mApply);
    layout->addLayout(bottom);

    setWindowTitle(QStringLiteral("Channel Configuration"));
    mStatusIcon->clear();
    mStatusBar->clear();
    connect(mOk, &QPushButton::clicked, this, &LightChannelConfigurationView::onAcceptClicked);
    connect(mCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(mApply, &QPushButton::clicked, this, &LightChannelConfigurationView::onApplyClicked);
    connect(mList, &QListWidget::currentItemChanged, this, &LightChannelConfigurationView::onLightSourceSelected);
}

LightChannelConfigurationView::~LightChannelConfigurationView()
{
    // The scroll area must not delete a form the map still owns; anything else it shows (the
    // empty page of a dialog that never listed a channel) goes with it.
    if (currentForm())
        mScroll->takeWidget();
}

// The form now on show, or null when the scroll area is empty or still holds the plain start page,
// which the cast rejects.
LightSourceSettingWidget* LightChannelConfigurationView::currentForm() const
{
    return qobject_cast<LightSourceSettingWidget*>(mScroll->widget());
}

// Rebuilds list and forms from scratch, so entries made in the old forms are dropped. The first
// channel of each general type supplies the icon and construction values for its form: channels of
// types 1, 4, 1 give two entries, and the third channel can only add to what the first form
// offers.
void LightChannelConfigurationView::setLightChannels(QList<QSharedPointer<LightSourceChannel>> channels, bool flag)
{
    {
        // Blocked so that emptying the list does not run onLightSourceSelected. The block ends
        // before the refill, because setCurrentItem below relies on that slot to show the first
        // form.
        const QSignalBlocker blocker(mList);
        if (currentForm())
            mScroll->takeWidget();
        mList->clear();
    }
    mForms.clear();
    for (const auto& channel : qAsConst(channels)) {
        const int g = channel->getGeneralType();
        bool known = false;
        for (const auto& form : qAsConst(mForms))
            known = known || form->getGeneralType() == g;
        if (known)
            continue;
        QSharedPointer<LightSourceSettingWidget> form;
        if (g == 4) {
            auto* scope = new ScopeSettingsWidget(4, false);
            scope->setMinimumChannelCount(channel->getNumberOfChannels());
            form.reset(scope);
        } else {
            form.reset(new LightSourceSettingWidget(g, channel->getSettings().eepromLightType, flag, nullptr));
        }
        // Offers the channels of this type whose isValid() is false. The list may end up empty;
        // the form is still added.
        QList<QSharedPointer<LightSourceChannel>> offered;
        for (const auto& other : qAsConst(channels)) {
            if (other->getGeneralType() == g && !other->isValid())
                offered.append(other);
        }
        form->setAvailableChannels(offered);
        form->setIcon(channel->getIcon());
        auto* item = new QListWidgetItem(channel->getIcon(), form->getName());
        item->setTextAlignment(Qt::AlignHCenter);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        mList->addItem(item);
        // The item must be in the map before it becomes current, or the slot finds no form for it.
        mForms.insert(item, form);
    }
    if (mList->count() > 0) {
        mList->item(0)->setSelected(true);
        mList->setCurrentItem(mList->item(0));
    }
}

void LightChannelConfigurationView::onLightSourceSelected(QListWidgetItem* current, QListWidgetItem* previous)
{
    // A null or unmapped item yields an empty pointer, and the page on show stays.
    const auto form = mForms.value(current);
    if (!form)
        return;
    mTabs->setTabText(0, form->getName());
    mTabs->setTabIcon(0, form->getIcon());
    // setWidget deletes the widget it replaces, so a form owned by the map is taken out first. The
    // start page is left in place and deleted that way.
    if (mForms.value(previous) || currentForm())
        mScroll->takeWidget();
    mScroll->setWidget(form.data());
    mScroll->setFrameShape(QFrame::NoFrame);
}

void LightChannelConfigurationView::onApplyClicked()
{
    LightSourceSettingWidget* form = currentForm();
    // Without a form there is nothing to build a setting from.
    if (!form)
        return;
    if (form->isChannelAvailable()) {
        // Returns before either signal, so the form stays open with the user's entries for
        // correction.
        if (!form->getSettings().isValid) {
            beepAndWarn(QStringLiteral("Can't add channel"), QStringLiteral("<b>There's a channel configuration error!</b>"),
                        QStringLiteral("Please correct it before adding the channel"));
            return;
        }
        emit applyClicked(form->getSettings());
        // A type 4 form offers nothing more after one apply, until setLightChannels builds a new
        // one.
        if (form->getGeneralType() == 4)
            form->setAvailableChannels({});
    }
    // Sent even when no channel was available. It comes last because a slot answering with
    // setLightChannels releases the forms, and the local pointer is not used afterwards.
    emit askForLightChannels();
}

void LightChannelConfigurationView::onAcceptClicked()
{
    onApplyClicked();
    accept();
}

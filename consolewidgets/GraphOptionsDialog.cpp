/*
 * Runs a modal form with a channel name, an optional single or multiple rect choice and a
 * scrolling column of trace pages. setGraphsProperties gives one page to each properties entry and
 * keeps the pages for later calls, creating missing ones and hiding surplus ones. A page reports
 * through statusChangedSignal, whose message stands beside the buttons until a timer clears it.
 * The typed name goes into mChannelName at once, and the buttons just close the dialog with their
 * result.
 */
#include "consolewidgets/GraphOptionsDialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include "common/constants/ConsoleConstants.h"
#include "common/constants/WidgetConstants.h"
#include "consolewidgets/TraceConfigView.h"
#include "consolewidgets/ConsoleFormConstants.h"
#include "widgets/FormWidgets.h"

// buildForm has to come first, since the rest of the constructor uses the widgets it creates. The
// rect choice starts hidden and appears when showMultipleRectOption is called.
GraphOptionsDialog::GraphOptionsDialog(QWidget* parent) : QDialog(parent), mStatusTimer(new QTimer)
{
    // Registration lets the icon type be carried as an argument in queued signal connections.
    qRegisterMetaType<QStyle::StandardPixmap>("QStyle::StandardPixmap");
    buildForm();
    connect(mStatusTimer.data(), &QTimer::timeout, this, &GraphOptionsDialog::onStatusTimerTimeout);
    statusIcon->clear();
    statusText->clear();
    pb_ok->setStyleSheet(confirmButtonStyle);
    pb_cancel->setStyleSheet(cancelButtonStyle);
    connect(pb_ok, &QPushButton::clicked, this, &GraphOptionsDialog::onAcceptClicked);
    connect(pb_cancel, &QPushButton::clicked, this, &GraphOptionsDialog::onCancelClicked);
    connect(le_name, &QLineEdit::textChanged, this, &GraphOptionsDialog::onChannelNameChanged);
    connect(rb_multiple, &QRadioButton::toggled, this, &GraphOptionsDialog::setMultipleRect);
    groupBox_multiRect->hide();
}

GraphOptionsDialog::~GraphOptionsDialog()
{
    mStatusTimer->stop();
}

void GraphOptionsDialog::buildForm()
{
    setObjectName(QStringLiteral("GraphOptionsDialog"));
    setWindowTitle(graphOptionsTitle);
    setModal(true);
    resize(600, 509);
    // Equal minimum and maximum widths fix the width at 600, while the height can still be
    // changed.
    setMinimumWidth(600);
    setMaximumWidth(600);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    const QFont titleFont = formWidgets::titleFont(font());
    QFont plainFont = font();
    plainFont.setWeight(QFont::Normal);

    auto* nameBox = new QGroupBox(tr("Channel Name :"), this);
    nameBox->setObjectName(QStringLiteral("groupBox"));
    nameBox->setFont(titleFont);
    auto* nameLayout = new QHBoxLayout(nameBox);
    nameLayout->setObjectName(QStringLiteral("horizontalLayout"));
    le_name = new QLineEdit(nameBox);
    le_name->setObjectName(QStringLiteral("le_name"));
    le_name->setFont(plainFont);
    nameLayout->addWidget(le_name);
    verticalLayout->addWidget(nameBox);

    groupBox_multiRect = new QGroupBox(tr("Multiple Rect"), this);
    groupBox_multiRect->setObjectName(QStringLiteral("groupBox_multiRect"));
    groupBox_multiRect->setMinimumSize(20, 60);
    auto* rectLayout = new QHBoxLayout(groupBox_multiRect);
    rectLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    rb_single = new QRadioButton(tr("Single"), groupBox_multiRect);
    rb_single->setObjectName(QStringLiteral("rb_single"));
    // Checked before the toggled signal is connected in the constructor, so this default does not
    // run setMultipleRect.
    rb_single->setChecked(true);
    rb_multiple = new QRadioButton(tr("Multiple"), groupBox_multiRect);
    rb_multiple->setObjectName(QStringLiteral("rb_multiple"));
    rectLayout->addWidget(rb_single);
    rectLayout->addWidget(rb_multiple);
    verticalLayout->addWidget(groupBox_multiRect);

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setWidgetResizable(true);
    auto* contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setGeometry(0, 0, 580, 333);
    auto* contentsLayout = new QVBoxLayout(contents);
    contentsLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    // The pages go into this inner layout, above the expanding spacer added below. New pages
    // therefore land above the spacer, which pushes them to the top when there are few.
    scrollVerticalLayout = new QVBoxLayout;
    scrollVerticalLayout->setObjectName(QStringLiteral("scrollVerticalLayout"));
    scrollVerticalLayout->setSpacing(0);
    contentsLayout->addLayout(scrollVerticalLayout);
    contentsLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The scroll area takes ownership of the contents. Qt asks for the layout to be set on the
    // widget before this call.
    scrollArea->setWidget(contents);
    verticalLayout->addWidget(scrollArea);

    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    statusIcon = formWidgets::label("statusIcon", QStringLiteral("TextLabel"), this);
    statusText = formWidgets::label("statusText", QStringLiteral("TextLabel"), this);
    pb_ok = new QPushButton(tr("OK"), this);
    pb_ok->setObjectName(QStringLiteral("pb_ok"));
    pb_cancel = new QPushButton(tr("Cancel"), this);
    pb_cancel->setObjectName(QStringLiteral("pb_cancel"));
    buttons->addWidget(statusIcon);
    buttons->addWidget(statusText);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(pb_ok);
    buttons->addWidget(pb_cancel);
    verticalLayout->addLayout(buttons);
}

// Ensures that there are at least n pages and returns true if it had to create some. Otherwise it
// hides the pages from index n on and returns false: with four pages and n = 2, the pages at index
// 2 and 3 are hidden. New pages have no parent until the caller adds them to the layout.
bool GraphOptionsDialog::preparePages(int n)
{
    if (mPages.size() < n) {
        while (mPages.size() < n)
            mPages << QPointer<TraceConfigView>(new TraceConfigView(nullptr));
        return true;
    }
    for (int i = n; i < mPages.size(); ++i)
        if (mPages.at(i))
            mPages.at(i)->hide();
    return false;
}

void GraphOptionsDialog::setGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties)
{
    const int n = properties.size();
    const bool created = preparePages(n);
    for (int i = 0; i < n; ++i) {
        // The list holds guarded pointers, which turn null if a page is destroyed elsewhere; such
        // an entry is skipped.
        TraceConfigView* page = mPages.at(i);
        if (!page)
            continue;
        page->setGraphProperties(properties.at(i));
        if (created)
            scrollVerticalLayout->addWidget(page);
        else
            page->show();
        page->setTraceTitle(graphPageTitle.arg(i + 1));
        // The dialog can be loaded repeatedly with the same pages. The unique connection keeps one
        // status message from being delivered several times.
        connect(page, &TraceConfigView::statusChangedSignal, this, &GraphOptionsDialog::onStatusChanged,
                Qt::UniqueConnection);
    }
}

void GraphOptionsDialog::setChannelName(const QString& name)
{
    le_name->setText(name);
    mChannelName = name;
}

void GraphOptionsDialog::showMultipleRectOption()
{
    groupBox_multiRect->show();
}

// Serves both as the setter for callers and as the slot of rb_multiple. Checking the button can
// call this method again through toggled, but the nested call finds the button already set, so the
// recursion ends there.
void GraphOptionsDialog::setMultipleRect(bool multiple)
{
    if (multiple)
        rb_multiple->setChecked(true);
    else
        rb_single->setChecked(true);
    // Hidden pages get the value too, so it covers more than the traces now on show.
    for (const QPointer<TraceConfigView>& page : qAsConst(mPages))
        if (page)
            page->getTraceProperties()->isMultipleRect = multiple;
}

bool GraphOptionsDialog::isMultipleRect() const
{
    return rb_multiple->isChecked();
}

void GraphOptionsDialog::onAcceptClicked(bool)
{
    accept();
}

// Closes with the rejected result and does not restore the earlier name or page values, so the
// caller has to look at the result before using them.
void GraphOptionsDialog::onCancelClicked(bool)
{
    reject();
}

void GraphOptionsDialog::onChannelNameChanged(const QString& name)
{
    mChannelName = name;
}

void GraphOptionsDialog::onStatusChanged(QString status, int time_ms, QStyle::StandardPixmap icon)
{
    statusText->setText(status);
    // A duration below 1 ms falls back to one second: 0 gives 1000, while 2500 stays 2500.
    // Starting a running timer restarts it, so a newer message gets its full time.
    mStatusTimer->start(time_ms < 1 ? 1000 : time_ms);
    QStyle* style = QApplication::style();
    // The icon is requested at the size the current style uses in message boxes, so it follows the
    // platform's look.
    const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize);
    statusIcon->setPixmap(style->standardIcon(icon).pixmap(size, size, QIcon::Normal, QIcon::Off));
}

void GraphOptionsDialog::onStatusTimerTimeout()
{
    statusText->clear();
    statusIcon->clear();
}

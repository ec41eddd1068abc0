/*
 * Provides what the docks of a console's channels have in common: a factory that turns a settings
 * record into the fitting dock, the trigger, mode and status values with the fields that show
 * them, the two dialogs, and builders for the shared layout. A dock typically calls
 * buildContentRow and then buildControlColumn, which creates the buttons and registers the fields
 * that the setters update; before that, a setter stores its value without showing it. The dock
 * reports outward through signals: it asks for a settings form, announces changed settings or
 * graph options, and tells when it is closed.
 */
#include "consolewidgets/AbstractChannelWidget.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QDebug>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "common/constants/ConsoleConstants.h"
#include "consolewidgets/AInChannelWidget.h"
#include "consolewidgets/AOutChannelWidget.h"
#include "consolewidgets/DigitalChannelWidget.h"
#include "consolewidgets/GraphOptionsDialog.h"
#include "consolewidgets/IntanChannelWidget.h"
#include "signals/IntanSettings.h"
#include "signals/OutputSettings.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "consolewidgets/TraceConfigView.h"
#include "consolewidgets/TraceStyle.h"
#include "widgets/FormWidgets.h"
#include "widgets/WidgetSettingsDialog.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/ChannelPlot.h"
#include "plots/PreviewPlot.h"
#include "plots/TraceProperties.h"
#include "common/LogCategories.h"
#include "consolewidgets/ConsoleFormConstants.h"

namespace
{
constexpr int cogsGlyph = 0xf085;
constexpr int pieChartGlyph = 0xf200;
constexpr int lightBulbGlyph = 0xf0eb;
} // namespace

AbstractChannelWidget::AbstractChannelWidget(int channelIndex, QWidget* parent)
    : QDockWidget(parent),
      mEditIcon(dockIcon(cogsGlyph)),
      mGraphIcon(dockIcon(pieChartGlyph)),
      mLightIcon(dockIcon(lightBulbGlyph)),
      mChannelIndex(channelIndex),
      mTriggerSourceName(analogInTriggerSourceName),
      mTriggerModeName(normalTriggerModeName)
{
    // Without this a right click would travel up to a main window, which answers with its own menu
    // of docks and toolbars.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

AbstractChannelWidget::~AbstractChannelWidget()
{
    // The plot may outlive the dock in a shared pointer held elsewhere (the console window's
    // lists): take it out of the widget tree so that only its last holder deletes it.
    if (mPlot)
        mPlot->setParent(nullptr);
}

// The dock is returned without a parent, so the caller has to take ownership. The result is null
// for a missing record, an unknown device or an HDMI record that is not an Intan one; that last
// test runs before anything is allocated.
AbstractChannelWidget* AbstractChannelWidget::createForSettings(QSharedPointer<SignalSettings> settings,
                                                                const ConsoleGlobalSettings& globals)
{
    if (!settings)
        return nullptr;
    const int index = settings->getChannelIndex();
    AbstractChannelWidget* widget = nullptr;
    switch (settings->getDeviceIdentifier()) {
    case nsConsoleDevices::DigitalIO: widget = new DigitalChannelWidget(index, nullptr); break;
    case nsConsoleDevices::Hdmi:
        // The port's dock draws an Intan headstage; an HDMI-input record has nothing for it.
        if (!qSharedPointerDynamicCast<IntanSettings>(settings)) {
            qCDebug(lcConsoleWidgets) << Q_FUNC_INFO << "no dock for a record of the HDMI port that is not an Intan record";
            return nullptr;
        }
        widget = new IntanChannelWidget(index, globals.intan(), nullptr);
        break;
    case nsConsoleDevices::AnalogOut: widget = new AOutChannelWidget(index, nullptr); break;
    case nsConsoleDevices::AnalogIn: widget = new AInChannelWidget(index, globals.analogIn(), nullptr); break;
    case nsConsoleDevices::Antenna1:
    case nsConsoleDevices::Antenna2: widget = new TavoChannelWidget(index, nullptr); break;
    default: return nullptr;
    }
    // setSettings is virtual and reaches the subclass because construction is finished; called
    // from the base constructor it would run the empty base version.
    widget->setSettings(settings);
    return widget;
}

// Without the icon font the icon is empty and the buttons show their text alone. The same colour
// is given for the normal, selected and active states, so the icon does not change under the
// mouse.
QIcon AbstractChannelWidget::dockIcon(int glyph)
{
    QtAwesome* awesome = getQtAwesome();
    if (!awesome)
        return QIcon();
    const QColor accent(accentColor);
    return awesome->icon(glyph, QVariantMap{{QStringLiteral("color"), accent},
                                            {QStringLiteral("color-selected"), accent},
                                            {QStringLiteral("color-active"), accent}});
}

void AbstractChannelWidget::setTitle(const QString& title)
{
    mTitle = title;
    setWindowTitle(title);
}

void AbstractChannelWidget::setTriggerSourceName(const QString& name)
{
    mTriggerSourceName = name;
    if (mTriggerField)
        mTriggerField->setText(name);
}

void AbstractChannelWidget::setTriggerModeName(const QString& name)
{
    mTriggerModeName = name;
}

void AbstractChannelWidget::setTriggerSource(const int& source)
{
    mTriggerSource = source;
}

void AbstractChannelWidget::setChannelIndex(int channelIndex)
{
    mChannelIndex = channelIndex;
}

void AbstractChannelWidget::setDeviceIdentifier(const int& identifier)
{
    mDeviceIdentifier = identifier;
}

// Input mode hides the registered box, which is the status box after buildControlColumn; other
// modes show it.
void AbstractChannelWidget::setChannelMode(const int& mode)
{
    mChannelMode = mode;
    if (mModeDependentBox)
        mModeDependentBox->setVisible(mode != nsConsoleDevices::InputMode);
}

// 0 reads as started and 2 as waiting; the remaining values, 1 and unknown codes alike, read as
// stopped.
void AbstractChannelWidget::setAcquisitionStatus(int status)
{
    mAcquisitionStatus = status;
    if (!mStatusField)
        return;
    if (status == 0) {
        mStatusField->setText(channelStartedText);
        mStatusField->setStyleSheet(greenTextStyle);
    } else if (status == 2) {
        mStatusField->setText(channelWaitingText);
        mStatusField->setStyleSheet(orangeTextStyle);
    } else {
        mStatusField->setText(channelStoppedText);
        mStatusField->setStyleSheet(errorTextStyleSheet);
    }
}

QList<QSharedPointer<GraphProperties>> AbstractChannelWidget::getGraphsProperties() const
{
    return mPlot ? mPlot->getGraphsProperties() : QList<QSharedPointer<GraphProperties>>();
}

void AbstractChannelWidget::setSettings(QSharedPointer<SignalSettings>) {}

void AbstractChannelWidget::setAsNormal() {}

void AbstractChannelWidget::setAsInterleavedFor(int) {}

void AbstractChannelWidget::setAsLockInFor(int) {}

void AbstractChannelWidget::editSettings(AbstractSettingsWidget* settingWidget)
{
    // The base has nothing to apply; the dialog still owns and releases the form.
    runSettingsDialog(settingWidget);
}

// The dock does not build its own form. It passes itself along, so the receiver knows which dock
// to serve.
void AbstractChannelWidget::onEditChannelClicked(bool)
{
    emit askForSettingWidget(this);
}

// With a direct connection the listeners run before the base handles the event, so they must not
// delete the dock on the spot: the next line still uses it.
void AbstractChannelWidget::closeEvent(QCloseEvent* event)
{
    emit sendDeleteChannelWidget(this);
    QDockWidget::closeEvent(event);
}

// A missing form and a cancelled dialog both give null, so a caller can treat null as "keep the
// present record".
QSharedPointer<SignalSettings> AbstractChannelWidget::runSettingsDialog(AbstractSettingsWidget* settingWidget)
{
    if (!settingWidget)
        return {};
    WidgetSettingsDialog dialog(nullptr);
    dialog.setSettingWidget(settingWidget);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // Forms that write their values late do it here. This has to come before the record is handed
    // out, and while the dialog, still in scope, keeps the form alive.
    settingWidget->updateSettingsFromView();
    // The form's record is shared, not copied: it outlives the form, which the dialog deletes.
    return settingWidget->getSettings();
}

// The help texts are set when the dock is shown because subclasses create their controls after the
// base constructor has run. Showing the dock again changes nothing, since controls that already
// have a text are skipped; a text set by a subclass is kept for the same reason.
void AbstractChannelWidget::showEvent(QShowEvent* event)
{
    const auto describe = [](QWidget* control, const QString& text) {
        if (control && control->whatsThis().isEmpty())
            control->setWhatsThis(text);
    };
    // Searching by object name also reaches controls that the base has no pointer to, and a dock
    // without such a control simply yields an empty list.
    const auto describeAll = [this, &describe](const char* name, const QString& text) {
        for (QWidget* control : findChildren<QWidget*>(QString::fromLatin1(name)))
            describe(control, text);
    };
    describeAll("pb_config", tr("<b>Edit</b> opens this channel's settings (mode, timing, trigger) in the form it was "
                                "added with; they apply when the form is confirmed."));
    describeAll("pb_graphOptions", tr("<b>Graph(s)</b> renames the channel and sets how each of its traces is "
                                      "drawn: name, colour, style, size and points."));
    describeAll("le_status", tr("Whether the channel is stopped, started or waiting for its trigger."));
    describeAll("le_trigger", tr("What starts the channel: the console's own start or a trigger input."));
    for (ChannelPlot* plot : findChildren<ChannelPlot*>())
        describe(plot, tr("The channel's signal as it comes. Drag along an axis to move it and turn the wheel to "
                          "zoom; a right click shows or hides the instant values and adds, edits or deletes notes."));
    for (PreviewPlot* plot : findChildren<PreviewPlot*>())
        describe(plot, tr("The waveform the output will play with its settings, drawn before it runs; drag and "
                          "turn the wheel along the time axis."));
    QDockWidget::showEvent(event);
}

// The buttons are used without a null test, so buildControlColumn must have run. Docks that serve
// as a reference need finer rules on release, as in AOutChannelWidget.
void AbstractChannelWidget::blockForAcquisitionReceived(bool block)
{
    pb_config->setEnabled(!block);
    pb_graphOptions->setEnabled(!block);
    setClosable(!block);
}

// For a dock whose single plot is mPlot. Cancelling returns before anything is redrawn or
// announced; applyGraphOptions is the variant that takes its plot as an argument and also labels
// axes.
void AbstractChannelWidget::onGraphOptionsClicked(bool)
{
    if (!mPlot)
        return;
    const auto traces = askGraphOptions(mPlot.data());
    if (!traces)
        return;
    mPlot->updateGraphsAppearance(*traces);
    graphOptionsApplied(mPlot.data());
}

// An empty optional means cancelled, and the title is then kept as well; an empty list means
// accepted with no traces. The new name goes through setTitle, so the object name stays as it was.
std::optional<QList<QSharedPointer<TraceProperties>>> AbstractChannelWidget::askGraphOptions(ChannelPlot* plot)
{
    GraphOptionsDialog dialog(nullptr);
    dialog.setGraphsProperties(plot->getGraphsProperties());
    dialog.setChannelName(mTitle);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    setTitle(dialog.getChannelName());
    QList<QSharedPointer<TraceProperties>> traces;
    // The pages belong to the dialog, so their properties are collected before it goes out of
    // scope. A page that has vanished leaves a null entry, which keeps positions aligned: with the
    // second of three pages gone, the third trace stays at index 2.
    for (const QPointer<TraceConfigView>& page : dialog.getGraphsProperties())
        traces << (page ? page->getTraceProperties() : QSharedPointer<TraceProperties>());
    return traces;
}

// labelAxis lets the calling dock put a trace's name or unit on the axis it belongs to, which the
// base cannot know.
void AbstractChannelWidget::applyGraphOptions(ChannelPlot* plot,
                                              const std::function<void(const TraceProperties&, QCPGraph*)>& labelAxis)
{
    const auto traces = askGraphOptions(plot);
    if (!traces)
        return;
    const QList<QCPGraph*> graphs = plot->getAllGraphs();
    QList<QSharedPointer<GraphProperties>> records = plot->getGraphsProperties();
    // The shorter list sets the end: with five graphs and three traces, indexes 0 to 2 are handled
    // and the other graphs keep their look.
    for (int i = 0; i < graphs.size() && i < traces->size(); ++i) {
        const QSharedPointer<TraceProperties>& trace = traces->at(i);
        if (!trace)
            continue;
        // The graph is looked up from the trace itself, whereas the stored record below is taken
        // by position, hence the separate bounds test there.
        QCPGraph* target = traceStyle::graphOf(graphs, *trace);
        labelAxis(*trace, target);
        traceStyle::apply(target, *trace);
        if (i < records.size())
            traceStyle::store(records.at(i).data(), *trace);
    }
    graphOptionsApplied(plot);
}

// Listeners connected directly run before the replot, so what they change on the plot appears in
// the same redraw.
void AbstractChannelWidget::graphOptionsApplied(ChannelPlot* plot)
{
    emit sendGraphConfigHasChanged(this);
    plot->replot(QCustomPlot::rpRefreshHint);
}

// Qt saves and restores dock positions by object name, so the name has to differ between docks. A
// later rename through setTitle does not touch it.
void AbstractChannelWidget::showTitle(const QString& title)
{
    setTitle(title);
    setObjectName(title);
}

// setFeatures replaces the whole set, so movable and floatable are listed again; leaving them out
// would pin the dock.
void AbstractChannelWidget::setClosable(bool closable)
{
    QDockWidget::DockWidgetFeatures features = QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
    if (closable)
        features |= QDockWidget::DockWidgetClosable;
    setFeatures(features);
}

QLineEdit* AbstractChannelWidget::shownField(QWidget* parent, const QString& name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setAlignment(Qt::AlignCenter);
    field->setEnabled(false);
    field->setReadOnly(true);
    return field;
}

// The content is just a child here; the caller fills the row and then passes the content to
// setWidget, as AOutChannelWidget does. Until then the given geometry places it.
QHBoxLayout* AbstractChannelWidget::buildContentRow(const QSize& minimum, const QSize& size, const QRect& geometry,
                                                    const QString& contentName, const QString& rowName)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    setMinimumSize(minimum);
    resize(size);
    auto* content = new QWidget(this);
    content->setObjectName(contentName);
    content->setGeometry(geometry);
    auto* row = new QHBoxLayout(content);
    row->setObjectName(rowName);
    return row;
}

void AbstractChannelWidget::addSeparator(QHBoxLayout* row, QWidget* parent, const QString& name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line);
}

// Input 0 is named as channel 1, like the titles of the docks.
QString AbstractChannelWidget::inputChannelName(int inputChannelIndex)
{
    return analogInChannelNamePattern.arg(inputChannelIndex + 1);
}

// The values go through the setters, not straight into the members, so the trigger field and the
// visibility of the status box follow at once.
void AbstractChannelWidget::takeOutputFields(const OutputSettings& settings)
{
    setTriggerModeName(settings.getTriggerModeName());
    setTriggerSourceName(settings.getTriggerSourceName());
    setTriggerSource(settings.getTriggerSource());
    setChannelMode(settings.getMode());
    setChannelIndex(settings.getChannelIndex());
}

void AbstractChannelWidget::takeGlobalTrigger(const QSharedPointer<AInGlobalSettings>& global)
{
    if (!global)
        return;
    setTriggerModeName(global->getTriggerModeName());
    setTriggerSourceName(global->getTriggerSourceName());
    setTriggerSource(global->getTriggerSource());
}

// The record is shared, so the reset is seen by whoever else holds it. Unlike resetOutputTrigger
// this emits nothing, and a null record leaves the dock unchanged.
void AbstractChannelWidget::resetGlobalTrigger(const QSharedPointer<AInGlobalSettings>& global)
{
    if (global) {
        global->setTriggerSource(nsConsoleDevices::ManualTrigger);
        global->setTriggerSourceName(manualTriggerSourceName);
        global->setTriggerMode(nsConsoleDevices::NormalTrigger);
        global->setTriggerModeName(normalTriggerModeName);
    }
    takeGlobalTrigger(global);
}

// Listeners receive mSettings, so the given settings should be that same record; otherwise the
// reset values would not reach them.
void AbstractChannelWidget::resetOutputTrigger(OutputSettings& settings)
{
    // Outputs take ListedManualTrigger where the global input record takes ManualTrigger. Both get
    // the same source name, so the name does not tell the two apart.
    settings.setTriggerSource(nsConsoleDevices::ListedManualTrigger);
    settings.setTriggerSourceName(manualTriggerSourceName);
    settings.setTriggerMode(nsConsoleDevices::NormalTrigger);
    settings.setTriggerModeName(normalTriggerModeName);
    setTriggerModeName(settings.getTriggerModeName());
    setTriggerSourceName(settings.getTriggerSourceName());
    setTriggerSource(settings.getTriggerSource());
    emit sendSettings(mSettings);
}

// The widgets belong to the given parent, but the returned layout has no owner yet: the caller has
// to add it to its own layout.
QVBoxLayout* AbstractChannelWidget::buildControlColumn(QWidget* parent, const QString& editText, bool withTypeBox,
                                                       int editMinWidth, int graphMinWidth,
                                                       const QString& columnName, const QString& typeLayoutName,
                                                       const QString& statusLayoutName)
{
    auto* column = new QVBoxLayout;
    column->setObjectName(columnName);
    if (withTypeBox) {
        gb_type = new QGroupBox(QStringLiteral("GroupBox"), parent);
        gb_type->setObjectName(QStringLiteral("gb_type"));
        auto* typeLayout = new QVBoxLayout(gb_type);
        typeLayout->setObjectName(typeLayoutName);
        lb_type = formWidgets::label("lb_type", QStringLiteral("TextLabel"), gb_type);
        lb_type->setStyleSheet(accentTextStyleSheet);
        typeLayout->addWidget(lb_type);
        column->addWidget(gb_type);
        // The type box keeps its place in the column but stays hidden until there is a type to
        // show.
        gb_type->hide();
    }
    // This spacer and its twin at the end share the spare height, which keeps the controls
    // vertically centred.
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    pb_config = new QPushButton(editText, parent);
    pb_config->setObjectName(QStringLiteral("pb_config"));
    // A width of 0 selects the size policy instead: AOutChannelWidget passes 0 and 120, so its
    // edit button follows its text and its graph button is at least 120 wide.
    if (editMinWidth > 0)
        pb_config->setMinimumWidth(editMinWidth);
    else
        pb_config->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    pb_config->setIcon(mEditIcon);
    column->addWidget(pb_config);

    pb_graphOptions = new QPushButton(dockGraphOptionsText, parent);
    pb_graphOptions->setObjectName(QStringLiteral("pb_graphOptions"));
    pb_graphOptions->setMinimumWidth(graphMinWidth);
    pb_graphOptions->setIcon(mGraphIcon);
    column->addWidget(pb_graphOptions);

    gb_status = new QGroupBox(dockStatusTitle, parent);
    gb_status->setObjectName(QStringLiteral("gb_status"));
    auto* statusLayout = new QVBoxLayout(gb_status);
    statusLayout->setObjectName(statusLayoutName);
    le_status = shownField(gb_status, QStringLiteral("le_status"));
    le_status->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    statusLayout->addWidget(le_status);
    statusLayout->addWidget(formWidgets::label("label", dockTriggeredByText, gb_status));
    le_trigger = shownField(gb_status, QStringLiteral("le_trigger"));
    le_trigger->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    statusLayout->addWidget(le_trigger);
    column->addWidget(gb_status);
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // From here on the setters update these fields. Values set earlier are not copied into them,
    // so a dock builds its column before it takes its settings.
    mStatusField = le_status;
    mTriggerField = le_trigger;
    mModeDependentBox = gb_status;
    return column;
}

/*
 * Lets the user choose how one trace is drawn and mirrors the choices in a TraceProperties record
 * that the page creates and shares. Each combo box entry carries its value as item data, and the
 * change slots copy that value, not the index, into the record. Loading a trace sets the widgets
 * and lets the same slots carry changes on, while fields without a widget are copied directly. The
 * lists are filled before the slots are connected, so building the page neither alters the
 * record's choices nor raises warnings.
 */
#include "consolewidgets/TraceConfigView.h"

#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include "common/constants/ConsoleConstants.h"
#include "consolewidgets/ConsoleFormConstants.h"

int TraceConfigView::sInstanceCounter = 0;

namespace
{
QGroupBox* titledBox(const QString& objectName, const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(objectName);
    box->setStyleSheet(groupBoxTitleTopLeftStyle);
    return box;
}

// Draws a sample line with its ends two pixels inside the pixmap. The square cap adds half the
// width, 1.5 for a width of 3, so it is not cut off.
QIcon lineIcon(double width, Qt::PenStyle style)
{
    QPixmap pixmap(80, 14);
    pixmap.fill(styleSampleBackgroundColor);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QBrush(styleSampleLineColor), width, style, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(2, 7, 78, 7);
    return QIcon(pixmap);
}
} // namespace

const QList<QColor>& TraceConfigView::paletteColors()
{
    static const QList<QColor> colors = {QColor(26, 188, 156), QColor(46, 204, 113), QColor(52, 152, 219),
                                         QColor(155, 89, 182), QColor(52, 73, 94),   QColor(241, 196, 15),
                                         QColor(230, 126, 34), QColor(231, 76, 60),  QColor(236, 240, 241),
                                         QColor(149, 165, 166)};
    return colors;
}

TraceConfigView::TraceConfigView(QWidget* parent)
    : QWidget(parent), mTraceProperties(QSharedPointer<TraceProperties>::create())
{
    // The signal's icon argument needs a registered type to pass through a queued connection.
    qRegisterMetaType<QStyle::StandardPixmap>("QStyle::StandardPixmap");
    buildForm();

    mColorDialog = new QColorDialog(this);
    const QList<QColor>& palette = paletteColors();
    // Custom colours are shared by all QColorDialogs of the application, so each page writes the
    // same ten entries.
    for (int i = 0; i < palette.size(); ++i)
        QColorDialog::setCustomColor(i, palette.at(i));
    pb_previewColor->setEnabled(false);
    // The first colour is only shown: the record stays as it is until a colour is chosen.
    const QString first = QColorDialog::customColor(sInstanceCounter % 10).name();
    // The object name doubles as storage for the colour, such as #1abc9c for the first. The
    // eleventh page has 10 % 10 = 0 and starts the palette again.
    pb_previewColor->setObjectName(first);
    pb_previewColor->setStyleSheet(backgroundColorStyleSheet.arg(first));
    ++sInstanceCounter;

    // An empty combo box selects its first item when that is added and signals the change, which
    // is why the connections come after the filling.
    fillSizes();
    fillStyles();
    fillPoints();

    connect(pb_color, &QPushButton::clicked, this, &TraceConfigView::onChangeColorClicked);
    connect(cb_size, qOverload<int>(&QComboBox::currentIndexChanged), this, &TraceConfigView::onGraphPenSizeChanged);
    connect(cb_pts, qOverload<int>(&QComboBox::currentIndexChanged), this, &TraceConfigView::onGraphPtsChanged);
    connect(cb_style, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TraceConfigView::onGraphPenStyleChanged);
    connect(le_name, &QLineEdit::textChanged, this, &TraceConfigView::onChangeName);
}

TraceConfigView::~TraceConfigView() = default;

void TraceConfigView::buildForm()
{
    setObjectName(QStringLiteral("TraceConfigView"));
    setWindowTitle(QStringLiteral("Form"));
    resize(604, 147);
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    const QMargins margins = verticalLayout->contentsMargins();
    verticalLayout->setContentsMargins(margins.left(), 0, margins.right(), 0);

    gb_trace = new QGroupBox(QStringLiteral("GroupBox"), this);
    gb_trace->setObjectName(QStringLiteral("gb_trace"));
    gb_trace->setAlignment(Qt::AlignCenter);
    gb_trace->setStyleSheet(groupBoxTitleTopCenterStyle);
    auto* traceLayout = new QVBoxLayout(gb_trace);
    traceLayout->setObjectName(QStringLiteral("verticalLayout_5"));

    QGroupBox* nameBox = titledBox(QStringLiteral("gb_traceName"), tr("Trace Name :"), gb_trace);
    auto* nameLayout = new QVBoxLayout(nameBox);
    nameLayout->setObjectName(QStringLiteral("verticalLayout_8"));
    le_name = new QLineEdit(nameBox);
    le_name->setObjectName(QStringLiteral("le_name"));
    nameLayout->addWidget(le_name);
    traceLayout->addWidget(nameBox);

    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout_6"));
    QGroupBox* colorBox = titledBox(QStringLiteral("gb_traceColor"), tr("Trace Color :"), gb_trace);
    auto* colorLayout = new QHBoxLayout(colorBox);
    colorLayout->setObjectName(QStringLiteral("horizontalLayout"));
    pb_color = new QPushButton(QStringLiteral("..."), colorBox);
    pb_color->setObjectName(QStringLiteral("pb_color"));
    pb_color->setMinimumSize(0, 20);
    pb_color->setMaximumWidth(30);
    pb_previewColor = new QPushButton(QString(), colorBox);
    pb_previewColor->setMinimumSize(70, 20);
    colorLayout->addWidget(pb_color);
    colorLayout->addWidget(pb_previewColor);
    row->addWidget(colorBox);

    const auto comboBox = [&](const QString& boxName, const QString& title, const QString& layoutName,
                              const QString& comboName) {
        QGroupBox* box = titledBox(boxName, title, gb_trace);
        auto* layout = new QVBoxLayout(box);
        layout->setObjectName(layoutName);
        auto* combo = new QComboBox(box);
        combo->setObjectName(comboName);
        combo->setMinimumWidth(120);
        layout->addWidget(combo);
        row->addWidget(box);
        return combo;
    };
    cb_style = comboBox(QStringLiteral("gb_traceStyle"), tr("Trace Style :"), QStringLiteral("verticalLayout_4"),
                        QStringLiteral("cb_style"));
    cb_size = comboBox(QStringLiteral("gb_traceSize"), tr("Trace Size :"), QStringLiteral("verticalLayout_2"),
                       QStringLiteral("cb_size"));
    cb_pts = comboBox(QStringLiteral("gb_typePoints"), tr("Type of Points :"), QStringLiteral("verticalLayout_7"),
                      QStringLiteral("cb_pts"));
    traceLayout->addLayout(row);
    verticalLayout->addWidget(gb_trace);
}

void TraceConfigView::fillSizes()
{
    cb_size->clear();
    cb_size->setIconSize(QSize(80, 14));
    cb_size->setMinimumWidth(80);
    cb_size->setEditable(false);
    // Index 0 holds width 1, so an index above 0 means a line wider than one pixel.
    for (int width = 1; width <= 3; ++width)
        cb_size->addItem(lineIcon(width, Qt::SolidLine), QString(), width);
}

void TraceConfigView::fillStyles()
{
    cb_style->clear();
    cb_style->setIconSize(QSize(80, 14));
    cb_style->setMinimumWidth(80);
    cb_style->setEditable(false);
    // Runs from Qt::NoPen, 0, to Qt::DashDotDotLine, 5, so index and style agree, and index 1
    // chosen below is the solid line. The no-pen sample is blank.
    for (int style = Qt::NoPen; style <= Qt::DashDotDotLine; ++style)
        cb_style->addItem(lineIcon(2.5, static_cast<Qt::PenStyle>(style)), QString(), style);
    cb_style->setCurrentIndex(1);
}

void TraceConfigView::fillPoints()
{
    cb_pts->clear();
    cb_pts->setIconSize(QSize(70, 14));
    cb_pts->setEditable(false);
    // Stops at ssPeace because the QCustomPlot shapes after it need a pixmap or a path of their
    // own.
    for (int shape = QCPScatterStyle::ssNone; shape <= QCPScatterStyle::ssPeace; ++shape) {
        QPixmap pixmap(15, 15);
        pixmap.fill(styleSampleBackgroundColor);
        QCPPainter painter(&pixmap);
        // A size of 10 centred at 7 spans 2 to 12 and so fits the 15-pixel pixmap.
        QCPScatterStyle scatter(static_cast<QCPScatterStyle::ScatterShape>(shape), 10);
        scatter.setPen(QPen(styleSampleLineColor));
        scatter.applyTo(&painter, QPen(styleSampleLineColor));
        scatter.drawShape(&painter, 7, 7);
        painter.end();
        cb_pts->addItem(QIcon(pixmap), QString(), shape);
    }
}

// A null pointer leaves the page as it is. Otherwise a changed name or selection reaches the
// record through its slot, and the same route can emit the size and point warnings.
void TraceConfigView::setGraphProperties(QSharedPointer<GraphProperties> properties)
{
    if (!properties)
        return;
    le_name->setText(properties->graphName);
    setTraceColor(properties->graphColor.name());
    // Searches by stored value, not position; a value without an entry, such as a pen size of 5,
    // leaves the current choice.
    const auto select = [](QComboBox* combo, int value) {
        const int index = combo->findData(value);
        if (index >= 0)
            combo->setCurrentIndex(index);
    };
    select(cb_size, properties->penSize);
    select(cb_style, properties->penStyle);
    select(cb_pts, properties->ptsStyle);
    // No widget edits these fields, so they are copied straight into the record.
    mTraceProperties->graphType = properties->graphType;
    mTraceProperties->operationIndex = properties->traceIdx;
    mTraceProperties->dataModelIndex = properties->physicalDataModelIdx;
    mTraceProperties->isMultipleRect = properties->isMultipleRect;
}

void TraceConfigView::setTraceTitle(const QString& title)
{
    gb_trace->setTitle(title);
}

QSharedPointer<TraceProperties> TraceConfigView::getTraceProperties() const
{
    return mTraceProperties;
}

// Keeps preview and record in step. Callers pass a name of the form #rrggbb, so any transparency
// is dropped.
void TraceConfigView::setTraceColor(const QString& colorName)
{
    pb_previewColor->setStyleSheet(backgroundColorStyleSheet.arg(colorName));
    pb_previewColor->setObjectName(colorName);
    mTraceProperties->color = QColor(colorName);
}

// The button is not checkable, so a click passes false and goes on. mColorDialog is a QPointer and
// turns null if the dialog is deleted.
void TraceConfigView::onChangeColorClicked(bool invalidClick)
{
    if (invalidClick || !mColorDialog)
        return;
    if (mColorDialog->exec() == QDialog::Accepted)
        setTraceColor(mColorDialog->currentColor().name());
}

// A wider line only brings a four-second warning; the width is stored all the same.
void TraceConfigView::onGraphPenSizeChanged(int index)
{
    if (index > 0)
        emit statusChangedSignal(graphSizeWarningText, 4000, QStyle::SP_MessageBoxWarning);
    mTraceProperties->penSize = cb_size->currentData().toInt();
}

// Index 0 is ssNone, so choosing any other point shape sends the warning, and the shape is still
// stored.
void TraceConfigView::onGraphPtsChanged(int index)
{
    if (index > 0)
        emit statusChangedSignal(pointStyleWarningText, 4000, QStyle::SP_MessageBoxWarning);
    mTraceProperties->pointStyle = cb_pts->currentData().toInt();
}

void TraceConfigView::onGraphPenStyleChanged(int)
{
    mTraceProperties->penStyle = cb_style->currentData().toInt();
}

// textChanged also fires for setText(), so a name loaded with a trace is stored here just like a
// typed one.
void TraceConfigView::onChangeName(const QString& name)
{
    mTraceProperties->name = name;
}

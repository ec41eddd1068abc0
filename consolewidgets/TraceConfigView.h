#pragma once

#include <QPointer>
#include <QSharedPointer>
#include <QStyle>
#include <QWidget>

#include "plots/GraphProperties.h"
#include "plots/TraceProperties.h"

#include <QColorDialog>
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

// The page on which the user sets the display of one trace: name, colour, line width, line
// style and point shape. The page keeps its edits in a record of its own, which the channel
// plot reads when the graph options are accepted.
class TraceConfigView : public QWidget
{
    Q_OBJECT

public:
    explicit TraceConfigView(QWidget* parent = nullptr);
    ~TraceConfigView() override;

    // Fills the page and its record from a trace's display record.
    void setGraphProperties(QSharedPointer<GraphProperties> properties);
    void setTraceTitle(const QString& title);
    // The page's own record (shared, not a copy).
    QSharedPointer<TraceProperties> getTraceProperties() const;

    // The ten colours offered as custom colours (and given to the pages in turn).
    static const QList<QColor>& paletteColors();
    // The colour dialog the page opens (a child of the page).
    QColorDialog* colorDialog() const { return mColorDialog; }

signals:
    void statusChangedSignal(QString status, int time_ms = 0,
                             QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation);

private slots:
    void onChangeColorClicked(bool invalidClick = false);
    void onGraphPenSizeChanged(int index);
    void onGraphPtsChanged(int index);
    void onGraphPenStyleChanged(int index);
    void onChangeName(const QString& name);

private:
    void buildForm();
    void fillSizes();
    void fillStyles();
    void fillPoints();
    void setTraceColor(const QString& colorName);

    QSharedPointer<TraceProperties> mTraceProperties;
    QPointer<QColorDialog> mColorDialog;
    static int sInstanceCounter;

    QGroupBox* gb_trace = nullptr;
    QLineEdit* le_name = nullptr;
    QPushButton* pb_color = nullptr;
    QPushButton* pb_previewColor = nullptr;
    QComboBox* cb_style = nullptr;
    QComboBox* cb_size = nullptr;
    QComboBox* cb_pts = nullptr;
};

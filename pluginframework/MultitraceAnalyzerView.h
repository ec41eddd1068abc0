#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <qcustomplot.h>

#include "common/HasAccessToQtAwesome.h"
#include "plotbase/NoteRecord.h"

class QAction;
class QDockWidget;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QCPProcessing;
class ShowHideGraphDialog;

// The window of the multitrace analyzers: a dock of three tabs (File, View, Processing)
// above a notes strip, the master plot (one axis rect per trace, the newest on top) and a
// time-axis strip that scrolls them all together. User actions leave it as signals; the
// module answers through addData, the notes and clearing operations.
// GUI thread only.
class MultitraceAnalyzerView : public QMainWindow, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // The settings of the Set Zoom dialog.
    struct ZoomSettings
    {
        bool xAuto = true;
        bool yAuto = true;
        double xMin = 0.0;
        double xMax = 5.0;
        double yMin = 0.0;
        double yMax = 5.0;
    };

    // The form's widgets, by their object names.
    struct Form
    {
        QWidget* centralwidget = nullptr;
        QVBoxLayout* verticalLayout_5 = nullptr;
        QDockWidget* dockWidget = nullptr;
        QWidget* dockWidgetContents = nullptr;
        QVBoxLayout* verticalLayout_4 = nullptr;
        QTabWidget* tw_control = nullptr;
        QWidget* tab_file = nullptr;
        QHBoxLayout* horizontalLayout_10 = nullptr;
        QToolButton* pb_load = nullptr;
        QToolButton* pb_loadNotes = nullptr;
        QToolButton* pb_load_inter = nullptr;
        QToolButton* pb_save = nullptr;
        QFrame* line = nullptr;
        QToolButton* pb_clearall = nullptr;
        QFrame* line_2 = nullptr;
        QVBoxLayout* verticalLayout = nullptr;
        QLabel* lb_file_title = nullptr;
        QLineEdit* lb_file = nullptr;
        QLabel* lb_file_notes_title = nullptr;
        QLineEdit* lb_file_notes = nullptr;
        QWidget* tab = nullptr;
        QHBoxLayout* horizontalLayout = nullptr;
        QToolButton* tb_legend = nullptr;
        QToolButton* pb_setzoom = nullptr;
        QToolButton* pb_resetzoom = nullptr;
        QFrame* line_3 = nullptr;
        QToolButton* tb_show_graphs = nullptr;
        QToolButton* tb_cursor = nullptr;
        QWidget* tab_processing = nullptr;
        QHBoxLayout* horizontalLayout_2 = nullptr;
        QToolButton* tb_batchProcessing = nullptr;
        QVBoxLayout* verticalLayout_3 = nullptr;
        QScrollArea* scrollArea_3 = nullptr;
        QWidget* scrollAreaWidgetContents_2 = nullptr;
        QVBoxLayout* verticalLayout_6 = nullptr;
        QCPProcessing* qcp_notes = nullptr;
        QScrollArea* scrollArea_2 = nullptr;
        QWidget* scrollAreaWidgetContents_5 = nullptr;
        QVBoxLayout* verticalLayout_13 = nullptr;
        QCPProcessing* qcp_master = nullptr;
        QScrollArea* scrollArea = nullptr;
        QWidget* scrollAreaWidgetContents = nullptr;
        QVBoxLayout* verticalLayout_2 = nullptr;
        QCPProcessing* qcp_xAxis = nullptr;
    };

    explicit MultitraceAnalyzerView(QWidget* parent = nullptr);
    ~MultitraceAnalyzerView() override;

    // Plug-in tool buttons into the Processing tab; buttons whose text holds "Convert" are
    // left out (the conversion runs only in batches). The view takes the shown buttons.
    void addProcessingButtons(const QList<QToolButton*>& buttons);
    // Finishes the batch button and moves it behind the plug-in buttons.
    void addBatchButton();
    void openShowHideGraphDialog();
    QStringList headers() const { return mHeaders; }

    void setCurrentFile(const QString& path);
    void setCurrentNotes(const QString& path);
    void showNotes(const QList<NoteRecord>& notes);
    void clearNotes();
    void clearPlots();
    void clearAll();
    void clear() { clearAll(); }
    // Stored in reverse order: the newest trace, drawn on top, is listed first.
    void setAvailableHeaders(const QStringList& headers);
    void setHeaders(const QStringList& headers) { setAvailableHeaders(headers); }
    QStringList getAvailableHeaders() const { return mHeaders; }
    void showGraphsDialog(bool show);
    void showHideGraphs(bool show) { showGraphsDialog(show); }

    // The display text of a header: a line feed after every 25 characters of a part longer
    // than 30, then the first "_" replaced by a blank.
    static QString wrapHeader(const QString& header);

    const Form* form() const { return ui; }
    ShowHideGraphDialog* graphsDialog() const { return mShowHideDialog; }
    ZoomSettings zoomSettings() const { return mZoomSettings; }

signals:
    void loadFromFile(QString filename);
    void loadClicked();
    void loadNotesClicked();
    void loadInterClicked();
    void saveClicked();
    void clearAllClicked();
    void processingTriggered(QAction* action);
    void requestAvailableHeaders(bool toggled);
    void requestDataWithHeader(QString header);
    void removeGraphWithHeader(QString header);
    void batchClicked();

public slots:
    void onThemeChanged(bool isLite);
    void addData(QSharedPointer<QCPGraphDataContainer> data, QString header);
    // The trace added last is a processing result: it is scrolled into view and named in the
    // status bar.
    void showResult(QString header);
    void setLeftMarge(QCPRange);

private slots:
    void onActionTriggered();
    void setZoom();
    void resetAllZoom();
    void closeShowGraphWindow(int);
    void onToggleGraphWithHeader(bool toggled, QString header);
    void graphClicked(double x);
    void toggleCursor(bool toggled);
    // Gives both strips the left edge of the stacked plots, once the master plot's layout
    // has placed them (margins read before it are those of the last layout).
    void alignStrips();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The plot of the trace added last (results are scrolled to).
    QPointer<QCPAxisRect> mLastAddedRect;
    void setupUi();
    void setUpTimeStrip();
    void setUpMasterPlot();
    void setUpNotesStrip();
    void clearPlotsAndNotes();

    ZoomSettings mZoomSettings;
    Form* ui = nullptr;
    ShowHideGraphDialog* mShowHideDialog = nullptr;
    bool mIsLite = false;
    QStringList mHeaders;
    QSharedPointer<QCPAxisTickerTime> mTimeTicker;
    // The stacked plots share their left margin through it, so one time stands at one x.
    QCPMarginGroup* mLeftEdge = nullptr;
};

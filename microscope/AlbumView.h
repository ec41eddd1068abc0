#pragma once

#include <QList>
#include <QMetaType>
#include <QWidget>

#include "common/HasAccessToQtAwesome.h"
#include "image/Image.h"

class AlbumModel;
class QCloseEvent;

namespace Ui {
class AlbumView;
}

// The snapshot album of one sensor: one image at a time (scaled to 8 bits), a scroll bar to page
// through them, "n / count", and Save. The tab controller saves the images when it receives
// saveClicked, and deletes the window (deferred) when it receives closing. Closing with unsaved
// images asks first.
class AlbumView : public QWidget, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    explicit AlbumView(QWidget* parent = nullptr);
    ~AlbumView() override;

    void addImage(const Image& image);
    // A copy of the first image of the current list; an empty image when there is none.
    Image getFirstImage() const;
    QList<Image> getImages() const;
    void setUnsavedImages(bool unsaved);
    void setTimeSerieMode(bool on);
    void setTitle(const QString& title);
    // Set by the controller before it closes the window itself.
    void setForcedClose(bool forced) { mForcedClose = forced; }

    AlbumModel* model() const { return mModel; }

signals:
    void saveClicked(AlbumView* album);
    void closing();

public slots:
    void closeEvent(QCloseEvent* e) override;
    void save(bool checked = false);
    void updateCurrentImage(int idx);
    void updateCurrentTimePoint(int idx);

private:
    void updateLabels();

    Ui::AlbumView* ui;
    AlbumModel* mModel;
    bool mForcedClose = false;
};

Q_DECLARE_METATYPE(AlbumView*)

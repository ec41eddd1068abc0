#pragma once

#include <QObject>

// What the external trigger panel asks of an acquisition: frames per trigger and whether the
// images go to the album.
class ExternalTrigModel : public QObject
{
    Q_OBJECT

public:
    explicit ExternalTrigModel(QObject* parent = nullptr) : QObject(parent) {}

    qint32 getNbPoints() const { return mNbPoints; }
    bool getDisplayAlbum() const { return mDisplayAlbum; }

public slots:
    void setDisplayAlbum(bool displayAlbum) { mDisplayAlbum = displayAlbum; }
    void setNbPoints(int nbPoints) { mNbPoints = nbPoints; }

private:
    qint32 mNbPoints = 1;
    bool mDisplayAlbum = false;
};

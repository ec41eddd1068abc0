/*
 * Keeps one HDF5 file open at a time: creates or opens it, writes and checks the attributes that
 * identify it, and passes group, dataset and attribute calls on to a reader and a writer object.
 * Opening and creating both end in initializeHDF5File, which acts on mFilePath, closes the earlier
 * handle and sets mFileId; later calls depend on those two members. The public open calls run
 * dataFileCheck first for the kinds of file that need it, and openReadOnly opens the checker's
 * copy when one is handed back. Failures reach the user through criticalBox, which
 * FileMessagesHeld can divert to the log for the current thread.
 */
#include "datafile/HDF5Manager.h"

#include "datafile/DataFileCheck.h"
#include "datafile/Hdf5Errors.h"
#include "common/Prompt.h"

#include <QApplication>
#include <QThread>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "common/LogCategories.h"
#include "common/HandOver.h"
#include "datafile/FileConstants.h"

// Each plug-in carries its own build of this layer, compiled with ORVEX_PLUGIN_BUILD.
#ifdef ORVEX_PLUGIN_BUILD
static const QString& defaultSoftwareName() { return dataFileVocabulary::pluginSoftwareName; }
static const QString& defaultSoftwareVersion() { return dataFileVocabulary::pluginSoftwareVersion; }
#else
static const QString& defaultSoftwareName() { return dataFileVocabulary::programSoftwareName; }
static const QString& defaultSoftwareVersion() { return dataFileVocabulary::programSoftwareVersion; }
#endif

namespace {
// Both texts are HTML-escaped by showFileError after the path is filled in, so markup placed here
// would appear literally.
const QString kCannotReadText = QStringLiteral("The data file %1 could not be read.");
const QString kDamagedText = QStringLiteral("The data file %1 is damaged and was not opened.");

// Without an application object there is no GUI thread to compare with, so the answer is true and
// the caller goes on in its own thread.
bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The per-thread mark of FileMessagesHeld; the switch the host published is used by every
// copy of this layer, this copy's own only when none is published.
const char* const kMessagesSwitchProperty = "orvexFileMessagesSwitch";

// One flag per thread, so a worker that holds its messages does not silence the GUI thread.
thread_local bool tMessagesHeld = false;

// Has no state of its own: both methods reach the calling thread's flag, which lets a single
// shared instance serve several threads at once.
class ThreadMark : public FileMessagesHeld::Switch
{
public:
    bool held() const override { return tMessagesHeld; }
    void setHeld(bool held) override { tMessagesHeld = held; }
};

// Has static storage because publish() hands out its address and other copies of this layer go on
// using it.
ThreadMark gOwnSwitch;

// The property is looked up at each call instead of being cached, so a switch published after this
// copy was loaded is still found.
FileMessagesHeld::Switch* messagesSwitch()
{
    if (const QCoreApplication* app = QCoreApplication::instance()) {
        // An unset property converts to a null pointer, which leads to this copy's own switch
        // below.
        if (auto* published = static_cast<FileMessagesHeld::Switch*>(app->property(kMessagesSwitchProperty).value<void*>()))
            return published;
    }
    return &gOwnSwitch;
}

// Message boxes belong to the GUI thread. A worker (the trace loader, the image reader)
// hands its message over and goes on: it never waits for the user. Held messages (a batch
// run) go to the log only.
void criticalBox(const QString& title, const QString& text)
{
    // Asked before anything is posted, because the flag belongs to the calling thread; inside the
    // posted call it would be the GUI thread's flag that answered.
    if (FileMessagesHeld::active()) {
        qWarning().noquote() << title << ":" << text;
        return;
    }
    // Title and text are captured by value: on a worker the call runs after this function has
    // returned.
    const auto show = [title, text] {
        QApplication::beep();
        Prompt::critical(nullptr, title, text);
    };
    // onGuiThread() is also true without an application, so the branch that posts has an instance
    // to post to.
    if (onGuiThread())
        show();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), handOver::posted(show), Qt::QueuedConnection);
}
} // namespace

// mBefore is read through mSwitch, so mSwitch has to be declared first in the class. Holds can
// nest: an inner one finds true and puts true back, and messages flow again only when the
// outermost ends. The pointer is kept so that the destructor resets the same switch, even if
// another is published meanwhile.
FileMessagesHeld::FileMessagesHeld() : mSwitch(messagesSwitch()), mBefore(mSwitch->held())
{
    mSwitch->setHeld(true);
}

FileMessagesHeld::~FileMessagesHeld()
{
    // Pool threads serve other work afterwards: the thread is left as it was found.
    mSwitch->setHeld(mBefore);
}

bool FileMessagesHeld::active()
{
    return messagesSwitch()->held();
}

void FileMessagesHeld::publish()
{
    // The cast to Switch* has to come before the conversion to void*, because messagesSwitch()
    // casts the void* back to exactly that type. Without an application nothing is published and
    // each copy keeps to its own switch.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kMessagesSwitchProperty, QVariant::fromValue<void*>(static_cast<Switch*>(&gOwnSwitch)));
}

HDF5Manager::HDF5Manager(QObject* parent)
    : QObject(parent), mSoftwareName(defaultSoftwareName()), mSoftwareVersion(defaultSoftwareVersion())
{
    initialize();
}

HDF5Manager::~HDF5Manager()
{
    closeFile();
}

// Resets mFileId without closing it, so it must not run while a file is open: the handle would be
// lost.
void HDF5Manager::initialize()
{
    mFilePath.clear();
    mFolderPath.clear();
    mFileId = -1;
    mWriter = QSharedPointer<Hdf5Writer>::create();
    mReader = QSharedPointer<Hdf5Reader>::create();
    // The signal's code is ignored because the readable reason comes from the writer's
    // lastError(). With this manager as context object, the connection ends when the manager is
    // destroyed.
    connect(mWriter.data(), &Hdf5Writer::sendExceptionToManager, this, [this](herr_t) {
        emit statusChanged(dataFileTexts::writeErrorStatus.arg(mWriter->lastError()), 0);
    });
}

// May be called with nothing open, since a negative id is skipped. The id is reset even when
// closing fails, so the same id is not closed twice.
void HDF5Manager::closeFile()
{
    if (mFileId >= 0) {
        if (H5Fclose(mFileId) < 0)
            qCDebug(lcDataFile) << Q_FUNC_INFO << "closing" << mFilePath << hdf5errors::lastErrorText();
    }
    mFileId = -1;
}

// Affects files created afterwards: the identity is written once, by writeFileAttributes, when
// createFile makes the file.
void HDF5Manager::setSoftwareIdentity(const QString& name, const QString& version)
{
    mSoftwareName = name;
    mSoftwareVersion = version;
}

// Works on mFilePath, which callers set beforehand. CreateTruncate empties a file that already
// exists there. An empty path or another action leaves mFileId at the -1 set by closeFile, and so
// ends in the failure branch.
bool HDF5Manager::initializeHDF5File(nsHDF5::HDF5_FileAction action)
{
    closeFile();
    mLastFileError.clear();
    // HDF5 takes the name as bytes. The array is a local variable so that the pointer from
    // constData() stays valid during the call.
    const QByteArray path = QFile::encodeName(mFilePath);
    if (!mFilePath.isEmpty()) {
        if (action == nsHDF5::CreateTruncate)
            mFileId = H5Fcreate(path.constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        else if (action == nsHDF5::OpenReadOnly)
            mFileId = H5Fopen(path.constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    }
    if (mFileId <= 0) {
        // Kept in a member because the callers build their message only after this function has
        // returned.
        mLastFileError = hdf5errors::lastErrorText();
        qCDebug(lcDataFile) << Q_FUNC_INFO << dataFileTexts::initializationFailedDebug << mFilePath;
        mFileId = -1;
        return false;
    }
    return true;
}

void HDF5Manager::showFileError(const QString& text, const QString& reason)
{
    // Text and reason are escaped separately, before they are joined, so that markup in the
    // reasonText template keeps working while a file name such as "a<b" is shown as typed.
    QString message = text.toHtmlEscaped();
    if (!reason.isEmpty())
        message += dataFileTexts::reasonText.arg(reason.toHtmlEscaped());
    criticalBox(dataFileTexts::fileErrorTitle, message);
}

void HDF5Manager::showReadError(const QString& path, const QString& reason)
{
    showFileError(kCannotReadText.arg(QDir::toNativeSeparators(path)), reason);
}

// An empty path, such as an empty answer from the save dialog, returns false without a message and
// leaves the manager's state alone. The header comes after the file is created because its
// attributes are written through mFileId.
bool HDF5Manager::createFile(const QString& path, int deviceType, int fileType)
{
    if (path.isEmpty())
        return false;
    mFilePath = path;
    mFolderPath = QFileInfo(path).absolutePath();
    if (!initializeHDF5File(nsHDF5::CreateTruncate)) {
        showFileError(dataFileTexts::cannotCreateText.arg(QDir::toNativeSeparators(path)), mLastFileError);
        return false;
    }
    if (!writeFileAttributes(fileType, deviceType)) {
        showFileError(dataFileTexts::cannotWriteHeaderText.arg(QDir::toNativeSeparators(path)), mWriter->lastError());
        return false;
    }
    return true;
}

bool HDF5Manager::createConfigurationFile(int deviceType, const QString& path)
{
    // Only an empty path brings up the dialog, which starts in the folder of the file last used by
    // this manager.
    QString chosen = path;
    if (chosen.isEmpty())
        chosen = Prompt::instance().saveFileName(nullptr, dataFileTexts::saveFileCaption, mFolderPath,
                                                 dataFileTexts::saveFileFilter);
    return createFile(chosen, deviceType, nsHDF5::Configuration);
}

bool HDF5Manager::createNoteFile(int deviceType, const QString& path)
{
    return createFile(path, deviceType, nsHDF5::Note);
}

bool HDF5Manager::writeFileAttributes(int fileType, int deviceType)
{
    using namespace dataFileVocabulary;
    // The two tables run in opposite directions: file types are stored name to number, hence
    // key(), and devices number to name, hence value(). A number missing from its table is written
    // as an empty name.
    const QString fileTypeName = nsHDF5::fileTypeNames.key(fileType, QString());
    const QString deviceName = nsHDF5::deviceTypeNames.value(deviceType, QString());
    // After the first failure the remaining writes are skipped, so the writer's lastError() still
    // describes the attribute that failed when createFile shows it.
    bool ok = mWriter->writeStringAttribute(fileTypeAttribute, fileTypeName, mFileId);
    ok = ok && mWriter->writeStringAttribute(deviceAttribute, deviceName, mFileId);
    ok = ok
         && mWriter->writeStringAttribute(createdAttribute, QDateTime::currentDateTime().toString(Qt::TextDate),
                                          mFileId);
    ok = ok && mWriter->writeStringAttribute(softwareNameAttribute, mSoftwareName, mFileId);
    ok = ok && mWriter->writeStringAttribute(softwareVersionAttribute, mSoftwareVersion, mFileId);
    return ok;
}

// The path is cleared first, so that after an empty choice isFileOpen() answers false. With
// checkFirst the caller sets mCheckMode beforehand. sayRefusal silences only a refusal by the
// checker; a failure to open is still shown.
bool HDF5Manager::openReadOnly(const QString& path, bool checkFirst, bool sayRefusal)
{
    mFilePath.clear();
    QString chosen = path;
    // A dialog may be shown only from the GUI thread; on a worker an empty path simply fails.
    if (chosen.isEmpty() && onGuiThread())
        chosen = Prompt::instance().openFileName(nullptr, dataFileTexts::loadFileCaption, QDir::homePath(),
                                                 dataFileTexts::loadFileFilter);
    mFilePath = chosen;
    if (chosen.isEmpty())
        return false;
    mFolderPath = QFileInfo(chosen).absolutePath();
    QString damage;
    dataFileCheck::CheckAnswer answer;
    mCheckerLeftOut.clear();
    if (checkFirst && !dataFileCheck::checkBeforeOpening(chosen, &damage, mCheckMode, &answer)) {
        // The earlier file is closed here because initializeHDF5File, which would otherwise do it,
        // is not reached.
        closeFile();
        if (sayRefusal)
            showFileError(kDamagedText.arg(QDir::toNativeSeparators(chosen)), damage);
        return false;
    }
    if (!answer.handedBack.isEmpty()) {
        // The checker read the file as the loader does and wrote what it read: that file is
        // opened, never the one from outside. Its name stays the one the user chose.
        mCheckerLeftOut = answer.leftOut;
        // initializeHDF5File opens whatever mFilePath names, so the copy's path is put there for
        // that one call. The chosen path is back before either return, and later messages and the
        // suffix test in openFile use it.
        mFilePath = answer.handedBack;
        const bool opened = initializeHDF5File(nsHDF5::OpenReadOnly);
        mFilePath = chosen;
        if (opened)
            return true;
        showFileError(dataFileTexts::cannotOpenText.arg(QDir::toNativeSeparators(chosen)), mLastFileError);
        return false;
    }
    if (!initializeHDF5File(nsHDF5::OpenReadOnly)) {
        showFileError(dataFileTexts::cannotOpenText.arg(QDir::toNativeSeparators(chosen)), mLastFileError);
        return false;
    }
    return true;
}

bool HDF5Manager::openFile(const QString& path, int fileType, int deviceType)
{
    // Files come from anywhere (recordings are copied between machines): the checker reads
    // configuration and analysis files through once first, a recording by the metadata the
    // analyzers' loaders touch.
    const bool checkFirst =
        fileType == nsHDF5::Configuration || fileType == nsHDF5::Analysis || fileType == nsHDF5::Data;
    mCheckMode = fileType == nsHDF5::Configuration ? mConfigurationCheckMode
                 : fileType == nsHDF5::Data        ? QString::fromLatin1(dataFileCheck::recordingMode)
                 : fileType == nsHDF5::Analysis    ? QString::fromLatin1(dataFileCheck::analysisFileMode)
                                                   : QString();
    const bool opened = openReadOnly(path, checkFirst);
    // Cleared on success and failure alike, so that this mode does not carry over to the next
    // open.
    mCheckMode.clear();
    if (!opened)
        return false;
    // Only data files are checked; an ".h5" file is taken as it is.
    if (QFileInfo(mFilePath).suffix().contains(dataFileTexts::orvexSuffix))
        return checkFileAndDeviceType(fileType, deviceType);
    return true;
}

// On success both files stay open, so the caller can go on copying content from reader to writer.
// On failure both are closed. The source is opened directly, without the check or a message box,
// as this is part of the checker's own work.
bool HDF5Manager::beginHandBack(HDF5Manager& reader, const QString& path, HDF5Manager& writer, const QString& out)
{
    hdf5errors::QuietErrors quiet;
    reader.mFilePath = path;
    if (!reader.initializeHDF5File(nsHDF5::OpenReadOnly))
        return false;
    const QString fileType = reader.mReader->readStringAttribute(dataFileVocabulary::fileTypeAttribute, reader.mFileId);
    const QString device = reader.mReader->readStringAttribute(dataFileVocabulary::deviceAttribute, reader.mFileId);
    writer.mFilePath = out;
    if (!writer.initializeHDF5File(nsHDF5::CreateTruncate)) {
        reader.closeFile();
        return false;
    }
    bool ok = true;
    if (!fileType.isEmpty())
        ok = writer.mWriter->writeStringAttribute(dataFileVocabulary::fileTypeAttribute, fileType, writer.mFileId);
    // A missing device name is left missing in the copy, so isDeviceType treats the copy as it
    // would the source.
    if (!device.isEmpty())
        ok = ok && writer.mWriter->writeStringAttribute(dataFileVocabulary::deviceAttribute, device, writer.mFileId);
    // Written in the current layout: the version says so.
    ok = ok && writer.mWriter->writeStringAttribute(dataFileVocabulary::softwareVersionAttribute,
                                                    dataFileVocabulary::programSoftwareVersion, writer.mFileId);
    if (!ok) {
        // Both files are closed before the removal, since some platforms refuse to delete an open
        // file.
        reader.closeFile();
        writer.closeFile();
        QFile::remove(out);
    }
    return ok;
}

bool HDF5Manager::createDataFile(int deviceType, const QString& path)
{
    return createFile(path, deviceType, nsHDF5::Data);
}

bool HDF5Manager::openDataFile(const QString& path, int deviceType)
{
    return openFile(path, nsHDF5::Data, deviceType);
}

// With AnyDevice the device test passes without reading the attribute, so the file type alone
// decides.
bool HDF5Manager::openAnalysisFile(const QString& path)
{
    return openFile(path, nsHDF5::Analysis, nsHDF5::AnyDevice);
}

bool HDF5Manager::openTwoColorMicroscopeFile(const QString& path)
{
    // A recording from anywhere: its "Device" is read only once the checker got through it.
    mCheckMode = QString::fromLatin1(dataFileCheck::recordingMode);
    // The last argument keeps a refusal by the checker silent; the caller just gets false. The
    // file type is not compared, only the device.
    const bool opened = openReadOnly(path, true, false);
    mCheckMode.clear();
    if (!opened)
        return false;
    return isDeviceType(nsHDF5::TwoColorMicroscope);
}

bool HDF5Manager::isAnalysisFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A local manager does the opening, so a file the caller holds open is not closed by the
    // question.
    HDF5Manager manager;
    manager.mFilePath = path;
    // The type is read from what the checker hands back, never from the file from outside. A
    // file the checker cannot get through is taken for one: the analysis loader refuses it
    // with the reason, where a loader of another kind would open it itself.
    dataFileCheck::CheckAnswer answer;
    QString damage;
    const QString mode = QString::fromLatin1(dataFileCheck::analysisFileMode);
    if (!dataFileCheck::checkBeforeOpening(path, &damage, mode, &answer))
        return true;
    if (!answer.handedBack.isEmpty())
        manager.mFilePath = answer.handedBack;
    if (!manager.initializeHDF5File(nsHDF5::OpenReadOnly))
        return false;
    // A combined file answers false here, although checkFileAndDeviceType accepts one where an
    // analysis file is wanted.
    const bool analysis = manager.getFileType() == nsHDF5::Analysis;
    manager.closeFile();
    return analysis;
}

// Only runs the check and reports a refusal. It opens nothing in this manager and does not ask for
// the checker's answer, so no handed-back copy is available afterwards.
bool HDF5Manager::passesCheck(const QString& path, const QString& mode)
{
    QString damage;
    if (dataFileCheck::checkBeforeOpening(path, &damage, mode))
        return true;
    showFileError(kDamagedText.arg(QDir::toNativeSeparators(path)), damage);
    return false;
}

bool HDF5Manager::isNoteFile(const QString& path)
{
    mFilePath = path;
    if (path.isEmpty())
        return false;
    // The type is read only once the checker got through the file, as it reads a recording
    // (the type is asked of every data file here; the note reader reads no more than that). A
    // file it cannot get through is no note file: the loader of its kind refuses it with why.
    QString damage;
    if (!dataFileCheck::checkBeforeOpening(path, &damage, QString::fromLatin1(dataFileCheck::recordingMode)))
        return false;
    if (!initializeHDF5File(nsHDF5::OpenReadOnly))
        return false;
    // The file stays open whichever type is found, until the next open or the destructor closes
    // it.
    return getFileType() == nsHDF5::Note;
}

bool HDF5Manager::openNotesFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    mCheckMode = QString::fromLatin1(dataFileCheck::recordingMode);
    const bool opened = openReadOnly(path, true);
    mCheckMode.clear();
    if (!opened)
        return false;
    // Notes are recognised by a top-level member whose name contains the marker, not by the file
    // type, so a recording that carries notes is accepted too.
    for (const QString& name : mReader->getMemberNames(mFileId)) {
        if (name.contains(dataFileTexts::noteMemberMarker))
            return true;
    }
    showIncorrectFileTypeMessage(dataFileTexts::noteMemberMarker,
                                 nsHDF5::fileTypeNames.key(getFileType(), dataFileVocabulary::unknownName));
    return false;
}

// Works on the id it is given and not on mFileId, so the object may be a group as well as the
// file.
int HDF5Manager::readIntAttribute(const QString& name, hid_t object)
{
    return mReader->readIntAttribute(name, object);
}

bool HDF5Manager::openConfigurationFile(int deviceType, const QString& path)
{
    return openFile(path, nsHDF5::Configuration, deviceType);
}

// A combined file satisfies every requested type. The type is tested before the device, so a file
// wrong in both gets only the type message. mDeviceText was filled by the isDeviceType call just
// before it is shown.
bool HDF5Manager::checkFileAndDeviceType(int fileType, int deviceType)
{
    const int readType = getFileType();
    if (readType == fileType || readType == nsHDF5::Combined) {
        if (isDeviceType(deviceType))
            return true;
        showIncorrectDeviceTypeMessage(nsHDF5::deviceTypeNames.value(deviceType, QString()), mDeviceText);
        return false;
    }
    showIncorrectFileTypeMessage(nsHDF5::fileTypeNames.key(fileType, dataFileVocabulary::unknownName),
                                 nsHDF5::fileTypeNames.key(readType, dataFileVocabulary::unknownName));
    return false;
}

// Reads the attribute afresh at each call. A missing or unknown name gives NoFileType, as does
// having no open file, though that case leaves mFileType unchanged.
int HDF5Manager::getFileType()
{
    if (mFileId <= 0)
        return nsHDF5::NoFileType;
    mFileType = nsHDF5::fileTypeNames.value(mReader->readStringAttribute(dataFileVocabulary::fileTypeAttribute, mFileId),
                                            nsHDF5::NoFileType);
    return mFileType;
}

// Needs an open file, even for AnyDevice. AnyDevice returns before mDeviceText is refreshed, so
// the text may then still come from an earlier call.
bool HDF5Manager::isDeviceType(int deviceType)
{
    if (mFilePath.isEmpty() || mFileId <= 0)
        return false;
    if (deviceType == nsHDF5::AnyDevice)
        return true;
    mDeviceText = mReader->readStringAttribute(dataFileVocabulary::deviceAttribute, mFileId);
    for (auto it = nsHDF5::deviceTypeNames.cbegin(); it != nsHDF5::deviceTypeNames.cend(); ++it) {
        if (it.value() == mDeviceText)
            return mDeviceText.isEmpty() || it.key() == deviceType;
    }
    // An unknown name counts as the first device; an absent one passes every check.
    return mDeviceText.isEmpty() || deviceType == nsHDF5::VORuzuroz;
}

int HDF5Manager::versionNumber(const QString& versionText)
{
    if (versionText == dataFileVocabulary::undefinedVersion)
        return 0;
    const auto digit = [&versionText](int position) {
        return position < versionText.size() ? versionText.at(position).digitValue() : -1;
    };
    return 1000 * digit(0) + 100 * digit(2) + 10 * digit(4) + digit(6);
}

// Without an open file the undefined text is used, which versionNumber turns into 0.
int HDF5Manager::getFileVersion()
{
    const QString text = mFileId <= 0
                             ? dataFileVocabulary::undefinedVersion
                             : mReader->readStringAttribute(dataFileVocabulary::softwareVersionAttribute, mFileId);
    mFileVersion = versionNumber(text);
    return mFileVersion;
}

bool HDF5Manager::isFileOpen() const
{
    // Both are needed: openReadOnly clears the path before a new attempt, while the earlier handle
    // may still be set.
    return !mFilePath.isEmpty() && mFileId > 0;
}

// Both names are escaped because the received one is text read from the file and the message
// around it contains markup.
void HDF5Manager::showIncorrectDeviceTypeMessage(const QString& expected, const QString& received)
{
    criticalBox(dataFileTexts::incorrectDeviceTypeTitle,
                     dataFileTexts::incorrectDeviceTypeText + QStringLiteral("<br><br>")
                         + dataFileTexts::incorrectDeviceTypeInfo.arg(expected.toHtmlEscaped(), received.toHtmlEscaped()));
}

void HDF5Manager::showIncorrectFileTypeMessage(const QString& expected, const QString& received)
{
    criticalBox(dataFileTexts::incorrectFileTypeTitle,
                     dataFileTexts::incorrectFileTypeText + QStringLiteral("<br><br>")
                         + dataFileTexts::incorrectFileTypeInfo.arg(expected.toHtmlEscaped(), received.toHtmlEscaped()));
}

hid_t HDF5Manager::createGroup(const QString& name)
{
    return mWriter->createGroup(name, mFileId);
}

// Goes through the writer's escaping call, unlike createGroup, which passes its name on as it is.
hid_t HDF5Manager::createSubGroup(const QString& name, hid_t parent)
{
    return mWriter->createEscapedGroup(name, parent);
}

hid_t HDF5Manager::openGroup(const QString& name)
{
    return mReader->openGroup(mFileId, name);
}

hid_t HDF5Manager::openSubGroup(const QString& name, hid_t parent)
{
    return mReader->openGroup(parent, name);
}

QStringList HDF5Manager::getMemberNames(hid_t location)
{
    return mReader->getMemberNames(location);
}

QStringList HDF5Manager::getGroupNames(hid_t location)
{
    return mReader->getGroupNames(location);
}

bool HDF5Manager::readDataset(void* buffer, hid_t memoryType, const QString& name, hid_t location, hsize_t capacity)
{
    return mReader->readDataset(buffer, memoryType, name, location, capacity);
}

QString HDF5Manager::readStringAttribute(const QString& name, hid_t location)
{
    return mReader->readStringAttribute(name, location);
}

// When the writer signals an error, the connection made in initialize() also turns it into
// statusChanged, besides the result returned here.
bool HDF5Manager::writeDataset(const void* buffer, int count, const QString& name, hid_t location, hid_t type)
{
    return mWriter->writeDataset(buffer, count, name, location, type);
}

bool HDF5Manager::writeRecord(const void* buffer, const QString& name, hid_t location, hid_t type)
{
    return mWriter->writeRecord(buffer, name, location, type);
}

bool HDF5Manager::writeStringAttribute(const QString& name, const QString& value, hid_t location)
{
    return mWriter->writeStringAttribute(name, value, location);
}

#include "plugins/Linemold/convert/ConvertTracesOperation.h"

#include "common/FreeNames.h"
#include "pluginframework/MultitraceAnalyzerModel.h"
#include "pluginframework/MultitraceProcessor.h"

#include <QFile>
#include <QFileInfo>

namespace {
const QString kTimeHeader = QStringLiteral("Time(s)");
const QString kTimeAxis = QStringLiteral("Time axis");
const QString kCsvDestination = QStringLiteral(".csv");
// Longest header line read; a longer one is not a trace file's header.
constexpr qint64 kMaxHeaderLineBytes = 1024 * 1024;

QStringList splitHeaderLine(QFile& file)
{
    const QByteArray line = file.readLine(kMaxHeaderLineBytes);
    return QString::fromUtf8(line).simplified().split(QLatin1Char(','), Qt::KeepEmptyParts);
}
} // namespace

ConvertTracesOperation::ConvertTracesOperation(QObject* parent) : TracesOperation(parent)
{
    mLastInWorkflow = true;
    mRunsConcurrently = false;
    mBatchCapable = true;
    connectLoader(true);
}

ConvertTracesOperation::~ConvertTracesOperation() = default;

void ConvertTracesOperation::setDestination(const QString& destinationType)
{
    mToCsv = destinationType.contains(kCsvDestination);
}

void ConvertTracesOperation::process(QString& path)
{
    mIsLoading.store(true);
    mIsResultValid = true;
    mWrittenPath.clear();
    mData = operationData();
    mData.filePath = path;
    const bool dataFile = isDataFile(path);
    bool convert = false;
    if (!mToCsv) {
        setSaveIntermediateFiles(QStringLiteral("Yes"));
        if (dataFile) {
            mIsLoading.store(false);
        } else {
            convert = true;
            loadCsvTraces(path);
        }
    } else if (dataFile) {
        convert = true;
        loadTraces(path);
    } else {
        mIsLoading.store(false);
    }
    if (isCanceled())
        return;
    if (!convert)
        return;
    if (mIsLoading.load()) {
        // Nothing arrived: the loader was busy or the file could not be read.
        mIsLoading.store(false);
        reportHeaderError(path);
        mModel->clear();
        return;
    }
    // Already told (no chosen column in the file).
    if (!mIsResultValid) {
        mModel->clear();
        return;
    }
    if (mToCsv) {
        if (!hasPoints(mModel->getHeaderMap())) {
            reportNoTrace(path);
            mModel->clear();
            return;
        }
        const QString input = path;
        path = saveAsCsv(path);
        // The data file read here was an earlier step's result: it goes unless the user
        // keeps intermediate files (a batch input is never removed).
        if (path != input)
            removeIntermediateFile(input);
    } else
        path = saveAsDataFile(path);
    mModel->clear();
}

QStringList ConvertTracesOperation::readCsvHeaders(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList entries = splitHeaderLine(file);
    // Empty names stay in place, so that entry i is column i of the file.
    bool named = false;
    for (const QString& entry : qAsConst(entries))
        named = named || !entry.isEmpty();
    if (!named)
        return {};
    if (entries.first().contains(kTimeHeader, Qt::CaseInsensitive) || entries.first().contains(kTimeAxis)) {
        mHeaderLines = 1;
        return entries;
    }
    mHeaderLines = 2;
    mModel->setSourceHeaders(entries);
    const QStringList units = splitHeaderLine(file);
    for (int i = 0; i < entries.size(); ++i)
        entries[i] = QStringLiteral("%1 %2").arg(entries.at(i), units.value(i));
    entries[0] = units.value(0);
    return entries;
}

QList<int> ConvertTracesOperation::columnsToLoad(const QString& path)
{
    mFileHeaders = readCsvHeaders(path);
    QList<int> columns;
    // Column 0 is the time base, loaded ahead of the traces: a chosen time header names no
    // trace, or the times would be loaded and saved a second time as a trace of their own.
    for (int i = 1; i < mFileHeaders.size(); ++i) {
        for (const QString& wanted : qAsConst(mTracesToProcess)) {
            if (mFileHeaders.at(i) == wanted)
                columns << i;
        }
    }
    return columns;
}

void ConvertTracesOperation::loadCsvTraces(const QString& path)
{
    QList<int> columns = columnsToLoad(path);
    if (columns.isEmpty()) {
        mIsLoading.store(false);
        reportHeaderError(path);
        return;
    }
    // The traces are named after their own columns, in file order.
    QStringList headers{kTimeHeader};
    for (int column : qAsConst(columns))
        headers << mFileHeaders.at(column);
    mModel->setSelectedHeaders(headers);
    columns.prepend(0);
    // Direct call on this thread; the traces reach the model before it returns. The header
    // lines are those this operation counted, so no data line is taken for a header.
    mProcessor->loadDataWithHeaderLines(path, columns, mHeaderLines);
}

QString ConvertTracesOperation::saveAsCsv(const QString& path)
{
    const QString target =
        writeToFreeName(withoutLastSuffix(path) + kCsvDestination, path, [this](const QString& free) {
            mProcessor->saveData(free, mModel->getHeaderMap(), mModel->getHeaders());
        });
    return target.isEmpty() ? path : target;
}

QString ConvertTracesOperation::saveAsDataFile(const QString& path)
{
    // A file with header lines only (or columns without a value) gives nothing to convert:
    // it is told, not dropped from the batch without a word.
    if (!hasPoints(mModel->getHeaderMap())) {
        reportNoTrace(path);
        return path;
    }
    const QString target =
        writeToFreeName(withoutLastSuffix(path) + QStringLiteral(".orvex"), path, [this](const QString& free) {
            mProcessor->saveDataHdf5(free, mModel->getHeaderMap(), mModel->getHeaders());
        });
    return target.isEmpty() ? path : target;
}

/*
 * Writes readout blocks to a CSV file. Open truncates the file and writes the header. Write
 * formats each record into a reused line buffer and hands it to Append, which counts the bytes of
 * whole lines so that a failed write can be cut back to them. Write needs Open first, and a failed
 * Append during Write closes the file.
 */
#include "ui/readout_log.h"

#include <unistd.h>
#include <QDateTime>

#include "engine/level_check.h"
#include "plot/output_target.h"
#include "writers/readout_log_format.h"

QByteArray ReadoutLog::Header() {
    return QByteArray::fromStdString(ReadoutLogHeader());
}

bool ReadoutLog::Open(const QString& path, QString& error) {
    Close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error = file_.errorString();
        return false;
    }
    // Reset before the header, so size_ counts from the start of the file and Append can cut back
    // even to an empty file.
    size_ = 0;
    const std::string header = ReadoutLogHeader() + '\n';
    if (!Append(header, error)) {
        file_.close();
        return false;
    }
    // Reset after the header, because Lines counts only the lines below it.
    lines_ = 0;
    return true;
}

bool ReadoutLog::Append(std::string_view text, QString& error) {
    std::string reason;
    if (WriteAll(file_.handle(), text.data(), text.size(), reason)) {
        size_ += static_cast<qint64>(text.size());
        return true;
    }
    error = QString::fromStdString(reason);
    // Whole lines only: what the failed write left of its line goes again.
    if (::ftruncate(file_.handle(), static_cast<off_t>(size_)) != 0) {
        error += QStringLiteral(" (the last line may be cut)");
    }
    return false;
}

void ReadoutLog::Close() {
    if (file_.isOpen()) {
        file_.close();
    }
}

bool ReadoutLog::Write(const ReadoutRecord& record, const LoggedView& view, QString& error) {
    if (!file_.isOpen()) {
        return false;
    }
    const VectorReading& v = record.reading;
    // `time` must outlive `row`, because row.timeUtc only views its bytes until
    // FormatReadoutLogLine has run.
    const QByteArray time = QDateTime::fromMSecsSinceEpoch(record.wallClockMs, Qt::UTC)
                                .toString(Qt::ISODateWithMs)
                                .toLatin1();
    ReadoutLogRow row;
    row.timeUtc = std::string_view(time.constData(), static_cast<std::size_t>(time.size()));
    row.elapsed = record.elapsed;
    row.block = record.block + 1;  // counted as the window shows it, from 1
    row.droppedBlocks = record.droppedBlocks;
    row.reading = &v;
    row.drivePeakDbfs = DbfsOf(v.drive.peak);
    row.sensePeakDbfs = DbfsOf(v.sense.peak);
    if (view.haveParts) {
        row.parts = view.parts;
        row.expanded = view.expanded;
    }
    if (view.tolerance.verdict != Verdict::None) {
        row.verdict = view.tolerance.verdict == Verdict::Pass ? "PASS" : "FAIL";
        row.deviationPercent = view.tolerance.deviationPercent;
    }
    FormatReadoutLogLine(row, line_);
    if (!Append(line_, error)) {
        file_.close();
        return false;
    }
    ++lines_;
    return true;
}

#include "ui/readout_log.h"

#include <unistd.h>
#include <QDateTime>
#include <charconv>
#include <cmath>
#include <numbers>

#include "engine/level_check.h"
#include "engine/measure_mode_key.h"
#include "plot/output_target.h"

namespace {

const char* StateName(CalibrationState state) {
    switch (state) {
        case CalibrationState::Settling:
            return "settling";
        case CalibrationState::Settled:
            return "settled";
        case CalibrationState::NotLearnt:
            break;
    }
    return "not_learnt";
}

const char* VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return "PASS";
        case Verdict::Fail:
            return "FAIL";
        case Verdict::None:
            break;
    }
    return "";
}

// ASCII symbols for the log: "Ls", "ESR", "D".
QByteArray Symbol(Quantity kind, const PartReading& part) {
    return QByteArray::fromStdString(QuantitySymbol(kind, part.model, part.mainKind));
}

void Field(QByteArray& line, const char* text) {
    line.append(',');
    line.append(text);
}

// The shortest text that reads back as the same double; empty for a number that is not finite.
void Field(QByteArray& line, double value) {
    line.append(',');
    if (!std::isfinite(value)) {
        return;
    }
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error == std::errc()) {
        line.append(buffer, static_cast<qsizetype>(end - buffer));
    }
}

void Field(QByteArray& line, std::int64_t value) {
    line.append(',');
    line.append(QByteArray::number(static_cast<qlonglong>(value)));
}

void Field(QByteArray& line, bool value) {
    Field(line, value ? "1" : "0");
}

}  // namespace

QByteArray ReadoutLog::Header() {
    QByteArray h =
        "time_utc,elapsed_s,block,mode,valid,settling,load_step,dropped_blocks,open,short,load,"
        "drive_peak_dbfs,drive_clipped,sense_peak_dbfs,sense_clipped";
    for (int t = 1; t <= VECTOR_TONES; ++t) {
        const QByteArray n = QByteArray::number(t);
        for (const char* column : {"f%_hz", "r%_ohm", "x%_ohm", "u%_ohm", "expanded%_ohm", "z%_ohm",
                                   "phase%_deg", "main%", "main%_value", "main%_uncertainty",
                                   "secondary%", "secondary%_value", "secondary%_uncertainty"}) {
            h += ',' + QByteArray(column).replace('%', n);
        }
    }
    h += ",verdict,deviation_pct";
    return h;
}

bool ReadoutLog::Open(const QString& path, QString& error) {
    Close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error = file_.errorString();
        return false;
    }
    size_ = 0;
    const QByteArray header = Header() + '\n';
    if (!Append(header, error)) {
        file_.close();
        return false;
    }
    lines_ = 0;
    return true;
}

bool ReadoutLog::Append(const QByteArray& text, QString& error) {
    std::string reason;
    if (WriteAll(file_.handle(), text.constData(), static_cast<std::size_t>(text.size()), reason)) {
        size_ += text.size();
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
    line_.clear();
    line_.append(QDateTime::fromMSecsSinceEpoch(record.wallClockMs, Qt::UTC)
                     .toString(Qt::ISODateWithMs)
                     .toLatin1());
    Field(line_, record.elapsed);
    Field(line_, record.block + 1);  // counted as the window shows it, from 1
    Field(line_, MeasureModeKey(v.mode));
    Field(line_, v.valid);
    Field(line_, v.settling);
    Field(line_, v.loadStep);
    Field(line_, record.droppedBlocks);
    Field(line_, StateName(v.open));
    Field(line_, StateName(v.shortCircuit));
    Field(line_, StateName(v.load));
    Field(line_, LevelDbfs(v.drive.peak));
    Field(line_, v.drive.clipped);
    Field(line_, LevelDbfs(v.sense.peak));
    Field(line_, v.sense.clipped);
    for (int t = 0; t < VECTOR_TONES; ++t) {
        const ToneImpedance& tone = v.tones[t];
        Field(line_, tone.frequency);
        if (!v.valid) {
            for (int i = 0; i < 12; ++i) {
                line_.append(',');
            }
            continue;
        }
        Field(line_, tone.z.real());
        Field(line_, tone.z.imag());
        Field(line_, tone.uncertainty);
        if (view.haveParts) {
            Field(line_, view.expanded[t]);
        } else {
            line_.append(',');
        }
        Field(line_, std::abs(tone.z));
        Field(line_, std::arg(tone.z) * 180.0 / std::numbers::pi);
        const PartReading& p = view.parts[t];
        if (view.haveParts) {
            Field(line_, Symbol(p.mainKind, p).constData());
            Field(line_, p.main.value);
            Field(line_, p.main.uncertainty);
            Field(line_, Symbol(p.secondaryKind, p).constData());
            Field(line_, p.secondary.value);
            Field(line_, p.secondary.uncertainty);
        } else {
            line_.append(",,,,,,");
        }
    }
    Field(line_, VerdictName(view.tolerance.verdict));
    if (view.tolerance.verdict != Verdict::None) {
        Field(line_, view.tolerance.deviationPercent);
    } else {
        line_.append(',');
    }
    line_.append('\n');
    if (!Append(line_, error)) {
        file_.close();
        return false;
    }
    ++lines_;
    return true;
}

#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/part_reading.h"
#include "engine/tolerance_check.h"
#include "run/readout_record.h"

// What the readout made of one block, logged beside the block's own values.
struct LoggedView {
    bool haveParts = false;  // the block was valid and `parts` hold its readings
    PartReading parts[VECTOR_TONES];
    double expanded[VECTOR_TONES] = {};  // each tone's expanded uncertainty (k = 2), ohm
    ToleranceResult tolerance;
};

// Every block as a line of CSV (FormatReadoutLogLine) with a UTC timestamp, written and flushed to
// the operating system line by line, so that a crash or a kill of the program loses at most the
// line being written; a write that fails (a full disk) takes its part of a line back, so the file
// holds whole lines. Numbers in SI units at full precision.
class ReadoutLog {
  public:
    // Creates or empties `path` and writes the header; false with `error` when it cannot.
    // UI thread.
    bool Open(const QString& path, QString& error);
    // Closes the file. UI thread.
    void Close();
    bool IsOpen() const { return file_.isOpen(); }
    QString Path() const { return file_.fileName(); }
    // Lines written below the header since Open. UI thread.
    std::int64_t Lines() const { return lines_; }

    // Writes one block's line; on a failed write closes the file and returns false with
    // `error`. UI thread.
    bool Write(const ReadoutRecord& record, const LoggedView& view, QString& error);

    // The header line, without its line end. Any thread.
    static QByteArray Header();

  private:
    // Writes `text` whole; on a failure cuts the file back to its lines before and returns
    // false with the system's reason in `error`. UI thread.
    bool Append(std::string_view text, QString& error);

    QFile file_;
    qint64 size_ = 0;   // bytes written: the header and whole lines
    std::string line_;  // reused from line to line
    std::int64_t lines_ = 0;
};

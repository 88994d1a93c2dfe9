#pragma once

#include <ostream>
#include <streambuf>
#include <string>

// A stream buffer that writes to a file descriptor (qx-cli's standard output) and keeps the
// reason of the first write that failed; every write after it fails too, so the stream goes bad
// and a command can stop. The thread that runs the command.
class DescriptorOutput : public std::streambuf {
  public:
    // Writes to `descriptor`, which it neither owns nor closes. The thread that runs the command.
    explicit DescriptorOutput(int descriptor);
    ~DescriptorOutput() override;
    DescriptorOutput(const DescriptorOutput&) = delete;
    DescriptorOutput& operator=(const DescriptorOutput&) = delete;

    // The errno of the first failed write, 0 while none failed. The thread that runs the command.
    int Error() const { return error_; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

  private:
    bool Drain();
    bool WriteAll(const char* text, std::size_t count);

    int descriptor_;
    int error_ = 0;
    char buffer_[8192];
};

// Flushes `out`; when it fails, throws InputError "cannot write the output: REASON", the reason
// being the system's when `out` writes through a DescriptorOutput. The thread that runs the
// command.
void CheckOutput(std::ostream& out);

// Why `out` failed: the system's reason for a DescriptorOutput's failed write, otherwise a
// general phrase. The thread that runs the command.
std::string OutputFailure(const std::ostream& out);

/*
 * A stream buffer over a raw file descriptor that collects up to 8192 bytes, writes them with
 * write(2), and keeps the first errno so CheckOutput can report the system's reason. overflow,
 * xsputn and sync all go through Drain and WriteAll; once `error_` is set, every later write fails
 * at once.
 */
#include "cli/descriptor_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/cli_error.h"

DescriptorOutput::DescriptorOutput(int descriptor) : descriptor_(descriptor) {
    setp(buffer_, buffer_ + sizeof buffer_);
}

DescriptorOutput::~DescriptorOutput() {
    Drain();
}

bool DescriptorOutput::WriteAll(const char* text, std::size_t count) {
    if (error_ != 0) {
        return false;
    }
    while (count > 0) {
        // Retries after EINTR and loops on partial writes; a write of zero bytes is taken as EIO
        // so the loop cannot repeat without progress.
        const ssize_t written = ::write(descriptor_, text, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = errno;
            return false;
        }
        if (written == 0) {
            error_ = EIO;
            return false;
        }
        text += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool DescriptorOutput::Drain() {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    // The put area is reset before writing, so the pending bytes leave the buffer whether or not
    // the write succeeds.
    setp(buffer_, buffer_ + sizeof buffer_);
    return WriteAll(buffer_, pending);
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c) {
    if (!Drain()) {
        return traits_type::eof();
    }
    // Drain emptied the buffer, so there is room for `c`; eof, a plain flush, stores nothing.
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize DescriptorOutput::xsputn(const char* text, std::streamsize count) {
    // Text that fits is only copied; longer text first drains the buffer, then goes straight to
    // the descriptor, which keeps the bytes in order.
    if (count <= epptr() - pptr()) {
        std::memcpy(pptr(), text, static_cast<std::size_t>(count));
        pbump(static_cast<int>(count));
        return count;
    }
    if (!Drain() || !WriteAll(text, static_cast<std::size_t>(count))) {
        // Returning 0 makes the stream go bad.
        return 0;
    }
    return count;
}

int DescriptorOutput::sync() {
    return Drain() ? 0 : -1;
}

std::string OutputFailure(const std::ostream& out) {
    // Only a stream writing through a DescriptorOutput has an errno to give.
    const auto* descriptor = dynamic_cast<const DescriptorOutput*>(out.rdbuf());
    if (descriptor != nullptr && descriptor->Error() != 0) {
        return std::strerror(descriptor->Error());
    }
    return "the output stream failed";
}

void CheckOutput(std::ostream& out) {
    out.flush();
    if (!out) {
        throw InputError("cannot write the output: " + OutputFailure(out));
    }
}

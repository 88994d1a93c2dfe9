/*
 * Simulates a stereo capture through a circuit. The left value of each played frame drives a
 * CircuitModel through a doubled ring of drive values. Each input then passes through its own
 * delay line, gets the DC offset and Gaussian noise added, and is optionally rounded to the int16
 * grid. SetDevice, called from another thread, builds the new model outside the lock and leaves it
 * pending; the playing thread swaps it in at the start of each block using only try_lock, so it
 * never waits. Response queries use a separate cached model under their own lock and add the delay
 * lines' phase, and PresentedImpedance inverts that response back into the device impedance.
 */
#include "sim/virtual_sound_card.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Amplitude of int16 full scale; noiseDbfs is measured against it.
constexpr double kFullScale = 32768.0;

// Converts an amplitude in decibels to a linear factor: 20 dB gives 10, -6 dB about 0.501.
double FromDb(double db) {
    return std::pow(10.0, db / 20.0);
}

// A value on the int16 grid: rounded to nearest and clipped at full scale.
double Quantise(double v) {
    // NaN is the only value unequal to itself; mapping it to 0 keeps a NaN out of the rounding and
    // the later int16 cast.
    if (!(v == v)) {
        return 0.0;
    }
    // nearbyint rounds in the current rounding mode (ties to even by default, so 2.5 gives 2); the
    // clamp then maps 40000 to 32767 and -40000 to -32768.
    return std::clamp(std::nearbyint(v), -32768.0, 32767.0);
}

// One delay line step: returns what went in `line.size()` steps ago.
double Delay(std::vector<double>& line, std::size_t& index, double value) {
    // An empty line means no delay: the value passes straight through and the index is left alone.
    if (line.empty()) {
        return value;
    }
    // The swap stores the new value in the slot and takes out the one stored line.size() calls
    // ago; with 3 slots, the value put in on step 0 comes out on step 3.
    std::swap(value, line[index]);
    index = index + 1 == line.size() ? 0 : index + 1;
    return value;
}

}  // namespace

VirtualSoundCard::VirtualSoundCard(double seriesResistance, int sampleRate,
                                   CardImperfections imperfections)
    : seriesResistance_(seriesResistance),
      sampleRate_(sampleRate),
      imperfections_(imperfections),
      kernel_(kKernelHalfWidth, kKernelBeta),
      noiseRms_(kFullScale * FromDb(imperfections.noiseDbfs)),
      random_(imperfections.noiseSeed) {
    // The mismatch delays one input: its whole frames join the latency, its fraction is
    // sampled from the circuit itself.
    const double mismatch = std::isfinite(imperfections.rightDelayFrames)
                                ? std::clamp(imperfections.rightDelayFrames, -1e6, 1e6)
                                : 0.0;
    // A non-negative mismatch delays the right input (index 1), a negative one the left; the other
    // input's fraction stays 0. E.g. -2.3 delays the left by 2 whole frames plus a fraction of
    // about 0.3.
    const int late = mismatch >= 0.0 ? 1 : 0;
    const double whole = std::floor(std::fabs(mismatch));
    fractionDelay_[late] = std::fabs(mismatch) - whole;
    // A negative latency counts as none.
    const std::size_t latency =
        static_cast<std::size_t>(std::max<std::int32_t>(0, imperfections.latencyFrames));
    for (int c = 0; c < 2; ++c) {
        // Zero-filled so the first captured frames are silence; e.g. latency 10 and mismatch 2.3
        // give 10 slots on the left and 12 on the right.
        delay_[c].assign(latency + (c == late ? static_cast<std::size_t>(whole) : 0), 0.0);
    }
    // BuildModel reads fractionDelay_, so it must come after the delays above are set; device_ is
    // still default-constructed here, so the card starts with that device in the leads.
    model_ = BuildModel(device_);
    drive_.assign(2 * static_cast<std::size_t>(model_->WindowFrames()), 0.0);
}

// Every model shares the card's kernel, resistance, faults and fractional delays, so the playing
// model and the response model differ only by device.
std::unique_ptr<CircuitModel> VirtualSoundCard::BuildModel(const DeviceUnderTest& device) const {
    return std::make_unique<CircuitModel>(
        CircuitTransfer::Of(device, seriesResistance_, imperfections_, sampleRate_), kernel_,
        fractionDelay_[0], fractionDelay_[1]);
}

void VirtualSoundCard::SetDevice(const DeviceUnderTest& device) {
    {
        std::lock_guard<std::mutex> guard(deviceLock_);
        // Compares with the device the next block would see. The second check catches a return to
        // the playing device while another is still pending; that just cancels the pending change
        // without building anything.
        if (device == (devicePending_ ? pendingDevice_ : device_)) {
            return;
        }
        if (device == device_) {
            devicePending_ = false;  // back to the leads in place before the change was taken
            return;
        }
    }
    // Built outside the lock, so the playing thread's try_lock is never held up by model
    // construction.
    std::unique_ptr<CircuitModel> model = BuildModel(device);
    std::lock_guard<std::mutex> guard(deviceLock_);
    pendingDevice_ = device;
    // `guard` is declared after `model`, so the displaced model is destroyed only after the lock
    // is released.
    pendingModel_.swap(model);
    devicePending_ = true;
    // `model` now holds what was pending (or the model last replaced) and goes here, outside
    // the playing thread.
}

DeviceUnderTest VirtualSoundCard::Device() const {
    std::lock_guard<std::mutex> guard(deviceLock_);
    // The device the next block will play, whether or not it has been taken up yet.
    return devicePending_ ? pendingDevice_ : device_;
}

// Takes up a rewiring between blocks. Never waits and never frees: a SetDevice in progress is
// taken up by the next block instead, and the replaced model stays for SetDevice to free.
void VirtualSoundCard::TakePendingDevice() {
    // try_lock fails only while another thread holds the lock; the change then waits for a later
    // block rather than stalling audio.
    if (deviceLock_.try_lock()) {
        if (devicePending_) {
            device_ = pendingDevice_;
            // The swap leaves the old model in pendingModel_ with devicePending_ false, so the
            // next SetDevice frees it.
            model_.swap(pendingModel_);
            devicePending_ = false;
        }
        deviceLock_.unlock();
    }
}

void VirtualSoundCard::CaptureFrame(double drive, double& left, double& right) {
    const std::size_t window = drive_.size() / 2;
    // Each value goes into both halves. After the advance, drive_.data() + drivePosition_ starts a
    // window of `window` values, oldest first and ending with the newest. E.g. with window 4,
    // writing position 3 also writes [7]; the position wraps to 0, and [0..3] holds the last four
    // frames.
    drive_[drivePosition_] = drive;
    drive_[drivePosition_ + window] = drive;
    drivePosition_ = drivePosition_ + 1 == window ? 0 : drivePosition_ + 1;
    model_->Step(drive_.data() + drivePosition_, left, right);

    // The delay lines act on the model's output; the DC offset is then added to both inputs alike.
    left = Delay(delay_[0], delayIndex_[0], left) + imperfections_.dcOffset;
    right = Delay(delay_[1], delayIndex_[1], right) + imperfections_.dcOffset;
    // With zero noise no draws are made, so the random sequence advances only when noise is on:
    // left, then right, once per frame.
    if (noiseRms_ > 0.0) {
        left += noiseRms_ * gauss_(random_);
        right += noiseRms_ * gauss_(random_);
    }
}

void VirtualSoundCard::ProcessToDouble(const std::int16_t* played, double* captured,
                                       std::size_t frames) {
    // Taking the pending device before the first frame means a whole block runs on one model.
    TakePendingDevice();
    CaptureFrames(played, captured, frames);
}

void VirtualSoundCard::CaptureFrames(const std::int16_t* played, double* captured,
                                     std::size_t frames) {
    // Only the left value of each played pair is read; the right played sample has no effect.
    for (std::size_t n = 0; n < frames; ++n) {
        double left, right;
        CaptureFrame(played[2 * n], left, right);
        if (imperfections_.quantize) {
            left = Quantise(left);
            right = Quantise(right);
        }
        captured[2 * n] = left;
        captured[2 * n + 1] = right;
    }
}

void VirtualSoundCard::Process(const std::int16_t* played, std::int16_t* captured,
                               std::size_t frames) {
    TakePendingDevice();
    // Converted in chunks so that no heap memory is needed.
    constexpr std::size_t kChunk = 256;
    // 512 doubles on the stack, 4 KiB.
    double scratch[2 * kChunk];
    for (std::size_t done = 0; done < frames;) {
        const std::size_t count = std::min(kChunk, frames - done);
        CaptureFrames(played + 2 * done, scratch, count);
        for (std::size_t i = 0; i < 2 * count; ++i) {
            // Rounded here whether or not quantize is set; the clamp keeps the cast within int16
            // range.
            captured[2 * done + i] = static_cast<std::int16_t>(Quantise(scratch[i]));
        }
        done += count;
    }
}

InputResponse VirtualSoundCard::ModelResponse(double frequency) const {
    // Device() takes and releases deviceLock_ before responseLock_ is taken, so the two locks are
    // never held together here.
    const DeviceUnderTest device = Device();
    std::lock_guard<std::mutex> guard(responseLock_);
    // The model is rebuilt only when the device changed, so queries at many frequencies cost one
    // build; the frequency is passed in cycles per sample.
    if (responseModel_ == nullptr || !(responseDevice_ == device)) {
        responseModel_ = BuildModel(device);
        responseDevice_ = device;
    }
    return responseModel_->Response(frequency / sampleRate_);
}

InputResponse VirtualSoundCard::Response(double frequency) const {
    const InputResponse r = ModelResponse(frequency);
    // theta is the phase advance per frame. Each delay line adds a pure delay of its length in
    // frames: at 1102.5 Hz and 44100 Hz, theta is pi/20, and a 10-frame line rotates the response
    // by -pi/2.
    const double theta = 2.0 * std::numbers::pi * frequency / sampleRate_;
    return {r.left * std::polar(1.0, -theta * static_cast<double>(delay_[0].size())),
            r.right * std::polar(1.0, -theta * static_cast<double>(delay_[1].size()))};
}

// The analytic transfer carries no delays, so the converter delay, the fractional mismatch and the
// line lengths are all added as one pure delay in frames.
InputResponse VirtualSoundCard::AnalyticResponse(double frequency) const {
    const InputResponse r =
        AnalyticInputResponse(Device(), seriesResistance_, imperfections_, frequency);
    const double theta = 2.0 * std::numbers::pi * frequency / sampleRate_;
    auto delayed = [&](int c) {
        return static_cast<double>(kConverterDelayFrames) + fractionDelay_[c] +
               static_cast<double>(delay_[c].size());
    };
    return {r.left * std::polar(1.0, -theta * delayed(0)),
            r.right * std::polar(1.0, -theta * delayed(1))};
}

std::complex<double> VirtualSoundCard::PresentedImpedance(double frequency) const {
    const InputResponse r = Response(frequency);
    const double omega = 2.0 * std::numbers::pi * frequency;
    const double theta = omega / sampleRate_;
    // The right input's total delay minus the left's, in frames; multiplying by polar(1, theta *
    // mismatch) undoes the extra phase lag it puts into the ratio.
    const double mismatch = fractionDelay_[1] + static_cast<double>(delay_[1].size()) -
                            fractionDelay_[0] - static_cast<double>(delay_[0].size());
    // Dividing out the gain factor g and subtracting the crosstalk c leaves share = Zb / (Z + Zb).
    const std::complex<double> ratio = r.right / r.left * std::polar(1.0, theta * mismatch);
    // ratio = g (Zb / (Z + Zb) + c)
    const std::complex<double> share =
        ratio / FromDb(imperfections_.gainMismatchDb) - FromDb(imperfections_.crosstalkDb);
    std::complex<double> junction = seriesResistance_;
    // The right input's conductance and capacitance; an infinite input resistance adds no
    // conductance.
    const std::complex<double> inputAdmittance =
        (std::isfinite(imperfections_.rightInputOhm) ? 1.0 / imperfections_.rightInputOhm : 0.0) +
        std::complex<double>(0.0, omega * imperfections_.rightInputFarad);
    // Zb is R serial in parallel with that input admittance.
    junction = 1.0 / (1.0 / junction + inputAdmittance);
    // Solves share = Zb / (Z + Zb) for Z: Z = Zb / share - Zb.
    return junction / share - junction;
}

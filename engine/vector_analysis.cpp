#include "engine/vector_analysis.h"

// Placeholder until the analysis lands: configures nothing and reads nothing.
struct VectorAnalysis::Impl {
    VectorSetup setup;
    std::atomic<double> loadOhms{0.0};
};

VectorAnalysis::VectorAnalysis() : impl_(new Impl) {}

VectorAnalysis::~VectorAnalysis() {
    delete impl_;
}

VectorSetupResult VectorAnalysis::Configure(const VectorSetup& setup) {
    impl_->setup = setup;
    return VectorSetupResult::Ok;
}

void VectorAnalysis::ResetCalibration() {}

void VectorAnalysis::BeginLoad(double ohms) {
    impl_->loadOhms.store(ohms);
}

void VectorAnalysis::EndLoad() {}

void VectorAnalysis::ForgetLoad() {
    impl_->loadOhms.store(0.0);
}

VectorReading VectorAnalysis::Process(const std::int16_t*, int, std::int32_t mode, int) {
    VectorReading r;
    r.mode = mode;
    return r;
}

VectorReading VectorAnalysis::ProcessScaled(const double*, int, std::int32_t mode, int, double) {
    VectorReading r;
    r.mode = mode;
    return r;
}

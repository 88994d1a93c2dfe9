/*
 * Gives a vector run's stages and calibration states their words: a printed caption, a lower-case
 * key for CSV and JSON, and the state's words.
 */
#include "writers/vector_result.h"

#include "engine/measure_mode_key.h"

const char* VectorStageCaption(VectorStage stage) {
    switch (stage) {
        case VectorStage::Open:
            // Open and short reuse the captions of the calibration work modes, not fixed text.
            return MeasureModeCaption(MODE_CAL_OPEN);
        case VectorStage::Short:
            return MeasureModeCaption(MODE_CAL_SHORT);
        case VectorStage::Load:
            return "Load";
        case VectorStage::Device:
            // Breaks out so that the device case and any value outside the enumeration share the
            // fallback below.
            break;
    }
    return "Device";
}

const char* VectorStageKey(VectorStage stage) {
    switch (stage) {
        case VectorStage::Open:
            return "open";
        case VectorStage::Short:
            return "short";
        case VectorStage::Load:
            return "load";
        case VectorStage::Device:
            break;
    }
    return "device";
}

const char* CalibrationStateWords(CalibrationState state) {
    switch (state) {
        case CalibrationState::Settled:
            return "settled";
        case CalibrationState::Settling:
            return "settling";
        case CalibrationState::NotLearnt:
            break;
    }
    return "not learnt";
}

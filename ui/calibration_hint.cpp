/*
 * Maps each calibration step to the fixed hint sentence the readout shows. Each sentence is a
 * string literal, so the returned pointer stays valid for the life of the program. The sentences
 * name the dialog's modes and buttons, so renaming one of those means editing the matching text
 * here.
 */
#include "ui/calibration_hint.h"

const char* StepHint(NextStep step) {
    switch (step) {
        case NextStep::PressStart:
            return "Leave the leads open, choose Calibrating open and press Start in the main "
                   "window.";
        case NextStep::LearningOpen:
            return "Learning the open leads\u2026 keep them apart and still.";
        case NextStep::ShortAfterOpen:
            return "Open leads learnt. Short the leads, then choose Calibrating short.";
        case NextStep::LearningShort:
            return "Learning the shorted leads\u2026 keep them shorted.";
        case NextStep::OpenAfterShort:
            return "Shorted leads learnt. Open the leads, then choose Calibrating open.";
        case NextStep::LoadOrDevice:
            return "Calibrated. Connect the device and choose Measure 2nd mtd (for the load step, "
                   "the known resistor first, then Learn load).";
        case NextStep::LearningLoad:
            return "Learning the load\u2026 keep the known resistor between the leads.";
        case NextStep::DeviceAfterLoad:
            return "Load learnt. Put the device in place of the known resistor.";
        case NextStep::Measuring:
            return "Measuring; R serial is taken as entered. For the best accuracy put the known "
                   "resistor in place of the device and press Learn load.";
        case NextStep::MeasuringWithLoad:
            return "Measuring, with open, short and load corrections.";
        case NextStep::OpenMissing:
            return "Not calibrated: readings are uncorrected. Open the leads and choose "
                   "Calibrating open.";
        case NextStep::ShortMissing:
            return "Short not calibrated: readings are uncorrected. Short the leads and choose "
                   "Calibrating short.";
    }
    // Reached only for a value outside the listed enumerators, since every named step returns
    // above; the caller then gets an empty hint instead of falling off the end of the function.
    return "";
}

/*
 * Returns a preset card with gain, phase, crosstalk, noise, impedance and quantizing faults set;
 * every other field keeps its default.
 */
#include "sim/card_imperfections.h"

CardImperfections CardImperfections::Realistic() {
    CardImperfections card;
    card.gainMismatchDb = 0.2;
    card.rightDelayFrames = 1.3;
    card.crosstalkDb = -70.0;
    card.noiseDbfs = -85.0;
    card.leftInputOhm = 20e3;
    card.rightInputOhm = 20e3;
    card.outputOhm = 100.0;
    card.quantize = true;
    return card;
}

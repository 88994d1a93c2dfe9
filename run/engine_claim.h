#pragma once

// The process-wide engine and the duplex stream serve one run at a time: a measurement run or
// a sweep. A run claims them for as long as it is started and releases them when it stops.

// Claims the engine and stream for `holder`; false when another holder has them (true when
// `holder` already has them). Control thread.
bool ClaimEngine(const void* holder);
// Releases the claim when `holder` has it; nothing otherwise. Control thread.
void ReleaseEngine(const void* holder);
// Whether any run holds the engine and stream. Any thread.
bool EngineClaimed();

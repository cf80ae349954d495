#pragma once

namespace ondrell {

// 32-bit host samples to the 64-bit ones of processing and back, on the widest vectors the processor offers (chosen
// at each call; the check is a load and a test). Each sample converts exactly as a plain cast does: to double
// exactly, to float rounded by the current rounding mode (and flushed as the current mode says), so every variant
// gives the same results; a double beyond the float range, and an accumulated sum beyond it, saturate at its ends
// (never an infinity in the host's buffer).
// Threads: pure functions.

// out[i] = in[i] for i < n.
void ConvertToDouble(const float* in, double* out, int n);
// out[i] = float(in[i]), saturated, for i < n.
void ConvertToFloat(const double* in, float* out, int n);
// out[i] = out[i] + float(in[i]), each saturated, for i < n.
void AccumulateAsFloat(const double* in, float* out, int n);

}  // namespace ondrell

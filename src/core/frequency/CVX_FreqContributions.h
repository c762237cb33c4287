// SPDX-License-Identifier: GPL-3.0-or-later
// What diagram objects write into the frequency model (TSystemData), as functions of plain
// numbers: the linear realisations of rational blocks (continuous, time-discrete in z, the
// digital filter in z^-1, a static gain behind a zero-order hold), gain and dead-time paths,
// the I block's open reset and hold ports, linear differential and difference equation
// systems, the summing element, the frequency probe and the receiver.  Each function is called
// in both passes (it asks the model which one) and declares its internal variables in the same
// order in both; nets are the numbers of the net numbering, 0 for "no net".
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/CVX_Types.h"
#include "frequency/CVX_FreqSystem.h"
#include "base/CVX_LinMath.h"
#include "functions/CVX_TransferRecord.h"

namespace cvx {

class TLogObject;

// How the coefficients of a transfer record are read.
enum class TRationalForm {
  Continuous,     // powers of s
  Discrete,       // powers of z, z^-1 realised as a delay of one sampling period
  DigitalFilter,  // powers of z^-1 (the discrete filter)
};

// The number of internal variables FillRational declares for this record and form: what a
// rational block adds to the state counter when the nets are numbered.  0 for a record that
// FillRational refuses.
int RationalInternalCount(const TTransferRecord& record, TRationalForm form);

// K·b/a from net u to net y; ts is the sampling period (seconds) of the discrete forms, which
// must be positive (else std::invalid_argument).
//  - Continuous: controllable canonical form, n states; n = 0 is the gain K·b0/a0.
//  - Discrete, n ≥ 1: n internal variables linked by delays of ts, so z = e^(jω·ts).
//  - DigitalFilter, n ≥ 1: direct form with max(n, m) internal variables.
//  - Discrete or DigitalFilter with n = 0: the static gain behind a zero-order hold of ts,
//    K·(b0 + b1·z^-1 + … + bm·z^-m)/a0 · (1 − e^(−jω·ts))/(jω·ts), one state.
//  - A non-zero ParallelGain g of a discrete form adds g behind a zero-order hold (one more
//    state, declared last).
// The record is trimmed first (TrimTransferRecord).  A record that stays improper (m > n in
// powers of s or z), or whose denominator is zero (a_n, or a_0 for the filter), is refused:
// pass 1 logs kind 3, code 40 for obj, and y is still counted as driven.
void FillRational(TSystemData& data, const TTransferRecord& record, TRationalForm form, Extended ts,
                  int u, int y, const TLogObject* obj);

// The I block and the PI controllers with reset and hold: FillRational, and in pass 1 the
// open reset and hold nets (0 when the port has a signal link) are taken off the candidates
// again, so that they never become the excitation input.
void FillRationalWithResetHold(TSystemData& data, const TTransferRecord& record, TRationalForm form,
                               Extended ts, int u, int y, int openReset, int openHold,
                               const TLogObject* obj);

// A path u → y with gain·e^(−jω·delay) and no state: the proportional and output blocks and
// the loop compensator (delay 0), the exact dead time (gain K, delay Tt in seconds).
void FillPath(TSystemData& data, int u, int y, Extended gain, Extended delay = 0);

// A linear differential equation system ẋ = A·x + B·u, y = C·x + D·u (discrete false), or a
// difference equation system x(k+1) = A·x(k) + B·u(k), y = C·x + D·u with sampling period ts
// (discrete true).  inputs and outputs are the nets of the ports in port order.  Shapes must
// be n × n, n × p, q × n and q × p (p inputs, q outputs), else ELinMathError naming
// "FillStateSpace".  Declares n variables.
void FillStateSpace(TSystemData& data, const Mat& A, const Mat& B, const Mat& C, const Mat& D,
                    std::span<const int> inputs, std::span<const int> outputs, bool discrete,
                    Extended ts);

// One summand of the summing element: the net it reads and whether it enters negated.
struct TSumInput {
  int Net = 0;
  bool Negated = false;
};

// The summing element: every output net receives, from every distinct input net, the number
// of positive minus the number of negated connections from it.
void FillSum(TSystemData& data, std::span<const TSumInput> inputs, std::span<const int> outputs);

// A frequency probe; only the probe whose number is the model's ProbeIndex contributes.  Its
// label (made single-line) becomes the model's title, the nets linked to its input node are
// the outputs, those linked to its output node the inputs: each is driven by the probe, which
// cuts the net from its other driver and feeds the excitation in.
void FillFreqProbe(TSystemData& data, int probeNumber, std::string_view label,
                   std::span<const int> inputNodeNets, std::span<const int> outputNodeNets);

// A receiver: transmitterInput is the net feeding the transmitter with the receiver's name,
// or nullopt when there is none (pass 1 then logs kind 3, code 18 for obj).
void FillReceiver(TSystemData& data, std::optional<int> transmitterInput, int outputNet,
                  const TLogObject* obj);

}  // namespace cvx

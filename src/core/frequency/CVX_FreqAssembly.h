// SPDX-License-Identifier: GPL-3.0-or-later
// Building the frequency model of a drawing for one frequency probe and one parameter set:
// the drawing is checked for non-linear blocks, its blocks prepare their transfer records, the
// nets are numbered as for a time run (CVX_Compile), and the drawing fills a TSystemData in
// two passes.  The contributions of the generic objects (free wire ends, open block ports,
// terminals, frequency probes) are made here; catalogue blocks make their own through
// FillFreqSystemData.  Worker thread of the frequency command, drawing write-protected.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frequency/CVX_FreqSystem.h"

namespace cvx {

class TControlBlock;
class TDrawing;
class TErrorLog;
class TGroupObject;
class TSimProps;

// The frequency probes below root (groups searched, in member order); probe k of the list has
// the number k + 1, which the model's ProbeIndex selects.
std::vector<TControlBlock*> FrequencyProbes(TGroupObject& root);

// The control blocks below root (groups searched, in member order) that are receivers.
std::vector<TControlBlock*> Receivers(TGroupObject& root);

// The first of the transmitters whose label text equals the receiver's, letter case ignored;
// nullptr when there is none.
const TControlBlock* TransmitterOf(const TControlBlock& receiver,
                                   const std::vector<TControlBlock*>& transmitters);

// The generic objects' part of the current pass (data.Pass()): in pass 1 free wire ends,
// enabled ports without signal link (not of sources), the output of output blocks and
// terminals become candidates; the probe numbered data.ProbeIndex() in probes marks its
// outputs and inputs (pass 1) and feeds its inputs (pass 2); every receiver takes the net of
// its transmitter's input to its output net (FillReceiver; a receiver without a transmitter is
// logged in pass 1, kind 3, code 18).  Declares no internal variable.  The nets must be
// numbered.
void FillGenericFreqData(const TDrawing& drawing, const std::vector<TControlBlock*>& probes,
                         const std::vector<TControlBlock*>& receivers,
                         const std::vector<TControlBlock*>& transmitters, TSystemData& data);

// A built model with what the frequency job needs beside it.
struct TFreqAssembly {
  std::unique_ptr<TSystemData> Data;  // reduced, ready for PrepareFrequency
  int ChosenInput = 0;                // the input net Analyse chose, 0 when a probe set it
  std::map<int, std::string> NodeNames;
  std::vector<TControlBlock*> Transmitters;  // not owned
};

// The building steps: ResetNodes; non-linear blocks are refused (code 43, the last entry
// fatal); every block's PrepareFrequencyData for props and paramSet; numbering and node
// names; the model for probeIndex; both passes with Analyse between them, the term of an
// input Analyse chose, Reduce.  props are the frequency settings.  Fatal log entries raise
// TSimException; the log must outlive the model.
TFreqAssembly BuildFrequencyModel(TDrawing& drawing, const TSimProps& props, int probeIndex,
                                  std::int32_t paramSet, TErrorLog& log);

}  // namespace cvx

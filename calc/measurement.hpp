// The measurement set: the user's five readings, the spare value and the frequency of interest.
#pragma once

namespace pizora {

// Frequencies in kHz, As in dB. The widths are fixed by the file and the digits shown. The
// initial values are the defaults the program starts with when there is no file.
struct MeasurementSet {
  double f1 = 8999;
  double f2 = 9001;
  double fs = 9000;
  double fp = 9005;
  float As = 1;
  float spare = 20;  // carried through the file, never shown or used
  double f = 9002;
};

// Assigns the seven defaults.
void setDefaults(MeasurementSet& set);

// The initial tuning step: the single nearest 0.1, widened (0.10000000149011612 kHz).
double initialStep();

}  // namespace pizora

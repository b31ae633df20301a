#pragma once
// Locale-independent number texts of the displays: the general floating-point form (fixed or
// scientific, whichever the precision allows, trailing zeros removed) and the shortest form.

#include <string>

namespace tarvex {

// value rounded to precision significant digits; fixed notation while the integer part has at
// most precision digits and |value| >= 0.00001, else scientific with an exponent of at least
// digits digits ("1.25E-05", "1E20"). The decimal separator is always '.'.
std::string FormatGeneral(double value, int precision, int digits);

// The shortest decimal text that reads back as the same float ("1", "0.05", "2.5").
std::string ShortestText(float value);

}  // namespace tarvex

// Private tables and helpers shared by the sources of the KivoOption module.
#ifndef ORBIS_KIVO_OPTION_INTERNAL_H
#define ORBIS_KIVO_OPTION_INTERNAL_H

#include "kivo_option.h"

namespace kivo_option_internal {

// Module name in error reports.
constexpr const char* SOName = "KivoOption";

// A named value of one of the special option kinds. name is what listings print,
// keyword what the user types (compared in lower case).
struct NamedValue {
  long value;
  const char* name;
  const char* keyword;
};

// Reference systems in the order the hint lists them.
constexpr NamedValue kRefSystems[] = {
    {IO_Array, "Array", "array"},     {IO_Image, "Image", "image"},
    {IO_Center, "Center", "center"},  {IO_Region, "Region", "region"},
    {IO_Real, "Real", "real"},        {IO_Normal, "Normal", "normal"},
    {IO_Tangens, "Tangens", "tangens"}, {IO_Kivo, "Kivo", "kivo"},
};

constexpr NamedValue kProjections[] = {
    {IO_ProKivo, "Kivo", "kivo"},
    {IO_ProWaxs, "Waxs", "waxs"},
};

constexpr NamedValue kAxisTypes[] = {
    {IO_AxisTypeDistance, "Distance", "distance"},
    {IO_AxisTypeAngle, "Angle", "angle"},
    {IO_AxisTypeNumerator, "Numerator", "numerator"},
};

// Open modes in the order the hint lists them.
constexpr NamedValue kOpenModes[] = {
    {IO_New | IO_FileProtect, "n+fp", "n+fp"},  {IO_New | IO_ImageProtect, "n+ip", "n+ip"},
    {IO_New, "n", "n"},
    {IO_Old | IO_FileProtect, "o+fp", "o+fp"},  {IO_Old | IO_ImageProtect, "o+ip", "o+ip"},
    {IO_Old, "o", "o"},
    {IO_FileProtect, "a+fp", "a+fp"},           {IO_ImageProtect, "a+ip", "a+ip"},
    {0, "a", "a"},
};

}  // namespace kivo_option_internal

#endif

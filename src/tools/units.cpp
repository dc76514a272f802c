/*
 * Maps the text of --units to a Units value, and each value to its size in m/s²: standard gravity
 * for g, 1 for every other value.
 */
#include "tools/units.h"

#include <cstring>

bool parse_units(const char* text, Units& units)
{
    if (std::strcmp(text, "g") == 0 || std::strcmp(text, "G") == 0) {
        units = units_g;
        return true;
    }
    if (std::strcmp(text, "m/s2") == 0 || std::strcmp(text, "m/s^2") == 0) {
        units = units_m_s2;
        return true;
    }
    return false;
}

double units_in_m_s2(Units units)
{
    return units == units_g ? standard_gravity : 1.0;
}

// MATLAB files (.mat v4, v5 and v7.3) through libmatio.
#include "run/state.h"
#include "tools/prep.h"

bool mat_available() { return false; }

bool mat_header(PrepFile& f, Refusal& why)
{
    return refuse(why, "%s is a MATLAB file, and this dunvale-prep was built without libmatio", f.path.c_str());
}

bool mat_read(PrepFile& f, const std::vector<char>&, Refusal& why)
{
    return refuse(why, "%s is a MATLAB file, and this dunvale-prep was built without libmatio", f.path.c_str());
}

// Universal File Format dataset 58 (function at nodal DOF), ASCII and binary (58b).
#include "run/state.h"
#include "tools/prep.h"

bool uff_header(PrepFile& f, Refusal& why)
{
    return refuse(why, "%s: Universal File Format files are not read yet", f.path.c_str());
}

bool uff_read(PrepFile& f, const std::vector<char>&, Refusal& why)
{
    return refuse(why, "%s: Universal File Format files are not read yet", f.path.c_str());
}

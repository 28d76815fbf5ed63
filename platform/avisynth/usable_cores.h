// The processor cores this process may run on.
#pragma once

namespace avs {

// The cores in the process's affinity mask (as `taskset` or a container's CPU set leaves it),
// else the machine's online cores; at least 1. Threads beyond these only wait for each other.
int UsableCores();

}  // namespace avs

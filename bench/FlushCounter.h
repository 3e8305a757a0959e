// Counts the flushes (fsync and fdatasync) that the code of a benchmark program makes, the C
// library's own and those of the libraries and modules it loads.
#pragma once

namespace benchtable {

// The flushes made so far in this process.
long Flushes();

} // namespace benchtable

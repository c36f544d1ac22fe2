#pragma once

namespace vantik::cli {

// Fills a closed standard descriptor (vantik shell <&-) with /dev/null, opened for reading
// only, before anything else can open a file into its number: a serial port on descriptor 0
// would be read as the shell's input. A closed input then reads as empty; a closed output
// fails every write, as a closed one should. Call first thing.
void HoldStandardDescriptors();

} // namespace vantik::cli

#pragma once

// `dunel colour FILE [--format=table|json]`: the colour and light metrics
// of a spectrum file. Exit 0; 2 for bad options or a file that cannot be
// read (one line on stderr naming the file and line); 1 when the CIE tables
// themselves cannot be read.

namespace dunel::colour_command {

int runColourCommand(int argc, char **argv);

} // namespace dunel::colour_command

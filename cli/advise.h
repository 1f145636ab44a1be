// plait --advise: measures which element size and transform compress a file
// best, on an evenly spaced sample of it, with the compressors the user
// names: the tool's arguments and words over the chooser (choose/).
#ifndef PLAIT_CLI_ADVISE_H
#define PLAIT_CLI_ADVISE_H

namespace plait_cli {

// The arguments after "--advise"; returns the tool's exit code. Messages go
// to standard error, the table and the recommendation to standard output.
int advise(int argc, char **argv);

}  // namespace plait_cli

#endif

// korvald-povray: stands at C:\ART\POV\POVRAY.EXE in a KORVALD root and
// renders one picture of the DOS renderer interface with POV-Ray 3.7.
#pragma once

namespace korvald_povray {

// The whole run: reads POVRAYOPT and the arguments ("-k<clock>",
// "+I<scene>", "+O<picture>"), renders, and returns the exit code; a stop
// signal ends the process by that signal instead.
int RunAdapter(int argc, const char* const argv[]);

}  // namespace korvald_povray

// ==== reserved head - KORVALD rewrites this part for every frame ====
// Before each frame of the _HUMA scene KORVALD writes its frame
// header (at most 916 bytes) over the start of this file, byte for
// byte. The header ends with a line end, so whatever stays of the
// line where it stops is read as scene code: that is why the lines
// below are blank, from byte 400 to the end of the reserved head.
// Do not shorten them and put scene code only below that end.
//
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
                                                               
// ==== end of the reserved head ====

// HUMAN.POV - the walking figure of the _HUMA scene: the figure of
// human.inc, walking one double step (1.4 units) towards +x while the
// clock runs from 0 to 1, from x = -0.7 to 0.7.
// KORVALD writes only its frame header over the head of this file.

#version 3.1;   // human.inc's head is read at 3.1, see there
#include "human.inc"

#declare HUMAN_Phase = clock;
#declare HUMAN_x     = -0.7 + clock * 1.4;
#declare HUMAN_Walker = object { Human_Figure(HUMAN_Phase, <0.6, 0.15, 0.05>) translate x*HUMAN_x }

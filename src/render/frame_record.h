// The render record as the walk, the dispatchers and the status report use
// it (record/ holds the store and the fingerprint). Only the run that holds
// the root lock writes the record, one row per picture once it is complete;
// the status report only reads it. A frame's fingerprint is taken after its
// script wrote the heads, on the real root, before it is handed over; the
// row follows when the picture is there.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/frame_dispatcher.h"
#include "render/survey.h"
#include "varfiles/variable_file.h"

// What rendering a frame used, and where and when it ended.
struct Render_Cost {
  double Wall_Seconds = 0;
  double Cpu_Seconds = 0;  // the renderer's user and system time, its children included
  std::string Host;        // "" when not known
  long long Ended_At = 0;  // seconds since the epoch; 0: now
};

// How a run treats complete pictures (--rerender=stale, --verify).
struct Record_Settings {
  bool Rerender_Stale = false;
  bool Verify = false;
};

// Sets the record up for a run that holds the lock of `root`, the host
// folder of drive C: ("" keeps no record). It is opened at its first use,
// so that a run that renders nothing never touches it; one that cannot be
// opened is told once on stderr and the run goes on without it.
void Record_Run_Begin(const std::string& root, const Record_Settings& settings);
// Closes the record; says on stderr how many rows could not be written.
void Record_Run_End();
const Record_Settings& Record_Run_Settings();
// Whether the run keeps a record: a root, and no failure to open it.
bool Record_Kept();

// The fingerprint of a frame whose script wrote `output`, over the project
// folder as it stands now: 32 hex digits, or "" when no record is kept or
// it cannot be taken (told on stderr).
std::string Frame_Fingerprint(const Frame_Request& frame, const std::vector<Written_Head>& output);

// Writes the row of a frame whose renderer ended well, once its picture is
// complete (and no longer the one it replaces); a frame without a
// fingerprint gets none.
void Record_Rendered_Frame(const Frame_Request& frame, const Render_Cost& cost);

// How a complete picture stands against its row.
enum class Picture_Standing { Fresh, Unrecorded, Out_Of_Date, Damaged };
// `output` is what the frame's script would write now. Damaged only with
// Verify.
Picture_Standing Standing_Of_Picture(const Frame_Request& frame, const std::vector<Written_Head>& output);

// The name of this machine, as rows record it.
std::string This_Host();

// --- The status report and --adopt ----------------------------------------

struct Record_Survey {
  Run_Survey Survey;
  long Adopted = 0;   // rows written by --adopt
  bool Opened = false;  // a record was there and could be read
  std::string error;  // the record could not be read or written
};

// Surveys the run's span as Survey_Run does and, when `root` holds a
// record, runs every scene's script in walk order with its writes captured
// (so that the light carried from scene to scene is the run's) to tell
// stale and unrecorded pictures, with `verify` damaged ones, and the
// recorded CPU times. With `adopt` it writes a row for every complete
// picture that has none, with the fingerprint it has now, and makes the
// record when there is none. PM, Nature and the variable files are left as
// they were.
Record_Survey Survey_With_Record(std::int16_t Resolution_X, std::int16_t Resolution_Y,
                                 std::int16_t Frames_per_Sec, const char* Var_Part,
                                 const std::string& root, bool verify, bool adopt);

// The recorded mean wall seconds per frame of each scene at this size, for
// the progress line; empty without a record.
std::vector<std::pair<std::string, double>> Recorded_Seconds_per_Frame(const std::string& root,
                                                                       int width, int height);

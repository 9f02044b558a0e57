#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "layout/root_layout.h"
#include "render/frame_dispatcher.h"
#include "render/frame_record.h"
#include "render/render.h"
#include "util/files.h"
#include "varfiles/nature.h"
#include "varfiles/variable_file.h"
#include "varfiles/write_switch.h"

namespace {

const char Frame_Header_Format[] =
    "\r\n"
    "// ************************************************************\r\n"
    "// KORVALD renders a video frame by frame; every file that holds\r\n"
    "// a frame's variables starts with this header, rewritten in\r\n"
    "// place for each frame. Edit behind the header only.\r\n"
    "// File header by KORVALD for the variables in the scene:\r\n"
    "// long  scene name: %s\r\n"
    "// short scene name: %s\r\n"
    "// start Second    : %9.3lf\r\n"
    "// end   Second    : %9.3lf\r\n"
    "// Frame for Second: %9.3lf\r\n"
    "// to create Frame : %s\r\n"
    "// ============================================================\r\n"
    "// modul_x_name,  modul_y_name,  modul_z_name:  coordinates\r\n"
    "// modul_xr_name, modul_yr_name, modul_zr_name: rotations\r\n"
    "// modul_c_name : color\r\n"
    "// modul_m_name : modifier general\r\n"
    "// modul_t_name : texture\r\n"
    "// modul_tm_name: texture modifier\r\n"
    "// ************************************************************\r\n";

// Renders that ended meanwhile are noticed first: a failed one stops the
// walk as a key does.
std::int16_t Poll_Keyboard() {
  const std::int16_t stop = Current_Dispatcher().Poll();
  if (stop != Stop_Go_On) return stop;
  return CurrentHost().KeyWaiting() ? Stop_Key_Waiting : Stop_Go_On;
}

// Prints the frame's check line when its picture is not complete; true when
// it is (its line is printed once the record had its say).
bool Check_Picture(Scene_Typ* to_Scene, std::int16_t Resolution_X, std::int16_t Resolution_Y) {
  const int find_status = CurrentHost().FindFirst(
      PM.Target_File_Path, &to_Scene->File_Status_Target, FA_NORMAL);
  const long expected_size = Complete_Picture_Size(Resolution_X, Resolution_Y);
  if (find_status != 0) {
    Console_Printf("\r\nno file %s found", PM.Target_File_Path);
  } else if (to_Scene->File_Status_Target.ff_fsize != expected_size) {
    Console_Printf("\r\nwrong length %li at %s, not %li",
                   to_Scene->File_Status_Target.ff_fsize, PM.Target_File_Path,
                   expected_size);
  } else {
    return true;
  }
  return false;
}

void Run_Script_Without_Writes(Scene_Typ* to_Scene, double Frame_Second) {
  Set_Variable_File_Writes(false);
  to_Scene->Scene_Handler(Frame_Second);
  Close_Variable_File();
  Set_Variable_File_Writes(true);
}

void Format_Header(Scene_Typ* to_Scene, double Frame_Second) {
  const int header_len = Format_Frame_Header(PM.Header, sizeof PM.Header, *to_Scene,
                                             Frame_Second, PM.Target_File_Path);
  PM.Header_len = static_cast<std::int16_t>(header_len < 0 ? 0 : header_len);
}

// A complete picture on its first visit, with --rerender=stale: its script
// runs with its writes captured (the light it carries on is the same), and
// the record says whether the picture is still what the frame makes now.
// One to render again gets the light back as it was, for its script runs
// once more.
Picture_Standing Judge_Complete_Picture(Scene_Typ* to_Scene, std::int16_t Resolution_X,
                                        std::int16_t Resolution_Y, std::int16_t Frame_Number,
                                        double Frame_Second) {
  const Nature_Typ light = Nature;
  std::vector<Written_Head> output;
  Format_Header(to_Scene, Frame_Second);
  Set_Variable_File_Writes(false);
  Capture_Variable_File_Heads(&output);
  const double k = to_Scene->Scene_Handler(Frame_Second);
  Close_Variable_File();
  Capture_Variable_File_Heads(nullptr);
  Set_Variable_File_Writes(true);
  const Picture_Standing standing = Standing_Of_Picture(
      Describe_Frame(*to_Scene, Resolution_X, Resolution_Y, Frame_Number, k, Renderer_Options()),
      output);
  if (standing == Picture_Standing::Out_Of_Date || standing == Picture_Standing::Damaged)
    Nature = light;
  return standing;
}

// The frame header and the scene's script: the frame's variable files as the
// renderer is to read them, and what the script wrote into `output` when a
// record is kept. Returns 32 when one could not be written whole.
std::int16_t Prepare_Frame(Scene_Typ* to_Scene, double Frame_Second, double* k,
                           std::vector<Written_Head>* output) {
  Format_Header(to_Scene, Frame_Second);
  PM.Write_Failure[0] = '\0';
  if (PM.Header_len == 0) {
    std::snprintf(PM.Write_Failure, sizeof PM.Write_Failure,
                  "frame header for %s does not fit", PM.Target_File_Path);
    CurrentHost().PrintError(PM.Write_Failure);
  }

  Capture_Variable_File_Heads(output);
  *k = to_Scene->Scene_Handler(Frame_Second);
  Close_Variable_File();
  Capture_Variable_File_Heads(nullptr);

  // The renderer would read a head made of new and old bytes, and its
  // picture would count as complete. The failures were told as they came.
  return PM.Write_Failure[0] != '\0' ? Stop_Renderer_Failed : Stop_Go_On;
}

}  // namespace

int Format_Frame_Header(char* out, std::size_t size, const Scene_Typ& scene,
                        double Frame_Second, const char* picture_path) {
  const int length =
      std::snprintf(out, size, Frame_Header_Format, scene.Fullname, scene.Filename,
                    scene.Second_Start, scene.Second_End, Frame_Second, picture_path);
  if (length < 0 || static_cast<std::size_t>(length) >= size) return -1;
  return length;
}

std::int16_t Picture_Maker(Scene_Typ* to_Scene, std::int16_t Resolution_X,
                           std::int16_t Resolution_Y, std::int16_t Frame_Number,
                           double Frame_Second, bool First_Visit) {
  Format_Picture_Path(PM.Target_File_Path, sizeof PM.Target_File_Path, Resolution_X,
                      to_Scene->Filename, Frame_Number);
  Frame_Dispatcher& dispatcher = Current_Dispatcher();
  // A frame of the first pass may still be rendering when the second pass
  // comes back to it: it is checked once its picture is there.
  std::int16_t stop = dispatcher.Wait_For_Picture(PM.Target_File_Path);
  if (stop != Stop_Go_On) return stop;

  std::string replaces;
  if (Check_Picture(to_Scene, Resolution_X, Resolution_Y)) {
    const bool judged = First_Visit && Record_Run_Settings().Rerender_Stale && Record_Kept();
    const Picture_Standing standing =
        judged ? Judge_Complete_Picture(to_Scene, Resolution_X, Resolution_Y, Frame_Number, Frame_Second)
               : Picture_Standing::Fresh;
    if (standing == Picture_Standing::Out_Of_Date) {
      Console_Printf("\r\npicture %s is out of date", PM.Target_File_Path);
    } else if (standing == Picture_Standing::Damaged) {
      Console_Printf("\r\npicture %s is damaged", PM.Target_File_Path);
    } else {
      Console_Printf("\r\npicture %s is Okay as TGA file", PM.Target_File_Path);
      // The light of later scenes follows every frame's script, so a resumed
      // run lights them as an uninterrupted one did.
      if (First_Visit && !judged) Run_Script_Without_Writes(to_Scene, Frame_Second);
      return Poll_Keyboard();
    }
    // Rendered again; the old picture stays until the new one replaces it.
    replaces = korvald_util::FileIdentity(CurrentRunner().HostPath(PM.Target_File_Path));
  }

  stop = dispatcher.Wait_For_Slot();
  if (stop != Stop_Go_On) return stop;
  double k = 0;
  std::vector<Written_Head> output;
  stop = Prepare_Frame(to_Scene, Frame_Second, &k, Record_Kept() ? &output : nullptr);
  if (stop != Stop_Go_On) return stop;

  Frame_Request frame = Describe_Frame(*to_Scene, Resolution_X, Resolution_Y, Frame_Number, k,
                                       Renderer_Options());
  // Taken now, on the real root, before the next frame's script writes.
  if (Record_Kept()) frame.Fingerprint = Frame_Fingerprint(frame, output);
  frame.Replaces = std::move(replaces);
  stop = dispatcher.Start(std::move(frame));
  if (stop != Stop_Go_On) return stop;
  return Poll_Keyboard();
}

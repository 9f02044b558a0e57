// A frame's fingerprint: XXH3-128 over everything its picture is made from,
// so that a picture whose fingerprint differs from the recorded one is out
// of date. It depends on these inputs alone, never on how the picture came
// to be (one run or several, frames side by side, the cluster):
//
//   (a) what the frame's script writes into each variable file (the header
//       and the declaration blocks), per file, in the order written;
//   (b) the renderer's arguments and POVRAYOPT;
//   (c) the hash of the renderer program file;
//   (d) every file of the project folder that the scene file reads, found
//       by following #include "name" from the scene file, names matched
//       without regard to case: its bytes, for a variable file only those
//       behind its head (Variable_File_Body_Offset). An #include of anything
//       but a string literal makes every file of the folder count.
//
// Every piece goes in with its length, in a fixed order, files sorted by
// name.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "record/file_hash_cache.h"
#include "record/hash128.h"

struct Named_Bytes {
  std::string Name;   // a file of the project folder, as the scripts name it
  std::string Bytes;
};

struct Fingerprint_Inputs {
  // (a) What the frame's script wrote, one entry per file it opened.
  std::vector<Named_Bytes> Script_Output;
  // (b) The renderer's arguments behind argument 0 (-k, +I, +O) and the
  // run's POVRAYOPT.
  std::vector<std::string> Arguments;
  std::string Options;
  // (c)
  Hash128 Renderer;
  // (d) The scene file's name in the project folder ("STRUC.POV"), and for
  // every variable file of the program a head its writer writes (any
  // frame's). The files in Script_Output take their shape from it; a
  // variable file with no shape counts whole, head and all.
  std::string Scene_File;
  std::vector<Named_Bytes> Head_Shapes;
};

struct Fingerprint_Result {
  Hash128 Fingerprint;
  // The project files it covers, as named in the folder, in the order hashed.
  std::vector<std::string> Files;
  bool Every_File = false;  // a computed #include made it cover the whole folder
  std::string error;
};

// The files of a folder and its subfolders (no symbolic link to a folder is
// followed), as names relative to it with "/" between folders.
struct Folder_Listing {
  std::vector<std::string> Names;
  std::string error;
};
Folder_Listing List_Project_Files(const std::string& folder);

// The project folder as the fingerprints read it: listed once, each file
// read once, and a variable file's bytes behind its head hashed once per
// place where that head ends. A view used for one frame reads the folder as
// it is then; one view kept over many frames (the status report) reads
// every file once, for as long as nothing in the folder changes.
class Project_View {
 public:
  // `folder` is the host folder of C:\BASE\QTX. Files other than the
  // variable files are hashed through `cache`. A view for one frame
  // (`kept` false) does not keep what each kind of head found.
  Project_View(std::string folder, File_Hash_Cache& cache, bool kept = true);

  const std::string& Folder() const { return folder_; }
  const Folder_Listing& Listing();
  // The listed names by their upper-case spelling ("/" between folders).
  const std::map<std::string, std::vector<std::string>>& By_Folded_Name();
  // A file's hash, with its #include directives when `scan`. The result
  // stays with the view.
  const File_Includes_Result& Whole(const std::string& name, bool scan);
  // A variable file: the hash of what lies behind its head of `shape`
  // (Variable_File_Body_Offset), and the #include directives of its text,
  // head and all (the renderer reads both).
  const File_Includes_Result& Body(const std::string& name, const std::string& shape);

 private:
  struct Whole_File {
    File_Includes_Result Read;
    bool Known = false;
    bool Scanned = false;
  };
  struct Text {
    std::string Bytes;
    File_Includes_Result Read;  // its includes, or why it cannot be read
    std::map<std::string, std::size_t> Offsets;  // by Head_Shape_Key
    std::map<std::size_t, File_Includes_Result> Bodies;  // by offset
  };

  std::string folder_;
  File_Hash_Cache& cache_;
  bool kept_;
  bool listed_ = false;
  Folder_Listing listing_;
  bool indexed_ = false;
  std::map<std::string, std::vector<std::string>> by_folded_;
  std::map<std::string, Whole_File> wholes_;
  std::map<std::string, Text> texts_;
};

// The fingerprint over the project folder as `view` shows it.
Fingerprint_Result Build_Fingerprint(const Fingerprint_Inputs& inputs, Project_View& view);
// The same over the folder as it is now.
Fingerprint_Result Build_Fingerprint(const Fingerprint_Inputs& inputs,
                                     const std::string& project_folder, File_Hash_Cache& cache);

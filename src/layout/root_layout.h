// Where everything lives in a root: the DOS paths the console and the
// renderer speak, and the host files KORVALD keeps beside the pictures (logs,
// snapshots). Every other folder asks here instead of spelling a path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// --- DOS paths --------------------------------------------------------------

// The project folder: scene files, include files and the variable files.
inline constexpr char Project_Folder[] = "C:\\BASE\\QTX";
// The renderer every frame runs.
inline constexpr char Renderer_Path[] = "C:\\ART\\POV\\POVRAY.EXE";

// Each formats into `out` and returns the length, or -1 when it does not fit
// (the text is then cut as snprintf cuts it).
// "C:\BASE\QTX\<scene>.POV"
int Format_Source_Path(char* out, std::size_t size, const char* scene);
// "C:\BASE<width, 4 digits>\<scene>"
int Format_Target_Folder(char* out, std::size_t size, int width, const char* scene);
// "C:\BASE<width>\<scene>\<scene><frame, 3 digits>.TGA"
int Format_Picture_Path(char* out, std::size_t size, int width, const char* scene, int frame);
// "C:\BASE\QTX\<name>", a file of the project folder.
int Format_Project_File(char* out, std::size_t size, const char* name);

// A picture is complete when it has exactly this size: an uncompressed
// 24-bit TGA with its 18-byte header.
long Complete_Picture_Size(int width, int height);

// --- Host files under the root ---------------------------------------------

// `root` is the host folder of drive C:, absolute, without a trailing '/'
// (except "/" itself).

// Logs, laid out as the pictures are, so that rendering never adds files to
// the folders whose pictures are counted.
inline constexpr char Log_Folder_Name[] = "LOG";
std::string Log_Folder(std::string_view root);
// A picture's log: "C:\BASE0160\EARTH\EARTH000.TGA" (or the relative
// "BASE0160/EARTH/EARTH000.TGA") gives <root>/LOG/BASE0160/EARTH/EARTH000
// followed by `suffix`. Either separator is read; "." and empty components
// are dropped.
std::string Picture_Log_Path(std::string_view root, std::string_view picture,
                             std::string_view suffix);
// The same, relative to the root: "LOG/BASE0160/EARTH/EARTH000<suffix>".
std::string Picture_Log_In_Root(std::string_view picture, std::string_view suffix);
// KORVALD's own log of a frame rendered side by side (the adapter's
// stdout and stderr), and the adapter's log of POV-Ray's output.
inline constexpr char Frame_Log_Suffix[] = ".log";
inline constexpr char Povray_Log_Suffix[] = ".povray.log";

// The cluster's files: manifests, task logs and status files, and the
// renderer output of each frame (LOG/farm/BASE0160/EARTH/EARTH000.log).
std::string Farm_Log_Folder(std::string_view root);
std::string Farm_Frame_Log_Path(std::string_view root, std::string_view picture);

// The render record (record/record_store.h): what each picture was made
// from and what it cost. It lives with the logs: KORVALD's own folder,
// outside the project folder (whose every file may be an input of a frame)
// and outside the target folders (whose pictures are counted); SQLite keeps
// its "-wal" and "-shm" files beside it.
inline constexpr char Record_File_Name[] = "korvald-record.sqlite";
std::string Record_Path(std::string_view root);

// Snapshots of the project folder, one per frame in flight.
inline constexpr char Snapshot_Folder_Name[] = "SNAPSHOTS";
std::string Snapshot_Folder(std::string_view root);
std::string Snapshot_Root(std::string_view root, int slot);

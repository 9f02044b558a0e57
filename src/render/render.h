// Render scheduling: the scene walk, the frame scheduler and the frame check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "records/records.h"

// Stop codes passed up from every level: go on, a key is waiting, the
// renderer failed (or a frame's variable files could not be written whole).
constexpr std::int16_t Stop_Go_On = 0;
constexpr std::int16_t Stop_Key_Waiting = -1;
constexpr std::int16_t Stop_Renderer_Failed = 32;

std::int16_t Scenes_Maker(std::int16_t Resolution_X, std::int16_t Resolution_Y,
                          std::int16_t Frames_per_Sec, const char* Var_Part);

// The renderer's options of the run (POVRAYOPT without its name), as
// Scenes_Maker put them into the environment; "" before.
const char* Renderer_Options();
// The same for a preset's part of them, before any run put them there.
std::string Renderer_Options_For(const char* Var_Part);

std::int16_t Scene_Maker(Scene_Typ* to_Scene, std::int16_t Resolution_X,
                         std::int16_t Resolution_Y, std::int16_t Frames_per_Sec);

// First_Visit is false when the walk comes to a frame for the second time
// in a run: a complete picture then runs nothing more.
std::int16_t Picture_Maker(Scene_Typ* to_Scene, std::int16_t Resolution_X,
                           std::int16_t Resolution_Y, std::int16_t Frame_Number,
                           double Frame_Second, bool First_Visit = true);

// The first frame number of a span: Second_Start x Frames_per_Sec truncated
// toward zero, saturated to 16 bits (NaN gives 0) so that every option value
// has a defined result.
std::int16_t First_Frame_Number(double Second_Start, std::int16_t Frames_per_Sec);

// Formats the frame header into `out`; returns its length, or -1 when it
// does not fit.
int Format_Frame_Header(char* out, std::size_t size, const Scene_Typ& scene,
                        double Frame_Second, const char* picture_path);

// Copies of the game's resolution-specific UI files for a custom width.
//
// Implements: `copy_custom_resolution_files` with `UI_DEFINITION_FILES` and
// `LOADING_IMAGE_DIRECTORY`, and the recursive directory copy it uses.
// Paths are relative to the current directory (the game folder), written
// with the game's "\" separator as they are printed and reported; the files
// layer takes "\" as a separator and resolves each name case-insensitively
// against what exists there.
// Does not implement: checking whether a copy is needed beyond the width,
// undoing partial copies.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "settings/src/settings/settings.h"

namespace settings {

// "{}" stands for the width. Copied in this order.
inline constexpr std::array<std::string_view, 8> UI_DEFINITION_FILES{
    "data\\ui_nori\\CharCreateUI_{}.nri",
    "data\\ui_nori\\CharCreateUI_{}.ucf",
    "data\\ui_nori\\FortuneBg_{}.nri",
    "data\\ui_nori\\InstructionUI_{}.nri",
    "data\\ui_nori\\InstructionUI_{}.ucf",
    "data\\ui_nori\\intro_img\\intro_base{}.nri",
    "data\\ui_nori\\intro_img\\intro_Load{}.nri",
    "data\\ui_nori\\LoginUI_{}.ucf",
};
// Copied after the files, recursively.
inline constexpr std::string_view LOADING_IMAGE_DIRECTORY = "data\\ui_nori\\LoadingImg_{}";

// TEMPLATE with every "{}" replaced by WIDTH in decimal.
std::string expand_width(std::string_view path_template, std::uint32_t width);

// Copies SOURCE below DESTINATION: DESTINATION and its parents are created
// when missing, every file and folder is recreated at the same relative path,
// existing files are replaced, nothing is deleted. Stops at the first error
// and returns its errno (0 on success); a missing source is an error
// (ENOENT), a file in place of a needed folder too (EEXIST).
int copy_directory(const std::string& source, const std::string& destination);

// For a custom width other than 800 and 1024, copies the 800 set (narrower
// widths) or the 1024 set (wider ones) under the width's name, writing one
// line per copy to standard output. Returns the problems in order; empty when
// nothing failed or nothing was needed.
std::vector<std::string> copy_custom_resolution_files(const Settings& settings);

}  // namespace settings
